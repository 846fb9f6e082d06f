// What the JSON form writes comes back the same, and what a settings file holds is not lost on
// the way in: member names with a dot, doubles that are no finite number, integers beyond a
// double's exact range, temporary array elements keeping their places, control characters in
// strings of a tree that was never fetched, a note after the document, and Base64 values whose
// text is no Base64 (refused, the item kept).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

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

class JsonRoundTrip : public ::testing::Test {
 protected:
  ComApartment apartment_;
};

constexpr uint32_t kBitSets[] = {0u, JsonTypedValues, JsonTypedValues | JsonValueNames | JsonSkipDefaults};

// The store exported with `bits`, written, parsed and loaded into an empty store.
std::wstring ExportText(const TestStore& store, uint32_t bits) {
  JsonValue node(JsonType::Object);
  if (!DataItemToJson(store.RootItem(), node, bits, false)) return L"";
  return Written(node, -1);
}

void SetIntMember(DataItemT* dictionary, const wchar_t* key, int32_t value) {
  DataItemT* item = dictionary->AsDictionary(0)->FindOrAdd(key, (uint32_t)wcslen(key), ItemTypeInt);
  ASSERT_TRUE(item && item->SetInt(&value, 0));
}
void SetIntElement(DataItemT* item, int32_t value) { ASSERT_TRUE(item && item->SetInt(&value, 0)); }
int32_t IntValue(DataItemT* item) {
  int32_t value = 0;
  const int32_t* got = item ? item->GetInt(&value) : nullptr;
  return got ? *got : INT32_MIN;
}

double DoubleOf(DataItemT* item) {
  double value = -1;
  const double* got = item ? item->GetDouble(&value) : nullptr;
  return got ? *got : -12345;
}

TEST_F(JsonRoundTrip, MembersWhoseNameHoldsADotComeBack) {
  for (uint32_t bits : kBitSets) {
    TestStore store;
    DataItemT* root = store.RootItem();
    SetIntMember(root, L"a.b", 1);
    DataItemT* inner = root->AsDictionary(0)->FindOrAdd(L"x.y", 3, ItemTypeDictionary);
    SetIntMember(inner, L"z.", 2);
    SetIntMember(root, L"plain", 3);
    const std::wstring text = ExportText(store, bits);
    TestStore back;
    ASSERT_TRUE(DataItemFromJson(back.RootItem(), JsonParse(text))) << bits;
    DictionaryAccess* members = back.RootItem()->AsDictionary(0);
    DataItemT* dotted = members->Find(L"a.b", 3);
    ASSERT_NE(dotted, nullptr) << DescribeText(text);
    EXPECT_EQ(IntValue(dotted), 1);
    DataItemT* group = members->Find(L"x.y", 3);
    ASSERT_NE(group, nullptr) << DescribeText(text);
    EXPECT_EQ(IntValue(group->AsDictionary(0)->Find(L"z.", 2)), 2);
    EXPECT_EQ(IntValue(members->Find(L"plain", 5)), 3);
  }
}

// Names that begin with a dot are the typed object's own and never members.
TEST_F(JsonRoundTrip, NamesBeginningWithADotAreNoMembers) {
  TestStore store;
  ASSERT_TRUE(DataItemFromJson(store.RootItem(), JsonParse(L"{\".type\":1,\".hidden\":2,\"a.b\":3,\"\":4}")));
  DictionaryAccess* members = store.RootItem()->AsDictionary(0);
  EXPECT_EQ(members->Find(L".type", 5), nullptr);
  EXPECT_EQ(members->Find(L".hidden", 7), nullptr);
  EXPECT_EQ(IntValue(members->Find(L"a.b", 3)), 3);
  EXPECT_EQ(members->GetCount(), 1u);
}

