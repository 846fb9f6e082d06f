#include "launcher/ComInitSpy.h"

#include <algorithm>
#include <new>

#include "kmrt/KMExceptionGuard.h"

ComInitSpy* ComInitSpy::Create() { return new (std::nothrow) ComInitSpy; }

HRESULT STDMETHODCALLTYPE ComInitSpy::PreInitialize(DWORD, DWORD apartmentCount) {
  if (!seen) {
    firstApartmentCount = apartmentCount;
    lowestApartmentCount = apartmentCount;
    seen = 1;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComInitSpy::PostInitialize(HRESULT result, DWORD, DWORD) {
  if (SUCCEEDED(result)) ++balance;
  return result;
}

HRESULT STDMETHODCALLTYPE ComInitSpy::PreUninitialize(DWORD) {
  --balance;
  lowestBalance = std::min(lowestBalance, balance);
  return balance < 0 ? E_UNEXPECTED : S_OK;
}

HRESULT STDMETHODCALLTYPE ComInitSpy::PostUninitialize(DWORD newApartmentCount) {
  lowestApartmentCount = std::min<uint32_t>(lowestApartmentCount, newApartmentCount);
  return S_OK;
}

bool ComInitSpyHolder::Register() {
  auto spy = KMComRef<ComInitSpy>::Adopt(ComInitSpy::Create());
  if (!spy) return false;
  if (FAILED(CoRegisterInitializeSpy(spy.Get(), &spy->cookie))) return false;
  Reset();
  spy_ = std::move(spy);
  return true;
}

bool ComInitSpyHolder::Revoke() {
  const KMComRef<ComInitSpy> spy = std::move(spy_);
  if (!spy) return false;
  const HRESULT result = CoRevokeInitializeSpy(spy->cookie);
  spy->cookie.QuadPart = 0;
  return SUCCEEDED(result);
}

namespace {

void UninitializeTwice(void*) {
  CoUninitialize();
  CoUninitialize();
}

}  // namespace

void UninitializeComSafely() { KMRunGuardedAgainstAny(UninitializeTwice, nullptr); }
