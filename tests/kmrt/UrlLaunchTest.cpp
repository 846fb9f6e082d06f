// The one real launch: a file URL with a fragment that no program opens is retried with the web
// browser, here a recorder registered as this process's "http" association, which must receive
// the URL as exactly one argument whatever the URL tries.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>

#include "kmrt/KMShell.h"
#include "kmrt/KMUrlEscape.h"
#include "tests/support/TestSupport.h"

namespace {

using orvn::test::TempFolder;
using orvn::test::TestRegistryKey;

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? full : path;
}

std::wstring FileUrl(const std::wstring& path) {
  std::wstring url = L"file:///" + path;
  for (wchar_t& ch : url)
    if (ch == L'\\') ch = L'/';
  return url;
}

// While it lives, the classes root of this process is a scratch key (in the test prefix's
// HKCU) whose only association is "http", opened by `program`. No other association is visible,
// so the shell opens no file URL directly.
class HttpAssociation {
 public:
  explicit HttpAssociation(const std::wstring& program) {
    registry_.SetText(L"http\\shell\\open\\command", nullptr, L"\"" + program + L"\" \"%1\"");
    active_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, registry_.Handle()) == ERROR_SUCCESS;
  }
  ~HttpAssociation() { RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr); }
  bool Active() const { return active_; }

 private:
  TestRegistryKey registry_;
  bool active_ = false;
};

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
  const std::wstring url = FileUrl(folder.File(L"page one.html")) + L"#part \"2\" --evil \"x";
  KMString escaped;
  ASSERT_TRUE(KMUrlEscape(url.c_str(), escaped, 0));
  const std::wstring expected(escaped.Text(), escaped.Length());
  EXPECT_EQ(expected.find_first_of(L" \""), std::wstring::npos) << "nothing left that ends an argument";

  ASSERT_TRUE(KMOpenUrl(url.c_str(), false));
  ASSERT_TRUE(orvn::test::WaitUntil([&] { return GetFileAttributesW(report.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                    20000))
      << "the recorder did not write its arguments";
  const std::wstring recorded = orvn::test::ReadTextFile(report);
  std::wcout << L"recorded: " << recorded;
  EXPECT_EQ(recorded, L"1\r\n" + expected + L"\r\n");
}

}  // namespace
