#include "broker_host/LoopHookList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
  std::string* log;
  char name;
  bool result;
  bool Hook(MSG*) {
    *log += name;
    return result;
  }
  bool Other(MSG*) {
    *log += '?';
    return false;
  }
};

// Hooks added oldest first, each with its answer; what a dispatch answers and which hooks saw
// the message, newest first.
struct DispatchCase {
  std::string answers;  // per hook, oldest first: 't' handles the message, 'f' does not
  bool handled;
  std::string seen;     // names of the hooks ('a' the oldest) that were called, in call order
};

class LoopHookDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(LoopHookDispatch, NewestFirstUntilOneHandlesIt) {
  const DispatchCase& c = GetParam();
  std::string log;
  std::vector<Recorder> recorders;
  recorders.reserve(c.answers.size());
  for (size_t i = 0; i < c.answers.size(); ++i) {
    recorders.push_back({&log, static_cast<char>('a' + i), c.answers[i] == 't'});
  }
  LoopHookList hooks;
  for (Recorder& recorder : recorders) hooks.Add(&recorder, &Recorder::Hook);
  MSG msg{};
  EXPECT_EQ(hooks.Dispatch(&msg), c.handled);
  EXPECT_EQ(log, c.seen);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopHookDispatch,
                         testing::Values(DispatchCase{"", false, ""},        // an empty list
                                         DispatchCase{"ftf", true, "cb"},    // the oldest never sees it
                                         DispatchCase{"ff", false, "ba"}));  // none handles it

TEST(LoopHookList, RemoveNeedsTargetAndMethod) {
  std::string log;
  Recorder target{&log, 'a', false}, stranger{&log, 's', false};
  LoopHookList hooks;
  hooks.Add(&target, &Recorder::Hook);
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Other), LoopHookList::kNotFound);
  EXPECT_EQ(hooks.Remove(&stranger, &Recorder::Hook), LoopHookList::kNotFound);
  MSG msg{};
  hooks.Dispatch(&msg);
  EXPECT_EQ(log, "a");
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Hook), LoopHookList::kRemoved);
  EXPECT_TRUE(hooks.Empty());
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Hook), LoopHookList::kNotFound);
}

TEST(LoopHookList, RemoveTakesOneRegistrationAtATime) {
  std::string log;
  Recorder target{&log, 'a', false};
  LoopHookList hooks;
  hooks.Add(&target, &Recorder::Hook);
  hooks.Add(&target, &Recorder::Hook);
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Hook), LoopHookList::kRemoved);
  MSG msg{};
  hooks.Dispatch(&msg);
  EXPECT_EQ(log, "a");
}

// A hook whose call removes another hook (as a client's Release during an outgoing call may
// destroy the host object): the removed hook is not called and nothing dangles.
struct Remover {
  LoopHookList* hooks;
  Recorder* victim;
  bool Hook(MSG*) {
    EXPECT_EQ(hooks->Remove(victim, &Recorder::Hook), LoopHookList::kRemoved);
    return false;
  }
};

TEST(LoopHookList, HookMayRemoveAnotherWhileTheListRuns) {
  std::string log;
  LoopHookList hooks;
  Recorder victim{&log, 'v', false};
  Remover remover{&hooks, &victim};
  hooks.Add(&victim, &Recorder::Hook);
  hooks.Add(&remover, &Remover::Hook);
  MSG msg{};
  EXPECT_FALSE(hooks.Dispatch(&msg));
  EXPECT_EQ(log, "");
  EXPECT_EQ(hooks.Remove(&victim, &Recorder::Hook), LoopHookList::kNotFound);  // already gone
  EXPECT_EQ(hooks.Remove(&remover, &Remover::Hook), LoopHookList::kRemoved);
  EXPECT_TRUE(hooks.Empty());
}

}  // namespace
