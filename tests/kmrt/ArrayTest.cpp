// Growable arrays: the growth rule, every operation, the wrap and self-reference cases.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "kmrt/KMArray.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMString.h"

namespace {

template <typename T>
std::vector<T> Items(const KMArray<T>& a) {
  return std::vector<T>(a.begin(), a.end());
}

KMArray<int32_t> Make(std::initializer_list<int32_t> values) {
  KMArray<int32_t> a;
  for (int32_t v : values) EXPECT_TRUE(a.Push(v));
  return a;
}

TEST(KMArray, LayoutIsItemsCountCapacity) {
  static_assert(sizeof(KMArray<int64_t>) == sizeof(void*) + 8);
  EXPECT_EQ(KMArray<int32_t>::kMaxCount, 0x1FFFFFFFu);
  EXPECT_EQ(KMArray<int64_t>::kMaxCount, 0x0FFFFFFFu);
  struct Twelve { char b[12]; };
  struct Sixteen { char b[16]; };
  EXPECT_EQ(KMArray<Twelve>::kMaxCount, 178956970u);
  EXPECT_EQ(KMArray<Sixteen>::kMaxCount, 0x07FFFFFFu);
}

TEST(KMArray, PushGrowsFourEightTwelveSixteenThenByHalf) {
  KMArray<int32_t> a;
  std::vector<uint32_t> capacities;
  for (int32_t i = 0; i < 55; ++i) {
    ASSERT_TRUE(a.Push(i));
    if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 8, 12, 16, 24, 36, 54, 81}));
  for (int32_t i = 0; i < 55; ++i) EXPECT_EQ(a[i], i);
}

TEST(KMArray, SeventeenPushesLeaveCapacity24) {
  KMArray<void*> a;
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(a.Push(nullptr));
  EXPECT_EQ(a.Capacity(), 24u);
}

