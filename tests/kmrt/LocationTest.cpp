// What a text denotes: the slashless scheme list, the classification of locations and the
// resolution of local paths (on real files).
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "kmrt/KMLocation.h"
#include "kmrt/KMUriSchemes.h"
#include "tests/kmrt/ShellFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using orvn::test::TempFolder;

std::wstring Str(const KMString& s) { return std::wstring(s.Text(), s.Length()); }

bool IsSlashless(const wchar_t* scheme) { return KMIsSlashlessUriScheme(scheme, (uint32_t)wcslen(scheme)); }

// ---- the scheme list ----

TEST(UriSchemeTable, FindsEverySchemeAndNothingBetween) {
  std::set<std::wstring> listed;
  for (const KMUriScheme& scheme : UriSchemeTable) listed.emplace(scheme.text, scheme.length);
  ASSERT_EQ(listed.size(), 64u);
  for (const std::wstring& text : listed) {
    EXPECT_TRUE(IsSlashless(text.c_str())) << text;
    const std::wstring longer = text + L"x", shorter = text.substr(0, text.size() - 1);
    EXPECT_EQ(IsSlashless(longer.c_str()), listed.count(longer) == 1) << longer;
    EXPECT_EQ(IsSlashless(shorter.c_str()), listed.count(shorter) == 1) << shorter;
  }
  for (const wchar_t* absent : {L"", L"a", L"http", L"https", L"ftp", L"zzz", L"MAILTO", L"mailto:"})
    EXPECT_FALSE(IsSlashless(absent)) << absent;
  EXPECT_FALSE(KMIsSlashlessUriScheme(nullptr, 0));
}

// ---- classification ----

