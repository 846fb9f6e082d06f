// The store's JSON methods: SaveToJson's flags and its empty result, LoadFromJson's codes and
// overlay, a round trip between two stores, text nested beyond the depth limit, and a large
// stream exported whole.
#include <gtest/gtest.h>

#include <string>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/json/JsonValue.h"
#include "settings_store/objects/StoreObject.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

constexpr const wchar_t* kTemplate =
    L"<CabTemplate><Root type='Dictionary' itemSet='Main'/>"
    L"<ItemSet id='Main'><Item id='n' type='Int' defVal='1' valueSpec='Sizes'/>"
    L"<Item id='big' type='Int64' defVal='5'/><Item id='s' type='String' defVal='text'/>"
    L"<Item id='t' type='Int' temp='1'/><Item id='inner' type='Dictionary' itemSet='Inner'/></ItemSet>"
    L"<ItemSet id='Inner'><Item id='x' type='Int' defVal='4'/></ItemSet>"
    L"<ValueSpec id='Sizes'><ValueSpecNamedRef id='SizeNames'/></ValueSpec>"
    L"<ValueSpecNamed id='SizeNames'><Case name='small' value='1'/><Case name='large' value='2'/></ValueSpecNamed>"
    L"</CabTemplate>";

// SaveToJson's text, "<null>" for a null BSTR; the code must be S_OK.
std::wstring Saved(ICabStore* store, ULONG flags) {
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(S_OK, store->SaveToJson(flags, &text));
  KMUniqueBstr owned(text);
  return text ? std::wstring(text, SysStringLen(text)) : L"<null>";
}

class StoreJson : public ::testing::Test {
 protected:
  ComApartment apartment_;
  TestStore store_{kTemplate};
};

TEST_F(StoreJson, SaveFlagsSkipDefaultsAndWriteNames) {
  ASSERT_TRUE(store_.Object());
  // Every item at its default: bit 0 leaves nothing, S_OK with no text.
  EXPECT_EQ(L"<null>", Saved(store_.Object(), 1));
  EXPECT_EQ(L"{\"n\":1,\"s\":\"text\",\"big\":{\".type\":\"int64\",\".value\":5},\"inner\":{\"x\":4}}",
            Saved(store_.Object(), 0));
  store_.SetIntAt(L"n", 2);
  store_.SetIntAt(L"t", 9);  // temporary: never exported
  EXPECT_EQ(L"{\"n\":2}", Saved(store_.Object(), 1));
  EXPECT_EQ(L"{\"n\":\"large\"}", Saved(store_.Object(), 3));
  EXPECT_EQ(L"{\"n\":\"large\",\"s\":\"text\",\"big\":{\".type\":\"int64\",\".value\":5},\"inner\":{\"x\":4}}",
            Saved(store_.Object(), 2));
}

