#include "kmrt/KMFolders.h"

#include <shlwapi.h>

#include "kmrt/KMIntegrity.h"
#include "kmrt/KMPaths.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"

namespace {

// Reads a text whose length the system reports only after the fact: `read` (buffer, size)
// returns the characters written, or the size needed when the buffer was too small (as
// GetEnvironmentVariableW, GetTempPathW and GetCurrentDirectoryW do). A result that does not
// fit is read again with the size asked for, never taken truncated.
// `outOfMemory` (when given) is set when the text could not be held.
template <typename Read>
bool ReadSystemText(KMString& out, uint32_t initial, Read read, bool* outOfMemory = nullptr) noexcept {
  uint32_t size = initial;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!out.SetLength(size)) {
      if (outOfMemory) *outOfMemory = true;
      break;
    }
    const DWORD n = read(out.Buffer(), (DWORD)size + 1);
    if (n == 0) break;
    if (n <= size) return out.SetLength(n);
    size = n;  // the size needed, terminator included
  }
  out.Free();
  return false;
}

bool EndWithBackslash(KMString& text) noexcept { return KMEndWithSeparator(text, L'\\'); }

// KMGetKnownFolder, setting `outOfMemory` when the path could not be copied.
bool KnownFolder(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, KMString& out, bool& outOfMemory) noexcept {
  out.Free();
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  if (!shell) return false;
  using GetKnownFolderPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
  auto get = KMGetProcAs<GetKnownFolderPath>(shell, "SHGetKnownFolderPath");
  if (!get) return false;
  KMUniqueCoTaskMem<wchar_t> path;
  const HRESULT hr = get(id, flags, token, path.Receive());
  if (FAILED(hr) || !path) return false;
  if (!out.Assign(path.Get())) {
    outOfMemory = true;
    out.Free();
    return false;
  }
  return !out.IsEmpty();
}

}  // namespace

bool KMGetModulePath(HMODULE module, KMString& out) noexcept {
  // GetModuleFileNameW reports a full buffer by filling it: grow until the path fits.
  for (uint32_t size = 256;; size += 256) {
    if (!out.SetLength(size)) break;
    const DWORD n = GetModuleFileNameW(module, out.Buffer(), size);
    if (n == 0) break;
    if (n < size) {
      out.SetLength(n);
      // Canonicalising works on classic-length paths only; a longer path stays as it is.
      if (n < MAX_PATH) {
        wchar_t canonical[MAX_PATH];
        if (PathCanonicalizeW(canonical, out.Text())) out.Assign(canonical);
      }
      return !out.IsEmpty();
    }
    if (size >= 0x8000) break;
  }
  out.Free();
  return false;
}

bool KMGetExePath(KMString& out) noexcept { return KMGetModulePath(nullptr, out); }

bool KMGetModuleDir(HMODULE module, KMString& out) noexcept {
  if (!KMGetModulePath(module, out)) return false;
  uint32_t end = out.Length();
  while (end > 0 && out.Text()[end - 1] != L'\\') --end;
  out.SetLength(end);
  return end > 0;
}

bool KMGetExeDir(KMString& out) noexcept { return KMGetModuleDir(nullptr, out); }

bool KMGetCurrentDir(KMString& out) noexcept {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0 || !ReadSystemText(out, needed, [](wchar_t* b, DWORD s) { return GetCurrentDirectoryW(s, b); }))
    return false;
  return EndWithBackslash(out);
}

bool KMGetKnownFolder(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, KMString& out) noexcept {
  bool outOfMemory = false;
  return KnownFolder(id, flags, token, out, outOfMemory);
}

bool KMGetCommonFilesDir(KMString& out) noexcept { return KMGetCommonFilesDir(out, nullptr); }

bool KMGetCommonFilesDir(KMString& out, bool* outOfMemory) noexcept {
  bool noMemory = false;
  bool found = ReadSystemText(
      out, 1023, [](wchar_t* b, DWORD s) { return GetEnvironmentVariableW(L"CommonProgramW6432", b, s); }, &noMemory);
  if (!found && !noMemory) found = KnownFolder(FOLDERID_ProgramFilesCommon, 0, nullptr, out, noMemory);
  if (found && !EndWithBackslash(out)) noMemory = true, found = false;
  if (outOfMemory) *outOfMemory = noMemory;
  return found;
}

bool KMGetTempDir(KMString& out) noexcept {
  if (KMIsLowIntegrityProcess()) return KMGetLowIntegrityTempDir(out);
  if (!ReadSystemText(out, MAX_PATH - 1, [](wchar_t* b, DWORD s) { return GetTempPathW(s, b); })) return false;
  return EndWithBackslash(out);
}

void KMGetPortableMarkerPath(KMString& out) noexcept {
  KMGetModuleDir(nullptr, out);
  KMAppendSeparator(out, L'\\');
  out.Append(L"Portable.dat");
}

bool KMIsPortableInstall() noexcept {
  KMString marker;
  KMGetPortableMarkerPath(marker);
  return KMPathExists(marker.Text());
}