struct ClassifyCase {
  const wchar_t* text;
  int kind;
  const wchar_t* scheme;  // what the scheme output receives
};
class Classification : public ::testing::TestWithParam<ClassifyCase> {};
TEST_P(Classification, GivesTheKindAndTheSchemeAsWritten) {
  KMString scheme;
  EXPECT_EQ(KMClassifyLocation(GetParam().text, &scheme), GetParam().kind);
  EXPECT_EQ(Str(scheme), GetParam().scheme);
  EXPECT_EQ(KMClassifyLocation(GetParam().text, nullptr), GetParam().kind);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    ::testing::Values(
        // Nothing at all.
        ClassifyCase{nullptr, 0, L""}, ClassifyCase{L"", 0, L""}, ClassifyCase{L" \t\u00A0 ", 0, L""},
        // Local and relative paths, file URLs among them.
        ClassifyCase{L"C:\\dir", 3, L""}, ClassifyCase{L"c:", 3, L""}, ClassifyCase{L"C:/dir/file", 3, L""},
        ClassifyCase{L"\\\\server\\share", 3, L""}, ClassifyCase{L"file:///C:/dir/x.txt", 3, L""},
        ClassifyCase{L".\\dir", 5, L""}, ClassifyCase{L"..\\dir\\x", 5, L""}, ClassifyCase{L"//srv/x", 5, L""},
        ClassifyCase{L"/dir", 5, L""}, ClassifyCase{L"\\dir", 0, L""},
        // Schemes with "//": any scheme, the character after "//" (or "///") decides.
        ClassifyCase{L"http://example.com", 9, L"http"}, ClassifyCase{L"HTTPS://x", 9, L"HTTPS"},
        ClassifyCase{L"ftp:\\\\host", 9, L"ftp"}, ClassifyCase{L"xyz:///x", 9, L"xyz"},
        ClassifyCase{L"abcdefghijklmnop://x", 9, L"abcdefghijklmnop"},  // 16 letters
        ClassifyCase{L"a1+-.://x", 9, L"a1+-."}, ClassifyCase{L"http:/x", 0, L""},
        ClassifyCase{L"http://", 0, L""}, ClassifyCase{L"http:// x", 0, L""},
        ClassifyCase{L"http://\u0301x", 0, L""}, ClassifyCase{L"http://\u02B0", 0, L""},
        ClassifyCase{L"http://\u200Bx", 0, L""}, ClassifyCase{L"http://\u202Ex", 0, L""},
        ClassifyCase{L"http://\u206Fx", 0, L""}, ClassifyCase{L"http://\u1D2Cx", 0, L""},
        ClassifyCase{L"http://\u1DFFx", 0, L""}, ClassifyCase{L"http://:x", 0, L""},
        ClassifyCase{L"http://\u00A0x", 0, L""}, ClassifyCase{L"http://\u2010x", 9, L"http"},
        // Leading blanks, the no-break space among them, are skipped.
        ClassifyCase{L"\u00A0http://x", 9, L"http"}, ClassifyCase{L" \t https://x", 9, L"https"},
        // Schemes without "//" only from the list; blanks after the colon are skipped.
        ClassifyCase{L"mailto:someone@example.com", 9, L"mailto"}, ClassifyCase{L"MailTo:a", 9, L"MailTo"},
        ClassifyCase{L"tel: \u00A0 123", 9, L"tel"}, ClassifyCase{L"stratum+tcp:host", 9, L"stratum+tcp"},
        ClassifyCase{L"view-source:http://x", 9, L"view-source"}, ClassifyCase{L"tel:", 0, L""},
        ClassifyCase{L"tel:  ", 0, L""}, ClassifyCase{L"news:\u0300", 0, L""},
        ClassifyCase{L"zzz:abc", 0, L""}, ClassifyCase{L"http:x", 0, L""}, ClassifyCase{L"C:x", 0, L""},
        ClassifyCase{L"abcdefghijklmnop:x", 0, L""},  // 16 letters, not in the list
        // Plain text: no colon, a 17th scheme character, a leading digit, another character.
        ClassifyCase{L"hello world", 1, L""}, ClassifyCase{L"abcdefghijklmnopq://x", 1, L""},
        ClassifyCase{L"1http://x", 1, L""}, ClassifyCase{L"ab cd:x", 1, L""}, ClassifyCase{L"#x:y", 1, L""},
        // A colon at the start.
        ClassifyCase{L":abc", 0, L""}, ClassifyCase{L"  :abc", 0, L""}));

TEST(Classification, AppendsTheSchemeToWhatTheOutputHeld) {
  KMString scheme(L"was:");
  EXPECT_EQ(KMClassifyLocation(L"mailto:a@b", &scheme), KMLocationUri);
  EXPECT_EQ(Str(scheme), L"was:mailto");
  EXPECT_EQ(KMClassifyLocation(L"zzz:a", &scheme), KMLocationNone);
  EXPECT_EQ(Str(scheme), L"was:mailto");
}

// ---- resolution ----

struct Resolved {
  bool local;
  std::wstring path;
  int exists;
  std::wstring foundName;
};
Resolved Resolve(const std::wstring& text, bool check) {
  KMString out(L"stale");
  int exists = 7;
  WIN32_FIND_DATAW found;
  memset(&found, 0xCC, sizeof found);
  const bool local = KMResolveLocalPath(text.c_str(), &out, &exists, &found, check);
  return {local, Str(out), exists, found.cFileName[0] == 0xCCCC ? L"<untouched>" : found.cFileName};
}

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvn::test::WriteFileBytes(folder_.File(L"plain.txt"), "x", 1));
    ASSERT_TRUE(orvn::test::WriteFileBytes(folder_.File(L"a%41.txt"), "x", 1));
    ASSERT_TRUE(CreateDirectoryW(folder_.File(L"sub dir").c_str(), nullptr));
  }
  TempFolder folder_;
};

// A local path resolved to `path`, found on the disk (1) or not (0).
void ExpectLocal(const Resolved& resolved, const std::wstring& path, int exists) {
  EXPECT_TRUE(resolved.local);
  EXPECT_EQ(resolved.path, path);
  EXPECT_EQ(resolved.exists, exists);
}

