// The JSON form of items: what each kind of item exports as (plain and typed forms, value
// names, skipped defaults with array elements keeping their places, what is left out), and
// loading JSON into items as an overlay (types chosen for new members, arrays grown never
// shrunk, typed objects, names skipped, values a member cannot take).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMString.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/json_form/JsonForm.h"
#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/JsonTestSupport.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// Moves items to JSON and back and compares both sides. Export tests fill a TestStore and compare
// the compact text that Exported gets from DataItemToJson; import tests run JsonParse on a text,
// lay it over a store with DataItemFromJson and read the items again. Stores made from this
// template have members with fixed types, defaults and value names, while stores made without it
// start empty and get a member when At is called with a type. Each table row gets a new store, so
// no case sees what another one left.
constexpr const wchar_t* kTemplate =
    L"<CabTemplate><Root type='Dictionary' itemSet='Main'/>"
    L"<ItemSet id='Main'>"
    L"<Item id='flag' type='Bool' defVal='true'/><Item id='n' type='Int' defVal='1' valueSpec='Sizes'/>"
    L"<Item id='big' type='Int64' defVal='5'/><Item id='d' type='Double' defVal='0.5'/>"
    L"<Item id='s' type='String' defVal='text'/><Item id='t' type='Int' temp='1'/>"
    L"<Item id='u' type='IUnknown'/><Item id='inner' type='Dictionary' itemSet='Inner'/>"
    L"<Item id='list' type='Array' itemSet='Element'/><Item id='groups' type='Array' itemSet='Group'/>"
    L"<Item id='blob' type='Stream'/>"
    L"</ItemSet>"
    L"<ItemSet id='Inner'><Item id='x' type='Int' defVal='4'/></ItemSet>"
    L"<ItemSet id='Element'><Item type='Int' defVal='0'/></ItemSet>"
    L"<ItemSet id='Group'><Item type='Dictionary' itemSet='Inner'/></ItemSet>"
    L"<ValueSpec id='Sizes'><ValueSpecNamedRef id='SizeNames'/></ValueSpec>"
    L"<ValueSpecNamed id='SizeNames'><Case name='small' value='1'/><Case name='large' value='2'/></ValueSpecNamed>"
    L"</CabTemplate>";

// Not valid JSON, so it cannot be mistaken for text that an export produced.
constexpr const wchar_t* kLeftOut = L"<left out>";

// A false result from DataItemToJson means that nothing was worth writing, which differs from an
// empty object. Turning it into a marker lets one string comparison cover both outcomes.
std::wstring Exported(DataItemT* item, uint32_t bits) {
  JsonValue node(JsonType::Object);
  if (!DataItemToJson(item, node, bits, false)) return kLeftOut;
  return Written(node, -1);
}

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this helper, and
// the calling test goes on. The const_cast serves Attach, which takes a writable pointer, though
// the stream is opened only for reading.
void SetStreamBytes(DataItemT* item, const std::string& bytes) {
  KMBufferStream source;
  ASSERT_EQ(0, source.Attach(const_cast<char*>(bytes.data()), (uint32_t)bytes.size(), KMStreamRead));
  ASSERT_TRUE(item->SetStream(&source, false));
}

// Gives the array behind an item, making the item first where the store has none at that path.
// Null means that there is no item or that it is not an array. The static_cast is unchecked and
// relies on the owner of the access being a DataArray.
DataArray* ArrayAt(const TestStore& store, const wchar_t* path) {
  DataItemT* item = store.At(path, ItemTypeArray);
  ArrayAccess* access = item ? item->AsArray(0) : nullptr;
  return access ? static_cast<DataArray*>(access->Owner()) : nullptr;
}

// The item is tested first, so that a lookup that found nothing is reported as a failure and not
// dereferenced.
void SetInt(DataItemT* item, int32_t value) { ASSERT_TRUE(item && item->SetInt(&value, 0)); }
// INT32_MIN stands for a missing item or one that gives no Int, so it is no use as an expected
// value. The result is read through the returned pointer, which is null on failure.
int32_t IntOf(DataItemT* item) {
  int32_t value = 0;
  const int32_t* got = item ? item->GetInt(&value) : nullptr;
  return got ? *got : INT32_MIN;
}
void SetInt64(DataItemT* item, int64_t value) { ASSERT_TRUE(item && item->SetInt64(&value, 0)); }
void SetDouble(DataItemT* item, double value) { ASSERT_TRUE(item && item->SetDouble(&value, 0)); }

