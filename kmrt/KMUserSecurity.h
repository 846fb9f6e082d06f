#pragma once
// Security attributes that give the process's user, and nobody else, access to a named
// object, with the user as its owner (the platform's default may carry no DACL at all, which
// would open the object to everyone, and may name a group as the owner).
#include <windows.h>

class KMUserSecurity {
 public:
  KMUserSecurity();
  KMUserSecurity(const KMUserSecurity&) = delete;
  KMUserSecurity& operator=(const KMUserSecurity&) = delete;
  // Null when the user could not be determined: the caller then has no safe attributes.
  SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }
  // Whether an existing object is one these attributes would have made: its owner is the user
  // and its DACL lets nobody else in. False when that cannot be read.
  bool IsUsersOwn(HANDLE object) const;

 private:
  bool ready_ = false;
  SECURITY_ATTRIBUTES attributes_{};
  SECURITY_DESCRIPTOR descriptor_{};
  alignas(DWORD) unsigned char user_[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  alignas(DWORD) unsigned char acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
};
