#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

TEST(StaticOrderTest, GroupsRunInSectionOrderBeforeGlobalsAndExitInReverse) {
  TempFolder folder;
  const std::wstring out = folder.File(L"order.txt");
  const ChildResult child = RunChild(ExecutableFolder() + L"probes\\static_order_probe.exe", L"\"" + out + L"\"", 10000);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exitCode, 0u);
  HANDLE file = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char text[256] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof text - 1, &read, nullptr);
  CloseHandle(file);
  EXPECT_STREQ(text, "setup=ABCDEFGO;main;exit=GFEDCBA");
}
