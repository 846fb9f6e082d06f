// Reading through ICabItem never changes the store: the reads at a path, HasItem without a type
// and the child lookup walk the path without making anything, whatever the path meets on the
// way, and a read of a path that leads nowhere answers as for a missing item.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kmrt/KMUnique.h"
#include "tests/settings_store/support/ItemTreeText.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

using ItemRef = KMComRef<ICabItem>;

class PathReads : public ::testing::Test {
 protected:
  PathReads() {
    EXPECT_EQ(S_OK, store_->GetRoot(root_.Receive()));
    // arr = [42], s = "text", d = {n: 7}
    ItemRef arr, element;
    EXPECT_EQ(S_OK, root_->ItemOfType(TextKey(L"arr"), ItemTypeArray, arr.Receive()));
    EXPECT_EQ(S_OK, arr->Append(ItemTypeInt, element.Receive()));
    EXPECT_EQ(S_OK, element->SetInt(42));
    EXPECT_EQ(S_OK, root_->SetStringAt(L"s", L"text"));
    EXPECT_EQ(S_OK, root_->SetIntAt(L"d.n", 7));
  }
  LONG Changes() {
    LONG count = -1;
    EXPECT_EQ(S_OK, store_->GetChangeCount(&count));
    return count;
  }

  ComApartment apartment_;
  TestStore store_;
  ItemRef root_;
};

// Keys in their order: shorter first.
constexpr const wchar_t* kTree = L"{d:{n:i7},s:\"text\",arr:[i42]}";

// Paths that lead to nothing: through a scalar, past the end of an array, through a missing
// member, an index into a scalar, a name on an array.
constexpr const wchar_t* kMissingPaths[] = {L"arr[0].x", L"arr[3].x", L"arr[1]",  L"fresh.x",
                                            L"fresh[2]", L"s.x",      L"d.n.m",   L"arr.x",
                                            L"d[5].y",   L"fresh",    L"s[0]"};

TEST_F(PathReads, ReadsOfMissingPathsGiveTheDefaultAndChangeNothing) {
  ASSERT_EQ(TreeText(store_.RootItem()), kTree);
  const LONG changes = Changes();
  for (const wchar_t* path : kMissingPaths) {
    SCOPED_TRACE(testing::Message() << "path " << std::string(path, path + wcslen(path)));
    LONG number = 0;
    EXPECT_EQ(S_OK, root_->GetIntAt(path, -5, &number));
    EXPECT_EQ(number, -5);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(S_OK, root_->GetBoolAt(path, VARIANT_TRUE, &flag));
    EXPECT_EQ(flag, VARIANT_TRUE);
    hyper wide = 0;
    EXPECT_EQ(S_OK, root_->GetInt64At(path, -6, &wide));
    EXPECT_EQ(wide, -6);
    double real = 0;
    EXPECT_EQ(S_OK, root_->GetDoubleAt(path, 1.5, &real));
    EXPECT_EQ(real, 1.5);
    KMUniqueBstr fallback(SysAllocString(L"none"));
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, root_->GetStringAt(path, fallback.Get(), &text));
    KMUniqueBstr owned(text);
    EXPECT_STREQ(text, L"none");
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(S_OK, root_->GetStreamAt(path, nullptr, &stream));
    EXPECT_EQ(stream, nullptr);
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(S_OK, root_->GetUnknownAt(path, nullptr, &object));
    EXPECT_EQ(object, nullptr);
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(S_OK, root_->HasItem(path, 0, &has));
    EXPECT_EQ(has, VARIANT_FALSE);
    ItemRef child;
    EXPECT_EQ(S_FALSE, root_->Item(TextKey(path), child.Receive()));  // a reference to what does not exist yet
    LONG type = -1;
    if (child) {
      EXPECT_EQ(S_OK, child->GetType(&type));
    }
    EXPECT_EQ(type, 0);
    EXPECT_EQ(TreeText(store_.RootItem()), kTree);
    EXPECT_EQ(Changes(), changes);
  }
}

// Reads of paths that exist still find what is there.
TEST_F(PathReads, ReadsOfExistingPathsFindTheirItem) {
  const LONG changes = Changes();
  LONG number = 0;
  EXPECT_EQ(S_OK, root_->GetIntAt(L"arr[0]", -1, &number));
  EXPECT_EQ(number, 42);
  EXPECT_EQ(S_OK, root_->GetIntAt(L"d.n", -1, &number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(S_OK, root_->GetIntAt(L"d[0]", -1, &number));  // a dictionary's member by position
  EXPECT_EQ(number, 7);
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, root_->GetStringAt(L"s", nullptr, &text));
  KMUniqueBstr owned(text);
  EXPECT_STREQ(text, L"text");
  for (const wchar_t* path : {L"arr", L"arr[0]", L"d", L"d.n", L"s"}) {
    VARIANT_BOOL has = VARIANT_FALSE;
    EXPECT_EQ(S_OK, root_->HasItem(path, 0, &has));
    EXPECT_EQ(has, VARIANT_TRUE);
  }
  EXPECT_EQ(TreeText(store_.RootItem()), kTree);
  EXPECT_EQ(Changes(), changes);
}

}  // namespace
}  // namespace orvn::test
