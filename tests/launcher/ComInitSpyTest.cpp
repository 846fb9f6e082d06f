/*
 * Checks the COM initialisation spy in three ways. Its callbacks are first called directly with
 * chosen results and apartment counts, then it is registered on a fresh thread where real
 * CoInitialize and CoUninitialize calls drive it. Last, a probe process runs its own uninit case
 * and must end by itself with exit code 0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "launcher/ComInitSpy.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

TEST(ComInitSpyTest, CountsBalanceAndApartmentCounts) {
  ComInitSpy* spy = ComInitSpy::Create();
  EXPECT_EQ(spy->PreInitialize(COINIT_APARTMENTTHREADED, 3), S_OK);
  EXPECT_EQ(spy->PostInitialize(S_OK, 0, 4), S_OK);
  EXPECT_EQ(spy->PreInitialize(COINIT_APARTMENTTHREADED, 4), S_OK);
  // Only the successful first initialisation counts, so the balance is 1 afterwards, not 2.
  EXPECT_EQ(spy->PostInitialize(RPC_E_CHANGED_MODE, 0, 4), RPC_E_CHANGED_MODE) << "failures pass unchanged";
  EXPECT_EQ(spy->firstApartmentCount, 3u);
  EXPECT_EQ(spy->seen, 1);
  EXPECT_EQ(spy->balance, 1);
  EXPECT_EQ(spy->PreUninitialize(4), S_OK);
  EXPECT_EQ(spy->PostUninitialize(2), S_OK);
  EXPECT_EQ(spy->PreUninitialize(2), E_UNEXPECTED) << "more uninitialisations than initialisations";
  // The larger count of 7 must not replace the lowest one, which stays at 2.
  EXPECT_EQ(spy->PostUninitialize(7), S_OK);
  EXPECT_EQ(spy->balance, -1);
  EXPECT_EQ(spy->lowestBalance, -1);
  EXPECT_EQ(spy->lowestApartmentCount, 2u);
  EXPECT_EQ(spy->Release(), 0u);
}

TEST(ComInitSpyTest, ObservesTheRegisteringThread) {
  // COM counts initialisations per thread, so a new thread starts without any left by the test
  // runner.
  std::thread([] {
    ComInitSpyHolder holder;
    ASSERT_TRUE(holder.Register());
    ComInitSpy* spy = holder.Spy();
    ASSERT_NE(spy, nullptr);
    EXPECT_NE(spy->cookie.QuadPart, 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    EXPECT_EQ(spy->balance, 2);
    EXPECT_EQ(spy->seen, 1);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(spy->balance, 0);
    EXPECT_TRUE(holder.Revoke());
    EXPECT_EQ(holder.Spy(), nullptr);
    EXPECT_FALSE(holder.Revoke()) << "nothing left to revoke";
  }).join();
}

TEST(ComInitSpyTest, UninitializesTwice) {
  const ChildResult child = RunChild(ProbePath(), L"uninit", 10000);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exitCode, 0u);
}

}  // namespace
