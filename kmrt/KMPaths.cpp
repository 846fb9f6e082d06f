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

// Appends text with every '/' turned into '\' (the long-path form takes no '/').
bool AppendBackslashed(KMString& out, const wchar_t* text, uint32_t length) noexcept {
  const uint32_t start = out.Length();
  if (!out.AppendGrow(text, (int32_t)length, true)) return false;
  wchar_t* buffer = out.Buffer();
  for (uint32_t i = start; i < out.Length(); ++i)
    if (buffer[i] == L'/') buffer[i] = L'\\';
  return true;
}

// The root of the current folder a root-relative text ("\dir\file") lies on: "C:", or
// "\\server\share" for a network folder.
bool CurrentRoot(KMString& root) noexcept {
  KMString current;
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0 || !current.SetLength(needed)) return false;
  const DWORD length = GetCurrentDirectoryW(needed, current.Buffer());
  if (length == 0 || length >= needed) return false;
  current.SetLength(length);
  const wchar_t* text = current.Text();
  if (length >= 2 && text[1] == L':') return root.Assign(text, 2);
  if (length >= 2 && KMIsSlash(text[0]) && KMIsSlash(text[1])) {
    // \\server\share: up to the separator after the share.
    uint32_t i = 2, separators = 0;
    while (i < length && !(KMIsSlash(text[i]) && ++separators == 2)) ++i;
    return root.Assign(text, (int32_t)i);
  }
  return false;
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

const wchar_t* KMLongPath(const wchar_t* text, KMString& buffer, int32_t length) noexcept {
  const uint32_t n = KMTextLength(text, length);
  if (n == 0 || text == buffer.Text() || n <= kClassicLimit || HasDevicePrefix(text, n)) return text;
  KMString result;
  if (!result.Assign(L"\\\\?\\")) return text;
  bool built;
  if (KMIsSlash(text[0]) && n > 1 && KMIsSlash(text[1])) {
    built = result.Append(L"UNC\\") && AppendBackslashed(result, text + 2, n - 2);
  } else if (KMIsSlash(text[0])) {
    // Root-relative: on the current folder's drive (or share).
    KMString root;
    if (!CurrentRoot(root)) return text;
    if (root.Length() >= 2 && KMIsSlash(root.Text()[0])) {
      built = result.Append(L"UNC\\") && AppendBackslashed(result, root.Text() + 2, root.Length() - 2);
    } else {
      built = result.AppendGrow(root.Text(), (int32_t)root.Length(), true);
    }
    built = built && AppendBackslashed(result, text, n);
  } else {
    built = AppendBackslashed(result, text, n);
  }
  if (!built) return text;
  buffer = std::move(result);
  return buffer.Text();
}

bool KMPathExists(const wchar_t* text, WIN32_FIND_DATAW* found) noexcept {
  if (!text) return false;
  uint32_t length = KMTextLength(text, -1);
  if (!PlausiblePath(text, length)) return false;
  if (IsDriveRoot(text, length)) return DriveRootExists(text, found);
  while (length > 0 && KMIsSlash(text[length - 1])) --length;
  if (length == 0) return false;
  KMString path;
  if (!path.Assign(text, (int32_t)length)) return false;
  KMString longForm;
  const wchar_t* query = KMLongPath(path.Text(), longForm, (int32_t)path.Length());
  WIN32_FIND_DATAW local;
  HANDLE search = FindFirstFileExW(query, FindExInfoBasic, found ? found : &local, FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return true;
  }
  return length > 1 && text[0] == L'\\' && text[1] == L'\\' && ShellKnows(path, found);
}

bool KMPathKind(const wchar_t* text, int* isFolder) noexcept {
  if (isFolder) *isFolder = 0;
  WIN32_FIND_DATAW found;
  if (!text || !KMPathExists(text, &found)) return false;
  if (isFolder) *isFolder = (int)(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return true;
}
