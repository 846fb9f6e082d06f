// The host object's pieces that need no second process: the names, the events, the texts
// handed to the core, the hand-over block and the check of the receiving window's program.
#include <gtest/gtest.h>

#include "kmrt/KMFolders.h"
#include "launcher/AppInstance.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

std::wstring Text(const KMString& text) { return std::wstring(text.Text(), text.Length()); }

TEST(AppInstanceTest, PathKeyUpperCasesAndReplacesSeparators) {
  EXPECT_EQ(Text(MakePathKey(KMString(L"C:\\Apps\\Ed\\App.exe"))), L"C__APPS_ED_APP.EXE");
  EXPECT_EQ(Text(MakePathKey(KMString(L""))), L"");
}

TEST(AppInstanceTest, LongPathKeysAreShortenedButStayDistinct) {
  const std::wstring base = L"C:\\" + std::wstring(300, L'd') + L"\\";
  const KMString one = MakePathKey(KMString((base + L"one.exe").c_str()));
  const KMString two = MakePathKey(KMString((base + L"two.exe").c_str()));
  EXPECT_LE(one.Length(), 240u);
  EXPECT_NE(Text(one), Text(two));
  EXPECT_EQ(Text(one).substr(0, 10), L"C__DDDDDDD");
  // Names made from it fit an event name and a window class name.
  const KMString name = KMFormatString(L"OEQ:{2_%s}", one.Text());
  EXPECT_LT(name.Length(), 256u);
  wchar_t className[300];
  wcscpy(className, name.Text());
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = className;
  const ATOM atom = RegisterClassW(&type);
  EXPECT_NE(atom, 0);
  UnregisterClassW(className, type.hInstance);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.Text());
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

TEST(AppInstanceTest, HandOverBlockHoldsCommandLineAndFolder) {
  const KMString command(L"a.txt /p");
  HandOverBlock alone;
  ASSERT_TRUE(BuildHandOverBlock(command, KMString(), alone));
  EXPECT_EQ(alone.data.dwData, 0x4F45515Fu);
  EXPECT_EQ(alone.data.cbData, (8u + 1) * 2);
  EXPECT_EQ(alone.data.lpData, command.Text());
  HandOverBlock both;
  ASSERT_TRUE(BuildHandOverBlock(command, KMString(L"C:\\Work\\"), both));
  EXPECT_EQ(both.data.cbData, (8u + 1 + 8 + 1) * 2);
  const auto* text = static_cast<const wchar_t*>(both.data.lpData);
  EXPECT_EQ(std::wstring(text, 18), std::wstring(L"a.txt /p\0C:\\Work\\\0", 18));
  HandOverBlock empty;
  ASSERT_TRUE(BuildHandOverBlock(KMString(), KMString(L"C:\\"), empty));
  EXPECT_EQ(empty.data.cbData, (1u + 4) * 2);
}

LRESULT CALLBACK PlainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(AppInstanceTest, ReceivingWindowMustRunThisProgram) {
  const std::wstring className = UniqueName(L"OrvnTestWindow");
  WNDCLASSW type{};
  type.lpfnWndProc = PlainWindow;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = className.c_str();
  ASSERT_NE(RegisterClassW(&type), 0);
  HWND own = CreateWindowExW(0, className.c_str(), L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             type.hInstance, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(WindowRunsThisProgram(own));
  DestroyWindow(own);
  UnregisterClassW(className.c_str(), type.hInstance);

  // A window of another program: the probe shows one until it is told to go.
  const std::wstring otherClass = UniqueName(L"OrvnProbeWindow");
  ChildProcess probe;
  ASSERT_TRUE(probe.Start(ProbePath(), L"window " + otherClass));
  HWND other = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (other = FindWindowW(otherClass.c_str(), nullptr)) != nullptr; }, 10000));
  EXPECT_FALSE(WindowRunsThisProgram(other));
  PostMessageW(other, WM_CLOSE, 0, 0);
  EXPECT_TRUE(probe.Wait(10000));
}

}  // namespace
