#include "kmrt/KMUserSecurity.h"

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
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
    return;
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  ready_ = true;
}
