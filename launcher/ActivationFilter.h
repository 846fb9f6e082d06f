#pragma once
// The COM activation filter: refuses an in-process server whose per-user registration names a
// different file than its machine-wide one, so that a per-user entry cannot redirect the
// program to another implementation of a class.
#include <windows.h>
#include <objbase.h>

#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMString.h"

// The platform's filter interface, which the compiler's headers do not declare.
struct IActivationFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE HandleActivation(DWORD activationType, REFCLSID classId,
                                                     CLSID* replacement) = 0;
};
// {00000017-0000-0000-C000-000000000046}
inline constexpr IID IID_IActivationFilter = {0x00000017, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// COM consults the filter on any thread; its count changes with interlocked operations.
class ActivationFilter final : public KMSimpleComObject<ActivationFilter, IActivationFilter, IID_IActivationFilter> {
 public:
  // A new filter with one reference for the caller; null when memory runs out.
  static ActivationFilter* Create();

  HRESULT STDMETHODCALLTYPE HandleActivation(DWORD activationType, REFCLSID classId, CLSID* replacement) override;

  void Enable() { enabled_ = 1; }

 private:
  friend KMSimpleComObject;
  ActivationFilter() : KMSimpleComObject(1) {}
  ~ActivationFilter() = default;

  uint8_t enabled_ = 0;
};

// The default value of `keyPath` under `root`, expanded when expandable; empty on any failure.
KMString ReadInProcServerPath(HKEY root, const wchar_t* keyPath);

// Registers the filter for the process (not when this code runs inside a library). The
// registration stays for the life of the process; the filter is released at exit.
bool RegisterActivationFilter();
