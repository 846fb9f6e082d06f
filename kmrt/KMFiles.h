#pragma once
// Small file chores of the file streams: temporary file names, deletion, the volume root of a
// path and the size and last-write time of an open file.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMResult.h"
#include "kmrt/KMString.h"

// Creates a new, empty temporary file and gives its name. The prefix always has three
// characters: those of `prefix` completed from "tio" ("" or null gives "tio", "a" "ati"). The
// folder is `folder`, or the process's temporary folder when that is null or empty. `out` is
// emptied first; a failure of the system is 0x83FF0000 | its error.
KMResult KMCreateTempFileName(KMString& out, const wchar_t* prefix, const wchar_t* folder) noexcept;

// Deletes a file: null E_INVALIDARG; a failure 0x83FF0000 | error.
KMResult KMDeleteFile(const wchar_t* path) noexcept;

// The drive root ("C:\") of a path that starts with a drive letter A-Z (after an optional
// "\\?\"), the letter upper-cased; false for anything else, UNC paths included.
bool KMGetVolumeRoot(const wchar_t* path, KMString& out) noexcept;

struct KMFileState {
  int64_t size = 0;
  FILETIME lastWrite{};
};

// The size and last-write time of an open file; a failure 0x83FF0000 | error (KMR_F_NO_SOURCE
// when the system gives no error number).
KMResult KMQueryFileState(HANDLE file, KMFileState& state) noexcept;
