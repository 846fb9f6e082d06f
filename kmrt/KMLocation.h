#pragma once
// What a piece of text denotes: a local path, a relative path, a URI with a scheme, plain text
// or nothing. The shell functions (kmrt/KMShell.h) decide by it what to hand to the shell.
#include <windows.h>

#include "kmrt/KMString.h"

// The kinds KMClassifyLocation answers.
enum KMLocationKind : int {
  KMLocationNone = 0,          // nothing that names a place
  KMLocationText = 1,          // text without a scheme
  KMLocationLocalPath = 3,     // a drive or network path, or a file URL of one
  KMLocationRelativePath = 5,  // a path relative to some folder
  KMLocationUri = 9,           // a URI with a scheme
};

// Whether `text` denotes a local path: an existing file or folder (with `checkExists`), a file
// URL (decoded once, by the system's URL-to-path conversion), a network path ("\\server...") or a
// drive path ("C:", "C:\..."). `out` (when given) receives the path, `exists` (when given) 1 when
// the path was found on disk, `found` (when given) what the search found. Every output is cleared
// first.
bool KMResolveLocalPath(const wchar_t* text, KMString* out, int* exists, WIN32_FIND_DATAW* found,
                        bool checkExists) noexcept;

// The kind of location `text` names. For KMLocationUri the scheme as written (without the
// colon) is appended to `scheme` when given.
int KMClassifyLocation(const wchar_t* text, KMString* scheme) noexcept;
