// Page ranges and rectangles in settings items of real stores (a small template through the
// platform's MSXML): which children a save writes, which kind a load takes back for every
// stored kind and flag, the explicit list, rectangles that cannot be used, a template that
// refuses a value, and loads and saves against store-wide work on another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "helper_objects/PageRange.h"
#include "helper_objects/PageRangeStore.h"
#include "kmrt/KMString.h"
#include "settings_store/items/CabTypes.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/LockedRootProxy.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"
#include "tests/support/ComApartment.h"
#include "tests/support/MemoryFaults.h"

namespace {

using namespace AUX::CAB;
using helper_objects::LoadPageRange;
using helper_objects::PageRangeSet;
using helper_objects::PageRect;
using helper_objects::SavePageRange;

// "fresh" takes any child; "full" declares every child of a page range; "narrow" declares the
// four a save always writes, with a "Type" that takes only the kinds 0 to 5.
const wchar_t kTemplate[] = LR"(<?xml version="1.0"?>
<CabTemplate>
  <Root type="Dictionary" itemSet="Document"/>
  <ItemSet id="Document">
    <Item id="fresh" type="Dictionary"/>
    <Item id="full" type="Dictionary" itemSet="PageRange"/>
    <Item id="narrow" type="Dictionary" itemSet="Narrow"/>
  </ItemSet>
  <ItemSet id="PageRange">
    <Item id="Type" type="Int"/>
    <Item id="Filter" type="Int" defVal="1"/>
    <Item id="Reversed" type="Bool"/>
    <Item id="Text" type="String"/>
    <Item id="Custom" type="Int" defVal="-1"/>
    <Item id="CustomRect" type="Dictionary" itemSet="Rect"/>
    <Item id="Array" type="Array" itemSet="Page"/>
    <Item id="Current" type="Int" defVal="-1"/>
    <Item id="CurrentRect" type="Dictionary" itemSet="Rect"/>
  </ItemSet>
  <ItemSet id="Narrow">
    <Item id="Type" type="Int" valueSpec="FewKinds"/>
    <Item id="Filter" type="Int" defVal="1"/>
    <Item id="Reversed" type="Bool"/>
    <Item id="Text" type="String"/>
  </ItemSet>
  <ItemSet id="Rect">
    <Item id="top" type="Double"/>
    <Item id="bottom" type="Double"/>
    <Item id="left" type="Double"/>
    <Item id="right" type="Double"/>
  </ItemSet>
  <ItemSet id="Page"><Item type="Int"/></ItemSet>
  <ValueSpec id="FewKinds"><Range org="0" end="5"/></ValueSpec>
</CabTemplate>
)";

// The child of a dictionary under a key (made with the type when missing).
DataItemT* Child(DataItemT* parent, const wchar_t* key, int32_t type) {
  // Callers that only look up a child known to exist pass 0 as the type. The Put helpers pass a
  // real type, so the child is there for the value that follows.
  return DataItemT::FindItemByPath(parent, key, static_cast<uint32_t>(wcslen(key)), type, false);
}
void PutInt(DataItemT* parent, const wchar_t* key, int32_t value) {
  // A failed ASSERT in this void helper leaves only the helper, not the calling test. The key is
  // printed to show which child was at fault.
  DataItemT* child = Child(parent, key, ItemTypeInt);
  ASSERT_TRUE(child && child->SetInt(&value, 0)) << key;
}
void PutBool(DataItemT* parent, const wchar_t* key, bool value) {
  DataItemT* child = Child(parent, key, ItemTypeBool);
  ASSERT_TRUE(child && child->SetBool(&value, 0)) << key;
}
void PutText(DataItemT* parent, const wchar_t* key, const wchar_t* text) {
  DataItemT* child = Child(parent, key, ItemTypeString);
  ASSERT_TRUE(child && child->SetText(text, -1)) << key;
}
void PutRect(DataItemT* parent, const wchar_t* key, double left, double top, double right, double bottom) {
  // The arguments run left, top, right, bottom. SaveRect does the writing, so rectangle fixtures
  // get the same child names and types as a real save.
  DataItemT* rect = Child(parent, key, ItemTypeDictionary);
  ASSERT_TRUE(rect);
  PageRect value;
  value.left = left;
  value.top = top;
  value.right = right;
  value.bottom = bottom;
  ASSERT_EQ(S_OK, helper_objects::SaveRect(value, rect));
}
void PutArray(DataItemT* parent, const wchar_t* key, std::initializer_list<int32_t> pages) {
  DataItemT* array = Child(parent, key, ItemTypeArray);
  ASSERT_TRUE(array);
  for (int32_t page : pages) {
    // Inserting at the current count appends, so stored pages keep the order of the initializer
    // list. A second call on the same key would add to the array, not replace it.
    DataItemT* element = array->AsArray(0)->InsertNew(array->AsArray(0)->GetCount(), ItemTypeInt);
    ASSERT_TRUE(element && element->SetInt(&page, 0));
  }
}

