// Path texts, the existence test, file identity and the folder queries that read no markers.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "kmrt/KMFileIdentity.h"
#include "kmrt/KMFolders.h"
#include "kmrt/KMIntegrity.h"
#include "kmrt/KMLocation.h"
#include "kmrt/KMPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using orvn::test::TempFolder;

// The length comes from the object and not from a terminator, so a wrong stored length also shows
// up in comparisons.
std::wstring Str(const KMString& s) { return std::wstring(s.Text(), s.Length()); }

std::wstring CurrentDirectory() {
  // Asked with no buffer, the call returns the size including the terminator; asked with one, it
  // returns the length without it. For "C:\dir" that is 7, then 6, and the second resize trims the
  // extra character.
  std::wstring s(GetCurrentDirectoryW(0, nullptr), 0);
  s.resize(GetCurrentDirectoryW((DWORD)s.size(), s.data()));
  return s;
}

// ---- KMGetParentDir ----

struct ParentCase {
  const wchar_t* text;
  // -1 takes the text up to its terminator; a positive value limits how many characters are looked
  // at.
  int32_t length;
  bool ok;
  const wchar_t* parent;
};
class ParentDir : public ::testing::TestWithParam<ParentCase> {};
TEST_P(ParentDir, CutsAfterTheLastSeparator) {
  // The old content shows that a failure empties the output instead of leaving it alone.
  KMString out(L"stale");
  EXPECT_EQ(KMGetParentDir(GetParam().text, out, GetParam().length), GetParam().ok);
  EXPECT_EQ(Str(out), GetParam().parent);
}
// Both kinds of slash count as separators, and a text that already ends in one comes back whole
// instead of going up a level. With length 3 only "C:\" is seen and returned; with length 2 only
// "C:" is seen, which has no separator, so the call fails.
INSTANTIATE_TEST_SUITE_P(Cases, ParentDir,
                         ::testing::Values(ParentCase{L"C:\\dir\\file.txt", -1, true, L"C:\\dir\\"},
                                           ParentCase{L"C:\\dir\\", -1, true, L"C:\\dir\\"},
                                           ParentCase{L"C:/dir/sub/", -1, true, L"C:/dir/sub/"},
                                           ParentCase{L"a/b\\c", -1, true, L"a/b\\"},
                                           ParentCase{L"file.txt", -1, false, L""},
                                           ParentCase{L"", -1, false, L""}, ParentCase{nullptr, -1, false, L""},
                                           ParentCase{L"C:\\dir\\file.txt", 3, true, L"C:\\"},
                                           ParentCase{L"C:\\dir\\file.txt", 2, false, L""}));

// ---- KMLongPath ----

std::wstring Filler(size_t n) { return std::wstring(n, L'x'); }

TEST(KMLongPath, ClassicLengthsAndDevicePathsPassUnchanged) {
  KMString buffer;
  // 3 + 244 = 247 characters is the longest text that passes unchanged. The first row of LongPath
  // has 3 + 245 = 248 and gets the prefix.
  const std::wstring drive247 = L"C:\\" + Filler(244);
  ASSERT_EQ(drive247.size(), 247u);
  // Pointers are compared here, not texts: an unchanged path must come back as the caller's own
  // pointer, without a copy.
  EXPECT_EQ(KMLongPath(drive247.c_str(), buffer), drive247.c_str());
  EXPECT_EQ(KMLongPath(nullptr, buffer), nullptr);
  // Kept in a variable because two equal literals need not share one address.
  const wchar_t* empty = L"";
  EXPECT_EQ(KMLongPath(empty, buffer), empty);
  // These texts are well over the limit, yet they already start with a device prefix, and a second
  // one would make them invalid.
  for (const wchar_t* prefix : {L"\\\\?\\C:\\", L"\\\\.\\C:\\", L"\\\\?\\UNC\\server\\share\\"}) {
    const std::wstring device = prefix + Filler(300);
    EXPECT_EQ(KMLongPath(device.c_str(), buffer), device.c_str());
  }
  // The buffer's own text is returned as it is.
  const std::wstring long300 = L"C:\\" + Filler(297);
  const wchar_t* first = KMLongPath(long300.c_str(), buffer);
  // The input now lies inside the output buffer. Writing to the buffer would overwrite the text
  // being read.
  EXPECT_EQ(KMLongPath(first, buffer), first);
}

