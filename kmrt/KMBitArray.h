#pragma once
// A growable array of bits packed into 32-bit words: bit i is bit (i mod 32) of word i / 32.
// No bit at or past the count is ever set (shrinking clears them), so the operations that work
// on whole words see only the array's own bits. A false result of an operation that may
// allocate means memory ran out and the array is unchanged.
#include <cstdint>

class KMBitArray {
 public:
  KMBitArray() noexcept = default;
  KMBitArray(const KMBitArray&) = delete;
  KMBitArray& operator=(const KMBitArray&) = delete;
  KMBitArray(KMBitArray&& other) noexcept : count_(other.count_), words_(other.words_) {
    other.count_ = 0;
    other.words_ = nullptr;
  }
  KMBitArray& operator=(KMBitArray&& other) noexcept;
  ~KMBitArray() { Free(); }

  // Frees the words; the count becomes 0.
  void Free() noexcept;

  uint32_t Count() const noexcept { return count_; }
  const uint32_t* Words() const noexcept { return words_; }
  uint32_t WordCount() const noexcept { return WordsFor(count_); }
  bool IsSet(uint32_t i) const noexcept { return i < count_ && (words_[i >> 5] >> (i & 31)) & 1; }

  // Changes the count to n, keeping the bits below it; new bits are clear.
  bool Resize(uint32_t n) noexcept;
  // n clear bits.
  bool Reset(uint32_t n) noexcept;
  // A copy of other's count and bits.
  bool Assign(const KMBitArray& other) noexcept;
  // Sets bit i to value and returns its old value; an index at or past the count first grows
  // the array to i + 1 bits. False, and nothing set, for i 0xFFFFFFFF or when growing fails.
  bool SetBit(uint32_t i, bool value) noexcept;
  // Sets or clears [start, start + n) clipped to the count; n KMBitArray::kToEnd means up to
  // the count.
  static constexpr uint32_t kToEnd = 0xFFFFFFFF;
  void SetRange(bool value, uint32_t start, uint32_t n) noexcept;
  // The first set bit after i (-1 starts at bit 0), or -1 when none follows at an index that
  // fits an int32_t.
  int32_t NextSet(int32_t i) const noexcept;
  // Set bits in [first, min(last, count)).
  uint32_t CountRange(uint32_t first, uint32_t last) const noexcept;

  bool Any() const noexcept;
  bool IsEmpty() const noexcept { return !Any(); }
  bool Equals(const KMBitArray& other) const noexcept;
  // Some bit is set in both.
  bool Intersects(const KMBitArray& other) const noexcept;
  // this &= other over the shorter count; bits of this array at and above other's count stay.
  void And(const KMBitArray& other) noexcept;
  // this &= ~other over the shorter count.
  void AndNot(const KMBitArray& other) noexcept;
  // Grows this array to the longer count and sets every bit that is set in other.
  bool Or(const KMBitArray& other) noexcept;

  static constexpr uint32_t WordsFor(uint32_t bits) noexcept { return uint32_t((uint64_t(bits) + 31) / 32); }

 private:
  // Clears the bits of the last word at and above the count.
  void ClearTail() noexcept;

  uint32_t count_ = 0;
  uint32_t* words_ = nullptr;
};
