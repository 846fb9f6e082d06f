// Bit arrays and bit counting. One table of operations runs with the routine chosen by
// processor feature and again with the portable routine forced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kmrt/KMBitArray.h"
#include "kmrt/KMPopCount.h"
#include "kmrt/KMSystem.h"

namespace {

// Read before any dynamic initialisation could change it.
const KMPopCountRoutine g_routineAtStart = KMPopCountArray;

bool ProcessorHasPopcnt() {
  int data[4] = {};
  __asm__ volatile("cpuid" : "=a"(data[0]), "=b"(data[1]), "=c"(data[2]), "=d"(data[3]) : "a"(1), "c"(0));
  return (data[2] & (1 << 23)) != 0;
}

// Bits as text: "" none, "all", or ranges "a-b" and single bits separated by commas.
std::vector<uint32_t> ParseBits(const char* spec, uint32_t count) {
  std::vector<uint32_t> bits;
  if (std::string(spec) == "all") {
    for (uint32_t i = 0; i < count; ++i) bits.push_back(i);
    return bits;
  }
  const char* p = spec;
  while (*p) {
    char* end;
    const uint32_t first = (uint32_t)std::strtoul(p, &end, 10);
    uint32_t last = first;
    if (*end == '-') last = (uint32_t)std::strtoul(end + 1, &end, 10);
    for (uint32_t i = first; i <= last; ++i) bits.push_back(i);
    p = *end == ',' ? end + 1 : end;
  }
  return bits;
}

void Fill(KMBitArray& array, uint32_t count, const char* spec) {
  ASSERT_TRUE(array.Reset(count));
  for (uint32_t bit : ParseBits(spec, count)) array.SetBit(bit, true);
}

// The array holds exactly `spec` in `count` bits, and no bit at or past the count is set.
::testing::AssertionResult Holds(const KMBitArray& array, uint32_t count, const char* spec) {
  if (array.Count() != count)
    return ::testing::AssertionFailure() << "count " << array.Count() << ", expected " << count;
  std::vector<bool> expected(count);
  for (uint32_t bit : ParseBits(spec, count)) expected[bit] = true;
  for (uint32_t i = 0; i < count; ++i)
    if (array.IsSet(i) != expected[i]) return ::testing::AssertionFailure() << "bit " << i << " is " << array.IsSet(i);
  if (count & 31) {
    const uint32_t tail = array.Words()[count >> 5] >> (count & 31);
    if (tail) return ::testing::AssertionFailure() << "bits past the count: " << tail;
  }
  if (count == 0 && array.Words() != nullptr) return ::testing::AssertionFailure() << "words kept for no bits";
  return ::testing::AssertionSuccess();
}

enum class Op { SetRangeOn, SetRangeOff, NextSet, CountRange, SetBitOn, SetBitOff, Resize, Reset, Assign, And,
                AndNot, Or, Equals, Intersects, Any, IsEmpty };

constexpr uint32_t kNoShrink = 0xFFFFFFFF;
const char* const kSame = "same";  // the other operand is the array itself

struct BitCase {
  const char* what;
  uint32_t count;
  const char* bits;
  uint32_t shrinkTo;  // applied before the operation (kNoShrink: none)
  Op op;
  int64_t a, b;
  uint32_t otherCount;
  const char* otherBits;
  int64_t result;  // the operation's return value (bool as 0/1); unused for void operations
  uint32_t countAfter;
  const char* bitsAfter;
};

const int64_t kVoid = -999;
const uint32_t kAll = 0xFFFFFFFF;

const BitCase kCases[] = {
    // Ranges inside one word, across two and across many, clipped at the count.
    {"range in one word", 31, "", kNoShrink, Op::SetRangeOn, 3, 5, 0, "", kVoid, 31, "3-7"},
    {"range clipped to a 33-bit count", 33, "", kNoShrink, Op::SetRangeOn, 30, 5, 0, "", kVoid, 33, "30-32"},
    {"range starting past the count", 33, "", kNoShrink, Op::SetRangeOn, 40, 1, 0, "", kVoid, 33, ""},
    {"range starting at the count", 63, "", kNoShrink, Op::SetRangeOn, 63, 1, 0, "", kVoid, 63, ""},
    {"empty range", 63, "", kNoShrink, Op::SetRangeOn, 62, 0, 0, "", kVoid, 63, ""},
    {"range across two words", 64, "", kNoShrink, Op::SetRangeOn, 28, 8, 0, "", kVoid, 64, "28-35"},
    {"range across many words", 101, "", kNoShrink, Op::SetRangeOn, 5, 90, 0, "", kVoid, 101, "5-94"},
    {"range to the end", 65, "", kNoShrink, Op::SetRangeOn, 0, kAll, 0, "", kVoid, 65, "0-64"},
    {"start + n past 2^32 is clipped", 70, "", kNoShrink, Op::SetRangeOn, 10, 0xFFFFFFF0, 0, "", kVoid, 70, "10-69"},
    {"clearing across many words", 101, "all", kNoShrink, Op::SetRangeOff, 1, 99, 0, "", kVoid, 101, "0,100"},
    {"clearing the top of a 33-bit array", 33, "all", kNoShrink, Op::SetRangeOff, 31, 2, 0, "", kVoid, 33, "0-30"},
    {"clearing a whole 32-bit word", 32, "all", kNoShrink, Op::SetRangeOff, 0, 32, 0, "", kVoid, 32, ""},
    // The next set bit.
    {"next from the start", 70, "7", kNoShrink, Op::NextSet, -1, 0, 0, "", 7, 70, "7"},
    {"nothing after the last", 70, "7", kNoShrink, Op::NextSet, 7, 0, 0, "", -1, 70, "7"},
    {"next in the following word", 65, "64", kNoShrink, Op::NextSet, 31, 0, 0, "", 64, 65, "64"},
    {"next across many words", 101, "100", kNoShrink, Op::NextSet, 0, 0, 0, "", 100, 101, "100"},
    {"next from the last bit", 101, "100", kNoShrink, Op::NextSet, 100, 0, 0, "", -1, 101, "100"},
    {"next from below -1", 101, "100", kNoShrink, Op::NextSet, -2, 0, 0, "", -1, 101, "100"},
    {"next in an empty array", 0, "", kNoShrink, Op::NextSet, -1, 0, 0, "", -1, 0, ""},
    // Counting.
    {"count beyond the count", 70, "all", kNoShrink, Op::CountRange, 0, 1000, 0, "", 70, 70, "all"},
    {"count in one word", 31, "all", kNoShrink, Op::CountRange, 5, 10, 0, "", 5, 31, "all"},
    {"count across two words", 64, "all", kNoShrink, Op::CountRange, 30, 34, 0, "", 4, 64, "all"},
    {"count across many words", 101, "all", kNoShrink, Op::CountRange, 3, 98, 0, "", 95, 101, "all"},
    {"count of whole words", 65, "0-2,40,63,64", kNoShrink, Op::CountRange, 0, 65, 0, "", 6, 65, "0-2,40,63,64"},
    {"count of the last bit", 33, "all", kNoShrink, Op::CountRange, 32, 33, 0, "", 1, 33, "all"},
    {"count of an empty range", 64, "all", kNoShrink, Op::CountRange, 10, 10, 0, "", 0, 64, "all"},
    {"count of a reversed range", 64, "all", kNoShrink, Op::CountRange, 20, 10, 0, "", 0, 64, "all"},
    {"count in an empty array", 0, "", kNoShrink, Op::CountRange, 0, 100, 0, "", 0, 0, ""},
    // Single bits.
    {"setting past the count grows", 0, "", kNoShrink, Op::SetBitOn, 100, 0, 0, "", 0, 101, "100"},
    {"bit 0xFFFFFFFF is refused", 33, "1", kNoShrink, Op::SetBitOn, 0xFFFFFFFF, 0, 0, "", 0, 33, "1"},
    {"clearing returns the old value", 31, "5,6", kNoShrink, Op::SetBitOff, 5, 0, 0, "", 1, 31, "6"},
    {"setting the bit at the count", 32, "0", kNoShrink, Op::SetBitOn, 32, 0, 0, "", 0, 33, "0,32"},
    // Resizing: shrinking clears the bits it drops, and growth does not bring them back.
    {"shrinking 40 bits to 35 drops bit 39", 40, "39", kNoShrink, Op::Resize, 35, 0, 0, "", 1, 35, ""},
    {"growth after shrinking stays clear", 40, "39", 35, Op::Resize, 40, 0, 0, "", 1, 40, ""},
    {"a shrunk array is empty", 40, "39", 35, Op::IsEmpty, 0, 0, 0, "", 1, 35, ""},
    {"a shrunk array counts none", 40, "39", 35, Op::CountRange, 0, 40, 0, "", 0, 35, ""},
    {"shrinking within the last word", 64, "all", kNoShrink, Op::Resize, 33, 0, 0, "", 1, 33, "0-32"},
    {"growing after a shrink", 64, "all", 33, Op::Resize, 65, 0, 0, "", 1, 65, "0-32"},
    {"resizing to 0", 70, "all", kNoShrink, Op::Resize, 0, 0, 0, "", 1, 0, ""},
    {"reset clears every bit", 70, "all", kNoShrink, Op::Reset, 101, 0, 0, "", 1, 101, ""},
    {"reset to 0", 70, "all", kNoShrink, Op::Reset, 0, 0, 0, "", 1, 0, ""},
    // Copying.
    {"assign from a longer array", 33, "all", kNoShrink, Op::Assign, 0, 0, 101, "100", 1, 101, "100"},
    {"assign from a shorter array", 101, "all", kNoShrink, Op::Assign, 0, 0, 33, "32", 1, 33, "32"},
    {"assign from itself", 65, "64", kNoShrink, Op::Assign, 0, 0, 0, kSame, 1, 65, "64"},
    // And: this array's bits at and above the shorter count stay as they were.
    {"and with a shorter array", 64, "all", kNoShrink, Op::And, 0, 0, 33, "0,1", kVoid, 64, "0,1,33-63"},
    {"and with a longer array", 33, "all", kNoShrink, Op::And, 0, 0, 101, "32-100", kVoid, 33, "32"},
    {"and with the same count", 65, "0-40", kNoShrink, Op::And, 0, 0, 65, "30-64", kVoid, 65, "30-40"},
    {"and with itself", 65, "3,64", kNoShrink, Op::And, 0, 0, 0, kSame, kVoid, 65, "3,64"},
    {"and over a partial last word", 64, "all", kNoShrink, Op::And, 0, 0, 40, "0,39", kVoid, 64, "0,39-63"},
    // And-not.
    {"and-not with a shorter array", 65, "all", kNoShrink, Op::AndNot, 0, 0, 33, "0-31", kVoid, 65, "32-64"},
    {"and-not with a longer array", 33, "all", kNoShrink, Op::AndNot, 0, 0, 70, "30-69", kVoid, 33, "0-29"},
    {"and-not with itself", 65, "all", kNoShrink, Op::AndNot, 0, 0, 0, kSame, kVoid, 65, ""},
    // Or.
    {"or with a longer array grows", 31, "0", kNoShrink, Op::Or, 0, 0, 70, "69", 1, 70, "0,69"},
    {"or with a shorter array", 101, "100", kNoShrink, Op::Or, 0, 0, 33, "32", 1, 101, "32,100"},
    {"or with itself", 63, "62", kNoShrink, Op::Or, 0, 0, 0, kSame, 1, 63, "62"},
    {"or of two empty arrays", 0, "", kNoShrink, Op::Or, 0, 0, 0, "", 1, 0, ""},
    {"or after a shrink brings nothing back", 40, "39", 35, Op::Or, 0, 0, 40, "0", 1, 40, "0"},
    // Comparisons.
    {"equal arrays", 65, "64", kNoShrink, Op::Equals, 0, 0, 65, "64", 1, 65, "64"},
    {"same bits, other count", 65, "1", kNoShrink, Op::Equals, 0, 0, 64, "1", 0, 65, "1"},
    {"a shrunk array equals a fresh one", 40, "0,39", 35, Op::Equals, 0, 0, 35, "0", 1, 35, "0"},
    {"equal to itself", 33, "32", kNoShrink, Op::Equals, 0, 0, 0, kSame, 1, 33, "32"},
    {"intersecting in the second word", 64, "40", kNoShrink, Op::Intersects, 0, 0, 101, "40,100", 1, 64, "40"},
    {"bits only past the shorter count", 101, "37,100", kNoShrink, Op::Intersects, 0, 0, 33, "0-32", 0, 101,
     "37,100"},
    {"a shrunk array does not intersect", 40, "39", 35, Op::Intersects, 0, 0, 40, "39", 0, 35, ""},
    {"itself intersects when not empty", 70, "69", kNoShrink, Op::Intersects, 0, 0, 0, kSame, 1, 70, "69"},
    {"any in the last word", 101, "100", kNoShrink, Op::Any, 0, 0, 0, "", 1, 101, "100"},
    {"none", 101, "", kNoShrink, Op::Any, 0, 0, 0, "", 0, 101, ""},
};

int64_t RunCase(const BitCase& c, KMBitArray& array, KMBitArray& other) {
  KMBitArray& operand = c.otherBits == kSame ? array : other;
  switch (c.op) {
    case Op::SetRangeOn: array.SetRange(true, (uint32_t)c.a, (uint32_t)c.b); return kVoid;
    case Op::SetRangeOff: array.SetRange(false, (uint32_t)c.a, (uint32_t)c.b); return kVoid;
    case Op::NextSet: return array.NextSet((int32_t)c.a);
    case Op::CountRange: return array.CountRange((uint32_t)c.a, (uint32_t)c.b);
    case Op::SetBitOn: return array.SetBit((uint32_t)c.a, true);
    case Op::SetBitOff: return array.SetBit((uint32_t)c.a, false);
    case Op::Resize: return array.Resize((uint32_t)c.a);
    case Op::Reset: return array.Reset((uint32_t)c.a);
    case Op::Assign: return array.Assign(operand);
    case Op::And: array.And(operand); return kVoid;
    case Op::AndNot: array.AndNot(operand); return kVoid;
    case Op::Or: return array.Or(operand);
    case Op::Equals: return array.Equals(operand);
    case Op::Intersects: return array.Intersects(operand);
    case Op::Any: return array.Any();
    case Op::IsEmpty: return array.IsEmpty();
  }
  return kVoid;
}

enum class Routine { Chosen, Portable };

class BitArrayTable : public ::testing::TestWithParam<Routine> {
 protected:
  void SetUp() override {
    KMDetectCpu();
    KMChoosePopCountRoutine();
    if (GetParam() == Routine::Portable) KMForcePopCountRoutine(KMPopCountArraySwar);
  }
  void TearDown() override { KMForcePopCountRoutine(g_routineAtStart); }
};

TEST_P(BitArrayTable, EveryOperation) {
  for (const BitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    KMBitArray array, other;
    Fill(array, c.count, c.bits);
    if (c.shrinkTo != kNoShrink) {
      ASSERT_TRUE(array.Resize(c.shrinkTo));
    }
    if (c.otherBits != kSame) {
      // Every other operand was shrunk: built with 5 more bits, the last of them set, so an
      // operation that saw bits past the count would show it.
      Fill(other, c.otherCount + 5, c.otherBits);
      other.SetBit(c.otherCount + 4, true);
      ASSERT_TRUE(other.Resize(c.otherCount));
    }
    EXPECT_EQ(RunCase(c, array, other), c.result);
    EXPECT_TRUE(Holds(array, c.countAfter, c.bitsAfter));
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, BitArrayTable, ::testing::Values(Routine::Chosen, Routine::Portable),
                         [](const ::testing::TestParamInfo<Routine>& info) {
                           return info.param == Routine::Chosen ? "ChosenRoutine" : "PortableRoutine";
                         });

// NextSet answers an int: a set bit whose index does not fit one is never answered as a
// negative index; the walk ends with -1 before it.
TEST(KMBitArray, NextSetNeverAnswersAnIndexPastTheIntRange) {
  KMBitArray array;
  ASSERT_FALSE(array.SetBit(0x80000000u, true));  // 2^31 + 1 bits, 256 MB of words
  ASSERT_EQ(array.Count(), 0x80000001u);
  EXPECT_FALSE(array.SetBit(0x7FFFFFFEu, true));
  EXPECT_EQ(array.NextSet(-1), 0x7FFFFFFE);
  EXPECT_EQ(array.NextSet(0x7FFFFFFE), -1);
  EXPECT_EQ(array.NextSet(0x7FFFFFFF), -1);
  array.SetBit(0x7FFFFFFEu, false);
  EXPECT_EQ(array.NextSet(-1), -1);
  EXPECT_EQ(array.CountRange(0, 0xFFFFFFFFu), 1u);
}

TEST(KMBitArray, MovesAndFreesItsWords) {
  KMBitArray array;
  ASSERT_TRUE(array.SetBit(70, true) == false);
  const uint32_t* words = array.Words();
  KMBitArray moved(std::move(array));
  EXPECT_EQ(moved.Words(), words);
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Words(), nullptr);
  moved.Free();
  EXPECT_EQ(moved.Count(), 0u);
  EXPECT_TRUE(moved.IsEmpty());
}

TEST(KMPopCount, CountsEveryBitOfAWord) {
  EXPECT_EQ(KMPopCount(0), 0u);
  EXPECT_EQ(KMPopCount(0xFFFFFFFF), 32u);
  EXPECT_EQ(KMPopCount(0x80000001), 2u);
  std::mt19937 random(7);
  for (int i = 0; i < 10000; ++i) {
    const uint32_t word = random();
    ASSERT_EQ(KMPopCount(word), (uint32_t)__builtin_popcount(word)) << word;
  }
}

TEST(KMPopCount, BothRoutinesAgreeOnRandomArrays) {
  std::mt19937 random(11);
  const bool hardware = ProcessorHasPopcnt();
  if (!hardware) std::printf("This processor has no POPCNT: only the portable routine is checked.\n");
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<uint32_t> words(random() % 300);
    uint32_t expected = 0;
    for (uint32_t& word : words) {
      // Sparse, dense and random words.
      word = trial % 3 == 0 ? random() & random() & random() : trial % 3 == 1 ? random() | random() : random();
      for (int bit = 0; bit < 32; ++bit) expected += (word >> bit) & 1;
    }
    const uint32_t count = (uint32_t)words.size();
    ASSERT_EQ(KMPopCountArraySwar(words.data(), count), expected);
    if (hardware) {
      ASSERT_EQ(KMPopCountArrayHw(words.data(), count), expected);
    }
  }
}

TEST(KMPopCount, ThePortableRoutineIsInPlaceUntilAChoice) {
  EXPECT_EQ(g_routineAtStart, &KMPopCountArraySwar);
}

TEST(KMPopCount, TheChoiceFollowsThePopcntFeature) {
  EXPECT_EQ(KMPopCountRoutineFor(KMCpuFeaturesFromLeaf1(1u << 23)), &KMPopCountArrayHw);
  EXPECT_EQ(KMPopCountRoutineFor(KMCpuFeaturesFromLeaf1(~(1u << 23))), &KMPopCountArraySwar);
  KMDetectCpu();
  KMChoosePopCountRoutine();
  EXPECT_EQ(KMPopCountArray, ProcessorHasPopcnt() ? &KMPopCountArrayHw : &KMPopCountArraySwar);
  EXPECT_EQ(KMForcePopCountRoutine(g_routineAtStart), ProcessorHasPopcnt() ? &KMPopCountArrayHw : &KMPopCountArraySwar);
  EXPECT_EQ(KMPopCountArray, g_routineAtStart);
}

}  // namespace
