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

// Holds `lock` shared or exclusive for its scope (when it could take it).
template <bool Exclusive>
class KMSrwGuard {
 public:
  explicit KMSrwGuard(KMSrwLock& lock, bool wait = true)
      : lock_(lock), held_(Exclusive ? lock.LockExclusive(wait) : lock.LockShared(wait)) {}
  ~KMSrwGuard() {
    if (!held_) return;
    if (Exclusive) lock_.ReleaseExclusive();
    else lock_.ReleaseShared();
  }
  KMSrwGuard(const KMSrwGuard&) = delete;
  KMSrwGuard& operator=(const KMSrwGuard&) = delete;
  bool Held() const { return held_; }

 private:
  KMSrwLock& lock_;
  bool held_;
};
using KMSrwSharedGuard = KMSrwGuard<false>;
using KMSrwExclusiveGuard = KMSrwGuard<true>;