// The apartment is entered before a test's body and left after it, so the stores, which are locals
// of the body, are gone before it closes.
class JsonForm : public ::testing::Test {
 protected:
  ComApartment apartment_;
};

// One member "v" of an empty store, made by `make`, exported with `bits`.
struct ExportCase {
  const char* what;
  std::function<void(const TestStore&)> make;
  uint32_t bits;
  // The text of the whole root dictionary, or kLeftOut when the export must report that it wrote
  // nothing.
  const wchar_t* expected;
};

TEST_F(JsonForm, EachKindOfItemExportsInItsForm) {
  // A high surrogate without its partner. Such text is exported as the Base64 of its UTF-16 bytes,
  // low byte first, even when typed values are off: 61 00 00 D8 gives YQAA2A==.
  const wchar_t* surrogate = L"a\xD800";
  // An Int64 that fits 32 bits is written as a number, -7, and a larger one as digits in a string,
  // "5000000000". With JsonTypedValues, Int64, Double and Stream values are wrapped in an object
  // that names their type, because the bare value would load into a new member as another type.
  // Bool and Int have no wrapped form here, and ordinary strings stay plain.
  const ExportCase cases[] = {
      {"bool", [](const TestStore& s) { bool v = true; s.At(L"v", ItemTypeBool)->SetBool(&v, 0); }, 0,
       L"{\"v\":true}"},
      {"int", [](const TestStore& s) { SetInt(s.At(L"v", ItemTypeInt), -12); }, 0, L"{\"v\":-12}"},
      {"int64 small", [](const TestStore& s) { SetInt64(s.At(L"v", ItemTypeInt64), -7); }, 0, L"{\"v\":-7}"},
      {"int64 big", [](const TestStore& s) { SetInt64(s.At(L"v", ItemTypeInt64), 5000000000); }, 0,
       L"{\"v\":\"5000000000\"}"},
      {"int64 typed", [](const TestStore& s) { SetInt64(s.At(L"v", ItemTypeInt64), 5000000000); }, JsonTypedValues,
       L"{\"v\":{\".type\":\"int64\",\".value\":\"5000000000\"}}"},
      {"int64 small typed", [](const TestStore& s) { SetInt64(s.At(L"v", ItemTypeInt64), -7); }, JsonTypedValues,
       L"{\"v\":{\".type\":\"int64\",\".value\":-7}}"},
      {"double", [](const TestStore& s) { SetDouble(s.At(L"v", ItemTypeDouble), 2.5); }, 0, L"{\"v\":2.5}"},
      {"double typed", [](const TestStore& s) { SetDouble(s.At(L"v", ItemTypeDouble), 0.1); }, JsonTypedValues,
       L"{\"v\":{\".type\":\"double\",\".value\":0.1}}"},
      {"string", [](const TestStore& s) { s.At(L"v", ItemTypeString)->SetText(L"a\"b", -1); }, JsonTypedValues,
       L"{\"v\":\"a\\\"b\"}"},
      {"string with a lone surrogate", [=](const TestStore& s) { s.At(L"v", ItemTypeString)->SetText(surrogate, 2); },
       0, L"{\"v\":{\".type\":\"string\",\".value\":\"YQAA2A==\"}}"},
      // The whole range U+D800 to U+DFFF is typed, a well-formed pair too; its neighbours are not.
      {"string with a surrogate pair", [](const TestStore& s) { s.At(L"v", ItemTypeString)->SetText(L"\xD83D\xDE00", 2); },
       0, L"{\"v\":{\".type\":\"string\",\".value\":\"PdgA3g==\"}}"},
      {"string with U+DFFF", [](const TestStore& s) { s.At(L"v", ItemTypeString)->SetText(L"\xDFFF", 1); }, 0,
       L"{\"v\":{\".type\":\"string\",\".value\":\"\\/98=\"}}"},
      {"string with U+D7FF and U+E000", [](const TestStore& s) { s.At(L"v", ItemTypeString)->SetText(L"\xD7FF\xE000", 2); },
       JsonTypedValues, L"{\"v\":\"\\uD7FF\\uE000\"}"},
      {"stream", [](const TestStore& s) { SetStreamBytes(s.At(L"v", ItemTypeStream), "hi"); }, 0,
       L"{\"v\":\"aGk=\"}"},
      {"stream typed", [](const TestStore& s) { SetStreamBytes(s.At(L"v", ItemTypeStream), "hi"); }, JsonTypedValues,
       L"{\"v\":{\".type\":\"stream\",\".value\":\"aGk=\"}}"},
      {"empty dictionary", [](const TestStore& s) { s.At(L"v", ItemTypeDictionary); }, 0, L"{\"v\":{}}"},
      {"empty array", [](const TestStore& s) { s.At(L"v", ItemTypeArray); }, 0, L"{\"v\":[]}"},
      {"array with an empty slot",
       [](const TestStore& s) {
         DataArray* array = ArrayAt(s, L"v");
         // Slot 1 is never filled. The export drops it without a placeholder, so the 7 moves from
         // index 2 to index 1.
         ASSERT_TRUE(array && array->ResizeWithNulls(3));
         SetInt(array->GetAtTyped(0, ItemTypeInt), 5);
         SetInt(array->GetAtTyped(2, ItemTypeInt), 7);
       },
       0, L"{\"v\":[5,7]}"},
      {"temporary member",
       [](const TestStore& s) {
         SetInt(s.At(L"v", ItemTypeInt), 1);
         // This is the root's only member, so the root itself has nothing to write and the whole
         // export reports that.
         s.At(L"v")->SetFlags(ItemFlagTemp, ItemFlagTemp);
       },
       0, kLeftOut},
      {"dictionary whose members are all temporary",
       [](const TestStore& s) {
         // A dictionary that has members but may write none of them is left out, unlike the truly
         // empty one above, which exports as {}. The member "w" is there so that the root still
         // has something to write.
         SetInt(s.At(L"v.a", ItemTypeInt), 1);
         s.At(L"v.a")->SetFlags(ItemFlagTemp, ItemFlagTemp);
         SetInt(s.At(L"w", ItemTypeInt), 2);
       },
       0, L"{\"w\":2}"},
  };
  for (const ExportCase& c : cases) {
    TestStore store;
    c.make(store);
    EXPECT_EQ(std::wstring(c.expected), Exported(store.RootItem(), c.bits)) << c.what;
  }
}

