// Opening URLs and showing files in their folder, through shell calls that record what they are
// asked and answer as each test chooses (the real ones start programs that never end under Wine).
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <deque>
#include <string>
#include <vector>

#include "kmrt/KMShell.h"
#include "kmrt/KMShellCalls.h"
#include "tests/kmrt/ShellFixtures.h"
#include "tests/support/RecordedShell.h"
#include "tests/support/TestSupport.h"

namespace {

using orvn::test::ExecuteCall;
using orvn::test::ExecuteExCall;
using orvn::test::HttpAssociation;
using orvn::test::PathOf;
using orvn::test::RecordedShell;
using orvn::test::SelectCall;
using orvn::test::TempFolder;
using orvn::test::WithoutTrailingSlash;

std::wstring Str(const KMString& s) { return std::wstring(s.Text(), s.Length()); }

// Counts the blocks of the COM task allocator (which the shell's allocator is) that are taken
// and not given back while it is registered.
class TaskAllocations final : public IMallocSpy {
 public:
  TaskAllocations() { registered_ = SUCCEEDED(CoRegisterMallocSpy(this)); }
  ~TaskAllocations() {
    if (registered_) CoRevokeMallocSpy();
  }
  bool Registered() const { return registered_; }
  long Live() const { return live_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IMallocSpy) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T bytes) override { return bytes; }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override {
    if (block) ++live_;
    return block;
  }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL spied) override {
    if (block && spied) --live_;
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T bytes, void** newBlock, BOOL spied) override {
    reallocFrom_ = spied ? block : nullptr;
    *newBlock = block;
    return bytes;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL spied) override {
    if (!reallocFrom_ && block) ++live_;  // a block the spy did not see before
    if (reallocFrom_ && !block) --live_;
    (void)spied;
    return block;
  }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T bytes, BOOL) override { return bytes; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int result) override { return result; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  bool registered_ = false;
  long live_ = 0;
  void* reallocFrom_ = nullptr;
};

// ---- KMGetAssocExecutable ----