TEST_F(JsonRoundTrip, DoublesThatAreNoFiniteNumberComeBack) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (uint32_t bits : kBitSets) {
    TestStore store;
    DataItemT* root = store.RootItem();
    for (int i = 0; i < 3; ++i) {
      DataItemT* item = root->AsDictionary(0)->FindOrAdd((L"d" + std::to_wstring(i)).c_str(), 2, ItemTypeDouble);
      ASSERT_TRUE(item && item->SetDouble(&values[i], 0));
    }
    const std::wstring text = ExportText(store, bits);
    // Loaded into new members and into existing Double members alike.
    TestStore fresh;
    TestStore existing;
    for (int i = 0; i < 3; ++i) existing.RootItem()->AsDictionary(0)->FindOrAdd((L"d" + std::to_wstring(i)).c_str(), 2, ItemTypeDouble);
    for (TestStore* back : {&fresh, &existing}) {
      ASSERT_TRUE(DataItemFromJson(back->RootItem(), JsonParse(text))) << bits;
      for (int i = 0; i < 3; ++i) {
        DataItemT* item = back->RootItem()->AsDictionary(0)->Find((L"d" + std::to_wstring(i)).c_str(), 2);
        ASSERT_NE(item, nullptr) << bits << " " << DescribeText(text);
        EXPECT_EQ(item->GetType(), ItemTypeDouble) << bits << " " << DescribeText(text);
        const double got = DoubleOf(item);
        if (std::isnan(values[i])) {
          EXPECT_TRUE(std::isnan(got)) << bits << " " << DescribeText(text);
        } else {
          EXPECT_EQ(got, values[i]) << bits << " " << DescribeText(text);
        }
      }
    }
  }
}

TEST_F(JsonRoundTrip, AnInt64MemberKeepsIntegersBeyondADoublesExactRange) {
  struct IntegerCase {
    const wchar_t* json;
    int64_t expected;
  };
  const IntegerCase cases[] = {
      {L"9007199254740993", 9007199254740993LL},
      {L"-9007199254740993", -9007199254740993LL},
      {L"9223372036854775807", INT64_MAX},
      {L"-9223372036854775808", INT64_MIN},
      {L"{\".type\":\"int64\",\".value\":1234567890123456789}", 1234567890123456789LL},
  };
  for (const IntegerCase& c : cases) {
    for (bool memberExists : {true, false}) {
      TestStore store;
      if (memberExists) store.RootItem()->AsDictionary(0)->FindOrAdd(L"big", 3, ItemTypeInt64);
      const std::wstring text = L"{\"big\":" + std::wstring(c.json) + L"}";
      ASSERT_TRUE(DataItemFromJson(store.RootItem(), JsonParse(text)));
      DataItemT* big = store.Find(L"big");
      ASSERT_NE(big, nullptr) << DescribeText(text);
      ASSERT_EQ(big->GetType(), ItemTypeInt64) << DescribeText(text);
      int64_t value = 0;
      EXPECT_EQ(*big->GetInt64(&value), c.expected) << DescribeText(text) << " member existed " << memberExists;
    }
  }
}

// A temporary element keeps its place with its type's default; the later elements stay where they
// were.
TEST_F(JsonRoundTrip, TemporaryArrayElementsKeepTheirPlaces) {
  for (uint32_t bits : kBitSets) {
    TestStore store;
    DataItemT* list = store.At(L"list", ItemTypeArray);
    ArrayAccess* elements = list->AsArray(0);
    SetIntElement(elements->InsertNew(0, ItemTypeInt), 1);
    DataItemT* temp = elements->InsertNew(1, ItemTypeInt);
    SetIntElement(temp, 2);
    temp->SetFlags(ItemFlagTemp, ItemFlagTemp);
    SetIntElement(elements->InsertNew(2, ItemTypeInt), 3);
    DataItemT* tempGroup = elements->InsertNew(3, ItemTypeDictionary);
    SetIntMember(tempGroup, L"k", 5);
    tempGroup->SetFlags(ItemFlagTemp, ItemFlagTemp);
    SetIntElement(elements->InsertNew(4, ItemTypeInt), 4);
    const std::wstring text = ExportText(store, bits);
    TestStore back;
    ASSERT_TRUE(DataItemFromJson(back.RootItem(), JsonParse(text))) << bits;
    DataItemT* loaded = back.Find(L"list");
    ASSERT_NE(loaded, nullptr) << DescribeText(text);
    ArrayAccess* got = loaded->AsArray(0);
    ASSERT_EQ(got->GetCount(), 5u) << DescribeText(text);
    EXPECT_EQ(IntValue(got->GetAt(0)), 1);
    EXPECT_EQ(IntValue(got->GetAt(1)), 0) << DescribeText(text);
    EXPECT_EQ(IntValue(got->GetAt(2)), 3);
    ASSERT_NE(got->GetAt(3), nullptr) << DescribeText(text);
    EXPECT_EQ(got->GetAt(3)->AsContainer(0)->GetCount(), 0u) << DescribeText(text);
    EXPECT_EQ(IntValue(got->GetAt(4)), 4);
  }
}