std::string Number(double value) {
  char text[32];
  // %g drops trailing zeros, so 4.0 reads "4" and the expected strings stay short. Its six
  // significant digits fit well within 32 characters.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string RectText(const PageRect& r) {
  return "l" + Number(r.left) + " t" + Number(r.top) + " r" + Number(r.right) + " b" + Number(r.bottom);
}

// The value as text.
std::string Describe(const PageRangeSet& v) {
  KMString rendered;
  v.ToText(rendered);
  std::string out = "kind " + std::to_string(v.kind) + " filter " + std::to_string(v.filter) + " rev " +
                    std::to_string(v.reversed) + " pc " + std::to_string(v.pageCount) + " text '";
  // The cast keeps just the low byte of a character, which is enough because the range texts in
  // these tests are plain ASCII.
  for (uint32_t i = 0; i < v.text.Length(); ++i) out += static_cast<char>(v.text.Text()[i]);
  out += "' cur " + std::to_string(v.current) + " [" + RectText(v.currentRect) + "] custom " +
         std::to_string(v.custom) + " [" + RectText(v.customRect) + "] list";
  // The page list comes last and without an end mark, so an empty list leaves the text ending in
  // "list".
  for (int32_t i = 0; i < v.pageListCount; ++i) out += " " + std::to_string(v.pages[i]);
  return out;
}

// A scalar or text item's value as text.
std::string ValueText(DataItemT* item) {
  // The stored type picks the getter, and the returned pointer is dereferenced unchecked. A type
  // without a case, such as a container, gives an empty string.
  switch (item->GetType()) {
    case ItemTypeBool:
      return *item->GetBool(nullptr) ? "true" : "false";
    case ItemTypeInt:
      return std::to_string(*item->GetInt(nullptr));
    case ItemTypeDouble:
      return Number(*item->GetDouble(nullptr));
    case ItemTypeString: {
      KMString text;
      item->GetText(text);
      std::string out;
      for (uint32_t k = 0; k < text.Length(); ++k) out += static_cast<char>(text.Text()[k]);
      return out;
    }
    default:
      return "";
  }
}

// A dictionary's children as "key:type=value, ..." sorted by key.
std::string Children(DataItemT* node) {
  DictionaryAccess* access = node->AsDictionary(0);
  std::vector<std::string> children;
  for (uint32_t i = 0; i < access->GetCount(); ++i) {
    uint32_t length = 0;
    const wchar_t* key = access->GetKeyAt(i, length);
    DataItemT* member = access->GetAt(i);
    std::string child;
    for (uint32_t k = 0; k < length; ++k) child += static_cast<char>(key[k]);
    child += ":" + std::to_string(member->GetType());
    // A container shows its key and type number alone, as in "CustomRect:4098". Tests that care
    // about its contents must look inside it separately.
    if (!IsContainerType(member->GetType())) child += "=" + ValueText(member);
    children.push_back(child);
  }
  // Sorting makes the result independent of the dictionary's own order. Whole strings are
  // compared, so "Current:2=1" comes before "CurrentRect:4098" because ':' sorts before 'R'.
  std::sort(children.begin(), children.end());
  std::string out;
  for (const std::string& child : children) out += (out.empty() ? "" : ", ") + child;
  return out;
}

// Gives each test its own COM apartment, parsed template and store, so that nothing one test
// writes can reach the next. Tests get at the three declared dictionaries through Node.
class PageRangePersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MSXML needs COM, so the apartment is checked before the template is parsed. A failed ASSERT
    // here skips the test body, but TearDown still runs.
    ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
    template_ = CreateTemplate();
    ASSERT_TRUE(template_);
    ASSERT_EQ(S_OK, template_->LoadFromText(kTemplate, static_cast<int32_t>(wcslen(kTemplate))));
    RootSpecProvider* provider = NamedRootProvider::Create(nullptr);
    // The provider is attached to the loaded template before the store is created from the two
    // together.
    provider->Attach(template_->Interface());
    store_ = StoreRoot::CreateStore(template_->Interface(), provider);
    ASSERT_TRUE(store_);
  }
  void TearDown() override {
    // The store goes before the template it was created from. The null checks cover a SetUp that
    // stopped halfway.
    if (store_) store_->Release();
    if (template_) template_->Release();
  }
  DataItemT* Node(const wchar_t* key) { return DataItemT::FindItem(store_->RootItem(), key, (uint32_t)wcslen(key)); }

  // A member rather than a local in SetUp, so the apartment outlasts the releases in TearDown:
  // gtest destroys the fixture object only after TearDown has returned.
  orvn::test::ComApartment apartment_;
  TemplateObject* template_ = nullptr;
  StoreRoot* store_ = nullptr;
};

