#include "kmrt/KMFileIdentity.h"

#include <cstring>

bool KMGetFileIdentity(HANDLE file, KMFileIdentity& identity) noexcept {
  FILE_ID_INFO info;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
    static_assert(sizeof info == sizeof identity);
    std::memcpy(&identity, &info, sizeof identity);
    return true;
  }
  // Systems without 128-bit ids: the volume serial number and the 64-bit file index. The size
  // stays out of it, so a file keeps its identity while it grows.
  BY_HANDLE_FILE_INFORMATION basic;
  if (!GetFileInformationByHandle(file, &basic)) return false;
  identity = KMFileIdentity{};
  identity.volumeSerialNumber = basic.dwVolumeSerialNumber;
  std::memcpy(identity.fileId, &basic.nFileIndexLow, 4);
  std::memcpy(identity.fileId + 4, &basic.nFileIndexHigh, 4);
  return true;
}