TEST(AssocExecutable, GivesTheProgramOfTheOpenVerb) {
  const std::wstring program = orvn::test::ExecutablePath();
  {
    HttpAssociation http(program);
    ASSERT_TRUE(http.Active());
    KMString out(L"stale");
    EXPECT_TRUE(KMGetAssocExecutable(L"http", out));
    EXPECT_EQ(CompareStringOrdinal(out.Text(), -1, program.c_str(), -1, TRUE), CSTR_EQUAL) << Str(out);
  }
  HttpAssociation none(L"");
  KMString out(L"stale");
  EXPECT_FALSE(KMGetAssocExecutable(L"http", out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(KMGetAssocExecutable(nullptr, out));
}

// ---- KMOpenUrl ----

struct Expected {
  const wchar_t* file;
  const wchar_t* parameters;  // "(null)" for none
  ULONG mask;
};
struct OpenCase {
  const char* name;
  const wchar_t* text;
  bool browser;
  std::vector<BOOL> answers;  // of the shell, in turn
  bool opened;
  std::vector<Expected> calls;  // "<browser>" as file: the "http" association's program
};

class OpenUrl : public ::testing::TestWithParam<OpenCase> {};
TEST_P(OpenUrl, HandsTheShellWhatTheTextAsks) {
  const OpenCase& c = GetParam();
  const std::wstring browser = orvn::test::ExecutablePath();
  HttpAssociation http(browser);
  ASSERT_TRUE(http.Active());
  RecordedShell shell;
  shell.executeExResults.assign(c.answers.begin(), c.answers.end());
  const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_CROSS));

  EXPECT_EQ(KMOpenUrl(c.text, c.browser), c.opened);

  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS)) << "the cursor is put back";
  SetCursor(before);
  ASSERT_EQ(shell.executeExCalls.size(), c.calls.size());
  for (size_t i = 0; i < c.calls.size(); ++i) {
    const ExecuteExCall& call = shell.executeExCalls[i];
    const std::wstring file = wcscmp(c.calls[i].file, L"<browser>") == 0 ? browser : c.calls[i].file;
    EXPECT_EQ(CompareStringOrdinal(call.file.c_str(), -1, file.c_str(), -1, TRUE), CSTR_EQUAL)
        << "call " << i << ": " << std::string(call.file.begin(), call.file.end());
    EXPECT_EQ(call.parameters, c.calls[i].parameters) << "call " << i;
    EXPECT_EQ(call.mask, c.calls[i].mask) << "call " << i;
    EXPECT_EQ(call.verb, L"open");
    EXPECT_EQ(call.show, SW_SHOWNORMAL);
    EXPECT_TRUE(call.waitCursor) << "call " << i;
  }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrl,
    ::testing::Values(
        OpenCase{"Url", L"http://example.com/", false, {TRUE}, true, {{L"http://example.com/", L"(null)", 0}}},
        OpenCase{"Refused", L"http://example.com/", false, {FALSE}, false, {{L"http://example.com/", L"(null)", 0}}},
        OpenCase{"Empty", L"", false, {}, false, {}},
        OpenCase{"Null", nullptr, true, {}, false, {}},
        OpenCase{"MailAddress", L"someone@example.com", false, {TRUE}, true,
                 {{L"mailto:someone@example.com", L"(null)", 0}}},
        OpenCase{"SlashBeforeAt", L"dir/someone@example.com", false, {TRUE}, true,
                 {{L"dir/someone@example.com", L"(null)", 0}}},
        OpenCase{"ColonBeforeAt", L"sip:a@b", false, {TRUE}, true, {{L"sip:a@b", L"(null)", 0}}},
        OpenCase{"BackslashBeforeAt", L"\\\\srv\\a@b", false, {TRUE}, true, {{L"\\\\srv\\a@b", L"(null)", 0}}},
        OpenCase{"AtFirst", L"@handle", false, {TRUE}, true, {{L"@handle", L"(null)", 0}}},
        // The browser gets the URL as one escaped, quoted argument.
        OpenCase{"Browser", L"http://x/a b?q=1 2#f g", true, {TRUE}, true,
                 {{L"iexplore.exe", L"\"http://x/a%20b?q=1%202#f%20g\"", 0}}},
        OpenCase{"BrowserInjection", L"http://x/?a\" --evil", true, {TRUE}, true,
                 {{L"iexplore.exe", L"\"http://x/?a%22%20--evil\"", 0}}},
        OpenCase{"BrowserInjectionAfterHash", L"http://x/#\" \"y", true, {TRUE}, true,
                 {{L"iexplore.exe", L"\"http://x/#%22%20%22y\"", 0}}},
        OpenCase{"BrowserKeepsPercent", L"http://x/%41\u00E9", true, {TRUE}, true,
                 {{L"iexplore.exe", L"\"http://x/%41%C3%A9\"", 0}}},
        OpenCase{"BrowserMail", L"a@b.c", true, {FALSE, TRUE}, true,
                 {{L"iexplore.exe", L"\"mailto:a@b.c\"", 0}, {L"mailto:a@b.c", L"(null)", 0}}},
        OpenCase{"NoBrowser", L"http://x/", true, {FALSE, FALSE}, false,
                 {{L"iexplore.exe", L"\"http://x/\"", 0}, {L"http://x/", L"(null)", 0}}},
        OpenCase{"BrowserUnescapable", L"http://x/\xD800", true, {}, false, {}},
        // A file URL with a fragment: retried with the web browser when nothing opens it.
        OpenCase{"FileFragment", L"file:///C:/doc/a b.html#sec 1", false, {FALSE, TRUE}, true,
                 {{L"file:///C:/doc/a b.html#sec 1", L"(null)", SEE_MASK_FLAG_NO_UI},
                  {L"<browser>", L"\"file:///C:/doc/a%20b.html#sec%201\"", 0}}},
        OpenCase{"FileFragmentInjection", L"file:///C:/a.html#\" --evil \"", false, {FALSE, TRUE}, true,
                 {{L"file:///C:/a.html#\" --evil \"", L"(null)", SEE_MASK_FLAG_NO_UI},
                  {L"<browser>", L"\"file:///C:/a.html#%22%20--evil%20%22\"", 0}}},
        OpenCase{"FileFragmentBrowserFails", L"FILE:///C:/a.html#x", false, {FALSE, FALSE}, false,
                 {{L"FILE:///C:/a.html#x", L"(null)", SEE_MASK_FLAG_NO_UI},
                  {L"<browser>", L"\"FILE:///C:/a.html#x\"", 0}}},
        OpenCase{"FileFragmentOpened", L"file:///C:/a.html#x", false, {TRUE}, true,
                 {{L"file:///C:/a.html#x", L"(null)", SEE_MASK_FLAG_NO_UI}}},
        OpenCase{"FileFragmentUnescapable", L"file:///C:/a\xDC00.html#x", false, {FALSE}, false,
                 {{L"file:///C:/a\xDC00.html#x", L"(null)", SEE_MASK_FLAG_NO_UI}}},
        OpenCase{"FileHashLast", L"file:///C:/a.html#", false, {FALSE}, false,
                 {{L"file:///C:/a.html#", L"(null)", 0}}},
        OpenCase{"FileUrlOfAServer", L"file://srv/a.html#x", false, {FALSE}, false,
                 {{L"file://srv/a.html#x", L"(null)", 0}}}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(OpenUrlRetry, NeedsAnHttpAssociation) {
  HttpAssociation none(L"");
  ASSERT_TRUE(none.Active());
  RecordedShell shell;
  shell.executeExResults = {FALSE};
  EXPECT_FALSE(KMOpenUrl(L"file:///C:/a.html#x", false));
  EXPECT_EQ(shell.executeExCalls.size(), 1u);
}

// ---- KMShowInFolder ----

class ShowInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvn::test::WriteFileBytes(folder_.File(L"a.txt"), "a", 1));
    ASSERT_TRUE(CreateDirectoryW(folder_.File(L"sub").c_str(), nullptr));
    ASSERT_TRUE(orvn::test::WriteFileBytes(folder_.File(L"sub\\b.txt"), "b", 1));
  }
  void TearDown() override { KMFreeStringArray(items_); }

  KMArray<KMString*>& Items(std::initializer_list<const wchar_t*> texts) {
    KMFreeStringArray(items_);
    for (const wchar_t* text : texts) {
      KMString* item = nullptr;
      if (text) {
        item = new (KMAlloc(sizeof(KMString))) KMString(text);
      }
      items_.Push(item);
    }
    return items_;
  }
  std::wstring Folder() const { return WithoutTrailingSlash(folder_.Path()); }
  std::wstring FileUrlOfFolder() const { return orvn::test::FileUrlOf(folder_.Path()); }

  TempFolder folder_;
  KMArray<KMString*> items_;
  RecordedShell shell_;
};

