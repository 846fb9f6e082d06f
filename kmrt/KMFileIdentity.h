#pragma once
// The identity of an open file: its volume and its file id (the layout of FILE_ID_INFO).
#include <windows.h>

#include <cstdint>

struct KMFileIdentity {
  uint64_t volumeSerialNumber;
  uint8_t fileId[16];
};
static_assert(sizeof(KMFileIdentity) == 24, "the layout of FILE_ID_INFO");

// False when the system gives neither the id information nor the basic file information.
bool KMGetFileIdentity(HANDLE file, KMFileIdentity& identity) noexcept;

// The identity from the basic file information alone (systems without 128-bit file ids): the
// volume serial number and the 64-bit file index, the rest zero.
bool KMGetFileIdentityFromIndex(HANDLE file, KMFileIdentity& identity) noexcept;
