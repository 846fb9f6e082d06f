/*
 * Finds the loader's critical section through the process environment block, then reads or lowers
 * the calling thread's hold on it. A failed lookup counts as depth 0 and releases nothing.
 */
#include "launcher/LoaderLock.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>

using namespace orvn::launcher;

namespace {

// The process environment block keeps a pointer to the loader's critical section.
#if defined(_M_X64) || defined(__x86_64__)
constexpr size_t kLoaderLockOffset = 0x110;
#else
constexpr size_t kLoaderLockOffset = 0xA0;
#endif

CRITICAL_SECTION* LoaderLockSection() {
  PROCESS_BASIC_INFORMATION information{};
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &information, sizeof information,
                                nullptr) < 0 ||
      !information.PebBaseAddress)
    return nullptr;
  auto* peb = reinterpret_cast<unsigned char*>(information.PebBaseAddress);
  return *reinterpret_cast<CRITICAL_SECTION**>(peb + kLoaderLockOffset);
}

}  // namespace

long orvn::launcher::LoaderLockDepth() {
  CRITICAL_SECTION* section = LoaderLockSection();
  if (!section) return 0;
  // OwningThread holds a thread id despite its handle type. Only this thread can put its own id
  // there or clear it, so the comparison needs no lock.
  const auto owner = reinterpret_cast<DWORD_PTR>(section->OwningThread);
  if (owner != GetCurrentThreadId()) return 0;
  return section->RecursionCount;
}

void orvn::launcher::ReleaseLoaderLockTo(long depth) {
  CRITICAL_SECTION* section = LoaderLockSection();
  // From 2 held down to a depth of 0, this leaves twice.
  for (long held = LoaderLockDepth(); section && held > depth; --held) LeaveCriticalSection(section);
}
