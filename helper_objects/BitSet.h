#pragma once
// BitSet: a growable set of bits over the runtime's bit array, with a read-only flag.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "com_framework/OwnObject.h"
#include "kmrt/KMBitArray.h"

namespace helper_objects {

class BitSet final : public ComObject<BitSet, IBitSet> {
 public:
  // The sizes a bit set can be made with, and the bits SetBitGrow can reach.
  static constexpr uint32_t kMaxBits = 99999999;
  // Flag bit 0: read-only. Nothing in the program sets it; while it is set the methods that
  // test it answer S_FALSE and change nothing.
  static constexpr uint32_t kReadOnly = 0x1;

  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IBitSet>(); }

  BitSet() { OwnObject<BitSet>::Note(this); }

  KMBitArray& Bits() { return bits_; }
  uint32_t& FlagsForTests() { return flags_; }

  HRESULT STDMETHODCALLTYPE GetBit(LONG index, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetBit(LONG index, VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT STDMETHODCALLTYPE Any(VARIANT_BOOL* any) override;
  HRESULT STDMETHODCALLTYPE Reset(LONG bitCount) override;
  HRESULT STDMETHODCALLTYPE SetRange(LONG start, LONG count, VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE SetBitGrow(LONG index, VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE CopyFrom(IBitSet* other) override;
  HRESULT STDMETHODCALLTYPE Or(IBitSet* other) override;
  HRESULT STDMETHODCALLTYPE And(IBitSet* other) override;
  HRESULT STDMETHODCALLTYPE Intersects(IBitSet* other, VARIANT_BOOL* intersects) override;
  HRESULT STDMETHODCALLTYPE AndNot(IBitSet* other) override;
  HRESULT STDMETHODCALLTYPE Equals(IBitSet* other, VARIANT_BOOL* equal) override;
  HRESULT STDMETHODCALLTYPE CountRange(LONG first, LONG last, LONG* count) override;

 private:
  bool ReadOnly() const { return (flags_ & kReadOnly) != 0; }
  // The other set of an operation: null E_INVALIDARG, not a bit set of this library
  // E_INVALIDARG, read-only (when `writes`) S_FALSE; S_OK with *source set.
  HRESULT Other(IBitSet* other, bool writes, BitSet** source) const;

  KMBitArray bits_;
  uint32_t flags_ = 0;
};

// The root's creator: `bitCount` clear bits (1 to 99999999, else E_INVALIDARG; no memory
// E_OUTOFMEMORY), with the caller's reference.
HRESULT CreateBitSet(LONG bitCount, IBitSet** out);

}  // namespace helper_objects