struct LongCase {
  std::wstring text;
  std::wstring expected;
};
class LongPath : public ::testing::TestWithParam<LongCase> {};
TEST_P(LongPath, GetsTheDevicePrefix) {
  KMString buffer;
  const wchar_t* result = KMLongPath(GetParam().text.c_str(), buffer);
  // The result points into the buffer, so it is valid only as long as the buffer lives unchanged.
  EXPECT_EQ(result, buffer.Text());
  EXPECT_EQ(std::wstring(result), GetParam().expected);
}
// A network path loses its two leading separators and gets "\\?\UNC\" instead. Forward slashes
// have to become backslashes because the system no longer converts them behind the prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongPath,
    ::testing::Values(LongCase{L"C:\\" + Filler(245), L"\\\\?\\C:\\" + Filler(245)},
                      LongCase{L"\\\\server\\share\\" + Filler(285), L"\\\\?\\UNC\\server\\share\\" + Filler(285)},
                      LongCase{L"//server/share/" + Filler(280) + L"/end",
                               L"\\\\?\\UNC\\server\\share\\" + Filler(280) + L"\\end"},
                      LongCase{L"C:/dir/" + Filler(250), L"\\\\?\\C:\\dir\\" + Filler(250)}));

TEST(KMLongPath, RootRelativeTextLiesOnTheCurrentDrive) {
  const std::wstring current = CurrentDirectory();
  // The test needs a current folder on a drive letter; a network folder has no two-character drive
  // part to put in front.
  ASSERT_EQ(current[1], L':');
  const std::wstring text = L"\\dir\\" + Filler(260);
  KMString buffer;
  // For a current folder on C: the text "\dir\xxx" becomes "\\?\C:\dir\xxx": the drive is
  // inserted, but not the rest of the current folder.
  EXPECT_EQ(std::wstring(KMLongPath(text.c_str(), buffer)), L"\\\\?\\" + current.substr(0, 2) + text);
}

TEST(KMLongPath, LengthArgumentLimitsTheText) {
  const std::wstring text = L"C:\\" + Filler(300);
  KMString buffer;
  // The full text has 303 characters. The limit of 260 is still past the threshold, so exactly
  // those 260 appear behind the prefix.
  EXPECT_EQ(std::wstring(KMLongPath(text.c_str(), buffer, 260)), L"\\\\?\\" + text.substr(0, 260));
  // At 200 characters no prefix is needed and the original pointer comes back, not cut at 200. The
  // caller has to go on applying the length itself.
  EXPECT_EQ(KMLongPath(text.c_str(), buffer, 200), text.c_str());
}

// ---- KMPathExists / KMPathKind ----

TEST(KMPathExists, FilesAndFolders) {
  TempFolder temp;
  const std::wstring file = temp.File(L"a.txt");
  ASSERT_TRUE(orvn::test::WriteFileBytes(file, "abc", 3));
  WIN32_FIND_DATAW found{};
  EXPECT_TRUE(KMPathExists(file.c_str(), &found));
  EXPECT_STREQ(found.cFileName, L"a.txt");
  EXPECT_EQ(found.nFileSizeLow, 3u);
  // FindFirstFileW fails on a path with a trailing backslash, so such separators have to be
  // dropped before the search, however many there are.
  EXPECT_TRUE(KMPathExists(temp.Path().c_str()));  // trailing separator
  EXPECT_TRUE(KMPathExists((temp.Path() + L"\\\\").c_str()));
  EXPECT_FALSE(KMPathExists(temp.File(L"missing").c_str()));
  EXPECT_FALSE(KMPathExists(nullptr));
  // -1 is neither answer, so a value of 0 or more proves that the call wrote it.
  int isFolder = -1;
  EXPECT_TRUE(KMPathKind(temp.Path().c_str(), &isFolder));
  EXPECT_NE(isFolder, 0);
  EXPECT_TRUE(KMPathKind(file.c_str(), &isFolder));
  EXPECT_EQ(isFolder, 0);
  isFolder = -1;
  EXPECT_FALSE(KMPathKind(temp.File(L"missing").c_str(), &isFolder));
  // A missing file also writes 0, so the folder flag means something only together with the return
  // value.
  EXPECT_EQ(isFolder, 0);
  EXPECT_FALSE(KMPathKind(nullptr, &isFolder));
  EXPECT_TRUE(KMPathKind(file.c_str(), nullptr));
}

