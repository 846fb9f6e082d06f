#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "launcher/MessageLoop.h"

using namespace orvn::launcher;

namespace {

constexpr UINT kProbeMessage = WM_APP + 1;

// Records what it sees; handles (swallows) messages whose wParam names it.
class RecordingFilter : public MessageFilter {
 public:
  RecordingFilter(char name, std::string& trace) : name_(name), trace_(trace) {}
  bool PreTranslateMessage(MSG* message) override {
    if (message->message != kProbeMessage) return false;
    trace_.push_back(name_);
    return message->wParam == WPARAM(name_);
  }

 private:
  char name_;
  std::string& trace_;
};

class CountingIdle : public IdleHandler {
 public:
  explicit CountingIdle(int moreCalls) : more_(moreCalls) {}
  bool OnIdle() override {
    ++calls;
    return calls <= more_;
  }
  int calls = 0;

 private:
  int more_;
};

TEST(MessageLoopTest, FiltersAskedNewestFirstAndQuitEndsTheLoop) {
  std::thread([] {
    std::string trace;
    RecordingFilter a('a', trace), b('b', trace);
    MessageLoop loop;
    ASSERT_TRUE(loop.AddMessageFilter(&a));
    ASSERT_TRUE(loop.AddMessageFilter(&b));
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 'b', 0);  // b takes it: a is not asked
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 'a', 0);  // b, then a takes it
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 'x', 0);  // nobody: both asked
    PostQuitMessage(7);
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(trace, "bbaba");
    EXPECT_TRUE(loop.RemoveMessageFilter(&b));
    EXPECT_FALSE(loop.RemoveMessageFilter(&b));
    trace.clear();
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 'x', 0);
    PostQuitMessage(0);
    loop.Run();
    EXPECT_EQ(trace, "a");
  }).join();
}

// Reports more work `moreCalls` times in each idle phase, then done. The first phase ends by
// posting a message that re-arms idle processing, the second by posting the quit message: the
// loop's turns follow from its queue alone, however fast it runs.
class PhasedIdle : public IdleHandler {
 public:
  explicit PhasedIdle(int moreCalls) : more_(moreCalls) {}
  bool OnIdle() override {
    ++calls;
    if (++inPhase_ <= more_) return true;
    inPhase_ = 0;
    if (++phases == 1) {
      PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    } else {
      PostQuitMessage(0);
    }
    return false;
  }
  int calls = 0;
  int phases = 0;

 private:
  int more_;
  int inPhase_ = 0;
};

TEST(MessageLoopTest, IdleRunsUntilNothingIsLeftAndAgainAfterAMessage) {
  std::thread([] {
    CountingIdle idle(2);  // reports more work twice, then done
    MessageLoop loop;
    ASSERT_TRUE(loop.AddIdleHandler(&idle));
    PostThreadMessageW(GetCurrentThreadId(), WM_MOUSEMOVE, 0, 0);  // does not re-arm idle
    PostQuitMessage(0);
    loop.Run();
    EXPECT_EQ(idle.calls, 0) << "messages were waiting from the start";

    PhasedIdle phased(2);
    MessageLoop again;
    ASSERT_TRUE(again.AddIdleHandler(&phased));
    again.Run();
    EXPECT_EQ(phased.phases, 2) << "the message after the first phase re-armed idle processing";
    EXPECT_EQ(phased.calls, 6) << "each phase ran while the queue was empty, until the handler was done";
    EXPECT_TRUE(MessageLoop::IsIdleMessage(MSG{nullptr, WM_APP, 0, 0, 0, {}}));
    for (UINT quiet : {UINT(WM_PAINT), UINT(WM_NCMOUSEMOVE), UINT(WM_MOUSEMOVE), UINT(0x0118)})
      EXPECT_FALSE(MessageLoop::IsIdleMessage(MSG{nullptr, quiet, 0, 0, 0, {}}));
  }).join();
}

}  // namespace
