#pragma once
// The runtime's growable array of plain items (pointers, interface pointers, small records).
// Items are moved with byte copies and never constructed or destroyed by the array; the block
// comes from the runtime's memory functions and is resized in place where possible.
//
// Growth, shared by every operation that needs room for `needed` items beyond the capacity:
// half as much again as the capacity once it is 16 or more, and at least `needed` rounded up
// to a multiple of 4, never more than the largest count (0x7FFFFFFF / item size). A new array
// appending one item at a time grows 4, 8, 12, 16, 24, 36, 54 ...
// Operations that fail leave the array as it was and report false (or the end pointer).
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kmrt/KMMemory.h"
#include "kmrt/KMString.h"

template <typename T>
class KMArray {
  static_assert(std::is_trivially_copyable_v<T>, "KMArray moves its items with byte copies");

 public:
  static constexpr uint32_t kMaxCount = 0x7FFFFFFFu / sizeof(T);

  KMArray() noexcept = default;
  ~KMArray() { Free(); }
  KMArray(const KMArray&) = delete;
  KMArray& operator=(const KMArray&) = delete;
  KMArray(KMArray&& other) noexcept : items_(other.items_), count_(other.count_), capacity_(other.capacity_) {
    other.items_ = nullptr;
    other.count_ = other.capacity_ = 0;
  }
  KMArray& operator=(KMArray&& other) noexcept {
    if (this != &other) {
      Free();
      items_ = std::exchange(other.items_, nullptr);
      count_ = std::exchange(other.count_, 0u);
      capacity_ = std::exchange(other.capacity_, 0u);
    }
    return *this;
  }

