/*
 * Asks the system for an open handle's 128-bit file id and falls back to the 64-bit file index
 * when that query fails; if both fail, the caller's record stays untouched.
 */
#include "kmrt/KMFileIdentity.h"

#include <cstring>

bool KMGetFileIdentity(HANDLE file, KMFileIdentity& identity) noexcept {
  FILE_ID_INFO info;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
    static_assert(sizeof info == sizeof identity);
    std::memcpy(&identity, &info, sizeof identity);
    return true;
  }
  return KMGetFileIdentityFromIndex(file, identity);
}

// The size stays out of the identity, so a file keeps it while it grows.
bool KMGetFileIdentityFromIndex(HANDLE file, KMFileIdentity& identity) noexcept {
  BY_HANDLE_FILE_INFORMATION basic;
  if (!GetFileInformationByHandle(file, &basic)) return false;
  // Clears the upper eight id bytes, which the index never fills.
  identity = KMFileIdentity{};
  identity.volumeSerialNumber = basic.dwVolumeSerialNumber;
  // Low half first, giving little-endian order: high 1, low 2 becomes 02 00 00 00 01 00 00 00.
  std::memcpy(identity.fileId, &basic.nFileIndexLow, 4);
  std::memcpy(identity.fileId + 4, &basic.nFileIndexHigh, 4);
  return true;
}
