// The template language and its compiler: real template documents compiled Root by Root and
// compared as a text dump of their records.
#include <gtest/gtest.h>

#include <comdef.h>

#include <stdexcept>

#include "settings_store/templates/TemplateText.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "tests/settings_store/support/TemplateTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// Keeps COM initialised for the whole test. The fixture object outlives the test body, so the XML
// references held in the body are released before the apartment goes.
class TemplateCompilerTest : public ::testing::Test {
 protected:
  ComApartment apartment_;
};

// Matching is whole and case-sensitive, with no trimming: "Int" gives 2, while "int" and "Int "
// give 0, the answer for any unknown, empty or null name.
TEST(TemplateTextTest, TypeNamesAndBooleanTextsAreExact) {
  const struct {
    const wchar_t* text;
    int32_t type;
  } types[] = {{L"Bool", 1},         {L"dt_Bool", 1},      {L"Int", 2},          {L"dt_Int", 2},
               {L"Int64", 3},        {L"dt_Int64", 3},     {L"Double", 4},       {L"String", 5},
               {L"Stream", 6},       {L"IUnknown", 7},     {L"dt_IUnknown", 7},  {L"Array", 0x1001},
               {L"Dictionary", 0x1002}, {L"Container", 0x1000}, {L"dt_Container", 0x1000},
               {L"int", 0},          {L"Int ", 0},         {L"DT_Int", 0},       {L"", 0},  {nullptr, 0}};
  for (const auto& row : types) EXPECT_EQ(row.type, ParseTypeName(row.text)) << Narrow(row.text);
  const struct {
    const wchar_t* text;
    int value;
  } booleans[] = {{L"1", 1}, {L"true", 1}, {L"0", 0}, {L"false", 0}, {L"True", -1}, {L"yes", -1}, {L" 1", -1}, {L"", -1}};
  // The result has three states: -1 marks a text that is neither true nor false, so a caller must
  // not use it directly as a condition.
  for (const auto& row : booleans) EXPECT_EQ(row.value, ParseBoolText(row.text)) << Narrow(row.text);
}

// Leading blanks are skipped and reading stops at the first character that does not fit, so
// "12abc" is 12. A value out of range reads as 0 instead of being clamped to the nearest limit.
TEST(TemplateTextTest, NumbersReadLikeTheLibraryFunctions) {
  EXPECT_EQ(12, ParseIntText(L"12abc"));
  EXPECT_EQ(-7, ParseIntText(L"  -7"));
  // Too large for 32 bits, whose maximum is 2147483647; the same digits are a valid Int64 below.
  EXPECT_EQ(0, ParseIntText(L"99999999999"));
  EXPECT_EQ(INT32_MIN, ParseIntText(L"-2147483648"));
  EXPECT_EQ(99999999999LL, ParseInt64Text(L"99999999999"));
  EXPECT_EQ(0, ParseInt64Text(L"99999999999999999999"));
  EXPECT_EQ(0, ParseIntText(L"x1"));
  EXPECT_EQ(-25.0, ParseDoubleText(L" -2.5e1"));
  EXPECT_EQ(0.0, ParseDoubleText(L"1e999"));
  EXPECT_EQ(0.0, ParseDoubleText(L"abc"));
  // Bounds differ from values here: an overflowing bound keeps its sign and becomes infinite,
  // whereas ParseDoubleText turns the same text into 0.
  EXPECT_TRUE(std::isinf(ParseBoundText(L"1e999")) && ParseBoundText(L"1e999") > 0);
  EXPECT_TRUE(std::isinf(ParseBoundText(L"-1e999")) && ParseBoundText(L"-1e999") < 0);
  EXPECT_EQ(0.0, ParseBoundText(L""));
}

// One Root to compile and its expected dump; a null dump stands for the dump of the nearest
// earlier row that has one.
struct CompileCase {
  const wchar_t* fixture;
  const wchar_t* root;
  const char* dump;
};

