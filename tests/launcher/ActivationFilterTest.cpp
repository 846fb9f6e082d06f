// The activation filter's decision, with HKCU and HKLM of this process redirected to keys of
// the test for the duration of each case.
#include <gtest/gtest.h>

#include "kmrt/KMSystem.h"
#include "launcher/ActivationFilter.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

// {5E0C1C6B-2B7A-4C55-9E0B-4B3B0A6E1D21}
constexpr CLSID kClass = {0x5E0C1C6B, 0x2B7A, 0x4C55, {0x9E, 0x0B, 0x4B, 0x3B, 0x0A, 0x6E, 0x1D, 0x21}};
constexpr wchar_t kServerKey[] = L"Software\\Classes\\CLSID\\{5E0C1C6B-2B7A-4C55-9E0B-4B3B0A6E1D21}\\InProcServer32";

struct Registration {
  const wchar_t* path;  // null: not registered
  DWORD type;
};

void Register(TestRegistryKey& registry, const wchar_t* root, const Registration& registration) {
  if (!registration.path) return;
  const std::wstring text = registration.path;
  const DWORD bytes = registration.type == REG_SZ && text.empty() ? 0 : DWORD((text.size() + 1) * sizeof(wchar_t));
  ASSERT_TRUE(registry.SetValue(std::wstring(root) + L"\\" + kServerKey, nullptr, registration.type, text.c_str(),
                                bytes));
}

HRESULT Decide(const Registration& user, const Registration& machine, bool enabled = true) {
  TestRegistryKey registry;
  Register(registry, L"user", user);
  Register(registry, L"machine", machine);
  RedirectedRoots redirected(registry);
  ActivationFilter* filter = ActivationFilter::Create();
  if (enabled) filter->Enable();
  CLSID replacement = kClass;
  const HRESULT result = filter->HandleActivation(0, kClass, &replacement);
  filter->Release();
  EXPECT_EQ(replacement, kClass) << "the replacement class id is never written";
  return result;
}

const std::wstring kLong = L"C:\\" + std::wstring(400, L'a') + L"\\server.dll";
const std::wstring kLongOther = L"C:\\" + std::wstring(400, L'a') + L"\\server.dlx";

struct FilterCase {
  const char* name;
  Registration user, machine;
  HRESULT expected;
};

const FilterCase kCases[] = {
    {"not registered", {nullptr, 0}, {nullptr, 0}, S_OK},
    {"user only", {L"C:\\u\\server.dll", REG_SZ}, {nullptr, 0}, S_OK},
    {"machine only", {nullptr, 0}, {L"C:\\m\\server.dll", REG_SZ}, S_OK},
    {"same path", {L"C:\\p\\server.dll", REG_SZ}, {L"C:\\p\\server.dll", REG_SZ}, S_OK},
    {"letter case only", {L"c:\\P\\SERVER.dll", REG_SZ}, {L"C:\\p\\server.DLL", REG_SZ}, S_OK},
    {"different path", {L"C:\\elsewhere\\server.dll", REG_SZ}, {L"C:\\p\\server.dll", REG_SZ}, E_FAIL},
    {"prefix of the other", {L"C:\\p\\server.dll", REG_SZ}, {L"C:\\p\\server.dll2", REG_SZ}, E_FAIL},
    {"expandable user path", {L"%ORVN_FILTER_DIR%\\server.dll", REG_EXPAND_SZ}, {L"C:\\p\\server.dll", REG_SZ}, S_OK},
    {"empty user value", {L"", REG_SZ}, {L"C:\\p\\server.dll", REG_SZ}, S_OK},
    {"long equal paths", {kLong.c_str(), REG_SZ}, {kLong.c_str(), REG_SZ}, S_OK},
    {"long different paths", {kLong.c_str(), REG_SZ}, {kLongOther.c_str(), REG_SZ}, E_FAIL},
};

TEST(ActivationFilterTest, DecidesByComparingTheTwoRegistrations) {
  SetEnvironmentVariableW(L"ORVN_FILTER_DIR", L"C:\\p");
  for (const FilterCase& c : kCases) EXPECT_EQ(Decide(c.user, c.machine), c.expected) << c.name;
  SetEnvironmentVariableW(L"ORVN_FILTER_DIR", nullptr);
}

TEST(ActivationFilterTest, DisabledFilterAllowsEverything) {
  EXPECT_EQ(Decide({L"C:\\a.dll", REG_SZ}, {L"C:\\b.dll", REG_SZ}, false), S_OK);
}

TEST(ActivationFilterTest, ReadsServerPathsOfEveryLength) {
  TestRegistryKey registry;
  const struct {
    const wchar_t* key;
    DWORD type;
    std::wstring stored;
    std::wstring expected;
  } cases[] = {
      {L"short", REG_SZ, L"C:\\x.dll", L"C:\\x.dll"},
      {L"exactly261", REG_SZ, std::wstring(261, L'b'), std::wstring(261, L'b')},
      {L"long", REG_SZ, kLong, kLong},
      {L"number", REG_DWORD, L"", L""},
  };
  for (const auto& c : cases) {
    if (c.type == REG_DWORD) registry.SetDword(c.key, nullptr, 5);
    else registry.SetText(c.key, nullptr, c.stored, c.type);
    const KMString read = ReadInProcServerPath(HKEY_CURRENT_USER, (registry.Path() + L"\\" + c.key).c_str());
    EXPECT_EQ(std::wstring(read.Text(), read.Length()), c.expected) << c.key;
  }
  registry.SetValue(L"zero", nullptr, REG_SZ, L"", 0);
  const KMString zero = ReadInProcServerPath(HKEY_CURRENT_USER, (registry.Path() + L"\\zero").c_str());
  EXPECT_EQ(zero.Length(), 0u);
  EXPECT_EQ(ReadInProcServerPath(HKEY_CURRENT_USER, (registry.Path() + L"\\missing").c_str()).Length(), 0u);
}

TEST(ActivationFilterTest, AnswersItsTwoInterfaces) {
  ActivationFilter* filter = ActivationFilter::Create();
  void* face = nullptr;
  EXPECT_EQ(filter->QueryInterface(IID_IActivationFilter, &face), S_OK);
  EXPECT_EQ(face, static_cast<IActivationFilter*>(filter));
  EXPECT_EQ(filter->QueryInterface(IID_IDispatch, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(filter->Release(), 1u);
  EXPECT_EQ(filter->Release(), 0u);
}

TEST(ActivationFilterTest, RegistrationLooksOnlyInOle32) {
  // Where ole32 lacks the function (Wine) the lookup fails and the process goes on without
  // a filter; a lookup elsewhere would reach a function that ends the process.
  const ChildResult child = RunChild(ProbePath(), L"filter", 10000);
  ASSERT_TRUE(child.finished);
  const bool exported = GetProcAddress(GetModuleHandleW(L"ole32.dll"), "CoRegisterActivationFilter") != nullptr;
  EXPECT_EQ(child.exitCode, exported ? 0u : 1u);
}

}  // namespace