// A value of 10 pages: ranges '2-4, 7' filtered to odd numbers and walked backwards, current
// page 1 and custom page 3 with rectangles, and an explicit list.
void FillValue(PageRangeSet& value) {
  // Page numbers in current, custom and the list count from 0, so with 10 pages the valid ones are
  // 0 to 9. The 9 in the list below is therefore the last page.
  value.pageCount = 10;
  value.SetText(L"2-4, 7", 6);
  value.SetKind(6);
  // Filter 4 and reversed true differ from the 1 and 0 a new value holds, so a load that skips
  // them can be told from one that reads them.
  value.SetFilter(4);
  value.SetReversed(true);
  value.current = 1;
  // The two rectangles use the eight different numbers 1 to 8, so a swapped edge or a mix-up
  // between current and custom would show in the text.
  value.currentRect = PageRect{1, 4, 3, 2};
  value.custom = 3;
  value.customRect = PageRect{5, 8, 7, 6};
  const int32_t pages[] = {5, 0, 9};
  value.SetPageArray(pages, 3);
}

TEST_F(PageRangePersistTest, AFreshDictionaryGetsOnlyTheFourChildrenAndLoadsBackWithoutTheRest) {
  PageRangeSet value;
  FillValue(value);
  DataItemT* node = Node(L"fresh");
  // The last argument replaces the kind to be stored; -1 writes the value's own, here 6.
  ASSERT_EQ(S_OK, SavePageRange(value, node, -1));
  // This dictionary has no declared children, so the save makes the basic four and leaves out the
  // pages, the rectangles and the list, though the value holds them.
  EXPECT_EQ("Filter:2=4, Reversed:1=true, Text:5=2-4, 7, Type:2=6", Children(node));

  PageRangeSet loaded;
  // The load below passes 0 as its page count, which keeps the count already in the value. Without
  // this line the value would have no pages.
  loaded.pageCount = 10;
  EXPECT_EQ(S_OK, LoadPageRange(loaded, node, 0, 0));
  // With flags 0 just the kind and the text are taken over. Filter and reversed were stored as 4
  // and true, yet they stay at 1 and 0.
  EXPECT_EQ("kind 6 filter 1 rev 0 pc 10 text '2-4, 7' cur -1 [l0 t0 r0 b0] custom -1 [l0 t0 r0 b0] list",
            Describe(loaded));
  // Everything that was written comes back with the flags that read it.
  EXPECT_EQ(S_OK, LoadPageRange(loaded, node, 0, 0x3F));
  // The flags also ask for the current page, the custom page and the list, but those children are
  // absent. They stay at -1 and empty, and the load still returns S_OK.
  EXPECT_EQ("kind 6 filter 4 rev 1 pc 10 text '2-4, 7' cur -1 [l0 t0 r0 b0] custom -1 [l0 t0 r0 b0] list",
            Describe(loaded));

  // A kind saved in place of the stored one.
  ASSERT_EQ(S_OK, SavePageRange(value, node, 1));
  // The save stored kind 1 in place of the value's 6. A load accepts 1 only with flag 0x40, so it
  // falls back to 6 and tells the caller through S_FALSE.
  EXPECT_EQ(S_FALSE, LoadPageRange(loaded, node, 0, 0));
  EXPECT_EQ(6, loaded.kind);
}

