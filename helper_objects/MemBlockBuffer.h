#pragma once
// The growable byte buffer behind the memory-block object: {data, size, capacity}, with the
// capacity growing in steps of 1024 bytes unless a size is set exactly. Sizes and ends are
// computed in 64 bits; a buffer never grows beyond 31 bits. A failed resize keeps the old
// buffer and its contents. Copies from memory inside the buffer itself stay correct when the
// buffer moves.
#include <windows.h>

#include <cstdint>

namespace helper_objects {

class MemBlockBuffer {
 public:
  static constexpr uint32_t kStep = 1024;
  static constexpr uint64_t kLargest = 0x7FFFFFFF;

  MemBlockBuffer() noexcept = default;
  ~MemBlockBuffer() { Clear(); }
  MemBlockBuffer(const MemBlockBuffer&) = delete;
  MemBlockBuffer& operator=(const MemBlockBuffer&) = delete;

  uint8_t* Data() const noexcept { return data_; }
  uint32_t Size() const noexcept { return size_; }
  uint32_t Capacity() const noexcept { return capacity_; }

  // Not exact: Reserve(n), new bytes zeroed, size n (shrinking keeps the capacity). Exact: the
  // buffer becomes exactly n bytes (new bytes not cleared); n 0 frees it.
  HRESULT SetSize(uint32_t n, bool exact) noexcept;
  // Shrinks the buffer to the size (frees it at size 0); a failed resize is ignored.
  HRESULT Compact() noexcept;
  // Frees the buffer.
  void Clear() noexcept;
  // n 0: S_OK; null bytes E_INVALIDARG; else appended.
  HRESULT Append(const void* bytes, uint32_t n) noexcept;
  // Null bytes count as n 0, which changes nothing; else the content becomes the n bytes.
  HRESULT Assign(const void* bytes, uint32_t n) noexcept;
  // Capacity at least n, in steps of 1024; E_OUTOFMEMORY past 31 bits or when memory runs out.
  HRESULT Reserve(uint64_t n) noexcept;
  // Room for n more bytes after the size.
  HRESULT EnsureExtra(uint32_t n) noexcept;
  // Copies up to n bytes from offset; S_FALSE at or past the end. `read` (optional) gets the
  // count copied, 0 first.
  HRESULT Read(int32_t offset, void* dest, int32_t n, int32_t* read) const noexcept;
  // Copies n bytes to offset, growing the size to the end when it was smaller (bytes between
  // the old size and offset are not cleared).
  HRESULT Write(int32_t offset, const void* src, int32_t n) noexcept;

 private:
  // Resizes the buffer to exactly `bytes` (not 0).
  bool ResizeTo(uint32_t bytes) noexcept;
  // The offset of `p` when it points into the buffer, else -1.
  int64_t OffsetInside(const void* p) const noexcept;

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace helper_objects
