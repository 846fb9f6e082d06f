#include "kmrt/KMUserSecurity.h"

#include <aclapi.h>

#include "kmrt/KMUnique.h"

KMUserSecurity::KMUserSecurity() {
  HANDLE opened = nullptr;
  const KMUniqueHandle token(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened) ? opened : nullptr);
  DWORD size = 0;
  if (!token.Get() || !GetTokenInformation(token.Get(), TokenUser, user_, sizeof user_, &size)) return;
  PSID sid = ((TOKEN_USER*)user_)->User.Sid;
  auto* acl = (ACL*)acl_;
  if (!InitializeAcl(acl, sizeof acl_, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid))
    return;
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) || !SetSecurityDescriptorOwner(&descriptor_, sid, FALSE))
    return;
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  ready_ = true;
}

bool KMUserSecurity::IsUsersOwn(HANDLE object) const {
  if (!ready_) return false;
  PSID user = ((const TOKEN_USER*)user_)->User.Sid;
  PSID owner = nullptr;
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &read) != ERROR_SUCCESS)
    return false;
  const KMUniqueLocalMem<void> descriptor(read);
  // No DACL at all opens the object to everyone.
  if (!owner || !EqualSid(owner, user) || !dacl) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* header = (const ACE_HEADER*)entry;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    if (!EqualSid((PSID) & ((const ACCESS_ALLOWED_ACE*)entry)->SidStart, user)) return false;
  }
  return true;
}
