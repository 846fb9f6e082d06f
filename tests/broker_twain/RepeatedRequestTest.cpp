// The host's memory under a client that repeats a request many times: 1,000 capability requests
// with the record the client got back last time. The host frees each copy of the client's
// container that the source replaced, so the process's private bytes stay flat.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include "tests/broker_twain/StandInBroker.h"
#include "tests/support/WineDivergence.h"

namespace {

using ScannerLoopback = orvn::twaintest::StandInBrokerLoopback;

// The process's private bytes.
SIZE_T PrivateBytes() {
  if (ORVN_WINE_DIVERGES("GetProcessMemoryInfo reports no private usage: committed private regions are counted")) {
    SIZE_T committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
      if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
    }
    return committed;
  }
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PrivateUsage;
}

TEST_F(ScannerLoopback, RepeatedGetsWithAReusedContainerKeepTheHostsMemoryFlat) {
  TwainData data{};
  auto get = [&] {
    const HGLOBAL sent = data.capability.hContainer;
    short rc = -1;
    ASSERT_EQ(Proxy()->DSM_Entry(&origin_, nullptr, tw::DG_CONTROL, tw::DAT_CAPABILITY, tw::MSG_GET, &data, &rc), S_OK);
    ASSERT_EQ(rc, tw::TWRC_SUCCESS);
    ASSERT_NE(data.capability.hContainer, nullptr);
    if (sent && data.capability.hContainer != sent) GlobalFree(sent);  // the client's own old copy
  };
  for (int i = 0; i < 50; ++i) get();
  const SIZE_T before = PrivateBytes();
  for (int i = 0; i < 1000; ++i) get();
  const SIZE_T grown = PrivateBytes() - before;
  // A copy kept per call would be 1000 containers: 16 MB.
  EXPECT_LT(grown, SIZE_T{2} << 20) << "private bytes grew by " << grown;
  GlobalFree(data.capability.hContainer);
}

}  // namespace
