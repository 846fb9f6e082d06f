#pragma once
// Calls a COM method through an object's vtable with an argument list built at run time.
//
// On i686 the arguments form the stdcall stack block: each argument's bytes padded to a
// multiple of 4 (a VARIANT passed by value takes its 16 bytes). On x86_64 each argument takes
// one 8-byte slot (the first four also go in registers, both general and floating-point, so
// the callee finds them wherever its parameter types put them); a value larger than 8 bytes
// is passed as the address of a copy kept by the list, as that calling convention requires.
#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <forward_list>
#include <vector>

class ComMethodArguments {
 public:
  // Appends one argument of `size` bytes (1 to 8, or a VARIANT); false for any other size.
  // Throws std::bad_alloc when memory runs out.
  bool Append(const void* bytes, size_t size);
  void AppendPointer(const void* pointer) { Append(&pointer, sizeof(pointer)); }

  // Calls the function in vtable slot `slot` of `object` (which the list must start with).
  HRESULT Call(void* object, size_t slot) const;

  size_t ByteCount() const { return size_; }

 private:
  struct alignas(16) LargeCopy {
    unsigned char bytes[32];
  };
  unsigned char* Grow(size_t bytes);

  // Most calls fit the inline block; longer lists move to the heap.
  unsigned char inline_[128] = {};
  std::vector<unsigned char> heap_;
  size_t size_ = 0;
  std::forward_list<LargeCopy> copies_;  // x86_64: values passed by address
};
