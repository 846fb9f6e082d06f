/*
 * Writes and reads the broker records as 32-bit values and counted byte runs padded to 4 bytes. A
 * writer runs the same steps twice, first moving only an offset to learn the size and then filling
 * the buffer, so both passes have to pad alike. The reader takes everything through one bounds
 * check, and its methods report bad input as false, leaving their caller to choose between raising
 * an error and marking the record as refused. The functions at the end find out from the
 * marshalling engine's state which side is running and where the received bytes stop.
 */
#include "broker_host/WireCodec.h"

#include <objbase.h>

#include <cstring>

namespace broker_host::wire {

namespace {

constexpr uintptr_t kAlignment = 4;

// Bytes up to the next multiple of 4: 6 gives 2, and 8 gives 0 because the outer remainder turns a
// full 4 into none.
size_t Padding(uintptr_t at) { return static_cast<size_t>((kAlignment - at % kAlignment) % kAlignment); }

}  // namespace

// A record may begin at an uneven position. Sizing pads by offset and writing by address, so the
// two agree as long as both have the same remainder by 4.
Writer::Writer(unsigned char* buffer, ULONG offset) noexcept : buffer_(buffer), offset_(offset) { Align(); }

void Writer::Align() noexcept {
  if (buffer_) {
    const size_t pad = Padding(reinterpret_cast<uintptr_t>(buffer_));
    // The gap is zeroed so that no leftover memory of the buffer crosses to the other side.
    std::memset(buffer_, 0, pad);
    buffer_ += pad;
  } else {
    offset_ += static_cast<ULONG>(Padding(offset_));
  }
}

void Writer::Bytes(const void* data, size_t size) noexcept {
  if (buffer_) {
    // The pointer may be null when there are no bytes, and memcpy must not be given one even for
    // size 0.
    if (size) std::memcpy(buffer_, data, size);
    buffer_ += size;
  } else {
    offset_ += static_cast<ULONG>(size);
  }
  // From offset 0, a block of 5 bytes takes 4 for its count, 5 for the data and 3 of padding, 12
  // in all.
  Align();
}

void Writer::U32(uint32_t value) noexcept { Bytes(&value, sizeof value); }

void Writer::Block(const void* data, uint32_t size) noexcept {
  const uint32_t count = data ? size : 0;
  U32(count);
  Bytes(data, count);
}

void Writer::Text(const char* text) noexcept {
  // Counting the terminator keeps null apart from empty: null sends 0, an empty string 1 and "ab"
  // 3.
  const uint32_t count = text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0;
  U32(count);
  Bytes(text, count);
}

void Writer::Text(const wchar_t* text) noexcept {
  // The count is in characters, not bytes: L"ab" sends 3, followed by 6 bytes and 2 of padding.
  const uint32_t count = text ? static_cast<uint32_t>(std::wcslen(text) + 1) : 0;
  U32(count);
  Bytes(text, count * sizeof(wchar_t));
}

Reader::Reader(unsigned char* buffer, const unsigned char* end) noexcept : buffer_(buffer), end_(end) {}

bool Reader::Take(size_t size, const unsigned char*& at) noexcept {
  const size_t pad = Padding(reinterpret_cast<uintptr_t>(buffer_));
  // Sizes are compared with the bytes left, never added to the pointer first, so a huge count
  // cannot wrap past the check. A null end makes every read fail.
  if (!end_ || buffer_ > end_ || pad > static_cast<size_t>(end_ - buffer_)) return false;
  buffer_ += pad;
  if (size > static_cast<size_t>(end_ - buffer_)) return false;
  at = buffer_;
  buffer_ += size;
  return true;
}

bool Reader::U32(uint32_t& value) noexcept {
  const unsigned char* at = nullptr;
  if (!Take(sizeof value, at)) return false;
  std::memcpy(&value, at, sizeof value);
  return true;
}

bool Reader::Count(uint32_t& count, size_t minimumWireSize) noexcept {
  if (!U32(count)) return false;
  const size_t left = buffer_ <= end_ ? static_cast<size_t>(end_ - buffer_) : 0;
  // Dividing avoids an overflowing product: with 40 bytes left and a minimum of 16, a count of 2
  // passes and 3 fails. The minimum must not be 0.
  return count <= left / minimumWireSize;
}

bool Reader::Block(uint8_t*& copy, uint32_t& size) noexcept {
  copy = nullptr;
  size = 0;
  uint32_t count = 0;
  const unsigned char* at = nullptr;
  if (!U32(count) || !Take(count, at)) return false;
  if (count == 0) return true;
  copy = static_cast<uint8_t*>(CoTaskMemAlloc(count));
  if (!copy) return false;
  std::memcpy(copy, at, count);
  size = count;
  return true;
}

bool Reader::Span(const unsigned char*& bytes, uint32_t& size) noexcept {
  bytes = nullptr;
  size = 0;
  uint32_t count = 0;
  const unsigned char* at = nullptr;
  if (!U32(count) || !Take(count, at)) return false;
  // The pointer leads into the received buffer, so it must not be freed or kept longer than that
  // buffer.
  bytes = count ? at : nullptr;
  size = count;
  return true;
}

bool Reader::BlockInto(uint8_t* buffer, uint32_t capacity, uint32_t& size) noexcept {
  uint32_t count = 0;
  const unsigned char* at = nullptr;
  // Both limits are tested before the copy, so a refused block leaves the receiver's buffer and
  // `size` untouched.
  if (!U32(count) || count > capacity || !Take(count, at)) return false;
  if (count) std::memcpy(buffer, at, count);
  size = count;
  return true;
}

template <class Char>
bool Reader::TextOf(Char*& copy) noexcept {
  copy = nullptr;
  uint32_t count = 0;
  const unsigned char* at = nullptr;
  // Keeps the byte size from wrapping where size_t has 32 bits: 0x80000001 characters of 2 bytes
  // would come out as 2 bytes.
  if (!U32(count) || count > SIZE_MAX / sizeof(Char) || !Take(count * sizeof(Char), at)) return false;
  if (count == 0) return true;
  Char last;
  std::memcpy(&last, at + (count - 1) * sizeof(Char), sizeof(Char));
  if (last != 0) return false;  // a string that does not end inside its own count
  copy = static_cast<Char*>(CoTaskMemAlloc(count * sizeof(Char)));
  if (!copy) return false;
  std::memcpy(copy, at, count * sizeof(Char));
  return true;
}

bool Reader::Text(char*& copy) noexcept { return TextOf(copy); }
bool Reader::Text(wchar_t*& copy) noexcept { return TextOf(copy); }

bool AllocateZeroed(size_t count, size_t elementSize, void*& block) noexcept {
  block = nullptr;
  if (count == 0) return true;
  if (count > SIZE_MAX / elementSize) return false;
  block = CoTaskMemAlloc(count * elementSize);
  if (!block) return false;
  std::memset(block, 0, count * elementSize);
  return true;
}

bool OnClientSide(const ULONG* flags) noexcept {
  // The engine passes the address of the first member of its USER_MARSHAL_CB as the flags, which
  // is why the cast reaches the whole structure.
  const auto* callback = reinterpret_cast<const USER_MARSHAL_CB*>(flags);
  return callback->pStubMsg && callback->pStubMsg->IsClient;
}

const unsigned char* BufferEnd(const ULONG* flags) noexcept {
  const auto* callback = reinterpret_cast<const USER_MARSHAL_CB*>(flags);
  return callback->pStubMsg ? callback->pStubMsg->BufferEnd : nullptr;
}

void RejectRecord() noexcept {
  RpcRaiseException(RPC_X_BAD_STUB_DATA);
  __builtin_unreachable();
}

unsigned char* RefuseFinalRecord(ULONG* flags) noexcept {
  const unsigned char* end = BufferEnd(flags);
  // Without a known end there is no position to return that skips the rest of the request, so even
  // the host has to raise here.
  if (OnClientSide(flags) || !end) RejectRecord();
  return const_cast<unsigned char*>(end);
}

}  // namespace broker_host::wire
