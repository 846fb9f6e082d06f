// The runtime's registry readers over values of every shape a caller meets: each text rule,
// wrong types, texts without or with several terminators, long values, missing keys and values.
#include <gtest/gtest.h>

#include <string>

#include "kmrt/KMRegistry.h"
#include "tests/support/RegistryFixtures.h"

using orvn::test::TestRegistryKey;

namespace {

std::wstring Text(const KMString& text) { return std::wstring(text.Text(), text.Length()); }

// Writes `stored` as raw characters (terminators included only where the case writes them). The
// system counts a terminator that follows the given bytes in as well: a non-NUL character
// follows them here.
void Store(TestRegistryKey& registry, const wchar_t* name, DWORD type, const std::wstring& stored) {
  const std::wstring followed = stored + L'#';
  ASSERT_TRUE(registry.SetValue(L"", name, type, followed.data(), DWORD(stored.size() * sizeof(wchar_t))));
}

struct TextCase {
  const char* name;
  DWORD type;
  std::wstring stored;  // exactly the characters written
  KMRegText rule;
  LSTATUS status;
  std::wstring expected;
};

const std::wstring kLong(5000, L'x');

const TextCase kTextCases[] = {
    {"plain text", REG_SZ, std::wstring(L"C:\\a\0", 5), KMRegTextExpand, ERROR_SUCCESS, L"C:\\a"},
    {"plain text is never expanded", REG_SZ, std::wstring(L"%ORVN_REG_TEST%\0", 16), KMRegTextExpand,
     ERROR_SUCCESS, L"%ORVN_REG_TEST%"},
    {"expandable text expanded", REG_EXPAND_SZ, std::wstring(L"%ORVN_REG_TEST%\\b\0", 19), KMRegTextExpand,
     ERROR_SUCCESS, L"C:\\base\\b"},
    {"expandable text as stored", REG_EXPAND_SZ, std::wstring(L"%ORVN_REG_TEST%\0", 16), KMRegTextAsStored,
     ERROR_SUCCESS, L"%ORVN_REG_TEST%"},
    {"expandable text refused as plain only", REG_EXPAND_SZ, std::wstring(L"x\0", 2), KMRegTextPlainOnly,
     ERROR_INVALID_DATA, L""},
    {"unknown reference stays", REG_EXPAND_SZ, std::wstring(L"%ORVN_NOT_SET_ANYWHERE%\0", 24), KMRegTextExpand,
     ERROR_SUCCESS, L"%ORVN_NOT_SET_ANYWHERE%"},
    {"no terminator", REG_SZ, L"abc", KMRegTextAsStored, ERROR_SUCCESS, L"abc"},
    {"several terminators and text after the first", REG_SZ, std::wstring(L"ab\0cd\0\0", 7), KMRegTextAsStored,
     ERROR_SUCCESS, L"ab"},
    {"no bytes at all", REG_SZ, L"", KMRegTextExpand, ERROR_SUCCESS, L""},
    {"longer than any first guess", REG_SZ, kLong, KMRegTextExpand, ERROR_SUCCESS, kLong},
    {"multi-string is of the wrong type", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), KMRegTextAsStored,
     ERROR_INVALID_DATA, L""},
    {"binary is of the wrong type", REG_BINARY, L"ab", KMRegTextExpand, ERROR_INVALID_DATA, L""},
};

TEST(KMRegReadString, ReadsEachShapeByItsRule) {
  SetEnvironmentVariableW(L"ORVN_REG_TEST", L"C:\\base");
  TestRegistryKey registry;
  for (const TextCase& c : kTextCases) {
    Store(registry, L"value", c.type, c.stored);
    KMString out(L"left over");
    KMRegValueShape shape;
    EXPECT_EQ(KMRegReadString(registry.Handle(), nullptr, L"value", c.rule, out, &shape), c.status) << c.name;
    EXPECT_EQ(Text(out), c.expected) << c.name;
    EXPECT_EQ(shape.type, c.type) << c.name;
    EXPECT_EQ(shape.bytes, c.stored.size() * sizeof(wchar_t)) << c.name;
  }
  SetEnvironmentVariableW(L"ORVN_REG_TEST", nullptr);
}

TEST(KMRegReadString, ReadsTheDefaultValueOfASubKeyAndReportsWhatIsMissing) {
  TestRegistryKey registry;
  ASSERT_TRUE(registry.SetText(L"below\\deeper", nullptr, L"default text"));
  const std::wstring below = registry.Path() + L"\\below\\deeper";
  KMString out;
  EXPECT_EQ(KMRegReadString(HKEY_CURRENT_USER, below.c_str(), nullptr, KMRegTextExpand, out), ERROR_SUCCESS);
  EXPECT_EQ(Text(out), L"default text");
  KMRegValueShape shape;
  EXPECT_EQ(KMRegReadString(HKEY_CURRENT_USER, below.c_str(), L"absent", KMRegTextExpand, out, &shape),
            ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(shape.type, (DWORD)REG_NONE);
  const std::wstring missing = registry.Path() + L"\\missing";
  EXPECT_EQ(KMRegReadString(HKEY_CURRENT_USER, missing.c_str(), nullptr, KMRegTextExpand, out), ERROR_FILE_NOT_FOUND);
}

TEST(KMRegReadDword, ReadsOnlyAFourByteNumber) {
  TestRegistryKey registry;
  ASSERT_TRUE(registry.SetDword(L"k", L"number", 0x12345678));
  ASSERT_TRUE(registry.SetText(L"k", L"text", L"5"));
  const ULONGLONG wide = 7;
  ASSERT_TRUE(registry.SetValue(L"k", L"wide", REG_DWORD, &wide, sizeof wide));
  const std::wstring key = registry.Path() + L"\\k";
  const struct {
    const wchar_t* name;
    LSTATUS status;
    DWORD value;
  } cases[] = {
      {L"number", ERROR_SUCCESS, 0x12345678},
      {L"text", ERROR_INVALID_DATA, 99},
      {L"wide", ERROR_MORE_DATA, 99},
      {L"absent", ERROR_FILE_NOT_FOUND, 99},
  };
  for (const auto& c : cases) {
    DWORD value = 99;
    EXPECT_EQ(KMRegReadDword(HKEY_CURRENT_USER, key.c_str(), c.name, value), c.status);
    EXPECT_EQ(value, c.value);
  }
  DWORD value = 0;
  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
  EXPECT_EQ(KMRegReadDword(opened, nullptr, L"number", value), ERROR_SUCCESS);
  RegCloseKey(opened);
  EXPECT_EQ(value, 0x12345678u);
}

TEST(KMExpandEnvironmentText, ExpandsReferencesOfAnyLength) {
  const std::wstring longValue(3000, L'v');
  SetEnvironmentVariableW(L"ORVN_REG_LONG", longValue.c_str());
  KMString out;
  EXPECT_TRUE(KMExpandEnvironmentText(L"[%ORVN_REG_LONG%]", out));
  EXPECT_EQ(Text(out), L"[" + longValue + L"]");
  EXPECT_TRUE(KMExpandEnvironmentText(L"", out));
  EXPECT_TRUE(out.IsEmpty());
  SetEnvironmentVariableW(L"ORVN_REG_LONG", nullptr);
}

}  // namespace
