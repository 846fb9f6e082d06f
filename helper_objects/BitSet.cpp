/*
 * Each method checks its arguments, turns the signed COM values into the unsigned ones the bit
 * array takes, and lets bits_ do the work. The operations on two sets first pass through Other,
 * which finds the BitSet behind the interface and stops a write to a read-only set. S_FALSE stands
 * for a call that changed nothing, so callers must tell it from S_OK. CreateBitSet sizes a new set
 * before handing it out.
 */
#include "helper_objects/BitSet.h"

#include "helper_objects/VariantBool.h"

namespace helper_objects {

HRESULT BitSet::Other(IBitSet* other, bool writes, BitSet** source) const {
  if (other == nullptr) return E_INVALIDARG;
  *source = OwnObject<BitSet>::From(other);
  if (*source == nullptr) return E_INVALIDARG;
  // The read-only test comes last, so a bad argument is reported as E_INVALIDARG even on a
  // read-only set.
  return writes && ReadOnly() ? S_FALSE : S_OK;
}

HRESULT BitSet::GetBit(LONG index, VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = Flag(bits_.IsSet(static_cast<uint32_t>(index)));
  return S_OK;
}

HRESULT BitSet::SetBit(LONG index, VARIANT_BOOL value) {
  // As unsigned, -1 becomes 0xFFFFFFFF, so one comparison covers negative indexes too.
  if (static_cast<uint32_t>(index) >= bits_.Count()) return E_INVALIDARG;
  if (ReadOnly()) return S_FALSE;
  bits_.SetBit(static_cast<uint32_t>(index), IsSetArgument(value));
  return S_OK;
}

HRESULT BitSet::Count(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(bits_.Count());
  return S_OK;
}

HRESULT BitSet::IsEmpty(VARIANT_BOOL* empty) {
  if (empty == nullptr) return E_POINTER;
  *empty = Flag(bits_.IsEmpty());
  return S_OK;
}

HRESULT BitSet::Any(VARIANT_BOOL* any) {
  if (any == nullptr) return E_POINTER;
  *any = Flag(bits_.Any());
  return S_OK;
}

HRESULT BitSet::Reset(LONG bitCount) { return bits_.Reset(static_cast<uint32_t>(bitCount)) ? S_OK : E_OUTOFMEMORY; }

HRESULT BitSet::SetRange(LONG start, LONG count, VARIANT_BOOL value) {
  const uint32_t first = static_cast<uint32_t>(start);
  if (count == 0 || first >= bits_.Count() || ReadOnly()) return S_FALSE;
  // This cannot wrap, because first was found to be below the count above.
  const uint32_t rest = bits_.Count() - first;
  // A negative count turns into a huge one and so means up to the end: with 100 bits and start 90,
  // both 20 and -1 set 10 bits.
  const uint32_t n = static_cast<uint32_t>(count) < rest ? static_cast<uint32_t>(count) : rest;
  bits_.SetRange(IsSetArgument(value), first, n);
  return S_OK;
}

HRESULT BitSet::SetBitGrow(LONG index, VARIANT_BOOL value) {
  const uint32_t at = static_cast<uint32_t>(index);
  // Past the largest set (0xFFFFFFFF would wrap to no bits at all).
  if (at >= kMaxBits) return E_INVALIDARG;
  // The set grows just far enough to hold the bit: index 40 on a set of 32 bits makes it 41 bits
  // long.
  if (at >= bits_.Count() && !bits_.Resize(at + 1)) return E_OUTOFMEMORY;
  bits_.SetBit(at, IsSetArgument(value));
  return S_OK;
}

HRESULT BitSet::CopyFrom(IBitSet* other) {
  BitSet* source = nullptr;
  const HRESULT checked = Other(other, true, &source);
  if (checked != S_OK) return checked;
  // Copying a set onto itself ends here, so Assign never gets its own array as the source.
  if (source == this) return S_OK;
  return bits_.Assign(source->bits_) ? S_OK : E_OUTOFMEMORY;
}

HRESULT BitSet::Or(IBitSet* other) {
  BitSet* source = nullptr;
  const HRESULT checked = Other(other, true, &source);
  if (checked != S_OK) return checked;
  return bits_.Or(source->bits_) ? S_OK : E_OUTOFMEMORY;
}

HRESULT BitSet::And(IBitSet* other) {
  BitSet* source = nullptr;
  const HRESULT checked = Other(other, true, &source);
  if (checked != S_OK) return checked;
  bits_.And(source->bits_);
  return S_OK;
}

HRESULT BitSet::Intersects(IBitSet* other, VARIANT_BOOL* intersects) {
  if (intersects == nullptr) return E_POINTER;
  *intersects = VARIANT_FALSE;
  BitSet* source = nullptr;
  // With writes false a read-only set can still be tested, and an error leaves the answer at
  // VARIANT_FALSE.
  const HRESULT checked = Other(other, false, &source);
  if (checked != S_OK) return checked;
  *intersects = Flag(bits_.Intersects(source->bits_));
  return S_OK;
}

HRESULT BitSet::AndNot(IBitSet* other) {
  BitSet* source = nullptr;
  const HRESULT checked = Other(other, true, &source);
  if (checked != S_OK) return checked;
  bits_.AndNot(source->bits_);
  return S_OK;
}

// A null or foreign object counts as unequal with S_OK, not as an error. The && matters: source is
// used only after Other has succeeded.
HRESULT BitSet::Equals(IBitSet* other, VARIANT_BOOL* equal) {
  if (equal == nullptr) return E_POINTER;
  BitSet* source = nullptr;
  *equal = Flag(Other(other, false, &source) == S_OK && bits_.Equals(source->bits_));
  return S_OK;
}

HRESULT BitSet::CountRange(LONG first, LONG last, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(bits_.CountRange(static_cast<uint32_t>(first), static_cast<uint32_t>(last)));
  return S_OK;
}

HRESULT CreateBitSet(LONG bitCount, IBitSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (bitCount < 1 || static_cast<uint32_t>(bitCount) > BitSet::kMaxBits) return E_INVALIDARG;
  BitSet* set = BitSet::New();
  if (set == nullptr) return E_OUTOFMEMORY;
  // This reference becomes the caller's on success; when the bits cannot be allocated it is
  // released again and *out stays null.
  set->AddRef();
  if (!set->Bits().Reset(static_cast<uint32_t>(bitCount))) {
    set->Release();
    return E_OUTOFMEMORY;
  }
  *out = set;
  return S_OK;
}

}  // namespace helper_objects
