#include "broker_host/LoopHookList.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(LoopHookList, EmptyListHandlesNothing) {
  LoopHookList hooks;
  MSG msg{};
  EXPECT_FALSE(hooks.Dispatch(&msg));
}

TEST(LoopHookList, NewestFirstUntilOneReturnsTrue) {
  std::string log;
  Recorder older{&log, 'a', false}, middle{&log, 'b', true}, newer{&log, 'c', false};
  LoopHookList hooks;
  hooks.Add(&older, &Recorder::Hook);
  hooks.Add(&middle, &Recorder::Hook);
  hooks.Add(&newer, &Recorder::Hook);
  MSG msg{};
  EXPECT_TRUE(hooks.Dispatch(&msg));
  EXPECT_EQ(log, "cb");  // the older hook does not see the message
}

TEST(LoopHookList, NoHookReturnsTrue) {
  std::string log;
  Recorder one{&log, 'a', false}, two{&log, 'b', false};
  LoopHookList hooks;
  hooks.Add(&one, &Recorder::Hook);
  hooks.Add(&two, &Recorder::Hook);
  MSG msg{};
  EXPECT_FALSE(hooks.Dispatch(&msg));
  EXPECT_EQ(log, "ba");
}

TEST(LoopHookList, RemoveNeedsTargetAndMethod) {
  std::string log;
  Recorder target{&log, 'a', false}, stranger{&log, 's', false};
  LoopHookList hooks;
  hooks.Add(&target, &Recorder::Hook);
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Other), 1);
  EXPECT_EQ(hooks.Remove(&stranger, &Recorder::Hook), 1);
  MSG msg{};
  hooks.Dispatch(&msg);
  EXPECT_EQ(log, "a");
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Hook), 0);
  EXPECT_TRUE(hooks.Empty());
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Hook), 1);
}

TEST(LoopHookList, RemoveTakesOneRegistrationAtATime) {
  std::string log;
  Recorder target{&log, 'a', false};
  LoopHookList hooks;
  hooks.Add(&target, &Recorder::Hook);
  hooks.Add(&target, &Recorder::Hook);
  EXPECT_EQ(hooks.Remove(&target, &Recorder::Hook), 0);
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
    EXPECT_EQ(hooks->Remove(victim, &Recorder::Hook), 0);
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
  EXPECT_EQ(hooks.Remove(&victim, &Recorder::Hook), 1);  // already gone
  EXPECT_EQ(hooks.Remove(&remover, &Remover::Hook), 0);
  EXPECT_TRUE(hooks.Empty());
}

}  // namespace