TEST_F(StoreJson, LoadCodesAndOverlay) {
  EXPECT_EQ(E_INVALIDARG, store_->LoadFromJson(nullptr));
  for (const wchar_t* notAnObject : {L"[1,2]", L"null", L"", L"   ", L"{\"n\":", L"3", L"\"text\""})
    EXPECT_EQ(E_FAIL, store_->LoadFromJson(notAnObject)) << std::string(notAnObject, notAnObject + wcslen(notAnObject));
  // A member the template's dictionary does not have is refused; the rest still loads.
  EXPECT_EQ(S_OK, store_->LoadFromJson(L"{\"unknown\":1, /* kept out */ \"inner\":{\"x\":8}, \"n\":\"2\"}"));
  EXPECT_EQ(nullptr, store_.Find(L"unknown"));
  EXPECT_EQ(8, store_.IntAt(L"inner.x"));
  EXPECT_EQ(2, store_.IntAt(L"n"));
  int64_t big = 0;
  EXPECT_EQ(5, *store_.Find(L"big")->GetInt64(&big));  // not in the text: untouched
  // An empty store takes any member.
  TestStore open;
  EXPECT_EQ(S_OK, open->LoadFromJson(L"{\"unknown\":1}"));
  EXPECT_EQ(1, open.IntAt(L"unknown"));

  StoreObject::FromInterfaceForTesting(store_.Object())->Detach();
  EXPECT_EQ(E_FAIL, store_->LoadFromJson(L"{}"));
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(E_FAIL, store_->SaveToJson(0, &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(E_POINTER, store_->SaveToJson(0, nullptr));  // the pointer is checked first
}

TEST_F(StoreJson, ASavedStoreLoadsIntoAnotherUnchanged) {
  store_.SetIntAt(L"n", 2);
  store_.SetIntAt(L"inner.x", -3);
  int64_t big = -5000000000;
  store_.Find(L"big")->SetInt64(&big, 0);
  const wchar_t surrogates[] = {0xDFFF, L'z', 0xD800};
  store_.Find(L"s")->SetText(surrogates, 3);
  for (ULONG flags : {0u, 1u, 2u, 3u}) {
    const std::wstring text = Saved(store_.Object(), flags);
    TestStore other(kTemplate);
    ASSERT_EQ(S_OK, other->LoadFromJson(text.c_str())) << flags;
    EXPECT_TRUE(other.RootItem()->Compare(store_.RootItem(), 0)) << flags;
  }
}

// Containers nested deeper than the JSON library's limit read as null, so a load of text far
// deeper than that builds the store's tree only down to the limit and never recurses deeper.
TEST_F(StoreJson, TextNestedBeyondTheDepthLimitLoadsOnlyToTheLimit) {
  constexpr int kLevels = 100000;
  std::wstring text;
  for (int i = 0; i < kLevels; ++i) text += L"{\"a\":";
  text += L"1" + std::wstring(kLevels, L'}');
  TestStore open;
  ASSERT_EQ(S_OK, open->LoadFromJson(text.c_str()));
  DataItemT* item = open.RootItem();
  int depth = 1;
  while (DataItemT* member = DataItemT::FindItem(item, L"a", 1)) {
    item = member;
    ++depth;
  }
  EXPECT_EQ(kJsonMaxDepth, depth);
  ASSERT_EQ(ItemTypeDictionary, item->GetType());
  EXPECT_EQ(0u, item->AsContainer(0)->GetCount());  // the null beyond the limit loaded nothing

  std::wstring expected;
  for (int i = 1; i < kJsonMaxDepth; ++i) expected += L"{\"a\":";
  expected += L"{}" + std::wstring(kJsonMaxDepth - 1, L'}');
  EXPECT_EQ(expected, Saved(open.Object(), 0));
}

TEST_F(StoreJson, ALargeStreamAtItsEndIsExportedWhole) {
  TestStore open;
  std::string bytes(5000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 7);
  KMBufferStream source;
  ASSERT_EQ(0, source.Attach(bytes.data(), (uint32_t)bytes.size(), KMStreamRead));
  DataItemT* item = open.At(L"blob", ItemTypeStream);
  ASSERT_TRUE(item->SetStream(&source, false));
  KMStream* stream = item->AsStream(0);
  ASSERT_NE(KMStreamTypeMemory, stream->GetType());  // beyond the memory stream's limit
  ASSERT_EQ(0, stream->Seek(KMSeekEnd, 0));
  const std::wstring text = Saved(open.Object(), 0);
  EXPECT_EQ(5000, stream->GetPosition());  // the position is kept
  TestStore back;
  back.At(L"blob", ItemTypeStream);
  ASSERT_EQ(S_OK, back->LoadFromJson(text.c_str()));
  KMStream* loaded = back.Find(L"blob")->AsStream(0);
  ASSERT_EQ(5000, loaded->GetSize());
  std::string read(5000, '\0');
  uint32_t done = 0;
  ASSERT_EQ(0, loaded->ReadAt(read.data(), 5000, KMSeekBegin, 0, &done));
  EXPECT_EQ(bytes, read);
}

}  // namespace
}  // namespace orvn::test