TEST_F(JsonForm, TemplateStoresExportNamesAndSkipDefaults) {
  TestStore store(kTemplate);
  ASSERT_TRUE(store.RootItem());
  // Members in the dictionary's order; the temporary and the IUnknown member left out.
  const std::wstring all =
      L"{\"d\":0.5,\"n\":1,\"s\":\"text\",\"big\":5,\"blob\":\"\",\"flag\":true,\"list\":[],\"inner\":{\"x\":4},"
      L"\"groups\":[]}";
  // The order is not that of the template: shorter names come first, and names of equal length are
  // in alphabetical order.
  EXPECT_EQ(all, Exported(store.RootItem(), 0));
  // A Stream item is never at its default; without it every member is, and nothing is written.
  EXPECT_EQ(L"{\"blob\":\"\"}", Exported(store.RootItem(), JsonSkipDefaults));
  // Marking the stream temporary removes the one member that would always be written. The tests
  // below do the same to keep it out of their expected texts.
  store.At(L"blob")->SetFlags(ItemFlagTemp, ItemFlagTemp);
  EXPECT_EQ(kLeftOut, Exported(store.RootItem(), JsonSkipDefaults));
  SetInt(store.At(L"n"), 2);
  // The name comes from the template: "n" refers to the value spec Sizes, whose named cases give 2
  // the name "large".
  EXPECT_EQ(L"{\"n\":\"large\"}", Exported(store.RootItem(), JsonSkipDefaults | JsonValueNames));
  EXPECT_EQ(L"{\"n\":2}", Exported(store.RootItem(), JsonSkipDefaults));
  SetInt(store.At(L"n"), 7);  // a value without a name is written as its number
  EXPECT_EQ(L"{\"n\":7}", Exported(store.RootItem(), JsonSkipDefaults | JsonValueNames));
}