TEST_F(TemplateCompilerTest, RootsCompileToTheirRecords) {
  // Row order matters because of the null dump, and the first row must have a dump of its own. An
  // included set counts as one entry of its container however many items it holds, which is why
  // "include" has {2}. Named values are expected in ordinal order, so "Small" comes before
  // "large".
  const CompileCase cases[] = {
      {L"types.xml", nullptr,
       "Dictionary \"types\" {15}\n"
       "  Bool \"b\" = 1\n"
       "  Bool \"bTrue\" = 0\n"
       "  Int \"i\" = 12\n"
       "  Int \"iBig\" = 0\n"
       "  Int64 \"l\" = 99999999999\n"
       "  Double \"d\" = -25\n"
       "  Double \"dHuge\" = 0\n"
       "  String \"s\" = \"text\"\n"
       "  String \"sEmpty\" = \"\"\n"
       "  Int \"t1\" temp loose = 0\n"
       "  Int \"tTrue\" = 0\n"
       "  Stream \"st\"\n"
       "  IUnknown \"u\"\n"
       "  Container \"c\"\n"
       "  Int \"\" = 0\n"},
      {L"types.xml", L"", nullptr},  // the same as no id
      {L"types.xml", L"second", "Dictionary \"second\" {1}\n  Int \"x\" = 0\n"},
      {L"restrictions.xml", nullptr,
       "Dictionary \"\" {8}\n"
       "  Int \"both\" = 0 vs(1: [0,10] [0,-1] [inf,-inf] | [3,4])\n"
       "  Int \"inc\" = 0 vs(1: [5,1])\n"
       "  Double \"exc\" = 0 vs(2: [0,2])\n"
       "  Int \"none\" = 0 vs(0:)\n"
       "  Int \"named\" = 0 vs(1: [0,1]) names(=0 Small=0 large=2 small=3)\n"
       "  Int \"unknown\" = 0\n"
       "  Dictionary \"dict\" {0}\n"
       "  Array \"list\" {0}\n"
       "    Int \"\" = 4\n"},
      {L"dotted.xml", L"dotted",
       "Dictionary \"dotted\" {4}\n"
       "  Dictionary \"a\" {3}\n"
       "    Int \"b\" = 0\n"
       "    String \"c\" = \"\"\n"
       "    Dictionary \"d\" {1}\n"
       "      Bool \"e\" = 0\n"
       "  Int \"x\" = 0\n"
       "  Dictionary \"\" {1}\n"
       "    Int \"lead\" = 0\n"
       "  Dictionary \"trail\" {1}\n"
       "    Int \"\" = 0\n"},
      {L"dotted.xml", L"explicit", "Dictionary \"explicit\" {1}\n  Int \"a\" = 0\n"},
      {L"dotted.xml", L"include",
       "Dictionary \"include\" {2}\n"
       "  include {1}\n"
       "    Dictionary \"a\" {1}\n"
       "      Int \"old\" = 0\n"
       "  Dictionary \"a\" {2}\n"
       "    include {1}\n"
       "      Int \"old\" = 0\n"
       "    Int \"x\" = 0\n"},
      {L"cycles.xml", L"self",
       "Dictionary \"self\" {3}\n"
       "  Int \"first\" = 0\n"
       "  Dictionary \"nested\" {1}\n"
       "    Int \"first\" = 0\n"
       "  Int \"last\" = 0\n"},
      {L"cycles.xml", L"selfRef", "Dictionary \"selfRef\" {2}\n  include {0}\n  Int \"v\" = 0\n"},
      {L"cycles.xml", L"order",
       "Dictionary \"order\" {3}\n  include {1}\n    Int \"inc\" = 0\n  Int \"i1\" = 0\n  Int \"i2\" = 0\n"},
      {L"invalid.xml", L"it's \"q\"", "Dictionary \"it's \"q\"\" {1}\n  Int \"x\" = 0\n"},
  };
  const char* previous = nullptr;
  for (const CompileCase& c : cases) {
    SCOPED_TRACE(Narrow(c.fixture) + " " + Narrow(c.root ? c.root : L"(null)"));
    XmlNodeRef element = LoadFixture(c.fixture);
    // Stops the whole test, not just this row, because the lines below use the element.
    ASSERT_TRUE(element);
    std::unique_ptr<CompiledTemplate> compiled = CompileRoot(element.Get(), c.root);
    ASSERT_TRUE(compiled);
    // Dump returns a std::string, so this compares contents and not pointers.
    EXPECT_EQ(c.dump ? c.dump : previous, Dump(compiled->Root()));
    if (c.dump) previous = c.dump;
  }
}

