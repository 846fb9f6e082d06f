// The shutdown watchdog in a probe process, with limits a test can wait for (the program's
// own 5 s limit is seen end to end in EditorEndToEndTest).
#include <gtest/gtest.h>

#include <string>

#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

TEST(ShutdownWatchdogTest, EndsAShutdownThatOutlastsItsLimit) {
  // Each case outlasts the test's wait for the child on one side: only the watchdog can end the
  // first in time, and the second ends in time only when the watchdog lets go once the shutdown
  // is over. The exit code tells which, however long the start of the child takes.
  constexpr DWORD kChildWaitMs = 60000;
  const struct {
    DWORD limitMs, blockMs, exitCode;
  } cases[] = {
      {200, 2 * kChildWaitMs, 0xFFFFFFFF},  // ended by the watchdog, long before the block is over
      {2 * kChildWaitMs, 50, 0},            // finished in time: the watchdog lets go
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limitMs << " ms, block " << c.blockMs << " ms");
    const ChildResult child = RunChild(
        ProbePath(), L"watchdog " + std::to_wstring(c.limitMs) + L" " + std::to_wstring(c.blockMs), kChildWaitMs);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, c.exitCode);
  }
}

}  // namespace