struct ReserveCase {
  uint32_t startCapacity;
  uint32_t request;
  uint32_t expected;
};
class KMArrayReserve : public ::testing::TestWithParam<ReserveCase> {};
TEST_P(KMArrayReserve, FollowsTheGrowthRule) {
  KMArray<int32_t> a;
  if (GetParam().startCapacity) {
    ASSERT_TRUE(a.Reserve(GetParam().startCapacity));
  }
  ASSERT_EQ(a.Capacity(), GetParam().startCapacity);
  ASSERT_TRUE(a.Reserve(GetParam().request));
  EXPECT_EQ(a.Capacity(), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, KMArrayReserve,
                         ::testing::Values(ReserveCase{0, 5, 8}, ReserveCase{20, 5, 20}, ReserveCase{20, 21, 30},
                                           ReserveCase{40, 100, 100}, ReserveCase{40, 41, 60},
                                           ReserveCase{12, 13, 16}, ReserveCase{0, 0, 0}));

TEST(KMArray, GrowBeyondTheLargestCountFailsUnchanged) {
  KMArray<int32_t> a = Make({1, 2, 3});
  const int32_t* block = a.Items();
  EXPECT_FALSE(a.Grow(0x1FFFFFFF - 2));
  EXPECT_FALSE(a.Grow(0xFFFFFFFFu));  // count + n would wrap
  EXPECT_FALSE(a.Reserve(0x20000000));
  EXPECT_EQ(a.Count(), 3u);
  EXPECT_EQ(a.Capacity(), 4u);
  EXPECT_EQ(a.Items(), block);
}

TEST(KMArray, GrowthIsClampedToTheLargestCount) {
  using A = KMArray<int32_t>;
  constexpr uint32_t max = A::kMaxCount;
  // Half as much again would pass the largest count: clamped instead of failing.
  EXPECT_EQ(A::NextCapacity(0x15555556, 0x15555557), max);
  EXPECT_EQ(A::NextCapacity(max - 5, max - 4), max);
  // Fewer than 3 items from the largest count: the largest count, not a rounded number above it.
  EXPECT_EQ(A::NextCapacity(0, max - 2), max);
  EXPECT_EQ(A::NextCapacity(0, max), max);
  EXPECT_EQ(A::NextCapacity(0, max - 3), max - 3);  // 0x1FFFFFFC is already a multiple of 4
  EXPECT_EQ(A::NextCapacity(0, max + 1), 0u);
  struct Twelve { char b[12]; };
  using T = KMArray<Twelve>;
  EXPECT_EQ(T::NextCapacity(T::kMaxCount - 1, T::kMaxCount), T::kMaxCount);
}

TEST(KMArray, PushOfItsOwnItemWhileGrowing) {
  KMArray<int32_t> a = Make({5, 6, 7, 8});
  ASSERT_EQ(a.Capacity(), 4u);
  EXPECT_TRUE(a.Push(a[0]));
  EXPECT_TRUE(a.InsertAt(0, a[4]));
  EXPECT_EQ(Items(a), (std::vector<int32_t>{5, 5, 6, 7, 8, 5}));
}

TEST(KMArray, InsertAtAppendsAtCountAndRefusesBeyond) {
  KMArray<int32_t> a = Make({1, 2, 3});
  EXPECT_TRUE(a.InsertAt(3, 4));
  EXPECT_TRUE(a.InsertAt(0, 0));
  EXPECT_TRUE(a.InsertAt(2, 9));
  EXPECT_FALSE(a.InsertAt(7, 5));
  EXPECT_EQ(Items(a), (std::vector<int32_t>{0, 1, 9, 2, 3, 4}));
}

TEST(KMArray, InsertRangeFromOutside) {
  KMArray<int64_t> a;
  const int64_t src[] = {7, 8, 9};
  EXPECT_TRUE(a.InsertRange(a.end(), src, 3));
  EXPECT_TRUE(a.InsertRange(a.begin() + 1, src, src + 2));
  EXPECT_EQ(Items(a), (std::vector<int64_t>{7, 7, 8, 8, 9}));
  EXPECT_FALSE(a.InsertRange(a.end() + 1, src, 1));
  EXPECT_TRUE(a.InsertRange(a.begin(), src, 0u));
  EXPECT_EQ(a.Count(), 5u);
}

struct SelfInsertCase {
  uint32_t position;
  uint32_t source;
  uint32_t n;
  bool spare;  // room reserved first, so the block stays where it is
};
class KMArraySelfInsert : public ::testing::TestWithParam<SelfInsertCase> {};
TEST_P(KMArraySelfInsert, SourceInsideTheArrayWhileTheBlockMoves) {
  const auto [position, source, n, spare] = GetParam();
  KMArray<int32_t> a;
  if (spare) {
    ASSERT_TRUE(a.Reserve(64));
  }
  std::vector<int32_t> model;
  for (int32_t i = 0; i < 8; ++i) {
    a.Push(i * 10);
    model.push_back(i * 10);
  }
  if (!spare) {
    ASSERT_EQ(a.Capacity(), 8u);  // full: the insertion must grow the block
  }
  std::vector<int32_t> inserted(model.begin() + source, model.begin() + source + n);
  model.insert(model.begin() + position, inserted.begin(), inserted.end());
  ASSERT_TRUE(a.InsertRange(a.begin() + position, a.begin() + source, n));
  EXPECT_EQ(Items(a), model);
}
INSTANTIATE_TEST_SUITE_P(Cases, KMArraySelfInsert,
                         ::testing::Values(SelfInsertCase{0, 0, 8, false}, SelfInsertCase{8, 0, 8, false},
                                           SelfInsertCase{4, 0, 8, false}, SelfInsertCase{2, 3, 4, false},
                                           SelfInsertCase{5, 1, 3, false}, SelfInsertCase{3, 1, 5, false},
                                           SelfInsertCase{6, 6, 2, false}, SelfInsertCase{4, 0, 8, true},
                                           SelfInsertCase{2, 3, 4, true}, SelfInsertCase{5, 1, 3, true},
                                           SelfInsertCase{0, 7, 1, true}));

TEST(KMArray, EraseRangeWithinAndOutside) {
  KMArray<int32_t> a = Make({0, 1, 2, 3, 4, 5});
  int32_t* at = a.EraseRange(1, 2);
  EXPECT_EQ(at, a.begin() + 1);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{0, 3, 4, 5}));
  // Outside (including ranges whose end would wrap): nothing changes, the end pointer returns.
  for (auto [index, n] : {std::pair<uint32_t, uint32_t>{3, 2}, {5, 0}, {1, 0xFFFFFFFFu}, {0xFFFFFFFFu, 2}}) {
    EXPECT_EQ(a.EraseRange(index, n), a.end());
    EXPECT_EQ(Items(a), (std::vector<int32_t>{0, 3, 4, 5}));
  }
  EXPECT_EQ(a.EraseRange(0, 4), a.begin());
  EXPECT_EQ(a.Count(), 0u);
}