  T* Items() noexcept { return items_; }
  const T* Items() const noexcept { return items_; }
  uint32_t Count() const noexcept { return count_; }
  uint32_t Capacity() const noexcept { return capacity_; }
  T& operator[](uint32_t index) noexcept { return items_[index]; }
  const T& operator[](uint32_t index) const noexcept { return items_[index]; }
  T* begin() noexcept { return items_; }
  T* end() noexcept { return items_ + count_; }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + count_; }

  // Room for n items in all.
  bool Reserve(uint32_t n) noexcept { return n <= capacity_ || GrowTo(n); }

  // Room for n more items.
  bool Grow(uint32_t n) noexcept { return n <= kMaxCount - count_ && Reserve(count_ + n); }

  bool Push(T item) noexcept {
    if (!Grow(1)) return false;
    items_[count_++] = item;
    return true;
  }

  // Stores the item at index (index == Count() appends).
  bool InsertAt(uint32_t index, T item) noexcept {
    if (index > count_ || count_ >= kMaxCount || !Reserve(count_ + 1)) return false;
    std::memmove(items_ + index + 1, items_ + index, Bytes(count_ - index));
    items_[index] = item;
    ++count_;
    return true;
  }

  // Inserts n items at `position` (an item pointer inside the array or at its end). The source
  // may lie inside this array.
  bool InsertRange(T* position, const T* source, uint32_t n) noexcept {
    if (position < items_ || position > items_ + count_) return false;
    const uint32_t index = (uint32_t)(position - items_);
    if (n > kMaxCount - count_) return false;
    if (n == 0) return true;
    // A source inside the block is found again by its index after the block may have moved.
    const bool inside = items_ && source >= items_ && source < items_ + count_;
    const uint32_t sourceIndex = inside ? (uint32_t)(source - items_) : 0u;
    if (!Reserve(count_ + n)) return false;
    std::memmove(items_ + index + n, items_ + index, Bytes(count_ - index));
    if (!inside) {
      std::memcpy(items_ + index, source, Bytes(n));
    } else {
      // Items of the source in front of the insertion point stayed; those at or after it moved
      // up by n with the tail.
      const uint32_t before = sourceIndex < index ? (index - sourceIndex < n ? index - sourceIndex : n) : 0u;
      std::memmove(items_ + index, items_ + sourceIndex, Bytes(before));
      const uint32_t rest = n - before;
      const uint32_t restFrom = (sourceIndex + before) + n;
      std::memmove(items_ + index + before, items_ + restFrom, Bytes(rest));
    }
    count_ += n;
    return true;
  }

  // The same with the source given as [first, last).
  bool InsertRange(T* position, const T* first, const T* last) noexcept {
    if (last < first || (uint64_t)(last - first) > kMaxCount) return false;
    return InsertRange(position, first, (uint32_t)(last - first));
  }

  // Removes n items from index; returns the pointer to index, or the end pointer (and changes
  // nothing) when the range does not lie within the items.
  T* EraseRange(uint32_t index, uint32_t n) noexcept {
    if (index > count_ || n > count_ - index) return items_ + count_;
    std::memmove(items_ + index, items_ + index + n, Bytes(count_ - index - n));
    count_ -= n;
    return items_ + index;
  }

  bool CopyFrom(const KMArray& other) noexcept {
    if (&other == this) return true;
    // Room first: a copy that cannot get it leaves the array as it was.
    if (!Reserve(other.count_)) return false;
    if (other.count_) std::memcpy(items_, other.items_, Bytes(other.count_));
    count_ = other.count_;
    return true;
  }

  // Shrinks the block to the count; returns the count, or 0 with the array unchanged when the
  // smaller block cannot be had.
  uint32_t Compact() noexcept {
    if (count_ == 0) {
      Free();
      return 0;
    }
    if (count_ == capacity_) return count_;
    T* block = (T*)KMRealloc(items_, Bytes(count_));
    if (!block) {
      block = (T*)KMAlloc(Bytes(count_));
      if (!block) return 0;
      std::memcpy(block, items_, Bytes(count_));
      KMFree(items_);
    }
    items_ = block;
    capacity_ = count_;
    return count_;
  }

  void Free() noexcept {
    KMFree(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }

  // The capacity the growth rule gives for `needed` items, 0 when that many cannot be held.
  static constexpr uint32_t NextCapacity(uint32_t capacity, uint32_t needed) noexcept {
    if (needed > kMaxCount || needed == 0) return 0;
    uint32_t next = capacity >= 16 ? capacity + capacity / 2 : 0u;
    if (next < needed) next = kMaxCount - needed < 3 ? kMaxCount : (needed + 3) & ~3u;
    return next > kMaxCount ? kMaxCount : next;
  }

  // For arrays of interface pointers: releases the items from the last to the first.
  void ReleaseAll() noexcept
    requires std::is_pointer_v<T>
  {
    while (count_ > 0) {
      T item = items_[--count_];
      if (item) item->Release();
    }
  }

 private:
  bool GrowTo(uint32_t needed) noexcept {
    const uint32_t next = NextCapacity(capacity_, needed);
    if (next == 0) return false;
    const size_t bytes = Bytes(next);
    T* block = (T*)KMResize(items_, bytes);
    if (!block) {
      block = (T*)KMAlloc(bytes);
      if (!block) return false;
      if (count_) std::memcpy(block, items_, Bytes(count_));
      KMFree(items_);
    }
    items_ = block;
    capacity_ = next;
    return true;
  }

  // Byte size of n items; n never exceeds the largest count, so this stays below 2 GB.
  static size_t Bytes(uint32_t n) noexcept {
    if (n > kMaxCount) __builtin_unreachable();
    return (size_t)n * sizeof(T);
  }

  T* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

static_assert(sizeof(KMArray<void*>) == sizeof(void*) + 8, "KMArray is {items, count, capacity}");

// Frees every string record of the array (each came from KMAlloc) and empties it; the block
// and the capacity remain.
inline void KMFreeStringArray(KMArray<KMString*>& array) noexcept {
  for (KMString*& slot : array) {
    KMString* record = slot;
    if (!record) continue;
    slot = nullptr;
    record->Free();
    KMFree(record);
  }
  array.EraseRange(0, array.Count());
}
