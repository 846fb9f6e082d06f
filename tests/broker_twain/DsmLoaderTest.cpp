// Where the data source manager is looked for.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "broker_host/twain/TwainDsm.h"
#include "tests/support/TestSupport.h"

namespace {

using broker_host::LoadTwainDsm;
using broker_host::TwainDsmCandidates;
using Names = std::vector<std::wstring>;

struct SearchCase {
  const wchar_t* folder;
  bool underWine;
  const wchar_t* windows;
  bool useTwain32;
  bool plainDsmOnly;
  Names expected;
};

class DsmSearchOrder : public testing::TestWithParam<SearchCase> {};

TEST_P(DsmSearchOrder, ListsTheCandidatesInOrder) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(TwainDsmCandidates({c.folder, c.underWine, c.windows}, c.useTwain32, c.plainDsmOnly), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DsmSearchOrder,
    testing::Values(
        SearchCase{L"C:\\host", false, L"C:\\windows", false, false, {L"C:\\host\\arm64\\twaindsm.dll", L"twaindsm.dll"}},
        SearchCase{L"C:\\host", true, L"C:\\windows", false, false, {L"twaindsm.dll"}},
        SearchCase{L"", false, L"C:\\windows", false, false, {L"twaindsm.dll"}},
        SearchCase{L"C:\\host", false, L"C:\\windows", false, true, {L"twaindsm.dll"}},
        SearchCase{L"C:\\host", false, L"C:\\windows", true, true, {L"TWAIN_32.DLL", L"C:\\windows\\TWAIN_32.DLL"}},
        SearchCase{L"C:\\host", true, L"D:\\", true, false, {L"TWAIN_32.DLL", L"D:\\TWAIN_32.DLL"}}));

// Which libraries the process has loaded decides what a bare name finds, and a replaced manager
// stays loaded for the process's life: the check runs in a child process of its own.
constexpr wchar_t kLoaderChildSwitch[] = L"ORVN_DSM_LOADER_CHILD";

TEST(DsmLoader, TheCurrentFolderIsNotSearched) {
  if (GetEnvironmentVariableW(kLoaderChildSwitch, nullptr, 0) == 0) {
    const orvn::test::ChildResult child =
        orvn::test::RunChild(orvn::test::ExecutablePath(), L"--gtest_filter=DsmLoader.TheCurrentFolderIsNotSearched",
                             30000, {{{kLoaderChildSwitch, L"1"}}, L"", false, true});
    ASSERT_TRUE(child.finished) << child.output;
    EXPECT_EQ(child.exitCode, 0u) << child.output;
    return;
  }
  // A manager in the current folder only (the client's folder, not a trusted place for code).
  const std::wstring standIn = orvn::test::ExecutableFolder() + L"..\\..\\broker_host\\twaindsm.dll";
  ASSERT_NE(GetFileAttributesW(standIn.c_str()), INVALID_FILE_ATTRIBUTES) << "stand-in manager not built";
  orvn::test::TempFolder folder;
  ASSERT_TRUE(CopyFileW(standIn.c_str(), folder.File(L"twaindsm.dll").c_str(), FALSE));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.Path().c_str()));
  HMODULE module = LoadTwainDsm(false, true);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(module, nullptr);
  if (module) FreeLibrary(module);
  // The same file by its full path loads: the refusal above is the search, not the file.
  HMODULE direct = LoadLibraryW(folder.File(L"twaindsm.dll").c_str());
  EXPECT_NE(direct, nullptr);
  if (direct) FreeLibrary(direct);
}

}  // namespace
