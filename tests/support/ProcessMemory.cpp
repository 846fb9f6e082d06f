#include "tests/support/ProcessMemory.h"

#include <psapi.h>

#include <algorithm>

#include "tests/support/WineDivergence.h"

namespace orvn::test {

SIZE_T ProcessMemory(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
    return 0;
  }
  if (ORVN_WINE_DIVERGES("another process's private bytes read 0: its working set is measured")) {
    return counters.WorkingSetSize;
  }
  return counters.PrivateUsage;
}

SIZE_T SteadyGrowth(HANDLE process, const std::function<void()>& request, int perWindow) {
  for (int i = 0; i < perWindow / 10; ++i) request();
  SIZE_T growth[3] = {};
  for (SIZE_T& grown : growth) {
    const SIZE_T before = ProcessMemory(process);
    for (int i = 0; i < perWindow; ++i) request();
    const SIZE_T after = ProcessMemory(process);
    grown = after > before ? after - before : 0;
  }
  return std::min({growth[0], growth[1], growth[2]});
}

}  // namespace orvn::test
