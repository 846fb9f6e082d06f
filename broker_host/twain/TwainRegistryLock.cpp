#include "broker_host/twain/TwainRegistryLock.h"

#include "kmrt/KMThreadSlots.h"

TwainRegistryLock::TwainRegistryLock() : depthSlot_(KMAllocThreadSlot(nullptr)) {}

TwainRegistryLock::~TwainRegistryLock() {
  if (depthSlot_ != KMNoThreadSlot) KMFreeThreadSlot(depthSlot_);
}

int32_t TwainRegistryLock::SharedDepth() const {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(KMGetThreadSlot(depthSlot_)));
}

void TwainRegistryLock::SetSharedDepth(int32_t depth) {
  KMSetThreadSlot(depthSlot_, reinterpret_cast<void*>(static_cast<intptr_t>(depth)));
}

void TwainRegistryLock::AcquireShared() {
  const int32_t depth = SharedDepth();
  if (depth > 0 || owner_.load() == GetCurrentThreadId()) {
    // Already inside: never wait for the mutex, or a re-entering callback would wait for a
    // writer that waits for it.
    ++sharedCount_;
  } else {
    AcquireSRWLockExclusive(&mutex_);
    ++sharedCount_;
    ReleaseSRWLockExclusive(&mutex_);
  }
  SetSharedDepth(depth + 1);
}

void TwainRegistryLock::ReleaseShared() {
  const int32_t depth = SharedDepth() - 1;
  SetSharedDepth(depth);
  --sharedCount_;
  // A writer may be waiting for this thread's holds to end. Wake it on this thread's outermost
  // release; it checks the count again itself (so a writer that holds the lock shared as well
  // is woken too).
  if (depth == 0 && owner_.load() != GetCurrentThreadId()) {
    AcquireSRWLockExclusive(&mutex_);
    WakeAllConditionVariable(&noSharedHolders_);
    ReleaseSRWLockExclusive(&mutex_);
  }
}

void TwainRegistryLock::AcquireExclusive() {
  const uint32_t self = GetCurrentThreadId();
  if (owner_.load() != self) {
    AcquireSRWLockExclusive(&mutex_);
    const int32_t own = SharedDepth();
    while (sharedCount_.load() - own > 0) SleepConditionVariableSRW(&noSharedHolders_, &mutex_, INFINITE, 0);
    owner_.store(self);
  }
  ++exclusiveDepth_;
}

void TwainRegistryLock::ReleaseExclusive() {
  if (exclusiveDepth_.load() == 1) {
    owner_.store(0);
    exclusiveDepth_.store(0);
    ReleaseSRWLockExclusive(&mutex_);
  } else {
    --exclusiveDepth_;
  }
}
