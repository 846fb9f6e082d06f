#pragma once
// The seven ways of finding the mail library, indexed by the method value that the client
// passes to IMAPI_BrokerObject::LoadLibrary. Each returns a module handle that the caller owns,
// or null.
#include <windows.h>

#include <cstddef>

using MapiLoader = HMODULE (*)() noexcept;

inline constexpr size_t kMapiLoaderCount = 7;
extern const MapiLoader MapiLoaderTable[kMapiLoaderCount];

// Loads file (a path relative to the folder of module; null module: the host's executable)
// from that folder by its full path. The process's current folder is left alone: other
// threads of the host share it.
HMODULE LoadLibraryFromModuleDir(const wchar_t* file, HMODULE module) noexcept;

// Loads the mail library that the MSI component named by the client key's "MSIComponentID"
// points to, asking FGetComponentPath of the system's "mapistub.dll" or "mapi32.dll".
HMODULE LoadMapiFromMsiComponent(HKEY clientKey) noexcept;
