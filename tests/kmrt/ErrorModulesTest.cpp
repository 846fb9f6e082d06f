// Texts from the message tables of loaded modules ("WinINet", "DirectShow"). Loading modules is
// process-wide, so the cases run in a child process of this program. The system's quartz.dll
// has no message table under Wine; a library of the tests with one stands in for it, loaded
// under the name "quartz.dll" (the test's environment tells Wine's loader to take that file
// instead of its own quartz: WINEDLLOVERRIDES is read from the process's start-up environment,
// not from the environment block that CreateProcess passes).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "kmrt/KMErrorText.h"
#include "tests/kmrt/MessageTexts.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const wchar_t* kChildMarker = L"KMRT_ERROR_MODULES_CHILD";

bool InChild() { return GetEnvironmentVariableW(kChildMarker, nullptr, 0) != 0; }

std::wstring ModuleText(HMODULE module, DWORD id) { return ShownMessageText(module, id); }

std::wstring Text(KMResult code, bool bare = false) {
  KMString out;
  KMGetErrorText(code, out, bare);
  return std::wstring(out.Text(), out.Length());
}

constexpr KMResult kInternetTimeout = HRESULT_FROM_WIN32(12002);
constexpr KMResult kStandInFailure = (KMResult)0x80040277;
constexpr KMResult kStandInSuccess = (KMResult)0x00040278;

TEST(ErrorModulesChild, TextsAppearWhenTheirModulesAreLoaded) {
  if (!InChild()) GTEST_SKIP() << "runs in the child process of ErrorModules.InAChildProcess";
  KMRegisterErrorFacility(5, nullptr, 0, "Codecs");
  ASSERT_EQ(GetModuleHandleA("wininet.dll"), nullptr);
  ASSERT_EQ(GetModuleHandleA("quartz.dll"), nullptr);
  EXPECT_EQ(Text(kInternetTimeout), L"Error [System]: Unknown error: 0x80002EE2.");
  EXPECT_EQ(Text(kStandInFailure), L"Error [System]: Unknown error: 0x80040277.");

  HMODULE wininet = LoadLibraryW(L"wininet.dll");
  ASSERT_NE(wininet, nullptr);
  const std::wstring timeout = ModuleText(wininet, 12002);
  ASSERT_FALSE(timeout.empty());
  EXPECT_EQ(Text(kInternetTimeout), L"Error [WinINet]: " + timeout);
  EXPECT_EQ(Text(kInternetTimeout, true), timeout);
  EXPECT_EQ(Text(kStandInFailure), L"Error [System]: Unknown error: 0x80040277.");

  const std::wstring standIn = orvn::test::TestbedPath(L"kmrt_msgtable\\quartz.dll");
  HMODULE quartz = LoadLibraryW(standIn.c_str());
  ASSERT_NE(quartz, nullptr) << GetLastError();
  ASSERT_EQ(GetModuleHandleA("quartz.dll"), quartz);
  ASSERT_FALSE(ModuleText(quartz, (DWORD)kStandInFailure).empty()) << "the loader did not take the stand-in";
  EXPECT_EQ(Text(kStandInFailure), L"Error [DirectShow]: Stand-in module message for a failed call.");
  EXPECT_EQ(Text(kStandInSuccess), L"Success [DirectShow]: Stand-in module message ending in a period.");
  EXPECT_EQ(Text(kStandInSuccess, true), L"Stand-in module message ending in a period.");
  // The earlier module keeps its texts.
  EXPECT_EQ(Text(kInternetTimeout), L"Error [WinINet]: " + timeout);
  // Own-facility codes do not reach the modules when a table answers.
  EXPECT_EQ(Text(KMMakeError(5, 1)), L"Error [Codecs]: Invalid argument.");
}

TEST(ErrorModules, InAChildProcess) {
  if (InChild()) GTEST_SKIP();
  SetEnvironmentVariableW(kChildMarker, L"1");
  const auto result =
      orvn::test::RunChild(orvn::test::ExecutablePath(), L"--gtest_filter=ErrorModulesChild.*", 60000);
  SetEnvironmentVariableW(kChildMarker, nullptr);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0u) << "see the child's output above";
}

}  // namespace
