// The memory block's buffer operations.
#include "helper_objects/MemBlockBuffer.h"

#include <cstring>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMMemory.h"

namespace helper_objects {

// Keeps a growable byte block in which `size_` bytes are in use out of `capacity_` allocated.
// Growth goes through Reserve, which rounds up, while exact sizing and Compact call ResizeTo
// directly; on failure ResizeTo leaves pointer and capacity as they were. Append, Assign and Write
// accept a source inside the block itself, remembering its offset before a resize may move the
// memory.
bool MemBlockBuffer::ResizeTo(uint32_t bytes) noexcept {
  void* fresh = KMResize(data_, bytes);
  if (fresh == nullptr) return false;
  data_ = static_cast<uint8_t*>(fresh);
  capacity_ = bytes;
  return true;
}

int64_t MemBlockBuffer::OffsetInside(const void* p) const noexcept {
  const uint8_t* byte = static_cast<const uint8_t*>(p);
  if (data_ == nullptr || byte < data_ || byte >= data_ + capacity_) return -1;
  return byte - data_;
}

HRESULT MemBlockBuffer::Reserve(uint64_t n) noexcept {
  if (capacity_ >= n) return S_OK;
  // Rounds up to whole steps, in 64 bits so that the sum cannot wrap: with a step of 1024, 1025
  // becomes 2048 and 1024 stays.
  const uint64_t rounded = (n + kStep - 1) & ~uint64_t(kStep - 1);
  if (rounded > kLargest) return E_OUTOFMEMORY;
  return ResizeTo(uint32_t(rounded)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT MemBlockBuffer::EnsureExtra(uint32_t n) noexcept {
  const uint64_t end = uint64_t(size_) + n;
  if (end > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  return Reserve(end);
}

HRESULT MemBlockBuffer::SetSize(uint32_t n, bool exact) noexcept {
  if (exact) {
    if (n == 0) {
      Clear();
      return S_OK;
    }
    if (n > kLargest || !ResizeTo(n)) return E_OUTOFMEMORY;
    size_ = n;
    return S_OK;
  }
  KM_RETURN_IF_FAILED(Reserve(n));
  // Bytes past the old size may be left over from before a shrink, so they are cleared: going from
  // 10 to 16 zeroes bytes 10 to 15.
  if (n > size_) std::memset(data_ + size_, 0, n - size_);
  size_ = n;
  return S_OK;
}

HRESULT MemBlockBuffer::Compact() noexcept {
  if (size_ == 0) {
    Clear();
  } else if (size_ < capacity_) {
    // The result can be ignored, since a failed shrink leaves the block usable at its old
    // capacity.
    ResizeTo(size_);
  }
  return S_OK;
}

void MemBlockBuffer::Clear() noexcept {
  KMFree(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

HRESULT MemBlockBuffer::Append(const void* bytes, uint32_t n) noexcept {
  if (n == 0) return S_OK;
  if (bytes == nullptr) return E_INVALIDARG;
  const int64_t inside = OffsetInside(bytes);
  KM_RETURN_IF_FAILED(EnsureExtra(n));
  if (inside >= 0) bytes = data_ + inside;
  std::memmove(data_ + size_, bytes, n);
  size_ += n;
  return S_OK;
}

HRESULT MemBlockBuffer::Assign(const void* bytes, uint32_t n) noexcept {
  // An empty source leaves the present contents alone; emptying the block is Clear's work.
  if (bytes == nullptr || n == 0) return S_OK;
  const int64_t inside = OffsetInside(bytes);
  KM_RETURN_IF_FAILED(Reserve(n));
  if (inside >= 0) bytes = data_ + inside;
  std::memmove(data_, bytes, n);
  size_ = n;
  return S_OK;
}

HRESULT MemBlockBuffer::Read(int32_t offset, void* dest, int32_t n, int32_t* read) const noexcept {
  if (read != nullptr) *read = 0;
  if (offset < 0 || dest == nullptr || n <= 0) return E_INVALIDARG;
  if (uint32_t(offset) >= size_) return S_FALSE;
  // The count is cut to what is left: with size 10, offset 8 and `n` 5, two bytes are read.
  const uint32_t count = uint32_t(n) < size_ - uint32_t(offset) ? uint32_t(n) : size_ - uint32_t(offset);
  std::memcpy(dest, data_ + offset, count);
  if (read != nullptr) *read = int32_t(count);
  return S_OK;
}

HRESULT MemBlockBuffer::Write(int32_t offset, const void* src, int32_t n) noexcept {
  if (offset < 0 || src == nullptr || n < 1) return E_INVALIDARG;
  const uint64_t end = uint64_t(offset) + uint64_t(n);
  if (capacity_ < end) {
    const int64_t inside = OffsetInside(src);
    KM_RETURN_IF_FAILED(Reserve(end));
    if (inside >= 0) src = data_ + inside;
  }
  std::memmove(data_ + offset, src, uint32_t(n));
  // Writing inside the used part keeps the size; 4 bytes at offset 8 of a 10-byte block raise it
  // to 12.
  if (size_ < end) size_ = uint32_t(end);
  return S_OK;
}

}  // namespace helper_objects