TEST(KMPathExists, DriveRootsUseTheirAttributes) {
  const std::wstring current = CurrentDirectory();
  const std::wstring drive = current.substr(0, 2);
  // A file search finds no entry for a drive root, so the find data has to be built from the
  // attributes instead.
  for (const std::wstring& text : {drive, drive + L"\\"}) {
    WIN32_FIND_DATAW found;
    // The filler bytes expose fields that are left unset: an unwritten nFileSizeLow would read
    // 0x55555555 instead of 0.
    memset(&found, 0x55, sizeof found);
    ASSERT_TRUE(KMPathExists(text.c_str(), &found)) << text;
    EXPECT_EQ(found.dwFileAttributes, GetFileAttributesW(text.c_str()));
    EXPECT_EQ(found.cFileName[0], drive[0]);
    // The name is the drive letter alone, without colon or backslash.
    EXPECT_EQ(found.cFileName[1], 0);
    EXPECT_EQ(found.cAlternateFileName[0], drive[0]);
    EXPECT_EQ(found.nFileSizeLow, 0u);
  }
}

TEST(KMPathExists, TextsThatCannotNameAFileAreRefusedUnseen) {
  TempFolder temp;
  // The file has to exist, or a pattern such as "*" would find nothing and the refusals below
  // would prove nothing.
  ASSERT_TRUE(orvn::test::WriteFileBytes(temp.File(L"f"), "x", 1));
  // Each of these would match the file through a wildcard or device syntax if it reached the
  // file system.
  const std::wstring bad[] = {temp.File(L"*"), temp.File(L"?"), temp.File(L"f|"), temp.File(L"<f"),
                              temp.File(L">"), temp.File(L"\"f\""), temp.Path().substr(0, 2) + L"f",
                              L"\\\\", L"/", L"C:f"};
  for (const std::wstring& text : bad) EXPECT_FALSE(KMPathExists(text.c_str())) << text;
}

TEST(KMPathExists, UnknownNetworkShareIsFalse) {
  // Neither the file search nor the shell knows it.
  WIN32_FIND_DATAW found;
  // The .invalid domain is reserved and never resolves, so the result does not depend on the
  // network the test runs in.
  EXPECT_FALSE(KMPathExists(L"\\\\no-such-server.invalid\\share", &found));
  EXPECT_FALSE(KMPathExists(L"\\\\no-such-server.invalid"));
}

class LongFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A chain of folders that takes the path past the classic limit.
    path = orvn::test::MakeLongFolder(temp, length);
    ASSERT_FALSE(path.empty()) << GetLastError();
    file = path + L"\\deep.txt";
    // The prefix is written by hand because the path is past MAX_PATH and the fixture must not
    // depend on KMLongPath, which its tests exercise.
    HANDLE h = CreateFileW((L"\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  TempFolder temp;  // removes the chain and the file with itself
  // SetUp reads this, so a derived fixture has to change it before calling LongFolder::SetUp.
  size_t length = 300;
  std::wstring path, file;
};

TEST_F(LongFolder, ExistsWithAndWithoutThePrefix) {
  EXPECT_TRUE(KMPathExists(file.c_str()));
  EXPECT_TRUE(KMPathExists((L"\\\\?\\" + file).c_str()));
  EXPECT_TRUE(KMPathExists((path + L"\\").c_str()));
  int isFolder = 0;
  EXPECT_TRUE(KMPathKind(path.c_str(), &isFolder));
  EXPECT_NE(isFolder, 0);
  // The parent folder exists here, so the false result comes from the file and not from an
  // unreachable long path.
  EXPECT_FALSE(KMPathExists((path + L"\\missing.txt").c_str()));
}

// Long texts that are relative to the current folder or hold "." and ".." segments: behind the
// long-path prefix the system resolves neither, so the text must be made absolute and normal
// before the prefix is put in front. Each row names the file of the fixture in its own way.
enum class LongSpelling { Relative, Dotted, RelativeAndDotted };
struct LongSpellingCase {
  const char* name;
  LongSpelling spelling;
};
// GoogleTest finds this overload by argument type and prints the row's name in messages instead of
// the raw bytes of the structure.
void PrintTo(const LongSpellingCase& row, std::ostream* out) { *out << row.name; }

class LongFolderSpelling : public LongFolder, public ::testing::WithParamInterface<LongSpellingCase> {
 protected:
  void SetUp() override {
    length = 450;  // long enough that even the text relative to the top folder passes MAX_PATH
    LongFolder::SetUp();
    // The current folder is the fixture's top folder while the case runs.
    saved = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryW(temp.Path().c_str())) << GetLastError();
  }
  // The current folder belongs to the whole process, so it is put back for later tests. It also
  // has to happen before the TempFolder member is destroyed, because Windows does not remove a
  // folder that is a process's current one.
  void TearDown() override { SetCurrentDirectoryW(saved.c_str()); }

  // The file's path spelled as the row says. "Dotted" inserts "." and "<segment>\.." after each
  // of the first folders of the chain, which leaves the path naming the same file.
  std::wstring Spelled(LongSpelling spelling) const {
    // The cut takes the separator at the end of the temporary path too, so the remainder starts
    // with a folder name and is relative, not root-relative.
    const std::wstring relative = file.substr(temp.Path().size());
    if (spelling == LongSpelling::Relative) return relative;
    std::wstring dotted;
    size_t start = 0, segments = 0;
    while (start < relative.size()) {
      size_t end = relative.find(L'\\', start);
      if (end == std::wstring::npos) end = relative.size();
      dotted += relative.substr(start, end - start);
      if (end < relative.size()) {
        dotted += L'\\';
        // Only the first three separators get a detour. For example, "a\b\deep.txt" becomes
        // "a\.\detour\..\b\.\detour\..\deep.txt". No folder called detour is needed, since Windows
        // folds ".." as text before it looks at the disk.
        if (segments++ < 3) dotted += L".\\detour\\..\\";
      }
      // After the last segment this is one past the end of the text, which ends the loop.
      start = end + 1;
    }
    // The relative form gets a leading ".\" as well, so both kinds of resolution are needed at
    // once.
    return spelling == LongSpelling::Dotted ? temp.Path() + dotted : L".\\" + dotted;
  }

  std::wstring saved;
};

