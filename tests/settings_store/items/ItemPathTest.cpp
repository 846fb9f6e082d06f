// Paths of the settings store: the syntax, the lookup walk that never creates anything and the
// creating walk.
#include <gtest/gtest.h>

#include <string>

#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemPath.h"
#include "settings_store/items/StoreRoot.h"
#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"

namespace orvn::test {
namespace {

// Turns a parsed path into one line of text, so that the table can state the expected result as a
// string. Names are quoted and indexes bracketed, which makes an empty name visible as '' and
// keeps a name such as invalid apart from the result for a refused path.
std::string Segments(const wchar_t* path, uint32_t length) {
  KMArray<PathSegment> segments;
  if (!SplitItemPath(path, length, segments)) return "invalid";
  std::string out;
  for (const PathSegment& segment : segments) {
    if (!out.empty()) out += " ";
    // value has two meanings: the position for an index segment and the number of characters for a
    // name segment. The name is therefore built from a pointer and a length.
    if (segment.IsIndex()) out += "[" + std::to_string(segment.value) + "]";
    else out += "'" + std::string(segment.name, segment.name + segment.value) + "'";
  }
  return out;
}
std::string Segments(const wchar_t* path) { return Segments(path, (uint32_t)wcslen(path)); }

TEST(ItemPathTest, SyntaxTable) {
  // The largest index is 2147483647. 4294967296 is 2^32 and would wrap to 0 in 32 bits, so the
  // parser has to notice the overflow instead of returning the first element. Empty brackets do
  // mean index 0, and leading zeros are allowed.
  const struct {
    const wchar_t* path;
    const char* segments;
  } cases[] = {
      {L"a", "'a'"},
      {L"a.b", "'a' 'b'"},
      {L"a[1][2]", "'a' [1] [2]"},
      {L"[3].x", "[3] 'x'"},
      {L"a[]", "'a' [0]"},
      {L"a[007]", "'a' [7]"},
      {L"a[1]xyz.b", "'a' [1] 'b'"},      // characters after ']' are skipped
      {L"a[1]x[2]", "'a' [1] [2]"},
      {L"a..b", "'a' '' 'b'"},             // an empty name between two dots
      {L".x", "'' 'x'"},                    // and before a leading dot
      {L"a.", "'a' ''"},
      {L"a.[1]", "'a' '' [1]"},
      {L"[2147483647]", "[2147483647]"},
      {L"", "invalid"},
      {L"a[x]", "invalid"},
      {L"a[1", "invalid"},
      {L"a.[", "invalid"},
      {L"a[1.2]", "invalid"},              // a '.' inside brackets
      {L"a]", "invalid"},                  // a ']' without '['
      {L"a[-1]", "invalid"},
      {L"a[ 1]", "invalid"},
      {L"a[2147483648]", "invalid"},
      {L"a[4294967296]", "invalid"},       // not index 0
      {L"a[99999999999999999999]", "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.segments, Segments(c.path)) << std::string(c.path, c.path + wcslen(c.path));
  // The length counts: only the first characters are the path.
  EXPECT_EQ("'a'", Segments(L"a.b", 1));
  // A length of 0 is an empty path and is refused, although the pointer leads to a valid name.
  EXPECT_EQ("invalid", Segments(L"a", 0));
}

class PathWalkTest : public ::testing::Test {
 protected:
  PathWalkTest() : store_(StoreRoot::CreateEmptyStore()), root_(store_->RootItem()) {}
  ~PathWalkTest() override { store_->Release(); }

  // Find uses the lookup walk and Make the creating one. The type and exact given to Make concern
  // the last segment; the containers before it follow from the path.
  DataItemT* Find(const wchar_t* path) { return DataItemT::FindItem(root_, path, (uint32_t)wcslen(path)); }
  DataItemT* Make(const wchar_t* path, int32_t type, bool exact) {
    return DataItemT::FindItemByPath(root_, path, (uint32_t)wcslen(path), type, exact);
  }
  uint32_t Count(DataItemT* item) { return item->AsContainer(0)->GetCount(); }

  StoreRoot* store_;
  DataItemT* root_;
};

TEST_F(PathWalkTest, LookupFindsMembersElementsAndDictionaryPositionsAndNeverCreates) {
  int32_t value = 5;
  ASSERT_TRUE(Make(L"a.b", ItemTypeInt, true)->SetInt(&value, 0));
  DataItemT* list = Make(L"list", ItemTypeArray, true);
  ASSERT_TRUE(list);
  // The position 0xFFFFFFFF lies past the end, so each new element is appended and the array ends
  // up with the indexes 0 to 2.
  for (int i = 0; i < 3; ++i) list->AsArray(0)->InsertNew(0xFFFFFFFFu, ItemTypeInt);
  value = 7;
  list->AsArray(0)->GetAt(2)->SetInt(&value, 0);
  // zz is added before y, so an order of insertion would give the Int for d[0]. The String found
  // there shows that positions follow the key order.
  Make(L"d.zz", ItemTypeInt, true);
  Make(L"d.y", ItemTypeString, true);

  EXPECT_EQ(5, *Find(L"a.b")->GetInt(nullptr));
  EXPECT_EQ(7, *Find(L"list[2]")->GetInt(nullptr));
  EXPECT_EQ(ItemTypeString, Find(L"d[0]")->GetType());  // key order: the shorter key first
  EXPECT_EQ(Find(L"a"), Find(L"[0]"));
  // Taken before the failing lookups, so that the same count afterwards shows they changed
  // nothing.
  const int32_t changes = store_->ChangeCount();
  // The ways to miss: an unknown key at the end or at the start, an index equal to the count, a
  // name on an array, a name or an index below an Int, and a path that does not parse.
  for (const wchar_t* missing : {L"a.c", L"x.y", L"list[3]", L"list.a", L"a.b.c", L"a[", L"a.b[0]"})
    EXPECT_EQ(nullptr, Find(missing)) << std::wstring(missing).size();
  EXPECT_EQ(3u, Count(root_));
  EXPECT_EQ(1u, Count(Find(L"a")));
  EXPECT_EQ(3u, Count(list));
  EXPECT_EQ(changes, store_->ChangeCount());
  EXPECT_EQ(nullptr, DataItemT::FindItem(root_, L"a", 0));
}

TEST_F(PathWalkTest, CreatingWalkMakesContainersOnTheWay) {
  // The kind of the next segment decides what is made on the way: x is followed by a name and
  // becomes a dictionary, grid below is followed by an index and becomes an array.
  DataItemT* y = Make(L"x.y", ItemTypeInt, true);
  ASSERT_TRUE(y);
  EXPECT_EQ(ItemTypeInt, y->GetType());
  EXPECT_EQ(ItemTypeDictionary, Find(L"x")->GetType());
  EXPECT_EQ(y, Find(L"x.y"));

  // The inner array is empty, so index 1 lands at position 0. The path that created an item need
  // not find it again, so keep the returned pointer or use the real position.
  DataItemT* nested = Make(L"grid[0][1]", ItemTypeDouble, true);
  ASSERT_TRUE(nested);
  EXPECT_EQ(ItemTypeArray, Find(L"grid")->GetType());
  EXPECT_EQ(ItemTypeArray, Find(L"grid[0]")->GetType());
  EXPECT_EQ(nested, Find(L"grid[0][0]"));  // an index past the end appends

  DataItemT* list = Make(L"list", ItemTypeArray, true);
  list->AsArray(0)->InsertNew(0, ItemTypeInt);
  list->AsArray(0)->InsertNew(1, ItemTypeInt);
  // The list holds two elements, so index 5 adds one at position 2 and leaves no gap.
  DataItemT* third = Make(L"list[5]", ItemTypeInt, true);
  ASSERT_TRUE(third);
  EXPECT_EQ(3u, Count(list));
  EXPECT_EQ(third, Find(L"list[2]"));
  // An array element of another type on the way is replaced.
  DataItemT* replaced = Make(L"list[0]", ItemTypeString, true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(ItemTypeString, Find(L"list[0]")->GetType());
}

TEST_F(PathWalkTest, ExactRefusesAnotherTypeWhereNotExactReturnsIt) {
  DataItemT* s = Make(L"s", ItemTypeString, true);
  ASSERT_TRUE(s);
  // An existing dictionary member is not replaced when its type differs: with exact the walk gives
  // null, without it the String itself, whose type the caller then has to check.
  EXPECT_EQ(nullptr, Make(L"s", ItemTypeInt, true));
  EXPECT_EQ(s, Make(L"s", ItemTypeInt, false));
  // Leaving out exact helps for the last segment alone; the walk cannot go on below an item that
  // is no container.
  EXPECT_EQ(nullptr, Make(L"s.x", ItemTypeInt, false));  // a String is no container
  EXPECT_EQ(nullptr, Make(L"", ItemTypeInt, false));
  EXPECT_EQ(nullptr, Make(L"a[x]", ItemTypeInt, false));
  EXPECT_EQ(nullptr, Make(L"missing", 0, true));         // type 0 creates nothing
  // Just s is left. The refused paths created nothing on the way, not even the a in front of the
  // invalid index.
  EXPECT_EQ(1u, Count(root_));
}

TEST(PathWalkSpecTest, ATemplateDictionaryRefusesUnknownKeysAnywhereOnThePath) {
  SpecBuilder b;
  // The spec lists the allowed members: a and d at the top, x inside d. The item built from it
  // already has them with their defaults, so d.x reads 2 without a write.
  const ItemSpec* spec = b.Keep(b.Dictionary(L"", {b.Int(L"a", 1), b.Dictionary(L"d", {b.Int(L"x", 2)})}));
  ItemHolder root(nullptr, spec, 0);
  EXPECT_EQ(2, *DataItemT::FindItemByPath(root.Get(), L"d.x", 3, ItemTypeInt, true)->GetInt(nullptr));
  // y is unknown inside d, and in the next line e is unknown at the top. The creating walk gives
  // null for both, although the requested type is valid.
  EXPECT_EQ(nullptr, DataItemT::FindItemByPath(root.Get(), L"d.y", 3, ItemTypeInt, true));
  EXPECT_EQ(nullptr, DataItemT::FindItemByPath(root.Get(), L"e.y", 3, ItemTypeInt, true));
}

}  // namespace
}  // namespace orvn::test
