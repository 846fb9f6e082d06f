#include "kmrt/KMUserSecurity.h"

namespace {

// The process token, closed when it goes.
class ProcessToken {
 public:
  ProcessToken() {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_)) token_ = nullptr;
  }
  ~ProcessToken() {
    if (token_) CloseHandle(token_);
  }
  ProcessToken(const ProcessToken&) = delete;
  ProcessToken& operator=(const ProcessToken&) = delete;
  HANDLE Get() const { return token_; }

 private:
  HANDLE token_ = nullptr;
};

}  // namespace

KMUserSecurity::KMUserSecurity() {
  ProcessToken token;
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