TEST(KMArray, CopyFromOtherAndItself) {
  KMArray<int32_t> a = Make({1, 2, 3, 4, 5});
  KMArray<int32_t> b = Make({9});
  EXPECT_TRUE(b.CopyFrom(a));
  EXPECT_EQ(Items(b), Items(a));
  EXPECT_TRUE(a.CopyFrom(a));
  EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  KMArray<int32_t> empty;
  EXPECT_TRUE(b.CopyFrom(empty));
  EXPECT_EQ(b.Count(), 0u);
}

TEST(KMArray, CompactShrinksOrFrees) {
  struct Rec { int32_t v[4]; };
  KMArray<Rec> a;
  ASSERT_TRUE(a.Grow(10));
  for (int i = 0; i < 5; ++i) a.Push(Rec{{i, i, i, i}});
  EXPECT_EQ(a.Compact(), 5u);
  EXPECT_EQ(a.Capacity(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i].v[3], i);
  EXPECT_EQ(a.Compact(), 5u);
  a.EraseRange(0, 5);
  EXPECT_EQ(a.Compact(), 0u);
  EXPECT_EQ(a.Items(), nullptr);
  EXPECT_EQ(a.Capacity(), 0u);
}

struct Counted {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) { return E_NOINTERFACE; }
  virtual ULONG STDMETHODCALLTYPE AddRef() { return 1; }
  virtual ULONG STDMETHODCALLTYPE Release() {
    order->push_back(id);
    return 0;
  }
  int id = 0;
  std::vector<int>* order = nullptr;
};

TEST(KMArray, ReleaseAllFromLastToFirstSkippingNull) {
  std::vector<int> order;
  Counted items[3];
  KMArray<Counted*> a;
  for (int i = 0; i < 3; ++i) {
    items[i].id = i;
    items[i].order = &order;
    a.Push(&items[i]);
    if (i == 1) a.Push(nullptr);
  }
  a.ReleaseAll();
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(a.Count(), 0u);
}

TEST(KMArray, FreeStringArrayFreesRecordsAndKeepsBlock) {
  KMArray<KMString*> a;
  for (const wchar_t* text : {L"one", L"two"}) {
    auto* record = static_cast<KMString*>(KMAlloc(sizeof(KMString)));
    new (record) KMString(text);
    a.Push(record);
  }
  a.Push(nullptr);
  const uint32_t capacity = a.Capacity();
  KMFreeStringArray(a);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.Capacity(), capacity);
  EXPECT_NE(a.Items(), nullptr);
  EXPECT_EQ(a.Items()[0], nullptr);
}

TEST(KMArray, FreeEmptiesEverything) {
  KMArray<int32_t> a = Make({1, 2});
  a.Free();
  EXPECT_EQ(a.Items(), nullptr);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.Capacity(), 0u);
}

}  // namespace
