#include "kmrt/KMPaths.h"

#include <shellapi.h>
#include <shlobj.h>

#include <utility>

namespace {

constexpr uint32_t kClassicLimit = 247;  // longest path handed to the file system as it is

bool IsAsciiLetter(wchar_t ch) noexcept { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z'); }

// "\\?\" or "\\.\" (either separator): the text already addresses the device namespace.
bool HasDevicePrefix(const wchar_t* text, uint32_t length) noexcept {
  return length >= 4 && KMIsSlash(text[0]) && KMIsSlash(text[1]) && (text[2] == L'?' || text[2] == L'.') &&
         KMIsSlash(text[3]);
}

// The absolute, normal form of a text ("." and ".." resolved, relative texts placed on the
// current folder, '/' turned into '\'), as the system would read the text without a prefix.
// False when the system cannot resolve it or memory runs out.
bool FullPath(const wchar_t* text, uint32_t length, KMString& full, bool& outOfMemory) noexcept {
  KMString terminated;  // the length may cut the caller's text short of its terminator
  if (!terminated.Assign(text, (int32_t)length)) return !(outOfMemory = true);
  const DWORD needed = GetFullPathNameW(terminated.Text(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  if (!full.SetLength(needed)) return !(outOfMemory = true);
  const DWORD written = GetFullPathNameW(terminated.Text(), needed, full.Buffer(), nullptr);
  if (written == 0 || written >= needed) return false;
  return full.SetLength(written);
}

// Builds the long-path form of a text past the classic limit into `out`; false when the text
// cannot be resolved (`outOfMemory` tells whether memory ran out).
bool BuildLongPath(const wchar_t* text, uint32_t length, KMString& out, bool& outOfMemory) noexcept {
  outOfMemory = false;
  // Behind the prefix the system resolves nothing: the text must be absolute and normal first.
  KMString full;
  if (!FullPath(text, length, full, outOfMemory)) return false;
  if (HasDevicePrefix(full.Text(), full.Length())) {  // a device name ("\\.\COM1") stays as it is
    out = std::move(full);
    return true;
  }
  KMString result;
  bool built;
  if (full.Length() > 1 && KMIsSlash(full.Text()[0]) && KMIsSlash(full.Text()[1])) {
    built = result.Assign(L"\\\\?\\UNC\\") && result.AppendGrow(full.Text() + 2, (int32_t)full.Length() - 2, true);
  } else {
    built = result.Assign(L"\\\\?\\") && result.AppendGrow(full.Text(), (int32_t)full.Length(), true);
  }
  if (!built) return !(outOfMemory = true);
  out = std::move(result);
  return true;
}

// The character checks of the existence test: false for texts that cannot name a file.
bool PlausiblePath(const wchar_t* text, uint32_t length) noexcept {
  for (uint32_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case L'"': case L'*': case L'<': case L'>': case L'|': return false;
      case L':':
        if (i + 1 < length && !KMIsSlash(text[i + 1])) return false;
        break;
      case L'?':
        if (i != 2 || i + 1 >= length || !KMIsSlash(text[i + 1])) return false;
        break;
      default: break;
    }
  }
  return true;
}

// "C:" or "C:\" (the drive's root).
bool IsDriveRoot(const wchar_t* text, uint32_t length) noexcept {
  return (length == 2 || (length == 3 && text[2] == L'\\')) && IsAsciiLetter(text[0]) && text[1] == L':';
}

void CopyName(wchar_t* target, size_t capacity, const wchar_t* name, uint32_t length) noexcept {
  const uint32_t n = length < capacity - 1 ? length : (uint32_t)(capacity - 1);
  for (uint32_t i = 0; i < n; ++i) target[i] = name[i];
  target[n] = 0;
}

bool DriveRootExists(const wchar_t* text, WIN32_FIND_DATAW* found) noexcept {
  const DWORD attributes = GetFileAttributesW(text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (found) {
    *found = WIN32_FIND_DATAW{};
    found->dwFileAttributes = attributes;
    found->cFileName[0] = found->cAlternateFileName[0] = text[0];
  }
  return true;
}

// A network share or server that the file search does not list: the shell knows it.
bool ShellKnows(const KMString& path, WIN32_FIND_DATAW* found) noexcept {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.Text(), 0, &info, sizeof info, SHGFI_ATTRIBUTES)) return false;
  if (!found) return true;
  HANDLE search = FindFirstFileW(path.Text(), found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return true;
  }
  *found = WIN32_FIND_DATAW{};
  const DWORD shell = info.dwAttributes;
  DWORD attributes = 0;
  if (shell & SFGAO_FOLDER) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (shell & SFGAO_HIDDEN) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (shell & SFGAO_READONLY) attributes |= FILE_ATTRIBUTE_READONLY;
  if (shell & SFGAO_SYSTEM) attributes |= FILE_ATTRIBUTE_SYSTEM;
  if (shell & SFGAO_COMPRESSED) attributes |= FILE_ATTRIBUTE_COMPRESSED;
  found->dwFileAttributes = attributes;
  uint32_t start = path.Length();
  while (start > 0 && !KMIsSlash(path.Text()[start - 1])) --start;
  CopyName(found->cFileName, MAX_PATH, path.Text() + start, path.Length() - start);
  return true;
}

}  // namespace

bool KMGetParentDir(const wchar_t* text, KMString& out, int32_t length) noexcept {
  const uint32_t n = KMTextLength(text, length);
  uint32_t end = n;
  if (n > 0 && !KMIsSlash(text[n - 1])) {
    while (end > 0 && !KMIsSlash(text[end - 1])) --end;
  }
  if (end == 0) {
    out.Free();
    return false;
  }
  return out.Assign(text, (int32_t)end) && !out.IsEmpty();
}

namespace {

// KMLongPath, telling a text that needed memory it could not get (`outOfMemory`) from one that
// stays as it is.
const wchar_t* LongPathOf(const wchar_t* text, uint32_t n, KMString& buffer, bool& outOfMemory) noexcept {
  outOfMemory = false;
  if (n == 0 || text == buffer.Text() || n <= kClassicLimit || HasDevicePrefix(text, n)) return text;
  KMString result;
  if (!BuildLongPath(text, n, result, outOfMemory)) return text;
  buffer = std::move(result);
  return buffer.Text();
}

}  // namespace

const wchar_t* KMLongPath(const wchar_t* text, KMString& buffer, int32_t length) noexcept {
  bool outOfMemory;
  return LongPathOf(text, KMTextLength(text, length), buffer, outOfMemory);
}

KMPathLookup KMFindPath(const wchar_t* text, WIN32_FIND_DATAW* found) noexcept {
  if (!text) return KMPathLookup::Missing;
  uint32_t length = KMTextLength(text, -1);
  if (!PlausiblePath(text, length)) return KMPathLookup::Missing;
  if (IsDriveRoot(text, length)) return DriveRootExists(text, found) ? KMPathLookup::Exists : KMPathLookup::Missing;
  while (length > 0 && KMIsSlash(text[length - 1])) --length;
  if (length == 0) return KMPathLookup::Missing;
  KMString path;
  if (!path.Assign(text, (int32_t)length)) return KMPathLookup::OutOfMemory;
  KMString longForm;
  bool outOfMemory;
  const wchar_t* query = LongPathOf(path.Text(), path.Length(), longForm, outOfMemory);
  if (outOfMemory) return KMPathLookup::OutOfMemory;
  WIN32_FIND_DATAW local;
  HANDLE search = FindFirstFileExW(query, FindExInfoBasic, found ? found : &local, FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return KMPathLookup::Exists;
  }
  const bool share = length > 1 && text[0] == L'\\' && text[1] == L'\\' && ShellKnows(path, found);
  return share ? KMPathLookup::Exists : KMPathLookup::Missing;
}

bool KMPathExists(const wchar_t* text, WIN32_FIND_DATAW* found) noexcept {
  return KMFindPath(text, found) == KMPathLookup::Exists;
}

bool KMPathKind(const wchar_t* text, int* isFolder) noexcept {
  if (isFolder) *isFolder = 0;
  WIN32_FIND_DATAW found;
  if (!text || !KMPathExists(text, &found)) return false;
  if (isFolder) *isFolder = (int)(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return true;
}
