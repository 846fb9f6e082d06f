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

}  // namespace broker_host::wire
