#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

// Runs a probe with `arguments` after its output file and returns what it wrote.
std::string ProbeOutput(const wchar_t* probe, const std::wstring& arguments) {
  TempFolder folder;
  const std::wstring out = folder.File(L"order.txt");
  const ChildResult child =
      RunChild(ExecutableFolder() + L"probes\\" + probe, L"\"" + out + L"\" " + arguments, 10000);
  EXPECT_TRUE(child.finished);
  EXPECT_EQ(child.exitCode, 0u);
  HANDLE file = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(no output)";
  char text[256] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof text - 1, &read, nullptr);
  CloseHandle(file);
  return text;
}

}  // namespace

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

// Pieces set up on demand tear down in the reverse order of their places (A before B before C),
// whatever order they were first used in; a piece never used does nothing at exit.
struct ExitOrderCase {
  const char* usedInOrder;  // letters, "-" for none
  const char* expected;
};
void PrintTo(const ExitOrderCase& row, std::ostream* out) { *out << "used " << row.usedInOrder; }

class ExitOrderTest : public testing::TestWithParam<ExitOrderCase> {};

TEST_P(ExitOrderTest, ExitWorkFollowsThePlacesNotTheFirstUse) {
  const std::string used = GetParam().usedInOrder;
  EXPECT_EQ(ProbeOutput(L"exit_order_probe.exe", std::wstring(used.begin(), used.end())),
            std::string("main;exit=") + GetParam().expected)
      << "pieces used in the order " << used;
}

INSTANTIATE_TEST_SUITE_P(UseOrders, ExitOrderTest,
                         testing::Values(ExitOrderCase{"ABC", "CBA"},   // first use in table order
                                         ExitOrderCase{"CAB", "CBA"},   // late place used first
                                         ExitOrderCase{"BCA", "CBA"},   // early place used last
                                         ExitOrderCase{"CA", "CA"},     // B unused: nothing of it
                                         ExitOrderCase{"-", ""}));      // nothing used
