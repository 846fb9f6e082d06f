// The common folder matrix and the executable's own folders, each case in a copy of a probe
// program placed in a temporary folder with the markers of that case next to it, and with
// "CommonProgramW6432" pointing at a temporary common program files folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

using orvn::test::TempFolder;

std::wstring ProbeProgram() {
  return orvn::test::ExecutableFolder() + L"..\\..\\testbeds\\kmrt_folders\\kmrt_folder_probe.exe";
}

// The current environment with one variable replaced (or removed when value is null).
std::wstring EnvironmentWith(const std::wstring& name, const wchar_t* value) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    if (_wcsnicmp(entry.c_str(), (name + L"=").c_str(), name.size() + 1) == 0) continue;
    block += entry;
    block += L'\0';
  }
  FreeEnvironmentStringsW(strings);
  if (value) {
    block += name + L"=" + value;
    block += L'\0';
  }
  block += L'\0';
  return block;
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
    return RunFrom(app + L"probe.exe", environmentValue);
  }
  std::map<std::wstring, std::wstring> RunFrom(const std::wstring& program, const std::wstring& environmentValue) {
    const std::wstring report = temp.File(L"report.txt");
    DeleteFileW(report.c_str());
    const std::wstring environment = EnvironmentWith(L"CommonProgramW6432", environmentValue.c_str());
    const auto result = orvn::test::RunChild(program, L"\"" + report + L"\"", 30000, environment.c_str());
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    return ReadReport(report);
  }

  TempFolder temp;
  std::wstring app, commonFiles;
};

TEST_F(CommonFolder, PortableMarkerGivesTheExecutablesCommonFolderEvenWhenAbsent) {
  InstalledCommon();
  Marker(L"Portable.dat");
  auto r = Run(commonFiles);
  EXPECT_EQ(r[L"portable"], L"1");
  EXPECT_EQ(r[L"marker"], app + L"Portable.dat");
  EXPECT_EQ(r[L"common"], app + L"Common\\");
  EXPECT_EQ(r[L"common again"], app + L"Common\\");
}

TEST_F(CommonFolder, InstalledCommonFolderUnderCommonProgramFiles) {
  InstalledCommon();
  Folder(app + L"Common");  // ignored without the developer marker
  auto r = Run(commonFiles);
  EXPECT_EQ(r[L"portable"], L"0");
  EXPECT_EQ(r[L"common"], commonFiles + L"Kelmridge\\Common\\");
}

TEST_F(CommonFolder, EnvironmentValueWithForwardSlash) {
  InstalledCommon();
  auto r = Run(temp.Path() + L"cpf/");
  EXPECT_EQ(r[L"common"], commonFiles + L"Kelmridge\\Common\\");
}

TEST_F(CommonFolder, NothingInstalledFallsBackToTheExecutablesFolder) {
  auto r = Run(commonFiles);
  EXPECT_EQ(r[L"common"], app + L"Common\\");
  EXPECT_EQ(r[L"exe"], app + L"probe.exe");
  EXPECT_EQ(r[L"exe dir"], app);
  EXPECT_EQ(r[L"dll"], L"0");
}

TEST_F(CommonFolder, DeveloperMarkerPrefersAnExistingExecutableCommonFolder) {
  InstalledCommon();
  Marker(L".develop");
  Folder(app + L"Common");
  auto r = Run(commonFiles);
  EXPECT_EQ(r[L"common"], app + L"Common\\");
}

TEST_F(CommonFolder, DeveloperMarkerWithoutTheFolderUsesTheInstalledOne) {
  InstalledCommon();
  Marker(L".develop");
  auto r = Run(commonFiles);
  EXPECT_EQ(r[L"common"], commonFiles + L"Kelmridge\\Common\\");
}

}  // namespace
