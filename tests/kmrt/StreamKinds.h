#pragma once
// Streams of every kind over the same content, for tests that hold each kind to one contract.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kmrt/KMStream.h"
#include "tests/support/TestSupport.h"

namespace orvn::test {

enum class StreamKind { Buffer, Memory, File, TempFile, IStreamOnHGlobal };

// What a kind does where the contracts of the kinds differ.
struct StreamKindInfo {
  StreamKind kind;
  const char* name;
  int type;             // GetType
  bool grows;           // Write and SetSize grow it (all but the buffer stream)
  bool keepsBuffer;     // GetBuffer gives the data
  bool readAtEndIsEnd;  // ReadAt at the end reads through Read (end of data), not 0 bytes
  bool setsMode;        // SetMode is supported
  bool isFile;          // GetFileIdentity answers, Reopen/Rename exist
};

const std::vector<StreamKindInfo>& AllStreamKinds();

// A stream of one kind with the given content at position 0, opened for reading and writing,
// with everything it needs kept alive (the buffer of a buffer stream, the IStream, the file).
class MadeStream {
 public:
  MadeStream(StreamKind kind, const std::vector<uint8_t>& content, const TempFolder& folder);
  MadeStream(MadeStream&&) = default;
  KMStream* operator->() const { return stream_.Get(); }
  KMStream* Get() const { return stream_.Get(); }
  // The file of a file stream ("" for the other kinds).
  const std::wstring& Path() const { return path_; }

 private:
  std::vector<uint8_t> buffer_;
  std::wstring path_;
  KMUniqueStream stream_;
};

// Content of n bytes: byte i is (i * 7 + seed) mod 251.
std::vector<uint8_t> PatternBytes(size_t n, uint8_t seed = 0);

// Reads the whole stream from position 0 (the position is left at the end).
std::vector<uint8_t> ReadAll(KMStream* stream);

// The slot of a virtual member function in its class's table: a pointer to a virtual member
// holds 1 + the slot's byte offset.
template <class Member>
size_t SlotOf(Member member) {
  struct {
    uintptr_t slot;
    ptrdiff_t adjust;
  } representation;
  static_assert(sizeof member == sizeof representation);
  std::memcpy(&representation, &member, sizeof representation);
  return (representation.slot - 1) / sizeof(void*);
}

}  // namespace orvn::test