TEST_F(TemplateCompilerTest, EntryArraysEndInAnAllZeroRecord) {
  XmlNodeRef element = LoadFixture(L"dotted.xml");
  std::unique_ptr<CompiledTemplate> compiled = CompileRoot(element.Get(), L"dotted");
  const ItemSpec& root = compiled->Root();
  // The count leaves the terminator out, so indexing with it reaches the record just past the
  // members: entries[4] for this Root, which has four.
  const ItemSpec& terminator = root.link.entries[root.value.count];
  const ItemSpec zero{};
  // Compares every byte, so a terminator with only some of its fields cleared would not pass.
  EXPECT_EQ(0, std::memcmp(&zero, &terminator, sizeof zero));
  // The first entry is the dictionary "a" with three members, so this checks that nested arrays
  // are terminated as well, here at index 3.
  const ItemSpec& a = root.link.entries[0];
  EXPECT_EQ(0, std::memcmp(&zero, &a.link.entries[a.value.count], sizeof zero));
}

TEST_F(TemplateCompilerTest, InvalidRootsThrow) {
  XmlNodeRef element = LoadFixture(L"invalid.xml");
  // The last four ids come close to the valid id it's "q" of the same document: two are cut short,
  // one has other quotes and one another case. They show that ids with quotes are matched exactly.
  for (const wchar_t* id : {L"noSet", L"missingSet", L"emptySet", L"onlyBad", L"scalar", L"badType", L"nope",
                            L"it", L"it's", L"it's 'q'", L"it's \"Q\""}) {
    SCOPED_TRACE(Narrow(id));
    try {
      CompileRoot(element.Get(), id);
      // Reached only if nothing was thrown. It records the failure and lets the loop go on to the
      // remaining ids.
      ADD_FAILURE() << "compiled";
    } catch (const std::invalid_argument& error) {
      // The try block is used in place of EXPECT_THROW so that the message can be checked along
      // with the type.
      EXPECT_STREQ("Invalid CAB XML template", error.what());
    }
  }
}

TEST_F(TemplateCompilerTest, MergedDocumentsKeepTheFirstDefinitionOfAnId) {
  XmlNodeRef first = LoadFixture(L"merge_first.xml");
  XmlNodeRef second = LoadFixture(L"merge_second.xml");
  // Before the merge this Root cannot be compiled from the first document; the same call succeeds
  // below, so the merge is what supplies it.
  EXPECT_THROW(CompileRoot(first.Get(), L"late"), std::invalid_argument);
  MergeTemplateElement(first.Get(), second.Get());
  EXPECT_FALSE(XmlFirstChild(second.Get()));  // every node moved
  // Both Roots include the item "fromFirst", so the set they share keeps the first document's
  // definition even for "late". The temporary compilation lives until the whole expression ends,
  // long enough for Dump to read its records.
  EXPECT_EQ("Dictionary \"late\" {2}\n  include {1}\n    Int \"fromFirst\" = 0\n  Int \"b\" = 0\n",
            Dump(CompileRoot(first.Get(), L"late")->Root()));
  EXPECT_EQ("Dictionary \"main\" {2}\n  include {1}\n    Int \"fromFirst\" = 0\n  Int \"a\" = 0\n",
            Dump(CompileRoot(first.Get(), L"main")->Root()));
}

// Equal dumps prove equal contents; the address checks then prove that entry arrays and id texts
// are separate, so neither result relies on the other staying alive.
TEST_F(TemplateCompilerTest, TwoCompilationsShareNothing) {
  XmlNodeRef element = LoadFixture(L"types.xml");
  std::unique_ptr<CompiledTemplate> one = CompileRoot(element.Get(), L"types");
  std::unique_ptr<CompiledTemplate> two = CompileRoot(element.Get(), L"types");
  EXPECT_EQ(Dump(one->Root()), Dump(two->Root()));
  EXPECT_NE(one->Root().link.entries, two->Root().link.entries);
  // Compares pointers, not letters: the texts themselves are equal, as the dumps have shown.
  EXPECT_NE(one->Root().link.entries[0].id, two->Root().link.entries[0].id);
}