TEST_F(PageRangePersistTest, AFullTemplateKeepsEveryChildAndLoadsBackTheWholeValue) {
  PageRangeSet value;
  FillValue(value);
  DataItemT* node = Node(L"full");
  ASSERT_EQ(S_OK, SavePageRange(value, node, -1));
  // Here the template declares the optional children, so the same value that gave four children in
  // "fresh" fills all nine. 4097 is the array type and 4098 the dictionary type.
  EXPECT_EQ("Array:4097, Current:2=1, CurrentRect:4098, Custom:2=3, CustomRect:4098, Filter:2=4, Reversed:1=true, "
            "Text:5=2-4, 7, Type:2=6",
            Children(node));
  PageRangeSet loaded;
  EXPECT_EQ(S_OK, LoadPageRange(loaded, node, 10, 0x3F));
  // Comparing the two descriptions covers the scalars, both rectangles and the list in one go. The
  // page count matches because 10 is passed to the load.
  EXPECT_EQ(Describe(value), Describe(loaded));

  // A custom page past the document is saved with a zero rectangle; the list is written anew.
  value.custom = 12;
  const int32_t pages[] = {4};
  value.SetPageArray(pages, 1);
  ASSERT_EQ(S_OK, SavePageRange(value, node, -1));
  PageRect rect;
  // The earlier save left 5, 8, 7, 6 in this rectangle. Zeros prove that the save overwrote the
  // old edges instead of skipping them.
  EXPECT_EQ(S_OK, helper_objects::LoadRect(Child(node, L"CustomRect", 0), rect));
  EXPECT_EQ("l0 t0 r0 b0", RectText(rect));
  // The first save stored three pages and this one stores one. A save that appended would leave
  // four.
  EXPECT_EQ(1u, Child(node, L"Array", 0)->AsArray(0)->GetCount());
  // Without a list the array is emptied.
  value.SetPageArray(nullptr, 0);
  ASSERT_EQ(S_OK, SavePageRange(value, node, -1));
  EXPECT_EQ(0u, Child(node, L"Array", 0)->AsArray(0)->GetCount());
}

TEST_F(PageRangePersistTest, AValueTheTemplateRefusesIsReportedAndTheRestIsWritten) {
  PageRangeSet value;
  FillValue(value);  // kind 6: "narrow" takes only 0 to 5
  DataItemT* node = Node(L"narrow");
  EXPECT_EQ(E_FAIL, SavePageRange(value, node, -1));
  // The refused kind leaves Type at 0, while the other three children are still written. E_FAIL
  // therefore does not mean that the node is unchanged.
  EXPECT_EQ("Filter:2=4, Reversed:1=true, Text:5=2-4, 7, Type:2=0", Children(node));
  // 5 is the upper end of the allowed range and is accepted. It is stored in place of the value's
  // kind 6, which remains refused.
  EXPECT_EQ(S_OK, SavePageRange(value, node, 5));
  EXPECT_EQ("Filter:2=4, Reversed:1=true, Text:5=2-4, 7, Type:2=5", Children(node));
}

TEST_F(PageRangePersistTest, TheObjectReportsAValueTheTemplateRefusesToo) {
  DataItemT* node = Node(L"narrow");
  ICabItem* item = nullptr;
  ASSERT_EQ(S_OK, QueryItemObject(node, __uuidof(ICabItem), reinterpret_cast<void**>(&item)));
  IPageRange* range = nullptr;
  ASSERT_EQ(S_OK, helper_objects::CreatePageRange(&range));
  range->SetPageCount(10);
  BSTR text = SysAllocString(L"3, 5-6");
  range->SetText(text);
  // The string is freed before the save, and the save still writes "3, 5-6", so the object does
  // not depend on the caller's BSTR after SetText.
  SysFreeString(text);
  range->SetFilter(5);
  range->SetType(7);  // "narrow" takes only the kinds 0 to 5
  EXPECT_EQ(E_FAIL, range->Save(item));
  EXPECT_EQ("Filter:2=5, Reversed:1=false, Text:5=3, 5-6, Type:2=0", Children(node));
  // The failed save leaves the object usable. Only the kind is changed, and the next save writes
  // the same filter and text.
  range->SetType(4);
  EXPECT_EQ(S_OK, range->Save(item));
  EXPECT_EQ("Filter:2=5, Reversed:1=false, Text:5=3, 5-6, Type:2=4", Children(node));
  range->Release();
  item->Release();
}

TEST_F(PageRangePersistTest, AMissingNodeIsRefusedAndChangesNothing) {
  PageRangeSet value;
  FillValue(value);
  const std::string before = Describe(value);
  // The store's null item and a plain null pointer are different arguments, and a load must refuse
  // both with the same code.
  EXPECT_EQ(E_INVALIDARG, LoadPageRange(value, GetNullItem(), 0, 0x3F));
  EXPECT_EQ(E_INVALIDARG, SavePageRange(value, GetNullItem(), -1));
  EXPECT_EQ(E_INVALIDARG, LoadPageRange(value, nullptr, 0, 0x3F));
  // Flags 0x3F would have replaced nearly every field, so an equal description shows that the
  // refusal came before anything was reset.
  EXPECT_EQ(before, Describe(value));
}