// [5,0,7] must not come back as [5,7,7]: elements at their default keep their places, and a
// container element that wrote nothing is written empty.
TEST_F(JsonForm, SkippedDefaultsKeepArrayPlaces) {
  TestStore store(kTemplate);
  store.At(L"blob")->SetFlags(ItemFlagTemp, ItemFlagTemp);
  DataArray* list = ArrayAt(store, L"list");
  ASSERT_TRUE(list);
  // Type 0 leaves the choice to the array's element set, which says Int with default 0. The middle
  // value is therefore at its default, the case that skipping might drop.
  for (int32_t value : {5, 0, 7}) SetInt(list->InsertNew(list->GetCount(), 0), value);
  DataArray* groups = ArrayAt(store, L"groups");
  ASSERT_TRUE(groups);
  // This group keeps all its defaults and so writes nothing of its own. It must still appear as
  // {}, or the second group would load back as the first.
  groups->InsertNew(0, 0);
  // The default of "x" is 4, so 9 is written.
  SetInt(DataItemT::FindItem(groups->InsertNew(1, 0), L"x", 1), 9);
  EXPECT_EQ(L"{\"list\":[5,0,7],\"groups\":[{},{\"x\":9}]}", Exported(store.RootItem(), JsonSkipDefaults));
}

TEST_F(JsonForm, OptionListsSwitchBitsFromTheDefaults) {
  TestStore store(kTemplate);
  SetInt64(store.At(L"big"), 5000000000);
  SetInt(store.At(L"n"), 2);
  store.At(L"blob")->SetFlags(ItemFlagTemp, ItemFlagTemp);
  JsonValue node(JsonType::Object);
  // Defaults: typed values, value names and skipped defaults all on.
  ASSERT_TRUE(DataItemToJsonWithOptions(store.RootItem(), node, nullptr, 0));
  EXPECT_EQ(L"{\"n\":\"large\",\"big\":{\".type\":\"int64\",\".value\":\"5000000000\"}}", Written(node, -1));
  // Options 0 and 1 switch off typed values and value names, and 2 keeps skipped defaults on. The
  // numbers 40 and -1 name no option and must not disturb the other bits, even though they lie
  // outside the width of a 32-bit shift.
  const JsonExportOption plain[] = {{0, false}, {1, false}, {2, true}, {40, true}, {-1, true}};
  // The node still holds the first export. The expected text has none of it left, so an export
  // replaces what the node held.
  ASSERT_TRUE(DataItemToJsonWithOptions(store.RootItem(), node, plain, 5));
  EXPECT_EQ(L"{\"n\":2,\"big\":\"5000000000\"}", Written(node, -1));
}

TEST_F(JsonForm, TypedDoublesReadBackExactly) {
  // These values need more than the six decimals of the plain form. 0.1 + 0.2 is
  // 0.30000000000000004, which takes 17 significant digits, and 1e-7 would become 0.
  for (double value : {1e-7, 0.1 + 0.2, 5e-324, 1.7976931348623157e308, -123456.789012345678}) {
    TestStore store;
    SetDouble(store.At(L"v", ItemTypeDouble), value);
    JsonValue node(JsonType::Object);
    ASSERT_TRUE(DataItemToJson(store.RootItem(), node, JsonTypedValues, false));
    const std::wstring text = Written(node, -1);
    TestStore back;
    // The member exists as a Double before loading, so the typed value meets a member of its own
    // type, and a load that did nothing would leave 0 and fail.
    SetDouble(back.At(L"v", ItemTypeDouble), 0);
    ASSERT_TRUE(DataItemFromJson(back.RootItem(), JsonParse(text)));
    double read = 0;
    EXPECT_EQ(value, *back.Find(L"v")->GetDouble(&read)) << std::string(text.begin(), text.end());
  }
}

// JSON loaded into a store that has members "n" (Int 5), "big" (Int64), "s" (String), "list"
// (five Ints), "inner" (dictionary), "st" (Stream); each case checks what it must change.
struct ImportCase {
  const char* what;
  const wchar_t* json;
  // Tells whether the JSON was an object that could be laid over the store. It stays true when
  // single values were refused, so the check has to look at the members themselves.
  bool result;
  std::function<void(const TestStore&)> check;
};

