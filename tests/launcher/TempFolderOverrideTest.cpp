// CustomizeTempDir in child processes whose HKLM and HKCU are redirected to keys of the test.
#include <gtest/gtest.h>

#include "launcher/TempFolderOverride.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/launcher/MessageBoxWatcher.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

// What one run of the probe left behind. temp and tmp stay empty when the report is missing or
// malformed, so a comparison with a real path then fails.
struct TempDirRun {
  bool finished = false;
  DWORD exitCode = 0;
  std::wstring temp, tmp;
  std::vector<std::wstring> boxes;
};

// Each test puts TempDir values below the "user" and "machine" subkeys of registry_, then Run
// starts the probe with those subkeys as its HKCU and HKLM. Nothing is read from the real
// settings.
class TempFolderOverrideTest : public ::testing::Test {
 protected:
  std::wstring UserKey() const { return L"user\\" + std::wstring(kTempDirSettingsKey); }
  std::wstring MachineKey() const { return L"machine\\" + std::wstring(kTempDirSettingsKey); }

  TempDirRun Run() {
    registry_.SetText(L"user", L"Marker", L"1");  // both roots exist, with or without values
    registry_.SetText(L"machine", L"Marker", L"1");
    const std::wstring out = folder_.File(L"report.txt");
    TempDirRun run;
    {
      // The watcher has to exist before the child starts, since RunChild returns only after the
      // wait and an unanswered box would hold the child until then.
      MessageBoxWatcher watcher;
      const ChildResult child =
          RunChild(ProbePath(), L"tempdir \"" + RedirectedRoots::UserPath(registry_) + L"\" \"" +
                                    RedirectedRoots::MachinePath(registry_) + L"\" \"" + out + L"\"");
      run.finished = child.finished;
      run.exitCode = child.exitCode;
      // A box holds the process until the watcher has read it and pressed OK: every box of a
      // process that ended is recorded.
      run.boxes = watcher.Texts();
    }
    const std::wstring report = ReadTextFile(out);
    const size_t tmpAt = report.find(L"\nTMP=");
    // The report is "TEMP=<a>\nTMP=<b>\n". With "TEMP=a\nTMP=b\n" (13 characters) tmpAt is 6, so
    // temp is 1 character from 5 and tmp is 13 - 6 - 6 = 1 character from 11, without the final
    // newline.
    if (report.rfind(L"TEMP=", 0) == 0 && tmpAt != std::wstring::npos) {
      run.temp = report.substr(5, tmpAt - 5);
      run.tmp = report.substr(tmpAt + 5, report.size() - tmpAt - 6);
    }
    return run;
  }

  // The child inherits this process's environment, so an unchanged variable must equal the value
  // read here. An unset one gives an empty string on both sides.
  static std::wstring Inherited(const wchar_t* name) {
    wchar_t value[1024] = {};
    GetEnvironmentVariableW(name, value, 1024);
    return value;
  }

  TestRegistryKey registry_;
  TempFolder folder_;
};

// The probe applies HKLM first and HKCU second, so the user value overwrites the machine value.
// The machine folder still exists afterwards, because the first call had already made it.
TEST_F(TempFolderOverrideTest, UserValueWinsOverMachineValue) {
  const std::wstring machine = folder_.File(L"machine"), user = folder_.File(L"user");
  registry_.SetText(MachineKey(), L"TempDir", machine);
  registry_.SetText(UserKey(), L"TempDir", user);
  const TempDirRun run = Run();
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.temp, user);
  EXPECT_EQ(run.tmp, user);
  EXPECT_NE(GetFileAttributesW(user.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(machine.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(run.boxes.empty());
}

TEST_F(TempFolderOverrideTest, ExpandableValueIsExpandedBeforeTheFolderIsMade) {
  // Set in this process so that the child inherits it, and removed after the run so that later
  // tests don't see it.
  SetEnvironmentVariableW(L"ORVN_TEMPDIR_BASE", folder_.Path().c_str());
  // Neither "expanded" nor "deeper" exists yet, so the parent folder has to be made as well.
  registry_.SetText(UserKey(), L"TempDir", L"%ORVN_TEMPDIR_BASE%expanded\\deeper", REG_EXPAND_SZ);
  const TempDirRun run = Run();
  SetEnvironmentVariableW(L"ORVN_TEMPDIR_BASE", nullptr);
  const std::wstring expected = folder_.Path() + L"expanded\\deeper";
  EXPECT_EQ(run.temp, expected);
  EXPECT_EQ(run.tmp, expected);
  EXPECT_NE(GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TempFolderOverrideTest, ExistingFolderIsAccepted) {
  const std::wstring existing = folder_.File(L"existing");
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr));
  registry_.SetText(MachineKey(), L"TempDir", existing);
  const TempDirRun run = Run();
  EXPECT_EQ(run.temp, existing);
  EXPECT_TRUE(run.boxes.empty());
}

TEST_F(TempFolderOverrideTest, WrongTypeShowsItsMessageAndChangesNothing) {
  registry_.SetDword(UserKey(), L"TempDir", 12);
  const TempDirRun run = Run();
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.boxes.size(), 1u);
  // The 4 in brackets is the registry type REG_DWORD, not the stored data 12.
  EXPECT_EQ(run.boxes[0],
            L"CustomizeTempDir::<lambda_2>::operator (): Invalid type for registry value 'TempDir' (4)");
  EXPECT_EQ(run.temp, Inherited(L"TEMP"));
  EXPECT_EQ(run.tmp, Inherited(L"TMP"));
}

TEST_F(TempFolderOverrideTest, FailingUserFolderKeepsTheMachineFolder) {
  const std::wstring machine = folder_.File(L"machine");
  const std::wstring blocker = folder_.File(L"blocker");
  // A plain file stands where a parent folder would be needed, so no folder can be made below it.
  ASSERT_TRUE(WriteFileBytes(blocker, "x", 1));
  const std::wstring impossible = blocker + L"\\below";
  registry_.SetText(MachineKey(), L"TempDir", machine);
  registry_.SetText(UserKey(), L"TempDir", impossible);
  const TempDirRun run = Run();
  ASSERT_EQ(run.boxes.size(), 1u);
  const std::wstring prefix = L"CustomizeTempDir::<lambda_2>::operator (): SHCreateDirectory failure on '" +
                              impossible + L"' (";
  // The error code between the brackets is left open: only the text before it and the closing
  // bracket are compared.
  EXPECT_EQ(run.boxes[0].substr(0, prefix.size()), prefix);
  EXPECT_EQ(run.boxes[0].back(), L')');
  // The HKLM pass had already set both variables when the HKCU pass failed, and the failure must
  // not undo that.
  EXPECT_EQ(run.temp, machine);
  EXPECT_EQ(run.tmp, machine);
}

TEST_F(TempFolderOverrideTest, NoValueChangesNothing) {
  const TempDirRun run = Run();
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.temp, Inherited(L"TEMP"));
  EXPECT_TRUE(run.boxes.empty());
}

}  // namespace
