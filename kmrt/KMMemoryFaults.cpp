#include "kmrt/KMMemoryFaults.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<DWORD> g_armedThread{0};  // 0: disarmed
uint32_t g_successesLeft = 0;         // touched only by the armed thread
KMMemoryFaultPoint g_point = KMMemoryFaultPoint::Call;
std::atomic<uint32_t> g_faultsMade{0};

}  // namespace

void KMArmMemoryFaults(uint32_t successesFirst, KMMemoryFaultPoint point) noexcept {
  g_armedThread.store(0);
  g_successesLeft = successesFirst;
  g_point = point;
  g_faultsMade.store(0);
  g_armedThread.store(GetCurrentThreadId());
}

void KMDisarmMemoryFaults() noexcept { g_armedThread.store(0); }

uint32_t KMMemoryFaultsMade() noexcept { return g_faultsMade.load(); }

bool kmrt::faults::Fires(KMMemoryFaultPoint point) noexcept {
  const DWORD armed = g_armedThread.load(std::memory_order_relaxed);
  if (armed == 0 || armed != GetCurrentThreadId() || point != g_point) return false;
  if (g_successesLeft > 0) {
    --g_successesLeft;
    return false;
  }
  g_faultsMade.fetch_add(1);
  return true;
}