TEST_F(JsonForm, LoadingIsAnOverlay) {
  const ImportCase cases[] = {
      {"new members take their type from the value", L"{\"i\":3,\"f\":3.5,\"l\":4294967296,\"b\":false,\"t\":\"x\"}",
       true,
       [](const TestStore& s) {
         // Whole numbers become Int while they fit 32 bits. 4294967296 is 2^32 and needs Int64,
         // and a fraction makes a Double.
         EXPECT_EQ(ItemTypeInt, s.Find(L"i")->GetType());
         EXPECT_EQ(ItemTypeDouble, s.Find(L"f")->GetType());
         EXPECT_EQ(ItemTypeInt64, s.Find(L"l")->GetType());
         EXPECT_EQ(ItemTypeBool, s.Find(L"b")->GetType());
         EXPECT_EQ(L"x", TextOf(s.Find(L"t")));
         EXPECT_EQ(5, s.IntAt(L"n"));  // untouched
       }},
      {"an existing member reads text as its number", L"{\"n\":\"12\",\"big\":2.0}", true,
       [](const TestStore& s) {
         // The type of an existing member wins over that of the JSON value: text is read as a
         // number for an Int, and 2.0 is stored in the Int64 as 2.
         EXPECT_EQ(12, s.IntAt(L"n"));
         int64_t v = 0;
         EXPECT_EQ(2, *s.Find(L"big")->GetInt64(&v));
       }},
      {"int64 as digits, plain and typed", L"{\"big\":\"5000000000\",\"l2\":{\".type\":\"int64\",\".value\":\"-5000000001\"}}",
       true,
       [](const TestStore& s) {
         int64_t v = 0;
         EXPECT_EQ(5000000000, *s.Find(L"big")->GetInt64(&v));
         // "l2" is new, and only the type name makes it an Int64. The same digits as a plain
         // string would have made a String.
         EXPECT_EQ(-5000000001, *s.Find(L"l2")->GetInt64(&v));
       }},
      {"a shorter array keeps the later elements", L"{\"list\":[10,11]}", true,
       [](const TestStore& s) {
         ArrayAccess* list = s.Find(L"list")->AsArray(0);
         // The elements started as 0, 1, 2, 3, 4, so after the first two are replaced the list is
         // 10, 11, 2, 3, 4.
         ASSERT_EQ(5u, list->GetCount());
         int32_t v = 0;
         EXPECT_EQ(10, *list->GetAt(0)->GetInt(&v));
         EXPECT_EQ(11, *list->GetAt(1)->GetInt(&v));
         EXPECT_EQ(2, *list->GetAt(2)->GetInt(&v));
         EXPECT_EQ(4, *list->GetAt(4)->GetInt(&v));
       }},
      {"a longer array grows", L"{\"list\":[0,0,0,0,0,0,6]}", true,
       [](const TestStore& s) { EXPECT_EQ(7u, s.Find(L"list")->AsArray(0)->GetCount()); }},
      {"names beginning with a dot and empty names are skipped", L"{\"a.b\":1,\"\":2,\".type\":3,\"ok\":4}", true,
       [](const TestStore& s) {
         // Only a dot at the start gets a name skipped. "a.b" is loaded, but as one key, so no
         // dictionary "a" appears.
         EXPECT_EQ(nullptr, s.Find(L"a"));
         EXPECT_EQ(1, IntOf(s.RootItem()->AsDictionary(0)->Find(L"a.b", 3)));  // a key, not a path
         EXPECT_EQ(4, s.IntAt(L"ok"));
         EXPECT_EQ(8u, s.RootItem()->AsContainer(0)->GetCount());  // six before, "a.b" and "ok" added
       }},
      {"a typed object into a dictionary is plain members", L"{\"inner\":{\".type\":\"int64\",\".value\":1,\"x\":2}}",
       true, [](const TestStore& s) { EXPECT_EQ(2, s.IntAt(L"inner.x")); }},
      {"a typed object into a new member ignores its other members",
       L"{\"q\":{\".type\":\"double\",\".value\":9,\"x\":2}}", true,
       [](const TestStore& s) {
         double v = 0;
         // The JSON number 9 is whole and would make an Int by itself. The type name decides, so
         // the member is a Double.
         EXPECT_EQ(9.0, *s.Find(L"q")->GetDouble(&v));
         EXPECT_EQ(nullptr, s.Find(L"q.x"));
       }},
      {"a typed object of another type than the member loads nothing",
       L"{\"n\":{\".type\":\"double\",\".value\":9}}", true,
       [](const TestStore& s) { EXPECT_EQ(5, s.IntAt(L"n")); }},
      {"a typed string of an odd byte count fails that value", L"{\"s\":{\".type\":\"string\",\".value\":\"YQ==\"},\"n\":6}",
       true,
       [](const TestStore& s) {
         // "YQ==" decodes to a single byte, half a UTF-16 unit, so the old text stays. The failure
         // is confined to this value, and "n" after it is still loaded.
         EXPECT_EQ(L"before", TextOf(s.Find(L"s")));
         EXPECT_EQ(6, s.IntAt(L"n"));
       }},
      // Text in a typed "double" is taken as UTF-16 bytes for a String's value, which a Double
      // item does not take: the member is made, its value stays 0 (the text "2.5" here).
      {"a typed double given as text makes the member without a value",
       L"{\"q\":{\".type\":\"double\",\".value\":\"MgAuADUA\"}}", true,
       [](const TestStore& s) {
         double v = -1;
         // The type is asserted before the value is read, since the member must exist even though
         // its value was refused.
         ASSERT_EQ(ItemTypeDouble, s.Find(L"q")->GetType());
         EXPECT_EQ(0.0, *s.Find(L"q")->GetDouble(&v));
       }},
      {"an unknown type name loads nothing", L"{\"n\":{\".type\":\"int\",\".value\":9},\"q\":{\".type\":\"x\",\".value\":1}}",
       true,
       [](const TestStore& s) {
         // "int" is not among the accepted type names, although Int is an item type. An existing
         // member keeps its value, and a new one is not even created.
         EXPECT_EQ(5, s.IntAt(L"n"));
         EXPECT_EQ(nullptr, s.Find(L"q"));
       }},
      {"values a member cannot take leave it", L"{\"n\":true,\"inner\":[1],\"list\":{\"a\":1},\"s\":null,\"big\":7}",
       true,
       [](const TestStore& s) {
         EXPECT_EQ(5, s.IntAt(L"n"));
         EXPECT_EQ(ItemTypeDictionary, s.Find(L"inner")->GetType());
         EXPECT_EQ(5u, s.Find(L"list")->AsArray(0)->GetCount());
         EXPECT_EQ(L"before", TextOf(s.Find(L"s")));
         int64_t v = 0;
         // "big" comes last in the JSON and is still loaded, which shows that the refused values
         // before it did not stop the load.
         EXPECT_EQ(7, *s.Find(L"big")->GetInt64(&v));
       }},
      {"a stream from Base64, plain and typed", L"{\"st\":\"aGk=\",\"st2\":{\".type\":\"stream\",\".value\":\"AAE=\"}}",
       true,
       [](const TestStore& s) {
         EXPECT_EQ("hi", StreamBytes(s.Find(L"st")));
         // The length is given because the first byte is zero, and a plain C string would end
         // there.
         EXPECT_EQ(std::string("\0\1", 2), StreamBytes(s.Find(L"st2")));
       }},
      {"an array is no store", L"[1,2]", false, [](const TestStore& s) { EXPECT_EQ(5, s.IntAt(L"n")); }},
      {"null loads nothing", L"null", false, [](const TestStore& s) { EXPECT_EQ(5, s.IntAt(L"n")); }},
      {"a malformed object loads nothing", L"{\"n\":1", false, [](const TestStore& s) { EXPECT_EQ(5, s.IntAt(L"n")); }},
  };
  for (const ImportCase& c : cases) {
    TestStore store;
    // These six members are what the checks compare with. Each list element is set to its own
    // index, so an element that was moved or overwritten is easy to tell.
    SetInt(store.At(L"n", ItemTypeInt), 5);
    SetInt64(store.At(L"big", ItemTypeInt64), 1);
    store.At(L"s", ItemTypeString)->SetText(L"before", -1);
    DataArray* list = ArrayAt(store, L"list");
    for (int32_t i = 0; i < 5; ++i) SetInt(list->InsertNew(list->GetCount(), ItemTypeInt), i);
    store.At(L"inner", ItemTypeDictionary);
    SetStreamBytes(store.At(L"st", ItemTypeStream), "old");
    // Both this check and the next one run whatever the outcome, so a case that must fail is also
    // checked for having changed nothing.
    EXPECT_EQ(c.result, DataItemFromJson(store.RootItem(), JsonParse(c.json))) << c.what;
    c.check(store);
  }
}

