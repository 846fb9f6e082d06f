#pragma once
// A slim reader/writer lock with small helpers: lock exclusive or shared (waiting, or only
// trying when `wait` is false, telling whether the lock was taken), and scope guards that
// release what they hold.
#include <windows.h>

class KMSrwLock {
 public:
  KMSrwLock() = default;
  KMSrwLock(const KMSrwLock&) = delete;
  KMSrwLock& operator=(const KMSrwLock&) = delete;

  bool LockExclusive(bool wait = true) {
    if (wait) {
      AcquireSRWLockExclusive(&lock_);
      return true;
    }
    return TryAcquireSRWLockExclusive(&lock_) != 0;
  }
  bool LockShared(bool wait = true) {
    if (wait) {
      AcquireSRWLockShared(&lock_);
      return true;
    }
    return TryAcquireSRWLockShared(&lock_) != 0;
  }
  void ReleaseExclusive() { ReleaseSRWLockExclusive(&lock_); }
  void ReleaseShared() { ReleaseSRWLockShared(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds `lock` shared for its scope (when it could take it).
class KMSrwSharedGuard {
 public:
  explicit KMSrwSharedGuard(KMSrwLock& lock, bool wait = true) : lock_(lock), held_(lock.LockShared(wait)) {}
  ~KMSrwSharedGuard() {
    if (held_) lock_.ReleaseShared();
  }
  KMSrwSharedGuard(const KMSrwSharedGuard&) = delete;
  KMSrwSharedGuard& operator=(const KMSrwSharedGuard&) = delete;
  bool Held() const { return held_; }

 private:
  KMSrwLock& lock_;
  bool held_;
};

// Holds `lock` exclusive for its scope (when it could take it).
class KMSrwExclusiveGuard {
 public:
  explicit KMSrwExclusiveGuard(KMSrwLock& lock, bool wait = true) : lock_(lock), held_(lock.LockExclusive(wait)) {}
  ~KMSrwExclusiveGuard() {
    if (held_) lock_.ReleaseExclusive();
  }
  KMSrwExclusiveGuard(const KMSrwExclusiveGuard&) = delete;
  KMSrwExclusiveGuard& operator=(const KMSrwExclusiveGuard&) = delete;
  bool Held() const { return held_; }

 private:
  KMSrwLock& lock_;
  bool held_;
};
