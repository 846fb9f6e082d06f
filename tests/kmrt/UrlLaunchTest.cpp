// Real launches: a file URL with a fragment that no program opens is retried with the web
// browser, here a recorder registered as this process's "http" association, which must receive
// the URL as exactly one argument whatever the URL tries; and the argument prepared for the
// browser flag, handed to the recorder, arrives as one argument too.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "kmrt/KMShell.h"
#include "kmrt/KMShellCalls.h"
#include "kmrt/KMUrlEscape.h"
#include "tests/kmrt/ShellFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using orvn::test::TempFolder;
using orvn::test::HttpAssociation;

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? full : path;
}

// Clears an environment variable of this process when it goes.
class EnvironmentValue {
 public:
  EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvironmentValue() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

TEST(UrlLaunch, TheBrowserReceivesAFileUrlWithAFragmentAsOneArgument) {
  TempFolder folder;
  ASSERT_TRUE(orvn::test::WriteFileBytes(folder.File(L"page one.html"), "<html></html>", 13));
  const std::wstring recorder = FullPath(orvn::test::TestbedPath(L"url_recorder\\kmrt_url_recorder.exe"));
  ASSERT_NE(GetFileAttributesW(recorder.c_str()), INVALID_FILE_ATTRIBUTES) << "build kmrt_url_recorder";
  const std::wstring report = folder.File(L"arguments.txt");
  EnvironmentValue out(L"ORVN_URL_RECORDER_OUT", report);
  HttpAssociation http(recorder);
  ASSERT_TRUE(http.Active());

  // The fragment tries to close the argument and add two of its own.
  const std::wstring url = orvn::test::FileUrlOf(folder.File(L"page one.html")) + L"#part \"2\" --evil \"x";
  KMString escaped;
  ASSERT_TRUE(KMUrlEscape(url.c_str(), escaped, 0));
  const std::wstring expected(escaped.Text(), escaped.Length());
  EXPECT_EQ(expected.find_first_of(L" \""), std::wstring::npos) << "nothing left that ends an argument";

  ASSERT_TRUE(KMOpenUrl(url.c_str(), false));
  // The report appears whole, but the recorder's rename may still hold it for a moment after it
  // appears (a read then finds it shared away): wait until it reads.
  std::wstring recorded;
  ASSERT_TRUE(orvn::test::WaitUntil([&] { return !(recorded = orvn::test::ReadTextFile(report)).empty(); }, 20000))
      << "the recorder did not write its arguments";
  std::wcout << L"recorded: " << recorded;
  EXPECT_EQ(recorded, L"1\r\n" + expected + L"\r\n");
}

// The parameters KMOpenUrl hands the web browser with the browser flag, caught before any
// program starts.
std::vector<std::wstring> g_browserParameters;
BOOL WINAPI CatchBrowserCall(SHELLEXECUTEINFOW* info) {
  g_browserParameters.push_back(info->lpParameters ? info->lpParameters : L"(none)");
  return TRUE;
}

TEST(UrlLaunch, APreparedBrowserArgumentReachesAProgramAsOneArgument) {
  const std::wstring recorder = FullPath(orvn::test::TestbedPath(L"url_recorder\\kmrt_url_recorder.exe"));
  TempFolder folder;
  const std::wstring report = folder.File(L"arguments.txt");
  EnvironmentValue out(L"ORVN_URL_RECORDER_OUT", report);
  KMShellCalls calls = KMSystemShellCalls();
  calls.executeEx = CatchBrowserCall;
  const KMShellCalls previous = KMSetShellCalls(calls);
  for (const wchar_t* url : {L"http://x/?a\" --evil", L"http://x/#\" \"y", L"http://x/a\\\" b\\"}) {
    g_browserParameters.clear();
    ASSERT_TRUE(KMOpenUrl(url, true)) << url;
    ASSERT_EQ(g_browserParameters.size(), 1u);
    KMString escaped;
    ASSERT_TRUE(KMUrlEscape(url, escaped, 0));
    const std::wstring expected(escaped.Text(), escaped.Length());
    DeleteFileW(report.c_str());
    const orvn::test::ChildResult child = orvn::test::RunChild(recorder, g_browserParameters[0], 20000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_EQ(orvn::test::ReadTextFile(report), L"1\r\n" + expected + L"\r\n") << g_browserParameters[0];
  }
  KMSetShellCalls(previous);
}

}  // namespace