// A new element of an array with an element spec takes that spec's type,
// whatever the JSON value's; a null element leaves its slot empty.
TEST_F(JsonForm, NewArrayElementsTakeTheElementType) {
  TestStore store(kTemplate);
  // The template makes the elements Int, so the string "7" becomes the number 7. The null takes up
  // index 2, so the 5 lands at index 3.
  ASSERT_TRUE(DataItemFromJson(store.RootItem(), JsonParse(L"{\"list\":[\"7\",3,null,5]}")));
  ArrayAccess* list = store.Find(L"list")->AsArray(0);
  ASSERT_EQ(4u, list->GetCount());
  int32_t v = 0;
  for (uint32_t i : {0u, 1u, 3u}) EXPECT_EQ(ItemTypeInt, list->GetAt(i)->GetType()) << i;
  EXPECT_EQ(7, *list->GetAt(0)->GetInt(&v));
  EXPECT_EQ(3, *list->GetAt(1)->GetInt(&v));
  // The slot exists and is counted, but holds no item, so code that walks an array must test for
  // null.
  EXPECT_EQ(nullptr, list->GetAt(2));
  EXPECT_EQ(5, *list->GetAt(3)->GetInt(&v));
  // The empty slot is left out of the export; the elements after it move up.
  store.At(L"blob")->SetFlags(ItemFlagTemp, ItemFlagTemp);
  // This differs from skipped defaults, which keep their places: a list with an empty slot does
  // not load back with the same indexes.
  EXPECT_EQ(L"{\"list\":[7,3,5]}", Exported(store.RootItem(), JsonSkipDefaults));
}

