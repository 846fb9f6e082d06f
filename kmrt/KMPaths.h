#pragma once
// Path text helpers: the folder part of a path, the long-path form handed to the file system,
// and an existence test that also copes with drive roots and network shares.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMString.h"

constexpr bool KMIsSlash(wchar_t ch) noexcept { return ch == L'/' || ch == L'\\'; }

// The text up to and including its last separator (a text ending in one is copied whole);
// false with `out` empty when there is no separator.
bool KMGetParentDir(const wchar_t* text, KMString& out, int32_t length = -1) noexcept;

// The text to hand to the file system: texts longer than 247 characters are made absolute and
// normal ("." and ".." resolved, relative texts placed on the current folder, as the system reads
// a text without a prefix) and get the "\\?\" prefix (with "UNC\" for network paths) in
// `buffer`, whose text is then returned; shorter texts and texts that already carry a device
// prefix come back unchanged, and so does a text that cannot be resolved.
const wchar_t* KMLongPath(const wchar_t* text, KMString& buffer, int32_t length = -1) noexcept;

// What an existence test found; OutOfMemory when it could not look for want of memory.
enum class KMPathLookup { Missing, Exists, OutOfMemory };
KMPathLookup KMFindPath(const wchar_t* text, WIN32_FIND_DATAW* found = nullptr) noexcept;
// Whether a file or folder exists; fills `found` when given.
bool KMPathExists(const wchar_t* text, WIN32_FIND_DATAW* found = nullptr) noexcept;
// Whether it exists, and (when `isFolder` is given) whether it is a folder.
bool KMPathKind(const wchar_t* text, int* isFolder) noexcept;
