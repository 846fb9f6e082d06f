// Names of the registry form: value names, index names and registry paths.
#include <gtest/gtest.h>

#include "settings_store/items/CabTypes.h"
#include "settings_store/registry/RegValueNames.h"
#include "settings_store/registry/RegistryForm.h"

namespace {

using namespace AUX::CAB;

// Runs tables of inputs through the functions that turn item types, keys and array indexes into
// registry names and back, and through the parser of root-key paths. MakeValueName puts a type
// letter and a dot before a key and SplitValueName takes them off again; FormatIndexName and
// ParseIndexName are the same kind of pair for array positions. The tests share no state and need
// no registry fixture. The row checks are EXPECT_ ones, so a single run reports every bad row.
TEST(RegistryNames, ValueNamesCarryTheTypeLetter) {
  const struct {
    int32_t type;
    const wchar_t* expected;  // null: no registry form
  } cases[] = {{ItemTypeBool, L"b.Key"},   {ItemTypeInt, L"i.Key"},   {ItemTypeInt64, L"l.Key"},
               {ItemTypeDouble, L"d.Key"}, {ItemTypeString, L"t.Key"}, {ItemTypeStream, L"s.Key"},
               {ItemTypeUnknown, nullptr}, {ItemTypeDictionary, nullptr}, {0, nullptr}};
  for (const auto& c : cases) {
    KMString name;
    const bool made = MakeValueName(L"Key", 3, c.type, name);
    EXPECT_EQ(made, c.expected != nullptr) << c.type;
    if (c.expected) {
      EXPECT_STREQ(name.Text(), c.expected);
    }
  }
}

// The prefix counts only when the dot is the second character: "ix.y" stays whole, while "d.."
// splits at its first dot and keeps "." as the key. An unknown letter is still cut off, so "q.x"
// gives type 0 and key "x".
TEST(RegistryNames, SplitGivesTypeAndKey) {
  const struct {
    const wchar_t* name;
    int32_t type;
    const wchar_t* key;
  } cases[] = {{L"i.PageCount", ItemTypeInt, L"PageCount"}, {L"t.000003", ItemTypeString, L"000003"},
               {L"s.x", ItemTypeStream, L"x"},              {L"q.x", 0, L"x"},
               {L"i.", ItemTypeInt, L""},                           {L"ix.y", 0, L"ix.y"},
               {L"Plain", 0, L"Plain"},                     {L"d..", ItemTypeDouble, L"."},
               {L"q.", 0, L"q."}};  // the empty key only after a type letter
  for (const auto& c : cases) {
    const SplitName split = SplitValueName(c.name, (uint32_t)wcslen(c.name));
    EXPECT_EQ(split.type, c.type);
    EXPECT_EQ(std::wstring(split.key, split.length), c.key);
  }
}

// Six digits are a minimum, not a limit: 3 is padded to 000003, while the largest uint32_t needs
// ten digits and must not be cut.
TEST(RegistryNames, IndexNamesHaveAtLeastSixDigits) {
  EXPECT_STREQ(FormatIndexName(0).text, L"000000");
  EXPECT_STREQ(FormatIndexName(3).text, L"000003");
  EXPECT_STREQ(FormatIndexName(999999).text, L"999999");
  EXPECT_STREQ(FormatIndexName(1000000).text, L"1000000");
  EXPECT_STREQ(FormatIndexName(4294967295u).text, L"4294967295");
  EXPECT_EQ(FormatIndexName(12).length, 6u);
}

// The largest index accepted is 2147483646; 2147483647 is refused although it fits the uint32_t
// output. Padding is not required, so "7" parses.
TEST(RegistryNames, IndexNamesAreDigitsOnlyBelowTheLimit) {
  const struct {
    const wchar_t* text;
    bool valid;
    uint32_t index;
  } cases[] = {{L"000000", true, 0},        {L"000012", true, 12},       {L"7", true, 7},
               {L"2147483646", true, 2147483646u}, {L"2147483647", false, 0}, {L"99999999999", false, 0},
               {L"-1", false, 0},           {L" 1", false, 0},           {L"+1", false, 0},
               {L"1 ", false, 0},           {L"", false, 0},             {L"1a", false, 0}};
  for (const auto& c : cases) {
    // No row expects 12345, so a call that reports success without storing an index fails below.
    uint32_t index = 12345;
    EXPECT_EQ(ParseIndexName(c.text, (uint32_t)wcslen(c.text), index), c.valid) << (int)wcslen(c.text);
    if (c.valid) {
      EXPECT_EQ(index, c.index);
    }
  }
}

TEST(RegistryNames, RootKeysParse) {
  const struct {
    const wchar_t* path;
    HRESULT result;
    HKEY root;
    const wchar_t* rest;  // null: none
  } cases[] = {
      {L"HKCU\\Software\\Orvn", S_OK, HKEY_CURRENT_USER, L"Software\\Orvn"},
      {L"hkcu\\Software", S_OK, HKEY_CURRENT_USER, L"Software"},
      {L"HKEY_CURRENT_USER\\A", S_OK, HKEY_CURRENT_USER, L"A"},
      {L"HKey_Local_Machine\\A\\B", S_OK, HKEY_LOCAL_MACHINE, L"A\\B"},
      {L"HKLM\\", S_OK, HKEY_LOCAL_MACHINE, nullptr},
      {L"HKCR\\.txt", S_OK, HKEY_CLASSES_ROOT, L".txt"},
      {L"HKEY_CLASSES_ROOT\\x", S_OK, HKEY_CLASSES_ROOT, L"x"},
      {L"HKU\\x", E_INVALIDARG, nullptr, nullptr},
      {L"HKEY_USERS\\x", E_INVALIDARG, nullptr, nullptr},
      {L"\\x", E_INVALIDARG, nullptr, nullptr},
      {L"HKCUX\\x", E_INVALIDARG, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    HKEY root = nullptr;
    // A non-null start value shows that the null expected for "HKLM\" was really stored.
    const wchar_t* rest = L"unchanged";
    EXPECT_EQ(ParseRootKey(c.path, &root, &rest), c.result);
    if (c.result != S_OK) continue;
    EXPECT_EQ(root, c.root);
    if (c.rest) {
      EXPECT_STREQ(rest, c.rest);
    } else {
      EXPECT_EQ(rest, nullptr);
    }
  }
}

// S_OK does not prove that a root was found: without a backslash both outputs stay as they were,
// so a caller must set them beforehand.
TEST(RegistryNames, PathWithoutBackslashLeavesTheOutputs) {
  HKEY root = HKEY_USERS;
  const wchar_t* rest = L"mine";
  EXPECT_EQ(ParseRootKey(L"HKCU", &root, &rest), S_OK);
  EXPECT_EQ(root, HKEY_USERS);
  EXPECT_STREQ(rest, L"mine");
  EXPECT_EQ(ParseRootKey(nullptr, &root, &rest), E_INVALIDARG);
}

}  // namespace
