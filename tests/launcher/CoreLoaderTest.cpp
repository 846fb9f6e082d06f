/*
 * Tests how a core module is accepted or refused by its version record. The first tests work in
 * this process on the module as a plain file: they read the record, compare versions and look up
 * the export in damaged copies. The others start the probe program with a module path and a set of
 * check letters, and its exit code tells whether the load was refused.
 */
#include <gtest/gtest.h>

#include "launcher/CoreLoader.h"
#include "launcher/PeFileExports.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::launcher;

using namespace orvn::test;

namespace {

// Resolves the parent steps in the path, so the result has the plain backslash spelling that the
// notification test below changes on purpose.
std::wstring Variant(const wchar_t* name) {
  wchar_t full[MAX_PATH];
  const std::wstring relative = ExecutableFolder() + L"..\\..\\editor_core\\" + name + L"\\OrvnEditCore.x86.dll";
  GetFullPathNameW(relative.c_str(), MAX_PATH, full, nullptr);
  return full;
}

TEST(CoreLoaderTest, ReadsTheVersionRecordFromTheFile) {
  CoreVersionRecord record{};
  ASSERT_TRUE(ReadCoreVersionFromFile(Variant(L"standard").c_str(), record));
  EXPECT_EQ(record.first, 412);
  EXPECT_EQ(record.major, 10);
  EXPECT_EQ(record.minor, 8);
  EXPECT_EQ(record.revision, 7);
  ASSERT_TRUE(ReadCoreVersionFromFile(Variant(L"version_10_8_6").c_str(), record));
  EXPECT_EQ(record.revision, 6);
  EXPECT_FALSE(ReadCoreVersionFromFile(Variant(L"no_version").c_str(), record));
  EXPECT_FALSE(ReadCoreVersionFromFile(L"C:\\no\\such\\module.dll", record));
}

TEST(CoreLoaderTest, AcceptsOnlyVersion10_8_7) {
  // The first field is ignored, even when it is zero or negative; the other three must match
  // exactly.
  EXPECT_TRUE(IsAcceptedCoreVersion({0, 10, 8, 7}));
  EXPECT_TRUE(IsAcceptedCoreVersion({-5, 10, 8, 7}));
  EXPECT_FALSE(IsAcceptedCoreVersion({412, 10, 8, 6}));
  EXPECT_FALSE(IsAcceptedCoreVersion({412, 11, 8, 7}));
  EXPECT_FALSE(IsAcceptedCoreVersion({412, 10, 9, 7}));
}

TEST(CoreLoaderTest, MalformedImagesHaveNoExports) {
  std::string file;
  HANDLE handle = CreateFileW(Variant(L"standard").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  file.resize(GetFileSize(handle, nullptr));
  DWORD read = 0;
  ReadFile(handle, file.data(), DWORD(file.size()), &read, nullptr);
  CloseHandle(handle);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  // The last argument is the number of bytes that must be present from the export's position on,
  // here 16 for the record.
  const uint8_t* record = FindFileExport(bytes, file.size(), "DllVersion", 16);
  ASSERT_NE(record, nullptr);
  const size_t recordOffset = size_t(record - bytes);
  EXPECT_EQ(FindFileExport(bytes, file.size(), "DllVersio", 16), nullptr);
  EXPECT_EQ(FindFileExport(bytes, file.size(), "DllVersion", file.size()), nullptr) << "too few bytes behind it";
  // The cuts range from an empty file to one that ends inside the record: at recordOffset + 8 only
  // 8 of the 16 bytes are left.
  for (size_t cut : {size_t(0), size_t(2), size_t(64), size_t(300), recordOffset, recordOffset + 8})
    EXPECT_EQ(FindFileExport(bytes, cut, "DllVersion", 16), nullptr) << cut;
  std::string broken = file;
  // The four bytes at 0x3C hold the offset of the PE header. They become 0x7F7F7F7F, far beyond
  // the end of the file, so the lookup must check the offset before following it.
  broken[0x3C] = '\x7F';
  broken[0x3D] = '\x7F';
  broken[0x3E] = '\x7F';
  broken[0x3F] = '\x7F';
  EXPECT_EQ(FindFileExport(reinterpret_cast<const uint8_t*>(broken.data()), broken.size(), "DllVersion", 16), nullptr);
}

struct LoadCase {
  const wchar_t* variant;
  const wchar_t* checks;  // which checks run (f: file record, n: notification, l: loaded record)
  DWORD expected;         // 0 loaded, 1 refused
};

// Each load runs in a child process: a refused load concerns the process's loader. The child
// starts a thread afterwards, which would hang if the loader's lock were left held.
TEST(CoreLoaderTest, EveryCheckRefusesAWrongModuleOnItsOwn) {
  // The single letters show that each check refuses the module without help from the others. The
  // last case runs no check and loads the wrong version, which proves that the refusals come from
  // the checks and not from the file.
  const LoadCase cases[] = {
      {L"standard", L"fnl", 0},      {L"other_build", L"fnl", 0},  {L"version_10_8_6", L"fnl", 1},
      {L"no_version", L"fnl", 1},    {L"version_10_8_6", L"f", 1}, {L"version_10_8_6", L"n", 1},
      {L"version_10_8_6", L"l", 1},  {L"no_version", L"n", 1},     {L"no_version", L"l", 1},
      {L"version_10_8_6", L"", 0},
  };
  for (const LoadCase& c : cases) {
    const ChildResult child =
        RunChild(ProbePath(), L"load \"" + Variant(c.variant) + L"\" \"" + c.checks + L"\"", 15000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, c.expected) << std::string(c.variant, c.variant + wcslen(c.variant)) << " "
                                          << std::string(c.checks, c.checks + wcslen(c.checks));
  }
}

TEST(CoreLoaderTest, NotificationIgnoresOtherNamesAndTheLoadedRecordCatchesThem) {
  // A path in another spelling than the loader reports it: the notification does not match
  // it, so only the check of the loaded module refuses it.
  std::wstring path = Variant(L"version_10_8_6");
  // Windows opens the path with forward slashes just the same, so only the comparison of names is
  // affected.
  for (wchar_t& ch : path) {
    if (ch == L'\\') ch = L'/';
  }
  const ChildResult notificationOnly = RunChild(ProbePath(), L"load \"" + path + L"\" n", 15000);
  ASSERT_TRUE(notificationOnly.finished);
  EXPECT_EQ(notificationOnly.exitCode, 0u);
  const ChildResult withLoadedRecord = RunChild(ProbePath(), L"load \"" + path + L"\" nl", 15000);
  ASSERT_TRUE(withLoadedRecord.finished);
  EXPECT_EQ(withLoadedRecord.exitCode, 1u);
}

}  // namespace