// One load: the children a fixture writes into a fresh dictionary, the flags and the page count.
struct LoadCase {
  const char* label;
  std::function<void(DataItemT*)> children;
  // Bits as the cases use them: 0x1 reversed, 0x2 current page, 0x4 its rectangle, 0x8 custom page
  // and rectangle, 0x10 list, 0x20 filter. 0x40 makes all pages an acceptable kind; 0x80000000
  // refuses kinds 2 and 3 and lets an empty selection be replaced.
  uint32_t flags;
  // Passed to the load as it is. 0 keeps the count of the new value, which is itself 0.
  int32_t pageCount;
  // S_FALSE means that a known stored kind had to be replaced. A Type that is missing, not a
  // number or outside 0 to 10 takes the default kind and still gives S_OK.
  HRESULT expected;
  int32_t kind;
  const char* more;  // further expectations on the loaded value, as Describe's text ("" for none)
};

std::function<void(DataItemT*)> Stored(int32_t type, const wchar_t* text = L"2-3") {
  // The lambda keeps the text pointer, not a copy, and runs long after this function has returned.
  // Callers must pass string literals or other text that lives as long.
  return [type, text](DataItemT* node) {
    PutInt(node, L"Type", type);
    PutText(node, L"Text", text);
  };
}
template <class... More>
std::function<void(DataItemT*)> With(std::function<void(DataItemT*)> first, More... more) {
  // The steps are captured by value, and the comma fold runs them from left to right after the
  // first, so a later step may build on children an earlier one made.
  return [first, more...](DataItemT* node) {
    first(node);
    (more(node), ...);
  };
}
const auto kCurrent3 = [](DataItemT* node) { PutInt(node, L"Current", 3); };
// Past the end of the 10-page document it is used with, so the load sets the current page back to
// -1 and kind 8 cannot stand.
const auto kCurrent12 = [](DataItemT* node) { PutInt(node, L"Current", 12); };
const auto kCurrentRect = [](DataItemT* node) { PutRect(node, L"CurrentRect", 1, 4, 3, 2); };
const auto kList = [](DataItemT* node) { PutArray(node, L"Array", {1}); };
// Page 4 is valid among 10 pages, but not when the count is 4, where the last page is 3. One
// fixture thus serves both the accepted and the refused case.
const auto kCustom4 = [](DataItemT* node) {
  PutInt(node, L"Custom", 4);
  PutRect(node, L"CustomRect", 5, 8, 7, 6);
};
const auto kCustomFlat = [](DataItemT* node) {
  PutInt(node, L"Custom", 4);
  // The page is valid, but the rectangle has no width (5 to 5). The load then drops both, leaving
  // custom at -1 and the edges at zero.
  PutRect(node, L"CustomRect", 5, 8, 5, 6);  // right equal to left
};

