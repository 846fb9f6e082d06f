// Loading a library by a path relative to a module's folder.
#include <gtest/gtest.h>

#include "broker_host/mail/MapiLoaderTable.h"
#include "kmrt/KMUnique.h"
#include "tests/broker_mail/MailTestSupport.h"

namespace {

using namespace orvn::mailtest;

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

TEST(LoadLibraryFromModuleDir, TakesTheFileFromTheModulesFolderAndLeavesTheCurrentFolderAlone) {
  orvn::test::TempFolder elsewhere;
  CurrentFolderRestorer restorer;
  // A library of the same name in the current folder must not be the one taken.
  ASSERT_TRUE(CopyStandIn(kAnsiClient, elsewhere.File(L"orvn_mail_probe.dll")));
  ASSERT_TRUE(CopyStandIn(kFullClient, orvn::test::ExecutableFolder() + L"orvn_mail_probe.dll"));
  const std::wstring before = elsewhere.Path().substr(0, elsewhere.Path().size() - 1);
  ASSERT_TRUE(SetCurrentDirectoryW(before.c_str()));
  StandInSession standIn;

  KMUniqueModule loaded(LoadLibraryFromModuleDir(L"orvn_mail_probe.dll", nullptr));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(orvn::test::ExecutableFolder() + L"orvn_mail_probe.dll", ModulePath(loaded.Get()));
  EXPECT_EQ(before, CurrentFolder());
  // Not even while the library was loading: other threads share the current folder.
  auto calls = standIn.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("attach cwd=" + Narrow(before), calls[0].text);
  loaded.Reset();
  DeleteFileW((orvn::test::ExecutableFolder() + L"orvn_mail_probe.dll").c_str());
}

TEST(LoadLibraryFromModuleDir, UsesTheFolderOfTheGivenModuleAndRelativeSubfolders) {
  orvn::test::TempFolder folder;
  CreateDirectoryW(folder.File(L"sub").c_str(), nullptr);
  ASSERT_TRUE(CopyStandIn(kComponentPath, folder.File(L"anchor.dll")));
  ASSERT_TRUE(CopyStandIn(kAnsiClient, folder.File(L"sub\\client.dll")));
  KMUniqueModule anchor(LoadLibraryW(folder.File(L"anchor.dll").c_str()));
  ASSERT_TRUE(anchor);

  KMUniqueModule loaded(LoadLibraryFromModuleDir(L"sub\\client.dll", anchor.Get()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(folder.File(L"sub\\client.dll"), ModulePath(loaded.Get()));
  EXPECT_FALSE(LoadLibraryFromModuleDir(L"missing.dll", anchor.Get()));
}

}  // namespace
