#pragma once
// A progress reporter handed to a sub-operation: its own range 0..max maps onto a slice of a
// parent reporter (taken at attach time), the parent's other operations pass through (relays A-D
// suppressible by the block mask), flag changes are limited to the flag mask, and the parent's
// flags can be put back when the sub-operation is done.
#include <windows.h>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"

class SubProgress : public ComObject<SubProgress, IProgress> {
 public:
  ~SubProgress();
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IProgress>(); }

  // A sub-progress for `portion` of the parent's range from its current position. A null parent,
  // or a portion below 0 or NaN, gives E_INVALIDARG; a failed attach is returned.
  static HRESULT Create(IProgress* parent, double portion, LONG flagMask, LONG blockMask, IProgress** out);

  // Binds to the parent: the slice, the masks and the parent's current flags.
  HRESULT Attach(IProgress* parent, double portion, LONG flagMask, LONG blockMask);

  double Start() const { return start_; }
  double Width() const { return width_; }

  HRESULT STDMETHODCALLTYPE Max(double* max) override;
  HRESULT STDMETHODCALLTYPE SetMax(double max) override;
  HRESULT STDMETHODCALLTYPE Position(double* position) override;
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override;
  HRESULT STDMETHODCALLTYPE RelayA(LONG value) override;
  HRESULT STDMETHODCALLTYPE RelayB(LONG value) override;
  HRESULT STDMETHODCALLTYPE RelayC(LONG value) override;
  HRESULT STDMETHODCALLTYPE RelayD(LONG value) override;
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override;
  HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override;
  HRESULT STDMETHODCALLTYPE SetMaskedFlags(LONG flags, LONG mask) override;
  HRESULT STDMETHODCALLTYPE ArmRestore() override;
  HRESULT STDMETHODCALLTYPE Restore() override;
  HRESULT STDMETHODCALLTYPE RelayE(LONG value) override;
  HRESULT STDMETHODCALLTYPE RelayF(LONG value) override;

 private:
  LONG ParentFlags();

  IProgress* parent_ = nullptr;
  double start_ = 0;
  double width_ = 1.0;
  LONG savedFlags_ = 0;
  LONG flagMask_ = -1;
  LONG blockMask_ = 0;
  double position_ = 0;
  double max_ = 1.0;
  BYTE restoreArmed_ = 0;
  BYTE inactive_ = 0;
  BYTE flagsChanged_ = 0;
};
