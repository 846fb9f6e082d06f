#pragma once
// The runtime's registry value readers: one for texts, one for 32-bit numbers. Each reads a
// value of `key` itself (`subKey` null) or of a sub-key it opens for the read (`name` null: the
// default value) and answers the Win32 error of the read: ERROR_SUCCESS, the system's own
// (ERROR_FILE_NOT_FOUND when the key or the value is missing), ERROR_INVALID_DATA when the
// value's type does not fit, ERROR_OUTOFMEMORY. On failure `out` is left empty (texts) or
// unchanged (numbers).
#include <windows.h>

#include <cstdint>

#include "kmrt/KMString.h"

// Which text values a read accepts and what it makes of their environment references.
enum KMRegText : uint8_t {
  KMRegTextExpand,     // REG_SZ as stored; REG_EXPAND_SZ with its %NAME% references expanded
  KMRegTextAsStored,   // REG_SZ or REG_EXPAND_SZ, the text as stored
  KMRegTextPlainOnly,  // REG_SZ only; REG_EXPAND_SZ is of the wrong type
};

// What the registry holds for a value: its type and its size in bytes (also reported when the
// type does not fit, so that a caller can say which type it found).
struct KMRegValueShape {
  DWORD type = REG_NONE;
  DWORD bytes = 0;
};

// A text value. The text ends at its first NUL (a stored text need not end in one, or may end in
// several). With KMRegTextExpand a failed expansion answers that failure's error.
LSTATUS KMRegReadString(HKEY key, const wchar_t* subKey, const wchar_t* name, KMRegText rule, KMString& out,
                        KMRegValueShape* shape = nullptr) noexcept;

// The 8-bit form, for values that a peer reads in the ANSI code page (the system converts): a
// REG_SZ or REG_EXPAND_SZ value as stored, or the first text of a REG_MULTI_SZ value, up to its
// first NUL.
LSTATUS KMRegReadStringA(HKEY key, const char* name, KMStringA& out, KMRegValueShape* shape = nullptr) noexcept;

// A REG_DWORD value, read into a 4-byte buffer: a larger value fails with ERROR_MORE_DATA.
LSTATUS KMRegReadDword(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD& out) noexcept;

// Expands the %NAME% references of `text` from this process's environment. False (with the
// reason in GetLastError) when the system cannot; `out` is then empty.
bool KMExpandEnvironmentText(const wchar_t* text, KMString& out) noexcept;