TEST_P(LongFolderSpelling, NamesTheExistingFile) {
  const std::wstring text = Spelled(GetParam().spelling);
  // These two checks keep the rows meaningful: the text must be long enough to need the prefix and
  // must differ from the plain path.
  ASSERT_GT(text.size(), (size_t)MAX_PATH);
  ASSERT_NE(text, file);

  KMString buffer;
  // The three spellings have to give the same absolute path, with no dot segment left behind the
  // prefix.
  EXPECT_EQ(std::wstring(KMLongPath(text.c_str(), buffer)), L"\\\\?\\" + file);

  WIN32_FIND_DATAW found{};
  EXPECT_TRUE(KMPathExists(text.c_str(), &found));
  EXPECT_STREQ(found.cFileName, L"deep.txt");
  int isFolder = -1;
  EXPECT_TRUE(KMPathKind(text.c_str(), &isFolder));
  EXPECT_EQ(isFolder, 0);

  KMString resolved;
  // Starting at 0, the flag can become 1 only through the call.
  int exists = 0;
  EXPECT_TRUE(KMResolveLocalPath(text.c_str(), &resolved, &exists, nullptr, true));
  EXPECT_EQ(exists, 1);
}
INSTANTIATE_TEST_SUITE_P(Spellings, LongFolderSpelling,
                         ::testing::Values(LongSpellingCase{"Relative", LongSpelling::Relative},
                                           LongSpellingCase{"Dotted", LongSpelling::Dotted},
                                           LongSpellingCase{"RelativeAndDotted", LongSpelling::RelativeAndDotted}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongFolder, ModulePathPastTheClassicLimitComesBackWhole) {
  // A library of the tests copied into the long folder: its path must not be canonicalised
  // into a buffer of the classic size.
  const std::wstring library = L"\\\\?\\" + path + L"\\standin.dll";
  const std::wstring source = orvn::test::TestbedPath(L"kmrt_msgtable\\quartz.dll");
  ASSERT_TRUE(CopyFileW(source.c_str(), library.c_str(), TRUE)) << GetLastError();
  HMODULE module = LoadLibraryW(library.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  // 4096 characters leave ample room for the long path, and the returned length trims the rest.
  // The expected text is what the system reports for the module, so the test assumes nothing about
  // whether the prefix is kept.
  std::wstring expected(4096, 0);
  expected.resize(GetModuleFileNameW(module, expected.data(), (DWORD)expected.size()));
  ASSERT_GT(expected.size(), (size_t)MAX_PATH);
  KMString out, dir;
  EXPECT_TRUE(KMGetModulePath(module, out));
  EXPECT_EQ(Str(out), expected);
  EXPECT_TRUE(KMGetModuleDir(module, dir));
  // The + 1 keeps the separator: module folders end in a backslash.
  EXPECT_EQ(Str(dir), expected.substr(0, expected.rfind(L'\\') + 1));
  // The library has to be unloaded first, because Windows refuses to delete a DLL that is still
  // mapped.
  FreeLibrary(module);
  DeleteFileW(library.c_str());
}

// ---- KMGetFileIdentity ----

struct File {
  // OPEN_ALWAYS creates the file on first use and opens it afterwards. Sharing both reading and
  // writing lets a second object open the same path while the first still has write access.
  explicit File(const std::wstring& path, DWORD access = GENERIC_READ | GENERIC_WRITE)
      : handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                           nullptr)) {}
  ~File() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

// The structures are compared byte for byte, so this works only if a reader sets all of the bytes,
// including those it has no value for.
bool SameIdentity(const KMFileIdentity& a, const KMFileIdentity& b) { return memcmp(&a, &b, sizeof a) == 0; }

using IdentityReader = bool (*)(HANDLE, KMFileIdentity&) noexcept;
class FileIdentity : public ::testing::TestWithParam<IdentityReader> {};

TEST_P(FileIdentity, SameFileSameIdentityAlsoWhenItGrows) {
  const IdentityReader read = GetParam();
  TempFolder temp;
  // a1 and a2 are separate handles to one file, so equal identities must come from the file and
  // not from the handle.
  File a1(temp.File(L"a")), a2(temp.File(L"a")), b(temp.File(L"b"));
  ASSERT_NE(a1.handle, INVALID_HANDLE_VALUE);
  KMFileIdentity ia1, ia2, ib, grown;
  ASSERT_TRUE(read(a1.handle, ia1));
  ASSERT_TRUE(read(a2.handle, ia2));
  ASSERT_TRUE(read(b.handle, ib));
  EXPECT_TRUE(SameIdentity(ia1, ia2));
  EXPECT_FALSE(SameIdentity(ia1, ib));
  DWORD written = 0;
  // The file grows from empty to 100,000 bytes and is flushed, then read through the other handle.
  // An identity that included size or write time would change here.
  std::string data(100000, 'z');
  ASSERT_TRUE(WriteFile(a1.handle, data.data(), (DWORD)data.size(), &written, nullptr));
  ASSERT_TRUE(FlushFileBuffers(a1.handle));
  ASSERT_TRUE(read(a2.handle, grown));
  EXPECT_TRUE(SameIdentity(ia1, grown));
  KMFileIdentity none;
  EXPECT_FALSE(read(INVALID_HANDLE_VALUE, none));
}
INSTANTIATE_TEST_SUITE_P(BothSources, FileIdentity, ::testing::Values(&KMGetFileIdentity, &KMGetFileIdentityFromIndex));

TEST(KMGetFileIdentityFromIndex, VolumeAndIndexOnly) {
  TempFolder temp;
  File a(temp.File(L"a"));
  BY_HANDLE_FILE_INFORMATION basic;
  ASSERT_TRUE(GetFileInformationByHandle(a.handle, &basic));
  KMFileIdentity identity;
  ASSERT_TRUE(KMGetFileIdentityFromIndex(a.handle, identity));
  EXPECT_EQ(identity.volumeSerialNumber, (uint64_t)basic.dwVolumeSerialNumber);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x0000000100000002, whose low byte comes first in memory, as the
  // comparison of fileId expects.
  const uint64_t index = ((uint64_t)basic.nFileIndexHigh << 32) | basic.nFileIndexLow;
  EXPECT_EQ(memcmp(identity.fileId, &index, 8), 0);
  const uint8_t zeros[8] = {};
  // The index fills only 8 bytes of fileId. The next 8 have to be zero, or leftover memory would
  // make two reads of one file differ.
  EXPECT_EQ(memcmp(identity.fileId + 8, zeros, 8), 0);
}

// ---- folders ----

TEST(KMFolders, ExecutablePathAndFolder) {
  KMString path, dir;
  ASSERT_TRUE(KMGetExePath(path));
  // Case is ignored because Windows may report the same path in different letter case.
  EXPECT_EQ(_wcsicmp(path.Text(), orvn::test::ExecutablePath().c_str()), 0);
  ASSERT_TRUE(KMGetExeDir(dir));
  EXPECT_EQ(_wcsicmp(dir.Text(), orvn::test::ExecutableFolder().c_str()), 0);
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(KMGetModuleDir(GetModuleHandleW(L"kernel32.dll"), dir));
  // GetSystemDirectoryW returns no trailing backslash here, while KMGetModuleDir does, so one is
  // added for the comparison.
  EXPECT_EQ(_wcsicmp(dir.Text(), (std::wstring(system, n) + L"\\").c_str()), 0);
  // No module is loaded at this address. The failure must also clear `path`, which still holds the
  // executable's path from above.
  EXPECT_FALSE(KMGetModulePath((HMODULE)(uintptr_t)0x10, path));
  EXPECT_TRUE(path.IsEmpty());
}

TEST(KMFolders, CurrentAndTemporaryFolderEndInABackslash) {
  KMString out;
  ASSERT_TRUE(KMGetCurrentDir(out));
  std::wstring current = CurrentDirectory();
  // Only a drive root such as "C:\" is reported with its backslash, so adding one without looking
  // would double it there.
  if (current.back() != L'\\') current += L'\\';
  EXPECT_EQ(Str(out), current);
  // A low-integrity process could get a different temporary folder, and the comparison with
  // GetTempPathW below would then not hold.
  ASSERT_FALSE(KMIsLowIntegrityProcess());
  ASSERT_TRUE(KMGetTempDir(out));
  wchar_t temp[MAX_PATH + 1];
  // The arguments are evaluated before the constructor reads the array, so `temp` is already
  // filled when it is copied.
  std::wstring expected(temp, GetTempPathW(MAX_PATH + 1, temp));
  if (expected.back() != L'\\') expected += L'\\';
  EXPECT_EQ(Str(out), expected);
}

TEST(KMFolders, KnownFolderComesFromTheShell) {
  ASSERT_NE(GetModuleHandleW(L"shell32.dll"), nullptr);
  KMString out(L"stale");
  ASSERT_TRUE(KMGetKnownFolder(FOLDERID_Windows, 0, nullptr, out));
  PWSTR path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Windows, 0, nullptr, &path), S_OK);
  // Unlike the other folder queries tested here, this one returns the shell's path as it is,
  // without an added backslash.
  EXPECT_STREQ(out.Text(), path);
  CoTaskMemFree(path);
}

