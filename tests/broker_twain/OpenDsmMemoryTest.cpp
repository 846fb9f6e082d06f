// OpenDsm when memory runs out: the broker answers E_OUTOFMEMORY and nothing is thrown across
// the COM boundary. This program replaces the allocation operator so that a test can make the
// n-th allocation of its own thread fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "broker_host/HostModule.h"
#include "tests/broker_twain/StandInBroker.h"

namespace {

// Allocations of the calling thread that still succeed; negative: no limit.
thread_local long t_allocationsLeft = -1;
thread_local long t_faultsMade = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (t_allocationsLeft == 0) {
    ++t_faultsMade;
    throw std::bad_alloc();
  }
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// This pair replaces the global one, so free() is the right release for what new took from
// malloc(); GCC cannot see that and warns about a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using OpenDsmOutOfMemory = orvn::twaintest::StandInBroker;

TEST_F(OpenDsmOutOfMemory, EveryFailedAllocationGivesOutOfMemoryAndTheNextOpenWorks) {
  BrokerHostModule module(nullptr);  // OpenDsm also adds the broker's loop hook
  long runs = 0;
  for (long successes = 0; successes < 1000; ++successes, ++runs) {
    t_faultsMade = 0;
    t_allocationsLeft = successes;
    HRESULT hr = E_UNEXPECTED;
    try {
      hr = broker_->OpenDsm(0, 0);
    } catch (...) {
      t_allocationsLeft = -1;
      FAIL() << "an exception left OpenDsm after " << successes << " allocations";
    }
    t_allocationsLeft = -1;
    if (t_faultsMade == 0) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "after " << successes << " allocations";
    EXPECT_EQ(broker_->OpenDsm(0, 0), S_OK) << "the broker works again once memory is back";
  }
  EXPECT_GT(runs, 0) << "OpenDsm made no allocation that could fail";
  EXPECT_LT(runs, 1000);
}

}  // namespace
