#include <shlwapi.h>

#include "kmrt/KMShell.h"
#include "kmrt/KMShellCalls.h"
#include "kmrt/KMUrlEscape.h"

namespace {

// Shows the wait cursor while it lives and puts the previous cursor back.
class WaitCursor {
 public:
  WaitCursor() noexcept : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// A mail address without a scheme: an '@' after the first character with no '/', ':' or '\'
// before it.
bool IsBareMailAddress(const wchar_t* text) noexcept {
  for (const wchar_t* p = text; *p; ++p) {
    if (*p == L'/' || *p == L':' || *p == L'\\') return false;
    if (*p == L'@' && p != text) return true;
  }
  return false;
}

// A "file:///" URL whose last '#' lies after its first character and before its last.
bool IsFileUrlWithFragment(const KMString& text) noexcept {
  static constexpr wchar_t kFileRoot[] = L"file:///";
  constexpr uint32_t kRootLength = 8;
  if (text.Length() < kRootLength || KMCompareNoCase(text.Text(), kFileRoot, kRootLength) != 0) return false;
  uint32_t hash = text.Length();
  while (hash > 0 && text.Text()[hash - 1] != L'#') --hash;
  const uint32_t at = hash - 1;
  return hash > 0 && at > 0 && at + 1 < text.Length();
}

// The URL as one program argument: escaped (space and '"' after '#' and '?' too, '%' kept, so
// that nothing in the URL can end the argument) and quoted. False when it does not escape.
bool UrlAsArgument(const wchar_t* url, KMString& argument) noexcept {
  KMString escaped;
  argument.Free();
  return KMUrlEscape(url, escaped, 0) && KMAppendQuotedArgument(argument, escaped.Text(), (int32_t)escaped.Length());
}

bool Execute(const wchar_t* file, const wchar_t* parameters, ULONG extraMask) noexcept {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = extraMask;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  return KMGetShellCalls().executeEx(&info) != FALSE;
}

}  // namespace

bool KMOpenUrl(const wchar_t* text, bool browser) noexcept {
  KMString url;
  if (!text || !*text) return false;
  if (IsBareMailAddress(text) ? !(url.Assign(L"mailto:") && url.Append(text)) : !url.Assign(text)) return false;
  WaitCursor wait;
  if (browser) {
    KMString argument;
    if (!UrlAsArgument(url.Text(), argument)) return false;
    if (Execute(L"iexplore.exe", argument.Text(), 0)) return true;
    return KMOpenUrl(text, false);
  }
  const bool fileUrlWithFragment = IsFileUrlWithFragment(url);
  if (Execute(url.Text(), nullptr, fileUrlWithFragment ? SEE_MASK_FLAG_NO_UI : 0)) return true;
  if (!fileUrlWithFragment) return false;
  // The shell opens a file URL without its fragment, or not at all: hand the whole URL to the
  // web browser.
  KMString program, argument;
  if (!KMGetAssocExecutable(L"http", program) || !UrlAsArgument(url.Text(), argument)) return false;
  return Execute(program.Text(), argument.Text(), 0);
}

bool KMGetAssocExecutable(const wchar_t* association, KMString& out) noexcept {
  out.Free();
  constexpr DWORD kCapacity = 2047;
  wchar_t buffer[kCapacity + 1] = {};
  DWORD size = kCapacity;
  if (!association || FAILED(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, association, L"open", buffer, &size)))
    return false;
  return out.Assign(buffer) && !out.IsEmpty();
}
