#pragma once
// The reader/writer lock of the scanner's callback registry. Callback threads hold it shared
// while they look a registration up; the main thread holds it exclusively while it adds or
// empties registrations. Both sides may take it again on the same thread, and a thread that
// holds it shared may also take it exclusively (it then waits only for the other threads).
#include <windows.h>

#include <atomic>
#include <cstdint>

class TwainRegistryLock {
 public:
  TwainRegistryLock();   // takes a runtime thread slot for the per-thread shared depth
  ~TwainRegistryLock();  // gives the slot back
  TwainRegistryLock(const TwainRegistryLock&) = delete;
  TwainRegistryLock& operator=(const TwainRegistryLock&) = delete;

  void AcquireShared();
  void ReleaseShared();
  void AcquireExclusive();
  void ReleaseExclusive();

  // The calling thread's shared depth (for tests and assertions).
  int32_t SharedDepth() const;

 private:
  void SetSharedDepth(int32_t depth);

  SRWLOCK mutex_ = SRWLOCK_INIT;  // used as a plain, non-recursive mutex
  CONDITION_VARIABLE noSharedHolders_ = CONDITION_VARIABLE_INIT;
  std::atomic<int32_t> sharedCount_{0};
  std::atomic<uint32_t> owner_{0};  // thread id of the exclusive holder, 0 for none
  std::atomic<int32_t> exclusiveDepth_{0};
  uint32_t depthSlot_;
};

class TwainSharedHold {
 public:
  explicit TwainSharedHold(TwainRegistryLock& lock) : lock_(&lock) { lock_->AcquireShared(); }
  ~TwainSharedHold() { Release(); }
  TwainSharedHold(const TwainSharedHold&) = delete;
  TwainSharedHold& operator=(const TwainSharedHold&) = delete;
  void Release() {
    if (lock_) lock_->ReleaseShared();
    lock_ = nullptr;
  }

 private:
  TwainRegistryLock* lock_;
};

class TwainExclusiveHold {
 public:
  explicit TwainExclusiveHold(TwainRegistryLock& lock) : lock_(lock) { lock_.AcquireExclusive(); }
  ~TwainExclusiveHold() { lock_.ReleaseExclusive(); }
  TwainExclusiveHold(const TwainExclusiveHold&) = delete;
  TwainExclusiveHold& operator=(const TwainExclusiveHold&) = delete;

 private:
  TwainRegistryLock& lock_;
};
