// The common folder matrix and the executable's own folders, each case in a copy of a probe
// program placed in a temporary folder with the markers of that case next to it, and with
// "CommonProgramW6432" pointing at a temporary common program files folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using orvn::test::TempFolder;

std::wstring ProbeProgram() {
  return orvn::test::TestbedPath(L"kmrt_folders\\kmrt_folder_probe.exe");
}

std::map<std::wstring, std::wstring> ReadReport(const std::wstring& path) {
  std::map<std::wstring, std::wstring> values;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return values;
  std::wstring text(GetFileSize(file, nullptr) / sizeof(wchar_t), 0);
  DWORD read = 0;
  ReadFile(file, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &read, nullptr);
  CloseHandle(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(start, end - start);
    const size_t eq = line.find(L'=');
    if (eq != std::wstring::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 2;
  }
  return values;
}

class CommonFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    app = temp.Path() + L"app\\";
    commonFiles = temp.Path() + L"cpf\\";
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(commonFiles.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(ProbeProgram().c_str(), (app + L"probe.exe").c_str(), TRUE)) << GetLastError();
  }

  void Marker(const wchar_t* name) { ASSERT_TRUE(orvn::test::WriteFileBytes(app + name, "", 0)); }
  void Folder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError(); }
  void InstalledCommon() {
    Folder(commonFiles + L"Kelmridge");
    Folder(commonFiles + L"Kelmridge\\Common");
  }

  std::map<std::wstring, std::wstring> Run(const std::wstring& environmentValue) {
    const std::wstring program = app + L"probe.exe";
    const std::wstring report = temp.File(L"report.txt");
    DeleteFileW(report.c_str());
    const auto result = orvn::test::RunChild(program, L"\"" + report + L"\"", 30000,
                                             {{{L"CommonProgramW6432", environmentValue}}});
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    return ReadReport(report);
  }

  TempFolder temp;
  std::wstring app, commonFiles;
};

// One case of the matrix: what lies next to the probe and under the common program files
// folder, the environment value, and what the probe reports. In expected values "<app>" stands
// for the probe's folder and "<cpf>" for the common program files folder (both end in '\').
struct CommonFolderCase {
  const char* name;
  bool installed;                       // "Kelmridge\Common" exists under the common program files folder
  std::vector<const wchar_t*> markers;  // empty files next to the probe
  bool executableCommon;                // "Common" exists next to the probe
  bool forwardSlash;                    // the environment value ends in '/' instead of '\'
  std::vector<std::pair<const wchar_t*, const wchar_t*>> expected;
};

const CommonFolderCase kCommonFolderCases[] = {
    {"portable marker gives the executable's common folder even when absent", true, {L"Portable.dat"}, false, false,
     {{L"portable", L"1"}, {L"marker", L"<app>Portable.dat"}, {L"common", L"<app>Common\\"},
      {L"common again", L"<app>Common\\"}}},
    {"installed common folder under common program files (the executable's is ignored)", true, {}, true, false,
     {{L"portable", L"0"}, {L"common", L"<cpf>Kelmridge\\Common\\"}}},
    {"environment value with a forward slash", true, {}, false, true, {{L"common", L"<cpf>Kelmridge\\Common\\"}}},
    {"nothing installed falls back to the executable's folder", false, {}, false, false,
     {{L"common", L"<app>Common\\"}, {L"exe", L"<app>probe.exe"}, {L"exe dir", L"<app>"}, {L"dll", L"0"}}},
    {"developer marker prefers an existing executable common folder", true, {L".develop"}, true, false,
     {{L"common", L"<app>Common\\"}}},
    {"developer marker without the folder uses the installed one", true, {L".develop"}, false, false,
     {{L"common", L"<cpf>Kelmridge\\Common\\"}}},
};

std::wstring Expand(const std::wstring& text, const std::wstring& app, const std::wstring& commonFiles) {
  if (text.rfind(L"<app>", 0) == 0) return app + text.substr(5);
  if (text.rfind(L"<cpf>", 0) == 0) return commonFiles + text.substr(5);
  return text;
}

class CommonFolderMatrix : public CommonFolder, public ::testing::WithParamInterface<CommonFolderCase> {};

TEST_P(CommonFolderMatrix, ReportsTheExpectedFolders) {
  const CommonFolderCase& c = GetParam();
  if (c.installed) InstalledCommon();
  for (const wchar_t* marker : c.markers) Marker(marker);
  if (c.executableCommon) Folder(app + L"Common");
  auto report = Run(c.forwardSlash ? temp.Path() + L"cpf/" : commonFiles);
  for (const auto& [key, value] : c.expected) EXPECT_EQ(report[key], Expand(value, app, commonFiles)) << key;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommonFolderMatrix, ::testing::ValuesIn(kCommonFolderCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
