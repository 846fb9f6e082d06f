#pragma once
// Another process's memory as a test can read it, and how it grows under repeated requests.
#include <windows.h>

#include <functional>

namespace orvn::test {

// The process's private bytes, or under Wine (which reads another process's private bytes as 0)
// its working set, which grows with every page that the process touched and kept. 0 when the
// process cannot be read.
SIZE_T ProcessMemory(HANDLE process);

// What `request` leaves in the process when repeated: after a few warm-up calls, the growth over
// each of three runs of `perWindow` calls, the least of them. What every request keeps shows in
// every run; a heap that commits its next region grows by a step that shows in one run.
SIZE_T SteadyGrowth(HANDLE process, const std::function<void()>& request, int perWindow = 1000);

}  // namespace orvn::test
