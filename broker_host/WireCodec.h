#pragma once
// The wire form of the broker records that cross through marshalling routines of our own. The
// generated stubs compare no size field with the array that arrived, so a record that pairs a
// count with data goes as a sequence of 32-bit values and counted byte runs, each padded to 4
// bytes: every count is the count of what follows, and a reader never trusts anything else.
//
// A writer either counts (sizing) or writes; a reader checks every count against the end of the
// received buffer and copies what it takes into blocks of the COM task allocator.
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace broker_host::wire {

class Writer {
 public:
  // Sizing from `offset` when `buffer` is null; writing at `buffer` otherwise.
  Writer(unsigned char* buffer, ULONG offset) noexcept;
  void U32(uint32_t value) noexcept;
  // `size` bytes (none for a null `data`) after their count.
  void Block(const void* data, uint32_t size) noexcept;
  // A string with its terminator, or the count 0 for null.
  void Text(const char* text) noexcept;
  void Text(const wchar_t* text) noexcept;
  unsigned char* Position() const noexcept { return buffer_; }
  ULONG Offset() const noexcept { return offset_; }

 private:
  void Bytes(const void* data, size_t size) noexcept;
  void Align() noexcept;
  unsigned char* buffer_;
  ULONG offset_;
};

class Reader {
 public:
  Reader(unsigned char* buffer, const unsigned char* end) noexcept;
  bool U32(uint32_t& value) noexcept;
  // A count of elements that each take at least `minimumWireSize` bytes of what is left.
  bool Count(uint32_t& count, size_t minimumWireSize) noexcept;
  // A counted byte block: a task-allocator copy (null for none) and its size.
  bool Block(uint8_t*& copy, uint32_t& size) noexcept;
  // A counted block left where it arrived: its bytes (null for none) and their count.
  bool Span(const unsigned char*& bytes, uint32_t& size) noexcept;
  // A counted block into the receiver's own buffer of `capacity` bytes; its size in `size`.
  bool BlockInto(uint8_t* buffer, uint32_t capacity, uint32_t& size) noexcept;
  // A terminated string: a task-allocator copy, or null for the count 0.
  bool Text(char*& copy) noexcept;
  bool Text(wchar_t*& copy) noexcept;
  unsigned char* Position() const noexcept { return buffer_; }

 private:
  template <class Char>
  bool TextOf(Char*& copy) noexcept;
  bool Take(size_t size, const unsigned char*& at) noexcept;
  unsigned char* buffer_;
  const unsigned char* end_;
};

// A task-allocator array of `count` zeroed elements (null for 0); false when out of memory.
bool AllocateZeroed(size_t count, size_t elementSize, void*& block) noexcept;

// What the marshalling engine tells a routine through its flags argument.
bool OnClientSide(const ULONG* flags) noexcept;
const unsigned char* BufferEnd(const ULONG* flags) noexcept;

// Ends the unmarshalling of a malformed record; the stub answers RPC_X_BAD_STUB_DATA.
[[noreturn]] void RejectRecord() noexcept;

// A record that ends a request and is refused as it arrives in the host: nothing of it is kept,
// the request's remaining bytes are taken as read (the position returned), and the record is
// left marked so that the method's stub answers RPC_X_BAD_STUB_DATA without calling the object.
// Raising the error instead would leave the stub's own allocations of the request behind. A
// reply refused by the client is rejected at once (RejectRecord).
unsigned char* RefuseFinalRecord(ULONG* flags) noexcept;

// The sizing and marshalling routines of a record that `put(buffer, offset, record, end)` writes
// (it gives the offset after the record in `end` and returns the position after it): sizing
// runs it from `offset` without a buffer, marshalling writes at `buffer`.
template <class Put, class Record>
ULONG SizeRecord(Put put, ULONG offset, const Record& record) noexcept {
  ULONG end = 0;
  put(nullptr, offset, record, end);
  return end;
}
template <class Put, class Record>
unsigned char* MarshalRecord(Put put, unsigned char* buffer, const Record& record) noexcept {
  ULONG unused = 0;
  return put(buffer, 0, record, unused);
}

// A count closes the records that carry one after their data, as its complement: a count
// changed after the data was written no longer matches it.
inline uint32_t ClosingCount(uint32_t count) noexcept { return ~count; }

// What the receiving stubs answer for a request whose record was refused.
inline constexpr HRESULT kRefusedOnTheWire = HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA);

}  // namespace broker_host::wire