TEST_F(JsonForm, ExportedStoresLoadBackWithTheSameValues) {
  // A low surrogate before a high one, so no valid pair. The zero ends the array, but the length 3
  // is what is passed on.
  const wchar_t surrogates[] = {L'x', 0xDC00, 0xD800, 0};
  // With both bits set, "n" is exported as "large" and must become 2 again when loaded, which
  // works through the names in the template of the second store.
  for (uint32_t bits : {0u, JsonTypedValues, JsonTypedValues | JsonValueNames}) {
    TestStore store(kTemplate);
    SetInt64(store.At(L"big"), -5000000000);
    SetDouble(store.At(L"d"), 1.0 / 3);
    store.At(L"s")->SetText(surrogates, 3);
    SetInt(store.At(L"n"), 2);
    SetInt(store.At(L"inner.x"), 8);
    // Starts with a zero byte and holds one above 0x7F, so a step that treated the bytes as text
    // would damage them.
    SetStreamBytes(store.At(L"blob", ItemTypeStream), std::string("\0\xFF\x10", 3));
    DataArray* list = ArrayAt(store, L"list");
    for (int32_t value : {5, 0, 7}) SetInt(list->InsertNew(list->GetCount(), 0), value);
    JsonValue node(JsonType::Object);
    ASSERT_TRUE(DataItemToJson(store.RootItem(), node, bits, false));
    const std::wstring text = Written(node, -1);

    TestStore back(kTemplate);
    ASSERT_TRUE(DataItemFromJson(back.RootItem(), JsonParse(text)));
    int64_t big = 0;
    EXPECT_EQ(-5000000000, *back.Find(L"big")->GetInt64(&big)) << bits;
    double d = 0;
    if (bits & JsonTypedValues) {
      EXPECT_EQ(1.0 / 3, *back.Find(L"d")->GetDouble(&d));  // six decimals otherwise
    }
    // Holds for bits 0 as well, because text with surrogates is written in its typed Base64 form
    // whatever the bits say.
    EXPECT_EQ(std::wstring(surrogates, 3), TextOf(back.Find(L"s"))) << bits;
    EXPECT_EQ(2, back.IntAt(L"n")) << bits;
    EXPECT_EQ(8, back.IntAt(L"inner.x")) << bits;
    EXPECT_EQ(std::string("\0\xFF\x10", 3), StreamBytes(back.Find(L"blob"))) << bits;
    ArrayAccess* elements = back.Find(L"list")->AsArray(0);
    ASSERT_EQ(3u, elements->GetCount()) << bits;
    int32_t v = -1;
    // The 0 equals the element default. It is expected at index 1 because these exports do not
    // skip defaults, and -1 in v keeps an unread variable from passing as 0.
    EXPECT_EQ(0, *elements->GetAt(1)->GetInt(&v)) << bits;
    EXPECT_EQ(7, *elements->GetAt(2)->GetInt(&v)) << bits;
  }
}

}  // namespace
}  // namespace orvn::test