TEST(FindSpecByIdTest, ADirectEntryWinsOverInlineOnesAndTheLastInlineMatchIsKept) {
  SpecBuilder b;
  const ItemSpec* first = b.Entries({b.Int(L"x", 1)});
  const ItemSpec* second = b.Entries({b.Int(L"x", 2)});
  const ItemSpec* entries = b.Entries({b.InlineSet(first, 1), b.InlineSet(second, 1), b.Int(L"x", 3)});
  // Both included sets come before the direct entry and also define "x", yet the direct value 3 is
  // returned, so the search cannot stop at the first included match.
  EXPECT_EQ(3, FindSpecById(entries, 3, L"x", 1, true)->value.int32);
  const ItemSpec* inlineOnly = b.Entries({b.InlineSet(first, 1), b.InlineSet(second, 1), b.Int(L"y", 3)});
  // A count of -1 makes the search run to the terminator. With no direct "x", the later included
  // set wins, giving 2 and not 1.
  EXPECT_EQ(2, FindSpecById(inlineOnly, -1, L"x", 1, true)->value.int32);
  // With the last argument false, included sets are not searched, and the only direct entry is
  // "y".
  EXPECT_EQ(nullptr, FindSpecById(inlineOnly, 3, L"x", 1, false));
  // The ids must agree over their full length; "x" is not accepted as a prefix of "xy".
  EXPECT_EQ(nullptr, FindSpecById(inlineOnly, 3, L"xy", 2, true));
}

// A chain of item sets, each holding a dictionary of the next.
std::wstring NestedTemplate(int depth) {
  // For depth 2, the Root uses S0, S0 and S1 each hold a dictionary "d" over the next set, and S2
  // holds just the Int "v".
  std::wstring text = L"<CabTemplate><Root type=\"Dictionary\" itemSet=\"S0\"/>";
  for (int i = 0; i < depth; ++i)
    text += L"<ItemSet id=\"S" + std::to_wstring(i) + L"\"><Item id=\"d\" type=\"Dictionary\" itemSet=\"S" +
            std::to_wstring(i + 1) + L"\"/></ItemSet>";
  text += L"<ItemSet id=\"S" + std::to_wstring(depth) + L"\"><Item id=\"v\" type=\"Int\"/></ItemSet></CabTemplate>";
  return text;
}

// `dictionaries` dictionaries of 1,000 members each under the root.
std::wstring WideTemplate(int dictionaries) {
  // "Big" is written once and every dictionary refers to it, so the text stays small while the
  // number of items grows by 1,001 per dictionary.
  std::wstring text = L"<CabTemplate><Root type=\"Dictionary\" itemSet=\"Mid\"/><ItemSet id=\"Big\">";
  for (int i = 0; i < 1000; ++i) text += L"<Item id=\"k" + std::to_wstring(i) + L"\" type=\"Int\"/>";
  text += L"</ItemSet><ItemSet id=\"Mid\">";
  for (int i = 0; i < dictionaries; ++i)
    text += L"<Item id=\"g" + std::to_wstring(i) + L"\" type=\"Dictionary\" itemSet=\"Big\"/>";
  return text + L"</ItemSet></CabTemplate>";
}

TEST_F(TemplateCompilerTest, LimitsMakeATemplateInvalidInsteadOfRunningAway) {
  // NestedTemplate(n) nests the n + 1 sets S0 to Sn, so this one reaches exactly
  // kMaxItemSetNesting sets.
  EXPECT_TRUE(CompileRoot(LoadTemplateFromText(NestedTemplate(kMaxItemSetNesting - 1)).Get(), nullptr));
  EXPECT_THROW(CompileRoot(LoadTemplateFromText(NestedTemplate(kMaxItemSetNesting + 1)).Get(), nullptr),
               std::invalid_argument);
  // The root and NestedTemplate(n)'s n dictionaries are n + 1 levels: the store's bound exactly.
  EXPECT_TRUE(CompileRoot(LoadTemplateFromText(NestedTemplate(kMaxStoreDepth - 1)).Get(), nullptr));
  EXPECT_THROW(CompileRoot(LoadTemplateFromText(NestedTemplate(kMaxStoreDepth)).Get(), nullptr),
               std::invalid_argument);
  // 1 root + 999 * (1 + 1000) = 1,000,000 items: just allowed; one dictionary more is not.
  std::unique_ptr<CompiledTemplate> atLimit = CompileRoot(LoadTemplateFromText(WideTemplate(999)).Get(), nullptr);
  ASSERT_TRUE(atLimit);
  // Ties the limit to the count of 1,000,000: whoever changes kMaxTemplateItems has to change the
  // WideTemplate arguments too.
  EXPECT_EQ(kMaxTemplateItems, CountCreatedItems(atLimit->Root(), kMaxTemplateItems));
  EXPECT_THROW(CompileRoot(LoadTemplateFromText(WideTemplate(1000)).Get(), nullptr), std::invalid_argument);
}

