#pragma once
// Where things live: the executable's and a module's path and folder, the current folder,
// known shell folders, the common program files folder, the temporary folder and the portable
// marker. Every folder these functions return ends in '\'. On failure they return false with
// `out` empty.
#include <windows.h>
#include <shlobj.h>

#include "kmrt/KMString.h"

// Full path of a module (null: the executable).
bool KMGetModulePath(HMODULE module, KMString& out) noexcept;
bool KMGetExePath(KMString& out) noexcept;
// The module's folder (its path up to and including the last '\').
bool KMGetModuleDir(HMODULE module, KMString& out) noexcept;
bool KMGetExeDir(KMString& out) noexcept;
bool KMGetCurrentDir(KMString& out) noexcept;

// A known shell folder (no trailing separator), only when "shell32.dll" is already loaded.
bool KMGetKnownFolder(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, KMString& out) noexcept;
// The common program files folder: the "CommonProgramW6432" environment value when set, else
// the shell's FOLDERID_ProgramFilesCommon.
bool KMGetCommonFilesDir(KMString& out) noexcept;
// The same, setting `outOfMemory` when it failed for want of memory rather than for want of a
// folder.
bool KMGetCommonFilesDir(KMString& out, bool* outOfMemory) noexcept;
// The temporary folder for this process: a low-integrity process gets LocalLow's "Temp\".
bool KMGetTempDir(KMString& out) noexcept;

// "Portable.dat" next to the executable, and whether it exists.
void KMGetPortableMarkerPath(KMString& out) noexcept;
bool KMIsPortableInstall() noexcept;