// A kind that cannot stand gives way to what the flags allow: Type 4 becomes 7 with a loaded list,
// 1 with 0x40 and otherwise 6. Stored(6, L"9") with 5 pages is the empty selection, since page 9
// lies past the end. It stays kind 6 if there is nothing to replace it with.
const LoadCase kLoadCases[] = {
    {"no Type", [](DataItemT* node) { PutText(node, L"Text", L"2-3"); }, 0, 10, S_OK, 6, ""},
    {"no Type, all pages acceptable", [](DataItemT* node) { PutText(node, L"Text", L"2-3"); }, 0x40, 10, S_OK, 1, ""},
    {"a Type that is no number",
     [](DataItemT* node) {
       // The dictionary takes any child, so Type becomes a string item here. The load treats it
       // like a missing one and picks 6.
       PutText(node, L"Type", L"abc");
       PutText(node, L"Text", L"2-3");
     },
     0, 10, S_OK, 6, ""},
    {"Type -1", Stored(-1), 0, 10, S_OK, 6, ""},
    {"Type 11", Stored(11), 0, 10, S_OK, 6, ""},
    {"Type 0", Stored(0), 0, 10, S_OK, 0, ""},
    {"Type 6", Stored(6), 0, 10, S_OK, 6, ""},
    {"Type 1", Stored(1), 0, 10, S_FALSE, 6, ""},
    {"Type 1, all pages acceptable", Stored(1), 0x40, 10, S_OK, 1, ""},
    {"Type 2", Stored(2), 0, 10, S_OK, 2, ""},
    {"Type 3", Stored(3), 0, 10, S_OK, 3, ""},
    {"Type 2, no first or last page", Stored(2), 0x80000000, 10, S_FALSE, 6, ""},
    {"Type 3, no first or last page, all acceptable", Stored(3), 0x80000040, 10, S_FALSE, 1, ""},
    {"Type 4", Stored(4), 0, 10, S_FALSE, 6, ""},
    {"Type 4, all pages acceptable", Stored(4), 0x40, 10, S_FALSE, 1, ""},
    {"Type 4 with a loaded list", With(Stored(4), kList), 0x10, 10, S_FALSE, 7, "list 1"},
    {"Type 5 with a valid current page", With(Stored(5), kCurrent3), 0x2, 10, S_FALSE, 8, "cur 3"},
    {"Type 7 with a loaded list", With(Stored(7), kList), 0x10, 10, S_OK, 7, "list 1"},
    {"Type 7 with a list not read", With(Stored(7), kList), 0, 10, S_FALSE, 6, ""},
    {"Type 8", Stored(8), 0, 10, S_OK, 8, ""},
    {"Type 8 with a valid current page", With(Stored(8), kCurrent3), 0x2, 10, S_OK, 8, "cur 3"},
    {"Type 8 with a current page past the end", With(Stored(8), kCurrent12), 0x2, 10, S_FALSE, 6, "cur -1"},
    {"Type 9 without the rectangle flag", With(Stored(9), kCurrent3), 0x2, 10, S_OK, 9, "cur 3 [l0 t0 r0 b0]"},
    {"Type 9 with its rectangle", With(Stored(9), kCurrent3, kCurrentRect), 0x6, 10, S_OK, 9, "cur 3 [l1 t4 r3 b2]"},
    {"Type 9 without a rectangle", With(Stored(9), kCurrent3), 0x6, 10, S_FALSE, 8, "cur 3 [l0 t0 r0 b0]"},
    {"Type 10 with its page and rectangle", With(Stored(10), kCustom4), 0x8, 10, S_OK, 10, "custom 4 [l5 t8 r7 b6]"},
    {"Type 10, custom page past the end", With(Stored(10), kCustom4), 0x8, 4, S_FALSE, 6, "custom -1 [l0 t0 r0 b0]"},
    {"Type 10 with an unusable rectangle", With(Stored(10), kCustomFlat), 0x8, 10, S_FALSE, 6,
     "custom -1 [l0 t0 r0 b0]"},
    {"Type 10 not read", With(Stored(10), kCustom4), 0, 10, S_FALSE, 6, "custom -1"},
    {"an empty selection replaced by all pages", Stored(6, L"9"), 0x80000040, 5, S_FALSE, 1, ""},
    {"an empty selection replaced by the current page", With(Stored(6, L"9"), kCurrent3), 0x80000002, 5, S_FALSE, 8,
     "cur 3"},
    {"an empty selection kept", Stored(6, L"9"), 0x80000000, 5, S_OK, 6, ""},
    {"an empty selection with no pages at all", Stored(6, L"9"), 0x80000040, 0, S_OK, 6, "pc 0"},
    {"a list keeps its pages inside the document", With(Stored(7), [](DataItemT* node) {
       // With 5 pages the 7 is dropped and the others keep their stored order, giving 0 and 3. A
       // list that is merely shortened still counts as loaded, hence S_OK.
       PutArray(node, L"Array", {0, 7, 3});
     }),
     0x10, 5, S_OK, 7, "list 0 3"},
    {"a list of no page inside the document", With(Stored(7), [](DataItemT* node) {
       // Neither 7 nor -1 is a page of a 5-page document, so the list ends up empty. Kind 7 has
       // nothing to stand on and becomes 6.
       PutArray(node, L"Array", {7, -1});
     }),
     0x10, 5, S_FALSE, 6, "list"},
    {"an Array child that is no array", With(Stored(7), [](DataItemT* node) { PutInt(node, L"Array", 3); }), 0x10, 5,
     S_FALSE, 6, "list"},
    {"a Text child that is no text",
     [](DataItemT* node) {
       PutInt(node, L"Type", 6);
       // An Int item under Text is read as no text at all. The empty selection is kept because
       // 0x80000000 is not set.
       PutInt(node, L"Text", 3);
     },
     0, 10, S_OK, 6, "text ''"},
};

TEST_F(PageRangePersistTest, EachStoredKindLoadsAsTheFlagsAllow) {
  DataItemT* fresh = Node(L"fresh");
  for (const LoadCase& c : kLoadCases) {
    // Children of the previous case must go first. A leftover list or current page could change
    // which kind the next load settles on.
    fresh->AsDictionary(0)->Clear();
    c.children(fresh);
    PageRangeSet loaded;
    loaded.SetKind(3);  // kept by nothing: the load sets the kind
    EXPECT_EQ(c.expected, LoadPageRange(loaded, fresh, c.pageCount, c.flags)) << c.label;
    EXPECT_EQ(c.kind, loaded.kind) << c.label;
    // The cases neither store a Filter nor set 0x20, so the filter has to stay at its default.
    EXPECT_EQ(1, loaded.filter) << c.label;
    // This looks for a part of the description, so a case names just the fields it cares about,
    // and an empty string matches whatever was loaded.
    EXPECT_NE(std::string::npos, Describe(loaded).find(c.more)) << c.label << ": " << Describe(loaded);
  }
}

