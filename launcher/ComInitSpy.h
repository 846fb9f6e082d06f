#pragma once
// The COM initialisation spy of the main thread: counts the initialisations and
// uninitialisations that COM reports, and refuses an uninitialisation that was never matched
// by an initialisation. Nothing reads the counters; they are kept for inspection.
#include <windows.h>
#include <objbase.h>

#include <cstdint>

#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"

class ComInitSpy final : public KMSimpleComObject<ComInitSpy, IInitializeSpy, IID_IInitializeSpy> {
 public:
  static ComInitSpy* Create();  // one reference for the caller; null when memory runs out

  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD flags, DWORD apartmentCount) override;
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD flags, DWORD newApartmentCount) override;
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD apartmentCount) override;
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD newApartmentCount) override;

  ULARGE_INTEGER cookie{};
  int32_t balance = 0;
  int32_t lowestBalance = 0;
  uint32_t firstApartmentCount = 0;
  uint8_t seen = 0;
  uint32_t lowestApartmentCount = 0xFFFFFFFF;

 private:
  friend KMSimpleComObject;
  ComInitSpy() : KMSimpleComObject(1) {}
  ~ComInitSpy() = default;
};

class ComInitSpyHolder {
 public:
  ComInitSpyHolder() = default;
  ComInitSpyHolder(const ComInitSpyHolder&) = delete;
  ComInitSpyHolder& operator=(const ComInitSpyHolder&) = delete;
  ~ComInitSpyHolder() { Reset(); }

  bool Register();
  bool Revoke();
  void Reset() { Revoke(); }
  ComInitSpy* Spy() const { return spy_.Get(); }

 private:
  KMComRef<ComInitSpy> spy_;
};

// CoUninitialize twice; an exception of any kind raised inside is swallowed.
void UninitializeComSafely();
