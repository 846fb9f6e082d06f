// The sub-progress's mapping, relays and flags.
#include "helper_objects/SubProgress.h"

#include <cmath>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMUnique.h"

namespace {
// Block-mask bits of the four suppressible relays.
constexpr LONG kBlockB = 0x1, kBlockA = 0x2, kBlockC = 0x4, kBlockD = 0x8;
}  // namespace

SubProgress::~SubProgress() {
  if (parent_ != nullptr) parent_->Release();
}

HRESULT SubProgress::Create(IProgress* parent, double portion, LONG flagMask, LONG blockMask, IProgress** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (parent == nullptr || !(portion >= 0)) return E_INVALIDARG;
  KMComRef<IProgress> made;
  // The reference in `made` drops the new object if Attach fails; *out is set only once the object
  // is fully bound.
  KM_RETURN_IF_FAILED(CreateInstance(made.Receive()));
  KM_RETURN_IF_FAILED(static_cast<SubProgress*>(made.Get())->Attach(parent, portion, flagMask, blockMask));
  *out = made.Detach();
  return S_OK;
}

HRESULT SubProgress::Attach(IProgress* parent, double portion, LONG flagMask, LONG blockMask) {
  if (std::isnan(portion)) return E_INVALIDARG;
  // An inactive object still accepts positions but reports none of them to the parent.
  if (portion <= 0) {
    portion = 0;
    inactive_ = 1;
  }
  flagMask_ = flagMask;
  blockMask_ = blockMask;
  // The new parent is referenced before the old one is released, so attaching again to the same
  // parent cannot drop its last reference.
  parent->AddRef();
  if (parent_ != nullptr) parent_->Release();
  parent_ = parent;
  savedFlags_ = ParentFlags();
  double parentMax = 1;
  parent_->Max(&parentMax);
  if (!(parentMax > 0)) return E_INVALIDARG;
  double parentPosition = 1;
  parent_->Position(&parentPosition);
  if (!(parentPosition >= 0) || parentPosition > parentMax) return E_INVALIDARG;
  start_ = parentPosition / parentMax;
  // The slice is kept as fractions of the parent's range and cut to what is left of it. With a
  // parent at 50 of 200, a portion of 100 gives start 0.25 and width 0.5; a portion of 500 is cut
  // to 150, width 0.75.
  width_ = (portion < parentMax - parentPosition ? portion : parentMax - parentPosition) / parentMax;
  return S_OK;
}

LONG SubProgress::ParentFlags() {
  LONG flags = 0;
  parent_->GetFlags(&flags);
  return flags;
}

HRESULT SubProgress::Max(double* max) {
  if (max == nullptr) return E_POINTER;
  *max = max_;
  return S_OK;
}

HRESULT SubProgress::SetMax(double max) {
  if (!(max > 0)) return E_INVALIDARG;  // also NaN
  max_ = max;
  return S_OK;
}

HRESULT SubProgress::Position(double* position) {
  if (position == nullptr) return E_POINTER;
  *position = position_;
  return S_OK;
}

HRESULT SubProgress::SetPosition(double position) {
  if (std::isnan(position)) return E_INVALIDARG;
  if (inactive_) return S_OK;
  if (position < 0) position = 0;
  if (position > max_) position = max_;
  if (position == position_) return S_OK;
  // Stored before the parent is told, so repeating a position whose report failed returns S_OK
  // above without another try.
  position_ = position;
  double parentMax = 0;
  if (FAILED(parent_->Max(&parentMax)) || !(parentMax > 0)) return S_FALSE;
  // The parent's maximum is read anew on each call, so the slice scales with it. With start 0.25,
  // width 0.5 and an own maximum of 10, position 5 maps to 100 of 200. The cap keeps rounding from
  // passing the parent's maximum.
  const double mapped = parentMax * (width_ * position / max_ + start_);
  return parent_->SetPosition(mapped < parentMax ? mapped : parentMax);
}

// A blocked relay answers S_OK, so the caller cannot tell that the parent heard nothing. RelayE
// and RelayF ignore the block mask.
HRESULT SubProgress::RelayA(LONG value) { return (blockMask_ & kBlockA) ? S_OK : parent_->RelayA(value); }
HRESULT SubProgress::RelayB(LONG value) { return (blockMask_ & kBlockB) ? S_OK : parent_->RelayB(value); }
HRESULT SubProgress::RelayC(LONG value) { return (blockMask_ & kBlockC) ? S_OK : parent_->RelayC(value); }
HRESULT SubProgress::RelayD(LONG value) { return (blockMask_ & kBlockD) ? S_OK : parent_->RelayD(value); }
HRESULT SubProgress::RelayE(LONG value) { return parent_->RelayE(value); }
HRESULT SubProgress::RelayF(LONG value) { return parent_->RelayF(value); }

HRESULT SubProgress::GetFlags(LONG* flags) { return parent_->GetFlags(flags); }

HRESULT SubProgress::SetFlags(LONG flags) { return SetMaskedFlags(flags, -1); }

HRESULT SubProgress::SetMaskedFlags(LONG flags, LONG mask) {
  const LONG current = ParentFlags();
  mask &= flagMask_;
  // Bits outside the mask keep the parent's current value: current 0x30, flags 0xFF and an
  // effective mask of 0x03 give 0x33.
  const LONG wanted = (flags & mask) | (current & ~mask);
  if (wanted == current) return S_OK;
  flagsChanged_ = 1;
  return parent_->SetFlags(wanted);
}

HRESULT SubProgress::ArmRestore() {
  restoreArmed_ = 1;
  return S_OK;
}

HRESULT SubProgress::Restore() {
  // Restore acts once per ArmRestore, and what it puts back are the flags saved by Attach, not
  // those at arming time.
  if (!restoreArmed_) return S_OK;
  restoreArmed_ = 0;
  if (!flagsChanged_) return S_OK;
  flagsChanged_ = 0;
  // Only the bits this object may change go back; the parent's other bits stay as they are now.
  const LONG current = ParentFlags();
  parent_->SetFlags((savedFlags_ & flagMask_) | (current & ~flagMask_));
  return S_OK;
}