TEST_F(PageRangePersistTest, FilterAndReversedAreReadOnlyWhenAsked) {
  DataItemT* fresh = Node(L"fresh");
  struct {
    int32_t stored;
    uint32_t flags;
    int32_t filter;
  } cases[] = {{4, 0x20, 4}, {5, 0x20, 5}, {2, 0x20, 1}, {5, 0, 1}};
  for (const auto& c : cases) {
    fresh->AsDictionary(0)->Clear();
    // Stored only builds the function; the second pair of parentheses runs it on the dictionary at
    // once.
    Stored(6)(fresh);
    PutInt(fresh, L"Filter", c.stored);
    PutBool(fresh, L"Reversed", true);
    PageRangeSet loaded;
    EXPECT_EQ(S_OK, LoadPageRange(loaded, fresh, 10, c.flags));
    EXPECT_EQ(c.filter, loaded.filter) << c.stored;
    // Reversed is stored as true, so 0 here shows that the missing 0x1 flag kept it from being
    // read. The second load adds the flag and gets 1.
    EXPECT_EQ(0, loaded.reversed);
    EXPECT_EQ(S_OK, LoadPageRange(loaded, fresh, 10, c.flags | 0x1));
    EXPECT_EQ(1, loaded.reversed);
  }
  // The page count: the value's own unless one is given.
  PageRangeSet loaded;
  loaded.pageCount = 7;
  // The dictionary still holds the last case of the loop. A count of 0 leaves the value's 7 alone,
  // while the 3 passed next replaces it.
  EXPECT_EQ(S_OK, LoadPageRange(loaded, fresh, 0, 0));
  EXPECT_EQ(7, loaded.pageCount);
  EXPECT_EQ(S_OK, LoadPageRange(loaded, fresh, 3, 0));
  EXPECT_EQ(3, loaded.pageCount);
}

TEST_F(PageRangePersistTest, RectanglesAreWrittenAndReadAsTopBottomLeftRight) {
  DataItemT* fresh = Node(L"fresh");
  PageRect rect;
  rect.left = 1;
  rect.top = 2;
  rect.right = 3;
  rect.bottom = 4;
  ASSERT_EQ(S_OK, helper_objects::SaveRect(rect, fresh));
  // Type 4 is a Double. The four different numbers show that each edge landed under its own key.
  EXPECT_EQ("bottom:4=4, left:4=1, right:4=3, top:4=2", Children(fresh));
  PageRect read;
  EXPECT_EQ(S_OK, helper_objects::LoadRect(fresh, read));
  EXPECT_EQ(RectText(rect), RectText(read));
  fresh->AsDictionary(0)->Clear();
  EXPECT_EQ(S_OK, helper_objects::LoadRect(fresh, read));  // missing children read as 0.0
  // The rectangle still held 1 to 4 from the load before, so the zeros prove that missing children
  // overwrite old edges.
  EXPECT_EQ("l0 t0 r0 b0", RectText(read));
}

TEST_F(PageRangePersistTest, RunningOutOfMemoryWhileLoadingLeavesAPartialLoadButNeverAWrongOne) {
  PageRangeSet value;
  FillValue(value);
  DataItemT* node = Node(L"full");
  ASSERT_EQ(S_OK, SavePageRange(value, node, -1));
  const std::string whole = Describe(value);
  PageRangeSet loaded;
  HRESULT hr = E_FAIL;
  // The same value is loaded again in each run, so a load has to clear what an earlier, cut-short
  // one left behind.
  const uint32_t runs = orvn::test::ForEachMemoryFault([&] { hr = LoadPageRange(loaded, node, 10, 0x3F); },
                                                       [&](bool faulted) {
                                                         if (!faulted) {
                                                           EXPECT_EQ(S_OK, hr);
                                                           EXPECT_EQ(whole, Describe(loaded));
                                                           return;
                                                         }
                                                         // Running out of memory is not reported as an error
                                                         // code. The load keeps what it could read and
                                                         // answers as for an ordinary node.
                                                         EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
                                                         // Only what memory allowed: no list, or
                                                         // no ranges, never other pages.
                                                         for (int32_t i = 0; i < loaded.pageListCount; ++i)
                                                           EXPECT_EQ(value.pages[i], loaded.pages[i]);
                                                         EXPECT_LE(loaded.ranges.Count(), value.ranges.Count());
                                                       });
  // A single run would mean that no allocation had been made to fail, and the checks on partial
  // loads would never have been reached.
  EXPECT_GT(runs, 1u);
}

