// The test-support library itself: child processes (environment, folder, output, exit code,
// time-out), registry redirection and COM apartments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kmrt/KMRegistry.h"
#include "tests/support/ComApartment.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

constexpr wchar_t kChildSwitch[] = L"ORVN_SUPPORT_CHILD";

std::wstring Environment(const wchar_t* name) {
  wchar_t value[512] = {};
  GetEnvironmentVariableW(name, value, 512);
  return value;
}

// Runs only as the child of the tests below: what it does is chosen by the switch's value.
TEST(SupportChild, Acts) {
  const std::wstring mode = Environment(kChildSwitch);
  if (mode.empty()) GTEST_SKIP() << "runs as the child of the child-process tests";
  if (mode == L"report") {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::printf("folder=%ls;extra=%ls;\n", folder, Environment(L"ORVN_SUPPORT_EXTRA").c_str());
    std::fflush(stdout);
    ExitProcess(7);
  }
  if (mode == L"sleep") Sleep(60000);
}

ChildOptions AsChild(const wchar_t* mode) {
  ChildOptions options;
  options.environment = {{kChildSwitch, mode}};
  return options;
}

TEST(ChildProcess, PassesEnvironmentAndFolderAndCollectsOutputAndExitCode) {
  TempFolder folder;
  ChildOptions options = AsChild(L"report");
  options.environment.emplace_back(L"ORVN_SUPPORT_EXTRA", L"given");
  options.currentFolder = folder.Path();
  options.captureOutput = true;
  const ChildResult child = RunChild(ExecutablePath(), L"--gtest_filter=SupportChild.*", 30000, options);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exitCode, 7u);
  std::string expectedFolder(folder.Path().begin(), folder.Path().end() - 1);  // without the final '\'
  EXPECT_NE(child.output.find("folder=" + expectedFolder + ";"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("extra=given;"), std::string::npos) << child.output;
}

TEST(ChildProcess, ATimeOutLeavesTheChildToItsOwnerWhichEndsIt) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(ExecutablePath(), L"--gtest_filter=SupportChild.*", AsChild(L"sleep")));
  EXPECT_FALSE(child.Wait(100));
  const HANDLE process = child.Handle();
  HANDLE watched = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &watched, SYNCHRONIZE, FALSE, 0));
  child.Kill();
  EXPECT_EQ(WaitForSingleObject(watched, 5000), WAIT_OBJECT_0);
  CloseHandle(watched);
  EXPECT_EQ(child.Handle(), nullptr);
  const ChildResult timedOut = RunChild(ExecutablePath(), L"--gtest_filter=SupportChild.*", 100, AsChild(L"sleep"));
  EXPECT_FALSE(timedOut.finished);
}

TEST(ChildProcess, SuspendedChildWaitsForResume) {
  ChildProcess child;
  ChildOptions options = AsChild(L"report");
  options.suspended = true;
  ASSERT_TRUE(child.Start(ExecutablePath(), L"--gtest_filter=SupportChild.*", options));
  EXPECT_NE(child.ProcessId(), 0u);
  EXPECT_FALSE(child.Wait(300));
  ASSERT_TRUE(child.Resume());
  ASSERT_TRUE(child.Wait(30000));
  EXPECT_EQ(child.ExitCode(), 7u);
}

TEST(RedirectedRoots, RootsPointIntoTheScratchKeyOnlyWhileTheyLive) {
  TestRegistryKey registry;
  const std::wstring marker = L"Software\\OrvnSupportTest";
  {
    RedirectedRoots roots(registry);
    ASSERT_TRUE(roots.Active());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, marker.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD value = 5;
    RegSetValueExW(key, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  DWORD read = 0;
  EXPECT_EQ(KMRegReadDword(HKEY_CURRENT_USER, marker.c_str(), L"v", read), ERROR_FILE_NOT_FOUND)
      << "the real HKCU was written";
  const std::wstring redirected = RedirectedRoots::UserPath(registry) + L"\\" + marker;
  EXPECT_EQ(KMRegReadDword(HKEY_CURRENT_USER, redirected.c_str(), L"v", read), ERROR_SUCCESS);
  EXPECT_EQ(read, 5u);
}

TEST(ComApartment, EntersAndLeavesTheCallingThreadsApartment) {
  {
    ComApartment apartment;
    EXPECT_EQ(apartment.Result(), S_OK);
    ComApartment other(COINIT_MULTITHREADED);
    EXPECT_EQ(other.Result(), RPC_E_CHANGED_MODE);  // and leaves nothing to undo
  }
  ComApartment again(COINIT_MULTITHREADED);
  EXPECT_EQ(again.Result(), S_OK) << "the first apartment was left";
}

TEST(ApartmentThread, RunsWorkOnItsOwnThreadInsideItsApartment) {
  ApartmentThread thread;
  ASSERT_EQ(thread.SetUpResult(), S_OK);
  DWORD ranOn = 0;
  HRESULT again = E_FAIL;
  ASSERT_TRUE(thread.Run([&] {
    ranOn = GetCurrentThreadId();
    again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(again)) CoUninitialize();
  }));
  EXPECT_EQ(ranOn, thread.ThreadId());
  EXPECT_NE(ranOn, GetCurrentThreadId());
  EXPECT_EQ(again, S_FALSE) << "the thread is in its apartment already";
  EXPECT_FALSE(thread.Run([] { Sleep(500); }, 50)) << "a time-out is reported";
}

}  // namespace