TEST_F(Resolution, FindsExistingPathsAndReportsThem) {
  const Resolved file = Resolve(folder_.File(L"plain.txt"), true);
  ExpectLocal(file, folder_.File(L"plain.txt"), 1);
  EXPECT_EQ(file.foundName, L"plain.txt");

  const Resolved dir = Resolve(folder_.File(L"sub dir"), true);
  ExpectLocal(dir, folder_.File(L"sub dir"), 1);
  EXPECT_EQ(dir.foundName, L"sub dir");
}

TEST_F(Resolution, TakesAFileUrlAsItsPathDecodedOnce) {
  // "%2541" decodes to "%41" and stays so: the file named "a%41.txt" is the one meant.
  const std::wstring url = orvn::test::FileUrlOf(folder_.File(L"a%2541.txt"));
  const Resolved checked = Resolve(url, true);
  ExpectLocal(checked, folder_.File(L"a%41.txt"), 1);
  EXPECT_EQ(checked.foundName, L"a%41.txt");

  ExpectLocal(Resolve(url, false), folder_.File(L"a%41.txt"), 0);
  ExpectLocal(Resolve(orvn::test::FileUrlOf(folder_.File(L"sub%20dir")), true), folder_.File(L"sub dir"), 1);
}

TEST_F(Resolution, AMissingPathIsStillLocalButNotFound) {
  ExpectLocal(Resolve(folder_.File(L"missing.txt"), true), folder_.File(L"missing.txt"), 0);
  ExpectLocal(Resolve(orvn::test::FileUrlOf(folder_.File(L"missing%20file.txt")), true),
              folder_.File(L"missing file.txt"), 0);
}

struct FormCase {
  const wchar_t* text;
  bool local;
  const wchar_t* path;
};
class LocalForms : public ::testing::TestWithParam<FormCase> {};
TEST_P(LocalForms, AreRecognisedWithoutTheDisk) {
  const Resolved r = Resolve(GetParam().text, false);
  EXPECT_EQ(r.local, GetParam().local);
  EXPECT_EQ(r.path, GetParam().path);  // cleared when not local
  EXPECT_EQ(r.exists, 0);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalForms,
    ::testing::Values(FormCase{L"\\\\server\\share\\x", true, L"\\\\server\\share\\x"},
                      FormCase{L"\\\\s", true, L"\\\\s"}, FormCase{L"\\\\", false, L""},
                      FormCase{L"\\dir", false, L""}, FormCase{L"C:", true, L"C:"},
                      FormCase{L"z:\\x", true, L"z:\\x"}, FormCase{L"Q:/x/y", true, L"Q:/x/y"},
                      FormCase{L"C:x", false, L""}, FormCase{L"1:\\x", false, L""},
                      FormCase{L"\u00E9:\\x", false, L""}, FormCase{L"dir\\x", false, L""},
                      FormCase{L"//srv/x", false, L""}, FormCase{L"http://x/", false, L""},
                      FormCase{L"", false, L""}, FormCase{L"file:///C:/a%2541.txt", true, L"C:\\a%41.txt"},
                      FormCase{L"FILE:///D:/dir/", true, L"D:\\dir\\"}));

TEST(ResolutionOutputs, AreClearedAndMayBeLeftOut) {
  const Resolved r = Resolve(L"not a path", true);
  EXPECT_FALSE(r.local);
  EXPECT_EQ(r.path, L"");
  EXPECT_EQ(r.exists, 0);
  EXPECT_EQ(r.foundName, L"");
  EXPECT_FALSE(KMResolveLocalPath(nullptr, nullptr, nullptr, nullptr, true));
  EXPECT_TRUE(KMResolveLocalPath(L"C:\\", nullptr, nullptr, nullptr, true));
}

}  // namespace
