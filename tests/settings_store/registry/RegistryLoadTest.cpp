// Loading containers from registry keys written through the raw API: markers, typed values,
// text forms, malformed data and names, incomplete loads and the entry points' paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/registry/RegEnum.h"
#include "settings_store/registry/RegLoad.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "tests/support/RegistryFixtures.h"

namespace {

using namespace orvn::test;

// Fixture shared by the load tests. A test writes raw values and subkeys below the scratch key,
// loads them with LoadFromKey, then checks the items made from them. Two results matter
// separately: the HRESULT tells whether the load ran, while ItemFlagStructure on a container tells
// that something below its key could not be taken over. GoogleTest builds a new fixture object for
// each test, so each one has its own TestRegistryKey.
class RegistryLoad : public ::testing::Test {
 protected:
  HKEY Root() const { return registry_.Handle(); }
  // Loads `subKey` (empty: the scratch key) into the item.
  HRESULT Load(DataItemT* item, const wchar_t* subKey = L"") {
    HKEY key = *subKey ? OpenSub(Root(), subKey) : Root();
    const HRESULT result = LoadFromKey(item, key);
    // With an empty `subKey` the handle belongs to registry_, which is still using it; only a
    // handle opened here may be closed.
    if (key != Root()) RegCloseKey(key);
    return result;
  }
  TestRegistryKey registry_;
};

// Checks QueryContainerType alone, without a load. Text must match a whole marker in its exact
// case, so "array" and "Ax" fall back to a dictionary. A full four-byte DWORD is handed back as it
// stands (5 gives 5), except that zero means a dictionary.
TEST_F(RegistryLoad, DefaultValueMarksTheContainerType) {
  const DWORD array = 0x1001, zero = 0, five = 5, odd = 0x7FFF;
  const WORD shortDword = 0x1001;
  const BYTE binary[] = {'A', 0, 0, 0};
  // Stored with 2 bytes and no terminator, so the reader has to go by the byte count and not look
  // for a closing null.
  const wchar_t unterminatedA[] = {L'A'};
  const struct {
    const wchar_t* name;
    DWORD type;  // REG_NONE: no default value
    const void* data;
    // Size as stored, terminator included where there is one: "Array" is 6 characters of 2 bytes,
    // so 12.
    DWORD bytes;
    int32_t expected;
  } cases[] = {
      {L"A", REG_SZ, L"A", 4, ItemTypeArray},
      {L"Array", REG_SZ, L"Array", 12, ItemTypeArray},
      {L"D", REG_SZ, L"D", 4, ItemTypeDictionary},
      {L"Dictionary", REG_SZ, L"Dictionary", 22, ItemTypeDictionary},
      {L"lower", REG_SZ, L"array", 12, ItemTypeDictionary},
      {L"other", REG_SZ, L"Ax", 6, ItemTypeDictionary},
      {L"unterminated", REG_SZ, unterminatedA, 2, ItemTypeArray},
      {L"long", REG_SZ, L"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 64, ItemTypeDictionary},
      {L"dword", REG_DWORD, &array, 4, ItemTypeArray},
      {L"zero", REG_DWORD, &zero, 4, ItemTypeDictionary},
      {L"five", REG_DWORD, &five, 4, 5},
      {L"odd", REG_DWORD, &odd, 4, 0x7FFF},
      {L"short", REG_DWORD, &shortDword, 2, ItemTypeDictionary},
      {L"binary", REG_BINARY, binary, 4, ItemTypeDictionary},
      {L"absent", REG_NONE, nullptr, 0, ItemTypeDictionary},
  };
  for (const auto& c : cases) {
    // Creating the key without writing to it leaves it with no default value, which is the
    // "absent" case.
    if (c.type == REG_NONE) PutKey(Root(), c.name);
    else PutRaw(Root(), c.name, nullptr, c.type, c.data, c.bytes);
    HKEY key = OpenSub(Root(), c.name);
    EXPECT_EQ(QueryContainerType(key), c.expected) << "case " << (int)(&c - cases);
    RegCloseKey(key);
  }
}

// The letter before the dot chooses the member's type and is dropped from its name, so "i.Count"
// becomes Count. Names without a letter take their type from the registry type: REG_SZ gives a
// String, REG_DWORD an Int.
TEST_F(RegistryLoad, TypedValuesLoadIntoAnOpenDictionary) {
  // The DWORD's bits are read as a signed 32-bit number: 0xFFFFFFFE comes back as -2.
  PutDword(Root(), nullptr, L"i.Count", 0xFFFFFFFE);
  // 7 and not 1, to show that a nonzero value other than 1 loads as true.
  PutDword(Root(), nullptr, L"b.Flag", 7);
  const int64_t big = -5000000000LL;
  PutRaw(Root(), nullptr, L"l.Big", REG_QWORD, &big, 8);
  const double ratio = 0.1;
  // The double's eight bytes are stored unchanged in a QWORD, so the loaded value can be compared
  // for exact equality, even for 0.1.
  PutRaw(Root(), nullptr, L"d.Ratio", REG_QWORD, &ratio, 8);
  PutText(Root(), nullptr, L"t.Name", L"Orvn");
  PutText(Root(), nullptr, L"Plain", L"text");
  PutDword(Root(), nullptr, L"Number", 12);
  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  EXPECT_EQ(IntOf(Member(store.Get(), L"Count", 0)), -2);
  bool flag = false;
  ASSERT_NE(Member(store.Get(), L"Flag", ItemTypeBool), nullptr);
  EXPECT_TRUE(*Member(store.Get(), L"Flag", 0)->GetBool(&flag));
  int64_t value = 0;
  EXPECT_EQ(*Member(store.Get(), L"Big", ItemTypeInt64)->GetInt64(&value), big);
  double real = 0;
  EXPECT_EQ(*Member(store.Get(), L"Ratio", ItemTypeDouble)->GetDouble(&real), ratio);
  EXPECT_EQ(TextOf(Member(store.Get(), L"Name", ItemTypeString)), L"Orvn");
  EXPECT_EQ(TextOf(Member(store.Get(), L"Plain", ItemTypeString)), L"text");
  EXPECT_EQ(IntOf(Member(store.Get(), L"Number", ItemTypeInt)), 12);
  // A complete load: no structure flag, no member marked changed.
  EXPECT_EQ(store->GetFlags() & (ItemFlagStructure | ItemFlagChanged), 0u);
  EXPECT_EQ(Member(store.Get(), L"Count", 0)->GetFlags() & ItemFlagChanged, 0u);
}

// Both keys must be written before the load, because a later write would move their last-write
// time away from the stamp. Each container carries the time of its own key, so the inner
// dictionary is compared with the inner key.
TEST_F(RegistryLoad, StampIsTheKeysLastWriteTime) {
  PutKey(Root(), L"inner");
  PutDword(Root(), L"inner", L"i.x", 1);
  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  FILETIME outer{}, inner{};
  HKEY innerKey = OpenSub(Root(), L"inner");
  ASSERT_EQ(RegQueryInfoKeyW(Root(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &outer), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryInfoKeyW(innerKey, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &inner), ERROR_SUCCESS);
  RegCloseKey(innerKey);
  EXPECT_EQ(store->GetStamp(), StampOf(outer));
  EXPECT_EQ(Member(store.Get(), L"inner", 0)->GetStamp(), StampOf(inner));
  // Keeps the comparisons above from passing merely because both sides are zero.
  EXPECT_NE(StampOf(inner), 0u);
}

TEST_F(RegistryLoad, TextFormsAndMalformedData) {
  // Builds REG_MULTI_SZ data: a null after each part and one more to close the list. {"a", "b"}
  // becomes a, null, b, null, null: 5 characters, 10 bytes.
  auto multi = [&](const wchar_t* name, std::initializer_list<const wchar_t*> parts) {
    std::wstring data;
    for (const wchar_t* part : parts) data.append(part).push_back(0);
    data.push_back(0);
    PutRaw(Root(), nullptr, name, REG_MULTI_SZ, data.data(), (DWORD)(data.size() * sizeof(wchar_t)));
  };
  // Without a letter, the second string names the type of the first. The match is strict: "True"
  // with a capital, a value with no tag and the tag ":int" all make no member.
  multi(L"Yes", {L"true", L":bool"});
  multi(L"No", {L"false", L":bool"});
  multi(L"Half", {L"2.5", L":double"});
  multi(L"Maybe", {L"True", L":bool"});
  multi(L"Tagless", {L"12"});
  multi(L"Counted", {L"12", L":int"});
  multi(L"t.Lines", {L"a", L"b"});
  PutText(Root(), nullptr, L"d.Text", L"1.5");
  // One character left over after the number is enough to reject the text, while "1.5" above is
  // accepted.
  PutText(Root(), nullptr, L"d.Bad", L"1.5x");
  const WORD shortDword = 7;
  // The registry stores whatever size it is given, so a REG_DWORD can hold 2 bytes; such short
  // data is refused, not padded.
  PutRaw(Root(), nullptr, L"i.Short", REG_DWORD, &shortDword, 2);
  const DWORD shortQword = 7;
  PutRaw(Root(), nullptr, L"l.Short64", REG_QWORD, &shortQword, 4);
  const BYTE oneByte = 'x';
  // Half a wide character: the string member is still made, but empty.
  PutRaw(Root(), nullptr, L"t.One", REG_SZ, &oneByte, 1);
  const wchar_t unterminated[] = {L'a', L'b', L'c'};
  PutRaw(Root(), nullptr, L"t.Open", REG_SZ, unterminated, sizeof unterminated);
  PutText(Root(), nullptr, L"i.WrongType", L"5");

  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  bool flag = false;
  double real = 0;
  EXPECT_TRUE(*Member(store.Get(), L"Yes", ItemTypeBool)->GetBool(&flag));
  EXPECT_FALSE(*Member(store.Get(), L"No", ItemTypeBool)->GetBool(&flag));
  EXPECT_EQ(*Member(store.Get(), L"Half", ItemTypeDouble)->GetDouble(&real), 2.5);
  EXPECT_EQ(*Member(store.Get(), L"Text", ItemTypeDouble)->GetDouble(&real), 1.5);
  // Under the letter t the strings stay one text with their nulls, without the list's closing
  // null. The length 4 is needed here, as a plain literal would stop at the first null.
  EXPECT_EQ(TextOf(Member(store.Get(), L"Lines", ItemTypeString)), std::wstring(L"a\0b\0", 4));
  EXPECT_EQ(TextOf(Member(store.Get(), L"One", ItemTypeString)), L"");
  EXPECT_EQ(TextOf(Member(store.Get(), L"Open", ItemTypeString)), L"abc");
  // What cannot be read makes no member and marks the load incomplete.
  for (const wchar_t* missing : {L"Maybe", L"Tagless", L"Counted", L"Bad", L"Short", L"Short64", L"WrongType"})
    EXPECT_EQ(Member(store.Get(), missing, 0), nullptr) << (int)wcslen(missing);
  EXPECT_NE(store->GetFlags() & ItemFlagStructure, 0u);
}

// A member declared by the spec keeps its declared type. Scale has no letter and is REG_SZ, yet
// its text is parsed as a Double; Count is an Int, so a value lettered d is not taken.
TEST_F(RegistryLoad, TheItemsTypeDecidesUnletteredValues) {
  SpecBuilder b;
  const ItemSpec* spec = b.Keep(b.Dictionary(L"", {b.Double(L"Scale", 1.0), b.Int(L"Count", 3)}));
  PutText(Root(), nullptr, L"Scale", L"2.25");
  // These bytes are 1.0 as a little-endian double. Count must keep its default of 3, and the
  // refused value marks the load incomplete.
  PutRaw(Root(), nullptr, L"d.Count", REG_QWORD, "\0\0\0\0\0\0\xF0\x3F", 8);  // an Int member stays
  OwnedItem store(ItemTypeDictionary, spec);
  ASSERT_EQ(Load(store.Get()), S_OK);
  double real = 0;
  EXPECT_EQ(*Member(store.Get(), L"Scale", 0)->GetDouble(&real), 2.25);
  EXPECT_EQ(IntOf(Member(store.Get(), L"Count", 0)), 3);
  EXPECT_NE(store->GetFlags() & ItemFlagStructure, 0u);
}

// Index 1 is missing, so the value named 000002 moves up to position 1. The flag is expected on
// the list itself, whose positions no longer match the names in the key.
TEST_F(RegistryLoad, ArrayWithAGapLoadsInOrderAndIncomplete) {
  PutText(Root(), L"list", nullptr, L"A");
  PutDword(Root(), L"list", L"i.000000", 10);
  PutDword(Root(), L"list", L"i.000002", 30);
  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  DataItemT* list = Member(store.Get(), L"list", 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetType(), ItemTypeArray);
  ASSERT_EQ(list->AsArray(0)->GetCount(), 2u);
  EXPECT_EQ(IntOf(list->AsArray(0)->GetAt(0)), 10);
  EXPECT_EQ(IntOf(list->AsArray(0)->GetAt(1)), 30);
  EXPECT_NE(list->GetFlags() & ItemFlagStructure, 0u);
}

TEST_F(RegistryLoad, ArrayNamesThatAreNoIndexesAreSkipped) {
  PutText(Root(), nullptr, nullptr, L"A");
  PutDword(Root(), nullptr, L"i.000000", 1);
  PutDword(Root(), nullptr, L"i.000001", 2);
  // A sign, a space, a letter or a number too large for 32 bits makes a name no index. The subkey
  // "-2" below shows the same for keys.
  for (const wchar_t* name : {L"i.-1", L"i. 1", L"i.99999999999", L"i.+1", L"i.x"}) PutDword(Root(), nullptr, name, 9);
  PutKey(Root(), L"-2");
  OwnedItem list(ItemTypeArray);
  ASSERT_EQ(Load(list.Get()), S_OK);
  ASSERT_EQ(list->AsArray(0)->GetCount(), 2u);
  EXPECT_EQ(IntOf(list->AsArray(0)->GetAt(1)), 2);
  // The skipped names count as places of the array, so it loads as complete.
  EXPECT_EQ(list->GetFlags() & ItemFlagStructure, 0u);
}

// The marker is itself a value of the key, yet it must neither become an element nor make the
// empty array look incomplete.
TEST_F(RegistryLoad, ArrayKeyHoldingOnlyItsMarkerLoadsEmptyAndComplete) {
  PutText(Root(), L"empty", nullptr, L"A");
  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  DataItemT* list = Member(store.Get(), L"empty", 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetType(), ItemTypeArray);
  EXPECT_EQ(list->AsArray(0)->GetCount(), 0u);
  EXPECT_EQ(list->GetFlags() & ItemFlagStructure, 0u);
}

// Element subkeys are named by the index alone, without a letter. The rows carry no marker, so
// they load as dictionaries by default.
TEST_F(RegistryLoad, NestedArraysOfDictionaries) {
  PutText(Root(), L"rows", nullptr, L"A");
  PutText(Root(), L"rows\\000000", L"t.name", L"first");
  PutText(Root(), L"rows\\000001", L"t.name", L"second");
  PutDword(Root(), L"rows\\000001", L"i.size", 2);
  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  ArrayAccess* rows = Member(store.Get(), L"rows", 0)->AsArray(0);
  ASSERT_EQ(rows->GetCount(), 2u);
  EXPECT_EQ(TextOf(Member(rows->GetAt(0), L"name", 0)), L"first");
  EXPECT_EQ(IntOf(Member(rows->GetAt(1), L"size", 0)), 2);
}

// Markers 5 and 0x7FFF name neither an array nor a dictionary. Those subkeys make no member and
// mark the parent incomplete, while their unmarked sibling still loads.
TEST_F(RegistryLoad, SubKeysMarkedAsNoContainerAreLeftOut) {
  PutDword(Root(), L"five", nullptr, 5);
  PutDword(Root(), L"odd", nullptr, 0x7FFF);
  PutDword(Root(), L"zz", L"i.kept", 4);
  OwnedItem store(ItemTypeDictionary);
  ASSERT_EQ(Load(store.Get()), S_OK);
  EXPECT_EQ(Member(store.Get(), L"five", 0), nullptr);
  EXPECT_EQ(Member(store.Get(), L"odd", 0), nullptr);
  EXPECT_EQ(IntOf(Member(Member(store.Get(), L"zz", 0), L"kept", 0)), 4);
  EXPECT_NE(store->GetFlags() & ItemFlagStructure, 0u);
}

TEST_F(RegistryLoad, EntryPointsAndTheirErrors) {
  PutDword(Root(), L"a\\b", L"i.x", 3);
  OwnedItem store(ItemTypeDictionary);
  // With no root key given, the path has to begin with the root's name; the next two loads are
  // relative to a given key.
  EXPECT_EQ(LoadFromRegistryPath(store.Get(), (L"HKCU\\" + registry_.Path() + L"\\a\\b").c_str(), nullptr), S_OK);
  EXPECT_EQ(IntOf(Member(store.Get(), L"x", 0)), 3);
  OwnedItem relative(ItemTypeDictionary);
  EXPECT_EQ(LoadFromRegistryPath(relative.Get(), L"a\\b", Root()), S_OK);
  EXPECT_EQ(IntOf(Member(relative.Get(), L"x", 0)), 3);
  OwnedItem itself(ItemTypeDictionary);
  HKEY ab = OpenSub(Root(), L"a\\b");
  EXPECT_EQ(LoadFromRegistryPath(itself.Get(), L"", ab), S_OK);  // the given key itself
  RegCloseKey(ab);
  EXPECT_EQ(IntOf(Member(itself.Get(), L"x", 0)), 3);

  OwnedItem other(ItemTypeDictionary);
  EXPECT_EQ(LoadFromRegistryPath(other.Get(), L"missing", Root()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(LoadFromRegistryPath(other.Get(), L"HKU\\x", nullptr), E_INVALIDARG);
  EXPECT_EQ(LoadFromRegistryPath(other.Get(), nullptr, nullptr), E_INVALIDARG);
  const HRESULT noRoot = LoadFromRegistryPath(other.Get(), L"NoBackslash", nullptr);
  // Only the kind of failure is fixed here, a Win32 error wrapped in an HRESULT, not the exact
  // code.
  EXPECT_TRUE(FAILED(noRoot) && HRESULT_FACILITY(noRoot) == FACILITY_WIN32) << std::hex << noRoot;
  OwnedItem scalar(ItemTypeInt);
  EXPECT_EQ(Load(scalar.Get()), E_FAIL);
  EXPECT_EQ(LoadFromKey(nullptr, Root()), E_POINTER);
}

// A registry that keeps failing (the key deleted meanwhile) cannot keep the enumeration going.
LSTATUS WINAPI AlwaysDeleted(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  // Never gives success or ERROR_NO_MORE_ITEMS, so a loop that waits for either would not end.
  return ERROR_KEY_DELETED;
}

TEST_F(RegistryLoad, ValueEnumerationEndsWhenTheRegistryKeepsFailing) {
  PutDword(Root(), nullptr, L"i.x", 1);
  RecordingRegistry recorder;
  RegistryCalls failing = recorder.Table();
  // Replaces one entry in a copy of the recorder's table; the other calls still go through the
  // recorder.
  failing.enumValue = AlwaysDeleted;
  const RegistryCalls* previous = SetRegistryCallsForTest(&failing);
  int reported = 0;
  const bool ended = EnumValues(Root(), true, [&](const wchar_t*, uint32_t, DWORD, const BYTE*, DWORD) {
    ++reported;
    return true;
  });
  // `failing` is a local passed by address, so the previous table goes back before the test ends
  // and before the results are checked.
  SetRegistryCallsForTest(previous);
  // False tells the caller that the values were not all seen, which must not be confused with a
  // key that has none: i.x exists but was never reported.
  EXPECT_FALSE(ended);
  EXPECT_EQ(reported, 0);
}

}  // namespace