// A tree that was parsed and never fetched is written as it was read: a raw U+0001 inside a
// string is that character, never a quote.
TEST_F(JsonRoundTrip, ARawControlCharacterInAnUnfetchedStringIsWrittenAsItself) {
  const wchar_t* const documents[] = {
      L"{\"k\":\"a\x0001" L"b\"}",
      L"[\"\x0001\", \"x\\\"\x0001\\\"\", \"\\\\\x0001\"]",
      L"{\"k\":[\"a\\\"\x0001\",{\"m\":\"\x0001\x0001\"}]}",
  };
  for (const wchar_t* document : documents) {
    const std::string read = Describe(JsonParse(document));  // fetched: the values as read
    for (int indent : {-1, 0}) {
      const std::wstring written = Written(JsonParse(document), indent);  // never fetched
      EXPECT_EQ(Describe(JsonParse(written)), read) << DescribeText(document) << " wrote " << DescribeText(written);
    }
  }
}

// A note after the document's closing bracket is a comment like any other.
TEST_F(JsonRoundTrip, CommentsAfterTheRootAreAccepted) {
  const wchar_t* const documents[] = {
      L"{\"n\":2} // end", L"{\"n\":2} // end\n",         L"{\"n\":2}# end",
      L"{\"n\":2}\n/* end */\n", L"{\"n\":2} /* a */ // b\n# c", L"/* before */ {\"n\":2} /* after */",
  };
  for (const wchar_t* document : documents) {
    EXPECT_EQ(Describe(JsonParse(document)), "{n=n2}") << DescribeText(document);
  }
  EXPECT_EQ(Describe(JsonParse(L"[1] // end")), "[n1]");
  // Only comments may follow: anything else there still makes no document.
  EXPECT_EQ(Describe(JsonParse(L"{\"n\":2} // end\n 3")), "null");
}

// Text that is no Base64 given to a Stream (or to a typed string) leaves the item as it was,
// loads the rest, and the load reports the failure.
TEST_F(JsonRoundTrip, TextThatIsNoBase64LeavesItsItemAndIsReported) {
  struct RefusedCase {
    const char* what;
    const wchar_t* json;
  };
  const RefusedCase cases[] = {
      {"plain stream", L"{\"st\":\"not base64!\",\"n\":6}"},
      {"typed stream", L"{\"st\":{\".type\":\"stream\",\".value\":\"abc\"},\"n\":6}"},
      {"typed string", L"{\"s\":{\".type\":\"string\",\".value\":\"*A==\"},\"n\":6}"},
  };
  for (const RefusedCase& c : cases) {
    TestStore store;
    DataItemT* stream = store.At(L"st", ItemTypeStream);
    KMBufferStream old;
    char bytes[] = "old";
    ASSERT_EQ(0, old.Attach(bytes, 3, KMStreamRead));
    ASSERT_TRUE(stream->SetStream(&old, false));
    store.At(L"s", ItemTypeString)->SetText(L"kept", -1);
    store.SetIntAt(L"n", 5);
    const HRESULT result = store->LoadFromJson(c.json);
    EXPECT_TRUE(FAILED(result)) << c.what << std::hex << " " << result;
    EXPECT_EQ(StreamBytes(store.Find(L"st")), "old") << c.what;
    EXPECT_EQ(TextOf(store.Find(L"s")), L"kept") << c.what;
    EXPECT_EQ(store.IntAt(L"n"), 6) << c.what;  // the rest was loaded
  }
  // Empty text is the empty stream.
  TestStore store;
  store.At(L"st", ItemTypeStream);
  EXPECT_EQ(store->LoadFromJson(L"{\"st\":\"\"}"), S_OK);
  EXPECT_EQ(StreamBytes(store.Find(L"st")), "");
}

}  // namespace
}  // namespace orvn::test
