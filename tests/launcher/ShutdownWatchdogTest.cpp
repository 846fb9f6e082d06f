// The shutdown watchdog in a probe process, with limits a test can wait for (the program's
// own 5 s limit is seen end to end in EditorEndToEndTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

TEST(ShutdownWatchdogTest, EndsAShutdownThatOutlastsItsLimit) {
  const struct {
    DWORD limitMs, blockMs, exitCode;
  } cases[] = {
      {200, 10000, 0xFFFFFFFF},  // ended by the watchdog, long before the block is over
      {5000, 50, 0},             // finished in time: the watchdog lets go
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limitMs << " ms, block " << c.blockMs << " ms");
    const DWORD start = GetTickCount();
    const ChildResult child =
        RunChild(ProbePath(), L"watchdog " + std::to_wstring(c.limitMs) + L" " + std::to_wstring(c.blockMs), 30000);
    const DWORD elapsed = GetTickCount() - start;
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, c.exitCode);
    EXPECT_LT(elapsed, std::min(c.blockMs, c.limitMs) + 4000);
  }
}

}  // namespace
