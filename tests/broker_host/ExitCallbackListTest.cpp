/*
 * Checks that exit callbacks run newest first and once, and that the list refuses further ones
 * after its run. Destruction runs the list too, and the racing test depends on accepted and
 * executed callbacks staying equal across threads.
 */
#include "broker_host/ExitCallbackList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ExitCallbackList, RunsNewestFirstAndOnlyOnce) {
  std::string log;
  ExitCallbackList list;
  ASSERT_TRUE(list.Add([&] { log += 'a'; }));
  ASSERT_TRUE(list.Add([&] { log += 'b'; }));
  ASSERT_TRUE(list.Add([&] { log += 'c'; }));
  list.RunAtExit();
  EXPECT_EQ(log, "cba");
  list.RunAtExit();
  EXPECT_EQ(log, "cba");
}

TEST(ExitCallbackList, CallbacksAddedWhileRunningRunInAnotherPass) {
  std::string log;
  ExitCallbackList list;
  list.Add([&] { log += 'a'; });
  list.Add([&] {
    // Runs first as the newest. The x it adds waits until the current pass has finished with a,
    // hence "bax" and not "bxa".
    log += 'b';
    list.Add([&] { log += 'x'; });
  });
  list.RunAtExit();
  EXPECT_EQ(log, "bax");
}

TEST(ExitCallbackList, AddAfterTheRunIsRefused) {
  bool called = false;
  ExitCallbackList list;
  list.RunAtExit();
  EXPECT_FALSE(list.Add([&] { called = true; }));
  EXPECT_FALSE(called);
}

TEST(ExitCallbackList, AddsRacingWithTheEndAreEitherRunOrRefused) {
  std::atomic<int> accepted{0}, ran{0};
  {
    ExitCallbackList list;
    std::atomic<bool> go{false};
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t) {
      adders.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
          if (list.Add([&] { ++ran; })) ++accepted;
        }
      });
    }
    // Starts the adders and the run together. They are joined inside the block because they still
    // use the list.
    go = true;
    list.RunAtExit();
    for (auto& adder : adders) adder.join();
  }
  // Compared after the list's destruction; an accepted callback that was lost would leave ran
  // smaller.
  EXPECT_EQ(ran.load(), accepted.load());
}

TEST(ExitCallbackList, DestructionRunsTheList) {
  int calls = 0;
  {
    ExitCallbackList list;
    list.Add([&] { ++calls; });
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