// The bounds on hand-built records: the levels (included sets count), a list that holds a
// dictionary of itself with the same count (endless) or a shorter one (finite), and the items a
// new array element or loose member would make.
TEST(StoreBoundsTest, HandBuiltRecordsAgainstTheBounds) {
  SpecBuilder b;
  // A chain of `levels` dictionaries below a root, or the same nesting made of included sets.
  auto chain = [&b](int levels, bool included) {
    ItemSpec inner = b.Int(L"v", 1);
    // Wraps levels - 1 times, and the return adds the root: chain(3, false) is the root, two
    // dictionaries "d" and the Int, so three dictionaries in all.
    for (int i = 1; i < levels; ++i) {
      const ItemSpec* entries = b.Entries({inner});
      inner = included ? b.InlineSet(entries, 1) : b.DictionaryOver(L"d", entries, 1);
    }
    return b.DictionaryOver(L"", b.Entries({inner}), 1);
  };
  ItemSpec* selfList = b.Entries({b.Int(L"p", 0), b.Plain(L"self", ItemTypeDictionary)});
  // The link can be set only now, since the array's address is not known until Entries has
  // returned; the record must be changed in the array, not in the copied value.
  selfList[1].link.entries = selfList;
  // A count of 2 takes in "self" again at each level, so expanding the list would never end.
  selfList[1].value.count = 2;
  ItemSpec* prefixList = b.Entries({b.Int(L"p", 0), b.Plain(L"self", ItemTypeDictionary)});
  prefixList[1].link.entries = prefixList;
  // A count of 1 covers only "p". Under a root that lists both entries, "self" therefore holds one
  // Int and the expansion stops there.
  prefixList[1].value.count = 1;
  // 2^k Ints below a fixed dictionary of level k.
  auto tree = [&b](int levels) {
    ItemSpec node = b.Int(L"x", 0);
    for (int i = 0; i < levels; ++i) {
      // Both entries link to the same lower array, so tree(20) needs just 20 arrays of two
      // records, although expanding it yields 2^20 Ints.
      const ItemSpec* entries = b.Entries({node, node});
      node = b.DictionaryOver(L"n", entries, 2);
    }
    return node;
  };
  // 2^20 is 1,048,576 leaves, over the limit of 1,000,000 before any dictionary is counted. The
  // small tree has 1,024 leaves and 1,023 dictionaries, 2,047 items in all.
  const ItemSpec bigTree = tree(20), smallTree = tree(10);
  // The records point into arrays owned by b, so b has to outlive this table. The array rows have
  // a count of 0: what decides them is the size of the tree that a single new element would bring,
  // not what the array holds at first.
  const struct {
    const char* name;
    ItemSpec root;
    bool fits;
  } cases[] = {
      {"dictionaries at the bound", chain(kMaxStoreDepth, false), true},
      {"dictionaries past the bound", chain(kMaxStoreDepth + 1, false), false},
      {"included sets at the bound", chain(kMaxStoreDepth, true), true},
      {"included sets past the bound", chain(kMaxStoreDepth + 1, true), false},
      {"a list inside itself", b.DictionaryOver(L"", selfList, 2), false},
      {"a shorter list of itself", b.DictionaryOver(L"", prefixList, 2), true},
      {"an array of 2^20 leaves", b.Dictionary(L"", {b.Array(L"a", bigTree)}), false},
      {"an array of 2^10 leaves", b.Dictionary(L"", {b.Array(L"a", smallTree)}), true},
      {"a loose dictionary of 2^20 leaves", b.Dictionary(L"", {b.Dictionary(L"o", {bigTree}, SpecFlagLoose)}), false},
      {"a loose root of 2^20 leaves", b.Dictionary(L"", {bigTree}, SpecFlagLoose), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fits, FitsStoreBounds(c.root, kMaxTemplateItems)) << c.name;
}

}  // namespace
}  // namespace orvn::test
