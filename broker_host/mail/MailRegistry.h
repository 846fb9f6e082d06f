#pragma once
// Registry reads of the mail broker: the default mail client's key and its values.
#include <windows.h>

#include <string>

#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"

// Path of the mail clients' key under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kMailClientsKey[] = L"Software\\Clients\\Mail";

// Reads a REG_SZ or REG_EXPAND_SZ value (null name: the default value) into out with the
// runtime's reader, expanding environment references of a REG_EXPAND_SZ text. Returns the
// Win32 error: the query's own, ERROR_INVALID_DATA for another type, ERROR_OUTOFMEMORY; a value
// under 4 bytes reads as "".
LONG ReadRegistryString(HKEY key, const wchar_t* name, KMString& out) noexcept;

// Reads an 8-bit string value of type REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ, at least 2 bytes
// long, without expansion; only its first NUL-terminated string. False when absent or unfit.
bool ReadRegistryAnsiString(HKEY key, const char* name, std::string& out) noexcept;

// The default mail client's key under root: the client named by the default value of the mail
// clients' key of HKEY_CURRENT_USER, else of HKEY_LOCAL_MACHINE. Empty when none opens.
KMUniqueKey OpenMailClientKey(HKEY root) noexcept;
