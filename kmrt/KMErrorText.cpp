#include "kmrt/KMErrorText.h"

#include <windows.h>

#include <cstring>

#include "kmrt/KMUnique.h"

namespace {

const char* const kSeverityNames[4] = {"Success", "Warning", "Error", "Failure"};

// Modules with message tables of their own, consulted only when already loaded.
struct MessageModule {
  const char* module;
  const char* facilityName;
};
constexpr MessageModule kMessageModules[] = {{"wininet.dll", "WinINet"}, {"quartz.dll", "DirectShow"}};

// One FormatMessageW call (from the system table, or from `module`), retried in the neutral
// language when the requested one has no text.
bool FormatFrom(HMODULE module, DWORD id, int32_t language, KMString& out) noexcept {
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  for (int attempt = 0; attempt < 2; ++attempt) {
    KMUniqueLocalMem<wchar_t> text;
    const DWORD length =
        FormatMessageW(flags, module, id, (DWORD)language, reinterpret_cast<LPWSTR>(text.Receive()), 0, nullptr);
    if (length > 0 && text) return out.Assign(text.Get(), (int32_t)length);
    const DWORD error = GetLastError();
    const bool languageMissing = error == ERROR_RESOURCE_LANG_NOT_FOUND || (error >= 15100 && error <= 15199);
    if (!languageMissing || language == 0) return false;
    language = 0;
  }
  return false;
}

// The message id the system and the message modules know a code by.
DWORD SystemMessageId(uint32_t facility, KMResult code) noexcept {
  return facility == KMFacilityOperatingSystem ? KMCodeOf(code) : (DWORD)code;
}

// Copies with truncation into room for size + 1 characters; returns the full length.
template <typename Char>
int32_t CopyOut(const Char* text, uint32_t length, Char* buffer, int32_t size) noexcept {
  if (buffer && size > 0) {
    const uint32_t n = length < (uint32_t)size ? length : (uint32_t)size;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = text[i];
    buffer[n] = 0;
  }
  return (int32_t)length;
}

bool FindMessage(KMErrorRegistry& registry, uint32_t facility, KMResult code, KMString& out) noexcept {
  if (KMIsOwnFacility(code) && registry.FindText(facility, KMCodeOf(code), out) &&
      facility != KMFacilityOperatingSystem)
    return true;
  const DWORD id = SystemMessageId(facility, code);
  if (FormatFrom(nullptr, id, registry.LanguageId(), out)) return true;
  for (const MessageModule& entry : kMessageModules) {
    HMODULE module = GetModuleHandleA(entry.module);
    if (module && FormatFrom(module, id, registry.LanguageId(), out)) return true;
  }
  out.Free();
  return false;
}

bool FindFacilityName(KMErrorRegistry& registry, uint32_t facility, KMResult code, KMString& out) noexcept {
  if (KMIsOwnFacility(code) && registry.FindName(facility, out)) return true;
  const DWORD id = SystemMessageId(facility, code);
  KMString probe;
  if (!FormatFrom(nullptr, id, registry.LanguageId(), probe)) {
    for (const MessageModule& entry : kMessageModules) {
      HMODULE module = GetModuleHandleA(entry.module);
      if (module && FormatFrom(module, id, registry.LanguageId(), probe)) return out.AssignAnsi(entry.facilityName);
    }
  }
  if (out.Assign(L"System")) return true;
  out.Free();
  return false;
}

// The unknown form of a code: "Unknown error: 0x%08X." (failure) or "Unknown code: 0x%08X.",
// made without memory of its own so that it can be written when memory has run out.
struct UnknownForm {
  wchar_t text[32];
  uint32_t length;
};

UnknownForm MakeUnknown(bool failed, uint32_t normalised) noexcept {
  UnknownForm form{};
  for (const wchar_t* lead = failed ? L"Unknown error: 0x" : L"Unknown code: 0x"; *lead; ++lead)
    form.text[form.length++] = *lead;
  for (int shift = 28; shift >= 0; shift -= 4) form.text[form.length++] = L"0123456789ABCDEF"[(normalised >> shift) & 0xF];
  form.text[form.length++] = L'.';
  return form;
}

// Runs one lookup into a text of its own and copies what it found out with the buffer rules.
using ErrorLookup = bool (*)(KMErrorRegistry&, uint32_t, KMResult, KMString&) noexcept;
int32_t CopyLookup(ErrorLookup lookup, KMErrorRegistry& registry, uint32_t facility, KMResult code, wchar_t* buffer,
                   int32_t size) noexcept {
  KMString text;
  lookup(registry, facility, code, text);
  return CopyOut(text.Text(), text.Length(), buffer, size);
}

}  // namespace

