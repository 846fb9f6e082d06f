/*
 * Tells whether the process runs at low integrity or below, and builds the temporary directory
 * path for that case. The token is queried once and the answer kept.
 */
#include "kmrt/KMIntegrity.h"

#include <shlobj.h>

#include <cstring>

#include "kmrt/KMFolders.h"
#include "kmrt/KMUnique.h"

bool KMIsLowIntegrityLabel(PSID label) noexcept {
  static const SID_IDENTIFIER_AUTHORITY kMandatoryLabel = SECURITY_MANDATORY_LABEL_AUTHORITY;
  if (!label || !IsValidSid(label)) return false;
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(label);
  // The count is checked before the first sub-authority is read; levels below low also pass.
  return authority && std::memcmp(authority, &kMandatoryLabel, sizeof kMandatoryLabel) == 0 &&
         *GetSidSubAuthorityCount(label) >= 1 && *GetSidSubAuthority(label, 0) <= SECURITY_MANDATORY_LOW_RID;
}

namespace {

// Any failure to read the label counts as not low-integrity.
bool ReadLowIntegrity() noexcept {
  HANDLE opened = nullptr;
  // An impersonating thread's token comes first; the process token serves when the thread has
  // none.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &opened) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
    return false;
  const KMUniqueHandle token(opened);
  // The extra bytes hold the SID, which the query writes into the same buffer and Sid points to.
  union {
    TOKEN_MANDATORY_LABEL label;
    uint8_t bytes[128];
  } info;
  DWORD size = 0;
  const bool low = GetTokenInformation(token.Get(), TokenIntegrityLevel, &info, sizeof info, &size) &&
                   KMIsLowIntegrityLabel(info.label.Label.Sid);
  return low;
}

}  // namespace

bool KMIsLowIntegrityProcess() noexcept {
  static const bool low = ReadLowIntegrity();  // thread-safe one-time initialisation
  return low;
}

bool KMGetLowIntegrityTempDir(KMString& out) noexcept {
  if (KMGetKnownFolder(FOLDERID_LocalAppDataLow, 0, nullptr, out) && out.Append(L"\\Temp\\")) return true;
  wchar_t folder[MAX_PATH] = {};
  // At most 248 characters plus the suffix's 10 make 258, which fits MAX_PATH (260) with the
  // terminator.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) &&
      wcslen(folder) < 249 && out.Assign(folder) && out.Append(L"\\Temp\\Low\\"))
    return true;
  // Leaves no partial path behind on failure.
  out.Free();
  return false;
}
