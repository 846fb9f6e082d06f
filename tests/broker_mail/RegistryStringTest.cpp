// Reading the mail client's registry values: types, sizes, expansion.
#include <gtest/gtest.h>

#include "broker_host/mail/MailRegistry.h"
#include "tests/broker_mail/MailTestSupport.h"

namespace {

using orvn::mailtest::RegValue;

// Gives each test a key of its own with a unique name under the current user, so leftovers of
// another run cannot affect the results.
class RegistryStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = L"Software\\OrvnTest\\" + orvn::test::UniqueName(L"mailreg");
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr));
  }
  void TearDown() override {
    // The handle is closed first, since a deleted key stays alive until its last handle is closed.
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  // Writes bytes exactly as given, with a size in bytes. WriteValue adds terminators, so the
  // malformed strings below need this way in.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size));
  }

  std::wstring path_;
  HKEY key_ = nullptr;
};

// The text goes through WriteValue, so a REG_DWORD row is parsed as decimal and a REG_MULTI_SZ row
// gets its second terminator.
struct StringCase {
  const char* what;
  DWORD type;
  const wchar_t* text;
  LONG error;
  const wchar_t* expected;
};

TEST_F(RegistryStringTest, ReadsStringsAndExpandsOnlyExpandableOnes) {
  // Expansion uses the environment of the reading process, which here is the test itself.
  SetEnvironmentVariableW(L"ORVN_MAILREG_FOLDER", L"C:\\Mail Client");
  const StringCase cases[] = {
      {"plain", REG_SZ, L"C:\\x\\mail.dll", ERROR_SUCCESS, L"C:\\x\\mail.dll"},
      {"plain with %", REG_SZ, L"%ORVN_MAILREG_FOLDER%\\a.dll", ERROR_SUCCESS, L"%ORVN_MAILREG_FOLDER%\\a.dll"},
      {"expandable", REG_EXPAND_SZ, L"%ORVN_MAILREG_FOLDER%\\a.dll", ERROR_SUCCESS, L"C:\\Mail Client\\a.dll"},
      {"expandable, unknown variable", REG_EXPAND_SZ, L"%ORVN_NO_SUCH_VAR%\\a.dll", ERROR_SUCCESS,
       L"%ORVN_NO_SUCH_VAR%\\a.dll"},
      {"expandable without %", REG_EXPAND_SZ, L"mail.dll", ERROR_SUCCESS, L"mail.dll"},
      {"empty", REG_SZ, L"", ERROR_SUCCESS, L""},
      {"one character", REG_SZ, L"m", ERROR_SUCCESS, L"m"},
      {"multi string", REG_MULTI_SZ, L"a.dll", ERROR_INVALID_DATA, L""},
      {"number", REG_DWORD, L"7", ERROR_INVALID_DATA, L""},
  };
  for (const auto& c : cases) {
    // The rows share one value name, so each write replaces both the data and the type of the row
    // before.
    orvn::mailtest::WriteValue(key_, {L"v", c.type, c.text});
    // The old text shows that the output is replaced even on failure: the REG_DWORD row must end
    // with an empty string, not "stale".
    KMString out(L"stale");
    EXPECT_EQ(c.error, ReadRegistryString(key_, L"v", out)) << c.what;
    EXPECT_STREQ(c.expected, out.Text()) << c.what;
  }
}

TEST_F(RegistryStringTest, MissingValueGivesItsErrorAndTheDefaultValueIsReadByNullName) {
  KMString out(L"stale");
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadRegistryString(key_, L"absent", out));
  EXPECT_STREQ(L"", out.Text());
  // An empty name makes WriteValue set the key's default value, which is then read back by passing
  // null.
  orvn::mailtest::WriteValue(key_, {L"", REG_SZ, L"Client Name"});
  EXPECT_EQ(ERROR_SUCCESS, ReadRegistryString(key_, nullptr, out));
  EXPECT_STREQ(L"Client Name", out.Text());
}

TEST_F(RegistryStringTest, TextWithoutTerminatorOrWithOddSizeIsReadWhole) {
  // Eight bytes are exactly the four characters, so the reader has to end the string itself.
  SetRaw(L"raw", REG_SZ, L"abcd", 8);  // no NUL stored
  KMString out;
  EXPECT_EQ(ERROR_SUCCESS, ReadRegistryString(key_, L"raw", out));
  EXPECT_STREQ(L"abcd", out.Text());
  // Five bytes are 'x', 'y' and the first half of the terminator; the stray byte must not become a
  // third character.
  SetRaw(L"odd", REG_SZ, L"xy\0", 5);  // "xy" and half a character
  EXPECT_EQ(ERROR_SUCCESS, ReadRegistryString(key_, L"odd", out));
  EXPECT_STREQ(L"xy", out.Text());
  SetRaw(L"tiny", REG_SZ, "a", 3);  // below 4 bytes: empty
  out.Assign(L"stale");
  EXPECT_EQ(ERROR_SUCCESS, ReadRegistryString(key_, L"tiny", out));
  EXPECT_STREQ(L"", out.Text());
}

// Sizes are in bytes and include terminators: "{first}" and its NUL take 8, "second" and its NUL
// 7, and the literal's own NUL makes 16.
TEST_F(RegistryStringTest, AnsiValuesAcceptThreeStringTypesWithoutExpansion) {
  struct AnsiCase {
    const char* what;
    DWORD type;
    const char* data;
    DWORD size;
    bool ok;
    const char* expected;
  };
  const AnsiCase cases[] = {
      {"string", REG_SZ, "1033", 5, true, "1033"},
      {"expandable stays as stored", REG_EXPAND_SZ, "%TEMP%", 7, true, "%TEMP%"},
      {"multi string: the first one", REG_MULTI_SZ, "{first}\0second\0", 16, true, "{first}"},
      {"one byte is too short", REG_SZ, "", 1, false, ""},
      {"two bytes", REG_SZ, "x", 2, true, "x"},
      {"number", REG_DWORD, "\x09\x04\0\0", 4, false, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "a", 0, c.type, reinterpret_cast<const BYTE*>(c.data), c.size));
    // A refused value must clear the output as well, so the failing rows expect an empty string in
    // place of "stale".
    std::string out = "stale";
    EXPECT_EQ(c.ok, ReadRegistryAnsiString(key_, "a", out)) << c.what;
    EXPECT_EQ(c.expected, out) << c.what;
  }
  std::string out;
  EXPECT_FALSE(ReadRegistryAnsiString(key_, "absent", out));
}

}  // namespace