// The lookups leave their text empty when they find nothing.
int32_t KMGetErrorMessage(KMErrorRegistry& registry, uint32_t facility, KMResult code, wchar_t* buffer,
                          int32_t size) noexcept {
  return CopyLookup(&FindMessage, registry, facility, code, buffer, size);
}

int32_t KMGetErrorMessage(uint32_t facility, KMResult code, wchar_t* buffer, int32_t size) noexcept {
  return CopyLookup(&FindMessage, KMErrorRegistry::Process(), facility, code, buffer, size);
}

int32_t KMGetErrorFacilityName(KMErrorRegistry& registry, uint32_t facility, KMResult code, wchar_t* buffer,
                               int32_t size) noexcept {
  return CopyLookup(&FindFacilityName, registry, facility, code, buffer, size);
}

int32_t KMGetErrorFacilityName(uint32_t facility, KMResult code, wchar_t* buffer, int32_t size) noexcept {
  return CopyLookup(&FindFacilityName, KMErrorRegistry::Process(), facility, code, buffer, size);
}

int32_t KMGetErrorFacilityName(uint32_t facility, KMResult code, char* buffer, int32_t size) noexcept {
  KMString name;
  KMStringA narrow;
  if (FindFacilityName(KMErrorRegistry::Process(), facility, code, name)) narrow.AssignWide(name.Ref());
  return CopyOut(narrow.Text(), narrow.Length(), buffer, size);
}

bool KMGetErrorText(KMErrorRegistry& registry, KMResult code, KMString& out, bool bare) noexcept {
  out.Free();
  if (code == 0) {
    out.Assign(L"Success");
    return true;
  }
  // A Win32 error in HRESULT form is looked up by its error number alone.
  const uint32_t bits = KMResultBits(code);
  const bool win32 = (bits >> 16) == 0x8007;
  const uint32_t normalised = win32 ? bits & ~0x000F0000u : bits;
  const KMResult lookup = win32 ? (KMResult)(bits & 0xFFFF) : code;
  const uint32_t facility = win32 ? 0u : KMFacilityOf(code);
  const bool failed = KMFailed(code);

  const UnknownForm unknown = MakeUnknown(failed, normalised);

  KMString name;
  if (!FindFacilityName(registry, facility, lookup, name)) {
    out.Assign(unknown.text, (int32_t)unknown.length);
    return true;
  }
  if (name.IsEmpty() && !name.Assign(L"Unknown")) {
    out.Assign(unknown.text, (int32_t)unknown.length);
    return true;
  }
  // Room for the prefix and the unknown form, taken once: from here on the line ends in the
  // message or, when memory runs out, in the unknown form, never cut short.
  const char* severity = kSeverityNames[KMSeverityOf(code)];
  const uint32_t prefix = bare ? 0u : (uint32_t)std::strlen(severity) + 2u + name.Length() + 3u;
  if (!out.Reserve(prefix + unknown.length)) {
    out.Assign(unknown.text, (int32_t)unknown.length);  // the shorter line, should it fit
    return true;
  }
  if (!bare) {
    out.AppendAnsi(severity);
    if (!out.IsEmpty()) out.AppendChar(L' ');
    out.AppendChar(L'[');
    out.AppendString(name);
    out.Append(L"]: ");
  }
  KMString message;
  const bool found = FindMessage(registry, facility, lookup, message) && !message.IsEmpty();
  // The message and the period it may need.
  if (!found || !out.Reserve(out.Length() + message.Length() + 1)) {
    out.Append(unknown.text, (int32_t)unknown.length);
    return true;
  }
  out.AppendString(message);
  // Line breaks and blanks that system texts end with go; the first character always stays.
  uint32_t length = out.Length();
  while (length > 1 && (uint32_t)out.Text()[length - 1] <= 0x20) --length;
  out.SetLength(length);
  if (!out.IsEmpty() && out.Text()[out.Length() - 1] != L'.') out.AppendChar(L'.');
  return true;
}

bool KMGetErrorText(KMResult code, KMString& out, bool bare) noexcept {
  return KMGetErrorText(KMErrorRegistry::Process(), code, out, bare);
}