// The environment value is read on every call; each case restores it.
class CommonFilesEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a buffer the call returns the size including the terminator, and 0 when the variable
    // is missing. A variable set to an empty text gives 1, so it still counts as present.
    saved.resize(GetEnvironmentVariableW(kName, nullptr, 0));
    had = !saved.empty();
    if (had) saved.resize(GetEnvironmentVariableW(kName, saved.data(), (DWORD)saved.size()));
  }
  // Passing null deletes the variable, which restores the state of a process that never had it.
  void TearDown() override { SetEnvironmentVariableW(kName, had ? saved.c_str() : nullptr); }
  static constexpr const wchar_t* kName = L"CommonProgramW6432";
  std::wstring saved;
  bool had = false;
};

TEST_F(CommonFilesEnvironment, ValueGetsOneTrailingBackslash) {
  KMString out;
  SetEnvironmentVariableW(kName, L"C:\\Somewhere/");
  ASSERT_TRUE(KMGetCommonFilesDir(out));
  // A trailing forward slash is replaced, not followed by a backslash; the plain value below gets
  // one added, so both inputs end up the same.
  EXPECT_EQ(Str(out), L"C:\\Somewhere\\");
  SetEnvironmentVariableW(kName, L"C:\\Somewhere");
  ASSERT_TRUE(KMGetCommonFilesDir(out));
  EXPECT_EQ(Str(out), L"C:\\Somewhere\\");
}