TEST_F(ShowInFolder, SelectsAbsoluteItemsInTheFirstItemsFolderWhenNoneIsGiven) {
  const std::wstring a = folder_.File(L"a.txt"), b = folder_.File(L"sub\\b.txt");
  EXPECT_EQ(KMShowInFolder(L" \t\r\n", Items({a.c_str(), b.c_str()}), false), S_OK);
  ASSERT_EQ(shell_.selectCalls.size(), 1u);
  EXPECT_EQ(shell_.selectCalls[0].folder, Folder());
  EXPECT_EQ(shell_.selectCalls[0].items, (std::vector<std::wstring>{a, b}));
  EXPECT_EQ(shell_.selectCalls[0].flags, 0u);
  EXPECT_TRUE(shell_.executeExCalls.empty());
}

TEST_F(ShowInFolder, CombinesRelativeItemsWithTheTrimmedFolderAndSkipsTheRest) {
  const std::wstring folder = L"  " + folder_.Path() + L"\t\n";
  EXPECT_EQ(KMShowInFolder(folder.c_str(), Items({L"a.txt", nullptr, L"sub\\b.txt", L"missing.txt"}), true), S_OK);
  ASSERT_EQ(shell_.selectCalls.size(), 1u);
  EXPECT_EQ(shell_.selectCalls[0].folder, Folder());
  EXPECT_EQ(shell_.selectCalls[0].items, (std::vector<std::wstring>{folder_.File(L"a.txt"), folder_.File(L"sub\\b.txt")}));
}

TEST_F(ShowInFolder, OpensTheFolderOfAFileUrl) {
  EXPECT_EQ(KMShowInFolder(FileUrlOfFolder().c_str(), Items({L"a.txt"}), true), S_OK);
  ASSERT_EQ(shell_.selectCalls.size(), 1u);
  EXPECT_EQ(shell_.selectCalls[0].folder, Folder());
  EXPECT_EQ(shell_.selectCalls[0].items, std::vector<std::wstring>{folder_.File(L"a.txt")});
  EXPECT_TRUE(shell_.executeExCalls.empty());
}

TEST_F(ShowInFolder, AFolderWithoutItemsIsShownWithNoneSelected) {
  EXPECT_EQ(KMShowInFolder(folder_.Path().c_str(), Items({}), false), S_OK);
  ASSERT_EQ(shell_.selectCalls.size(), 1u);
  EXPECT_EQ(shell_.selectCalls[0].folder, Folder());
  EXPECT_TRUE(shell_.selectCalls[0].items.empty());
}

TEST_F(ShowInFolder, PassesTheShellsAnswersOn) {
  shell_.selectResult = E_ACCESSDENIED;
  EXPECT_EQ(KMShowInFolder(folder_.Path().c_str(), Items({L"a.txt"}), true), E_ACCESSDENIED);
  // A folder the shell makes no item list of: its failure, and nothing is shown.
  const std::wstring missing = folder_.File(L"no\\such\\folder");
  const HRESULT result = KMShowInFolder(missing.c_str(), Items({L"a.txt"}), true);
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  EXPECT_EQ(shell_.selectCalls.size(), 1u);
}

