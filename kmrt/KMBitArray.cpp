#include "kmrt/KMBitArray.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kmrt/KMMemory.h"
#include "kmrt/KMPopCount.h"

namespace {

// Mask of the bits [from, 32) of a word.
constexpr uint32_t BitsFrom(uint32_t from) noexcept { return from >= 32 ? 0u : ~0u << from; }
// Mask of the bits [0, to) of a word.
constexpr uint32_t BitsBelow(uint32_t to) noexcept { return ~BitsFrom(to); }

}  // namespace

KMBitArray& KMBitArray::operator=(KMBitArray&& other) noexcept {
  if (this != &other) {
    Free();
    count_ = other.count_;
    words_ = other.words_;
    other.count_ = 0;
    other.words_ = nullptr;
  }
  return *this;
}

void KMBitArray::Free() noexcept {
  static_assert(offsetof(KMBitArray, count_) == 0);
  static_assert(offsetof(KMBitArray, words_) == sizeof(void*));  // 4 in the i686 build
  KMFree(words_);
  words_ = nullptr;
  count_ = 0;
}

void KMBitArray::ClearTail() noexcept {
  if (count_ & 31) words_[count_ >> 5] &= BitsBelow(count_ & 31);
}

bool KMBitArray::Resize(uint32_t n) noexcept {
  if (n == 0) {
    Free();
    return true;
  }
  const uint32_t oldWords = WordCount();
  const uint32_t newWords = WordsFor(n);
  if (newWords != oldWords) {
    auto* resized = static_cast<uint32_t*>(KMResize(words_, size_t(newWords) * sizeof(uint32_t)));
    if (!resized) return false;
    words_ = resized;
    if (newWords > oldWords) std::memset(words_ + oldWords, 0, size_t(newWords - oldWords) * sizeof(uint32_t));
  }
  count_ = n;
  ClearTail();
  return true;
}

bool KMBitArray::Reset(uint32_t n) noexcept {
  uint32_t* fresh = nullptr;
  if (n != 0) {
    const size_t bytes = size_t(WordsFor(n)) * sizeof(uint32_t);
    fresh = static_cast<uint32_t*>(KMAlloc(bytes));
    if (!fresh) return false;
    std::memset(fresh, 0, bytes);
  }
  Free();
  words_ = fresh;
  count_ = n;
  return true;
}

bool KMBitArray::Assign(const KMBitArray& other) noexcept {
  if (this == &other) return true;
  if (!Resize(other.count_)) return false;
  if (count_) std::memcpy(words_, other.words_, size_t(WordCount()) * sizeof(uint32_t));
  return true;
}

bool KMBitArray::SetBit(uint32_t i, bool value) noexcept {
  if (i >= count_) {
    if (i == 0xFFFFFFFF || !Resize(i + 1)) return false;
  }
  uint32_t& word = words_[i >> 5];
  const uint32_t mask = 1u << (i & 31);
  const bool old = (word & mask) != 0;
  word = value ? (word | mask) : (word & ~mask);
  return old;
}

void KMBitArray::SetRange(bool value, uint32_t start, uint32_t n) noexcept {
  if (start >= count_) return;
  const uint32_t end = n == kToEnd ? count_ : uint32_t(std::min<uint64_t>(uint64_t(start) + n, count_));
  if (end <= start) return;
  const uint32_t first = start >> 5, last = (end - 1) >> 5;
  const uint32_t headMask = BitsFrom(start & 31);
  const uint32_t tailMask = BitsBelow(((end - 1) & 31) + 1);
  auto apply = [&](uint32_t index, uint32_t mask) {
    words_[index] = value ? (words_[index] | mask) : (words_[index] & ~mask);
  };
  if (first == last) {
    apply(first, headMask & tailMask);
    return;
  }
  apply(first, headMask);
  if (last > first + 1) std::memset(words_ + first + 1, value ? 0xFF : 0, size_t(last - first - 1) * sizeof(uint32_t));
  apply(last, tailMask);
}

int32_t KMBitArray::NextSet(int32_t i) const noexcept {
  const uint32_t start = uint32_t(i) + 1;  // -1 wraps to bit 0
  if (start >= count_) return -1;
  uint32_t index = start >> 5;
  uint32_t word = words_[index] & BitsFrom(start & 31);
  const uint32_t words = WordCount();
  while (word == 0) {
    if (++index >= words) return -1;
    word = words_[index];
  }
  const uint32_t found = index * 32 + uint32_t(__builtin_ctz(word));
  // An index past the int range cannot be answered: the walk ends before it.
  return found > 0x7FFFFFFFu ? -1 : int32_t(found);
}

uint32_t KMBitArray::CountRange(uint32_t first, uint32_t last) const noexcept {
  const uint32_t end = std::min(last, count_);
  if (first >= end) return 0;
  const uint32_t head = first >> 5, tail = (end - 1) >> 5;
  const uint32_t headMask = BitsFrom(first & 31);
  const uint32_t tailMask = BitsBelow(((end - 1) & 31) + 1);
  if (head == tail) return KMPopCount(words_[head] & headMask & tailMask);
  return KMPopCount(words_[head] & headMask) + KMPopCountArray(words_ + head + 1, tail - head - 1) +
         KMPopCount(words_[tail] & tailMask);
}

bool KMBitArray::Any() const noexcept {
  const uint32_t words = WordCount();
  for (uint32_t i = 0; i < words; ++i)
    if (words_[i]) return true;
  return false;
}

bool KMBitArray::Equals(const KMBitArray& other) const noexcept {
  if (this == &other) return true;
  if (count_ != other.count_) return false;
  return count_ == 0 || std::memcmp(words_, other.words_, size_t(WordCount()) * sizeof(uint32_t)) == 0;
}

bool KMBitArray::Intersects(const KMBitArray& other) const noexcept {
  if (this == &other) return Any();
  const uint32_t words = WordsFor(std::min(count_, other.count_));
  for (uint32_t i = 0; i < words; ++i)
    if (words_[i] & other.words_[i]) return true;
  return false;
}

void KMBitArray::And(const KMBitArray& other) noexcept {
  if (this == &other) return;
  const uint32_t shorter = std::min(count_, other.count_);
  const uint32_t whole = shorter >> 5;
  for (uint32_t i = 0; i < whole; ++i) words_[i] &= other.words_[i];
  // In a last, partial word only the bits below the shorter count take part.
  if (shorter & 31) words_[whole] &= other.words_[whole] | BitsFrom(shorter & 31);
}

void KMBitArray::AndNot(const KMBitArray& other) noexcept {
  if (this == &other) {
    if (count_) std::memset(words_, 0, size_t(WordCount()) * sizeof(uint32_t));
    return;
  }
  // Other has no bit at or past its count, so ~other leaves the rest of this array alone.
  const uint32_t words = WordsFor(std::min(count_, other.count_));
  for (uint32_t i = 0; i < words; ++i) words_[i] &= ~other.words_[i];
}

bool KMBitArray::Or(const KMBitArray& other) noexcept {
  if (this == &other) return true;
  if (other.count_ > count_ && !Resize(other.count_)) return false;
  const uint32_t words = other.WordCount();
  for (uint32_t i = 0; i < words; ++i) words_[i] |= other.words_[i];
  return true;
}