TEST_F(CommonFilesEnvironment, ValueLongerThanTheFirstBufferIsReadWhole) {
  // 3 + 2000 = 2003 characters are far more than MAX_PATH, so a single read into a buffer of that
  // size would fail.
  const std::wstring value = L"C:\\" + Filler(2000);
  SetEnvironmentVariableW(kName, value.c_str());
  KMString out;
  ASSERT_TRUE(KMGetCommonFilesDir(out));
  EXPECT_EQ(Str(out), value + L"\\");
}

TEST_F(CommonFilesEnvironment, WithoutTheValueTheShellAnswers) {
  // Deleting the variable forces the fallback, whose result has to end in a backslash just like
  // the value from the environment.
  SetEnvironmentVariableW(kName, nullptr);
  KMString out;
  ASSERT_TRUE(KMGetCommonFilesDir(out));
  PWSTR path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &path), S_OK);
  EXPECT_EQ(Str(out), std::wstring(path) + L"\\");
  CoTaskMemFree(path);
}

// ---- integrity ----

struct Sid {
  // Builds a SID with a single sub-authority, which is the form of a mandatory label: the
  // authority says what kind of SID it is and the RID gives the level.
  Sid(SID_IDENTIFIER_AUTHORITY authority, DWORD rid) { AllocateAndInitializeSid(&authority, 1, rid, 0, 0, 0, 0, 0, 0, 0, &sid); }
  ~Sid() { FreeSid(sid); }
  PSID sid = nullptr;
};

TEST(KMIntegrity, OnlyMandatoryLabelsAtOrBelowLowCount) {
  // The temporary Sid lives until the end of the full expression, so its pointer stays valid
  // during the call.
  EXPECT_TRUE(KMIsLowIntegrityLabel(Sid(SECURITY_MANDATORY_LABEL_AUTHORITY, SECURITY_MANDATORY_LOW_RID).sid));
  EXPECT_TRUE(KMIsLowIntegrityLabel(Sid(SECURITY_MANDATORY_LABEL_AUTHORITY, SECURITY_MANDATORY_UNTRUSTED_RID).sid));
  EXPECT_FALSE(KMIsLowIntegrityLabel(Sid(SECURITY_MANDATORY_LABEL_AUTHORITY, SECURITY_MANDATORY_MEDIUM_RID).sid));
  EXPECT_FALSE(KMIsLowIntegrityLabel(Sid(SECURITY_MANDATORY_LABEL_AUTHORITY, SECURITY_MANDATORY_HIGH_RID).sid));
  // This RID is 32, numerically below the low level of 4096. Comparing RIDs alone would accept it,
  // so the authority has to be checked as well.
  EXPECT_FALSE(KMIsLowIntegrityLabel(Sid(SECURITY_NT_AUTHORITY, SECURITY_BUILTIN_DOMAIN_RID).sid));
  EXPECT_FALSE(KMIsLowIntegrityLabel(nullptr));
}

TEST(KMIntegrity, LowIntegrityTemporaryFolderIsUnderLocalLow) {
  PWSTR path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &path), S_OK);
  const std::wstring expected = std::wstring(path) + L"\\Temp\\";
  CoTaskMemFree(path);
  KMString out;
  // This asks for the low-integrity folder directly, so it can be tested from a process of normal
  // integrity. The expected path is LocalLow plus "Temp" with a closing backslash.
  ASSERT_TRUE(KMGetLowIntegrityTempDir(out));
  EXPECT_EQ(Str(out), expected);
}

}  // namespace