TEST_F(ShowInFolder, GivesBackEveryItemListOnEveryPath) {
  const std::wstring a = folder_.File(L"a.txt");
  KMShowInFolder(folder_.Path().c_str(), Items({L"a.txt"}), true);  // the shell's first use sets itself up
  TaskAllocations allocations;
  ASSERT_TRUE(allocations.Registered());
  EXPECT_EQ(KMShowInFolder(L"", Items({a.c_str(), L"C:\\no\\such\\file.txt", nullptr}), false), S_OK);
  shell_.selectResult = E_FAIL;
  EXPECT_EQ(KMShowInFolder(folder_.Path().c_str(), Items({L"a.txt", L"sub\\b.txt"}), true), E_FAIL);
  EXPECT_TRUE(FAILED(KMShowInFolder(folder_.File(L"no\\such\\folder").c_str(), Items({L"a.txt"}), true)));
  EXPECT_EQ(shell_.selectCalls.size(), 3u);
  EXPECT_EQ(allocations.Live(), 0);
}

TEST_F(ShowInFolder, RefusesAMissingFolder) {
  const std::wstring a = folder_.File(L"a.txt");
  EXPECT_EQ(KMShowInFolder(L"", Items({}), false), E_INVALIDARG);
  EXPECT_EQ(KMShowInFolder(nullptr, Items({}), false), E_INVALIDARG);
  EXPECT_EQ(KMShowInFolder(L"  ", Items({a.c_str()}), true), E_INVALIDARG);
  EXPECT_EQ(KMShowInFolder(L"", Items({nullptr, a.c_str()}), false), E_INVALIDARG);
  EXPECT_EQ(KMShowInFolder(L"", Items({L"a.txt"}), false), E_INVALIDARG);  // no folder part
  EXPECT_TRUE(shell_.selectCalls.empty());
  EXPECT_TRUE(shell_.executeCalls.empty());
  EXPECT_TRUE(shell_.executeExCalls.empty());
}

TEST_F(ShowInFolder, OpensUrlFoldersApartFromFtp) {
  EXPECT_EQ(KMShowInFolder(L" https://example.com/dir/ ", Items({L"x"}), true), S_OK);
  shell_.executeExResults = {FALSE};
  EXPECT_EQ(KMShowInFolder(L"HTTP://example.com/", Items({}), false), S_FALSE);
  ASSERT_EQ(shell_.executeExCalls.size(), 2u);
  EXPECT_EQ(shell_.executeExCalls[0].file, L"https://example.com/dir/");
  EXPECT_EQ(shell_.executeExCalls[1].file, L"HTTP://example.com/");
  EXPECT_TRUE(shell_.selectCalls.empty());

  // FTP folders go to the file manager.
  shell_.haveSelect = false;
  for (const wchar_t* ftp : {L"ftp://host/dir", L"FtP://host/dir"})
    EXPECT_EQ(KMShowInFolder(ftp, Items({}), false), S_OK) << ftp;
  ASSERT_EQ(shell_.executeCalls.size(), 2u);
  EXPECT_EQ(shell_.executeCalls[1].file, L"FtP://host/dir");
  EXPECT_EQ(shell_.executeExCalls.size(), 2u);
}

TEST_F(ShowInFolder, ExploresTheFolderWhenTheShellCannotSelect) {
  shell_.haveSelect = false;
  EXPECT_EQ(KMShowInFolder(folder_.Path().c_str(), Items({L"a.txt"}), true), S_OK);
  ASSERT_EQ(shell_.executeCalls.size(), 1u);
  const ExecuteCall& call = shell_.executeCalls[0];
  EXPECT_EQ(call.verb, L"explore");
  EXPECT_EQ(call.file, folder_.Path());
  EXPECT_EQ(call.parameters, L"(null)");
  EXPECT_EQ(call.folder, L"(null)");
  EXPECT_EQ(call.show, SW_SHOWNORMAL);
  // A folder the shell does not open is a failure, not a success.
  shell_.executeResult = SE_ERR_FNF;
  EXPECT_EQ(KMShowInFolder(folder_.Path().c_str(), Items({}), false), E_FAIL);
  EXPECT_TRUE(shell_.selectCalls.empty());
}

TEST_F(ShowInFolder, NeedsTheShellLibraryLoadedAlready) {
  shell_.shellLoaded = false;
  EXPECT_EQ(KMShowInFolder(folder_.Path().c_str(), Items({L"a.txt"}), true), E_INVALIDARG);
  EXPECT_TRUE(shell_.selectCalls.empty());
  EXPECT_TRUE(shell_.executeCalls.empty());
  // A URL folder needs no file manager.
  EXPECT_EQ(KMShowInFolder(L"https://x/", Items({}), false), S_OK);
  EXPECT_EQ(shell_.executeExCalls.size(), 1u);
}

}  // namespace
