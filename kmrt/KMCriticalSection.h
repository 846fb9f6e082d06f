#pragma once
// The runtime's lock: a recursive Windows critical section with spin count 4000. A section
// that cannot be created ends the process at once (KMAbort), so holders never see a dead lock.
#include <windows.h>

class KMCriticalSection {
 public:
  static constexpr DWORD kSpinCount = 4000;

  KMCriticalSection() noexcept;
  ~KMCriticalSection() { Delete(); }
  KMCriticalSection(const KMCriticalSection&) = delete;
  KMCriticalSection& operator=(const KMCriticalSection&) = delete;

  void Enter() noexcept { EnterCriticalSection(&section_); }
  void Leave() noexcept { LeaveCriticalSection(&section_); }
  // Deletes the section; a second call does nothing.
  void Delete() noexcept;

 private:
  CRITICAL_SECTION section_;
  bool live_ = false;
};

// Holds a section for the lifetime of the scope (also when it is left by an exception).
class KMCriticalSectionLock {
 public:
  explicit KMCriticalSectionLock(KMCriticalSection& section) noexcept : section_(section) { section_.Enter(); }
  ~KMCriticalSectionLock() { section_.Leave(); }
  KMCriticalSectionLock(const KMCriticalSectionLock&) = delete;
  KMCriticalSectionLock& operator=(const KMCriticalSectionLock&) = delete;

 private:
  KMCriticalSection& section_;
};