// Loads and saves through the object on one thread while another thread, holding the store's
// lock as store-wide work does, checks the node and writes it anew in one of two whole forms.
// Neither side may ever see half of another's page range.
TEST_F(PageRangePersistTest, LoadsAndSavesNeverSeeHalfOfStoreWideWorkOnAnotherThread) {
  DataItemT* node = Node(L"fresh");
  struct Form {
    int32_t filter;
    const wchar_t* text;
  };
  // The forms differ in both filter and text, so any mix is caught: filter 4 with "5, 7-9" matches
  // none of them.
  static const Form kForms[] = {{4, L"1-3"}, {5, L"5, 7-9"}, {1, L"2, 4"}};  // the last is the object's
  auto writeForm = [node](const Form& form) {
    node->AsDictionary(0)->Clear();  // every child destroyed: a load in the middle would read freed items
    PutInt(node, L"Type", 6);
    PutInt(node, L"Filter", form.filter);
    PutText(node, L"Text", form.text);
  };
  auto isWhole = [](int32_t filter, const std::string& text) {
    for (const Form& form : kForms) {
      std::string expected;
      for (const wchar_t* c = form.text; *c; ++c) expected += static_cast<char>(*c);
      if (form.filter == filter && expected == text) return true;
    }
    return false;
  };
  // Written before the thread starts, because its first pass dereferences the Filter child without
  // checking that it exists.
  writeForm(kForms[0]);

  IPageRange* range = nullptr;
  ASSERT_EQ(S_OK, helper_objects::CreatePageRange(&range));
  range->SetPageCount(10);
  BSTR own = SysAllocString(kForms[2].text);
  range->SetText(own);
  SysFreeString(own);
  range->SetType(6);
  PageRangeSet saved;
  // The load in the loop overwrites the object's value, so its own form is kept here to be put
  // back before each save.
  saved.CopyFrom(static_cast<helper_objects::PageRangeObject*>(range)->Value());
  ICabItem* item = nullptr;
  ASSERT_EQ(S_OK, QueryItemObject(node, __uuidof(ICabItem), reinterpret_cast<void**>(&item)));

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, rewrites{0};
  std::thread storeWide([&] {
    for (int i = 0; !stop.load(); ++i) {
      // One hold covers the check and the rewrite, so the other thread cannot get in between Clear
      // and the last Put. It ends with each pass, which gives loads and saves their turn.
      LockedRootProxy hold(store_);
      const int32_t filter = *Child(node, L"Filter", 0)->GetInt(nullptr);
      KMString text;
      Child(node, L"Text", 0)->GetText(text);
      std::string narrow;
      for (uint32_t k = 0; k < text.Length(); ++k) narrow += static_cast<char>(text.Text()[k]);
      if (!isWhole(filter, narrow)) ++torn;
      // Alternating between the first two forms changes both fields from one rewrite to the next.
      // The third form can only come from the object's save.
      writeForm(kForms[i % 2]);
      ++rewrites;
    }
  });
  int loads = 0;
  // Both sides go on until each has done its share, however the threads are scheduled.
  while (loads < 200 || rewrites.load() < 50) {
    // Flag 0x20 is needed here. Without it the filter would stay at 1, and the pair could not be
    // checked against the forms. EXPECT rather than ASSERT keeps a failure from leaving the test
    // before the thread is joined.
    EXPECT_EQ(S_OK, range->Load(item, 0x20));
    PageRangeSet& value = static_cast<helper_objects::PageRangeObject*>(range)->Value();
    std::string text;
    for (uint32_t k = 0; k < value.text.Length(); ++k) text += static_cast<char>(value.text.Text()[k]);
    // This reads the object's own value, which only this thread touches, so the store's lock is
    // not needed for the comparison.
    if (!isWhole(value.filter, text)) ++torn;
    ++loads;
    // Save the object's own form back (the load replaced it).
    value.CopyFrom(saved);
    EXPECT_EQ(S_OK, range->Save(item));
  }
  stop = true;
  // The thread uses the node, the store and this function's locals by reference, so it must have
  // ended before the counters are judged and the objects released.
  storeWide.join();
  EXPECT_EQ(0, torn.load());
  EXPECT_GT(loads, 0);
  EXPECT_GE(rewrites.load(), 50);
  item->Release();
  range->Release();
}

}  // namespace
