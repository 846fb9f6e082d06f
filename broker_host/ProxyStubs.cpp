#include "broker_host/ProxyStubs.h"

#include <cstdlib>

#include "broker_host/ApartmentSpy.h"
#include "broker_host/ExitCallbackList.h"
#include "broker_host/ProxyStubTable.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMUnique.h"

namespace {

// The process's copy of the table (non-null entries, ending with null), made by the first
// registration on the main thread before any other thread registers, and read afterwards.
const BrokerProxyFile** g_proxyFiles = nullptr;
size_t g_proxyFileCount = 0;
CLSID g_psClassId = GUID_NULL;
bool g_psClassIdMade = false;

DWORD g_lastClassCookie = 0;

// Apartment flags: per single-threaded apartment in the thread's own storage, one for the
// multithreaded apartment.
thread_local int t_staRegistered = 0;
volatile LONG g_mtaRegistered = 0;
volatile LONG g_exitCallbackAdded = 0;

void* FactoryState() {
  int published = 0;
  return BrokerFactoryState(&published);
}

// The factory state is made on demand; its place among the program's statics frees it at exit
// (nothing when it was never made, or while the run time still holds a reference on it).
void FreeFactoryState() { BrokerFreeFactoryState(); }
KM_STATIC_AT_EXIT(XCUZ, FreeFactoryState)

HRESULT MakeProcessTable() {
  size_t tableSize = 0;
  const BrokerProxyFile* const* table = BrokerProxyFileTable(&tableSize);
  size_t count = 0;
  for (size_t i = 0; i < tableSize; ++i) count += table[i] != nullptr ? 1 : 0;
  auto** copy = static_cast<const BrokerProxyFile**>(calloc(count + 1, sizeof(BrokerProxyFile*)));
  if (copy == nullptr) return E_OUTOFMEMORY;  // reported: nothing would be registered
  size_t at = 0;
  for (size_t i = 0; i < tableSize; ++i) {
    if (table[i] != nullptr) copy[at++] = table[i];
  }
  CLSID classId;
  const HRESULT hr = CoCreateGuid(&classId);
  if (FAILED(hr)) {
    free(copy);
    return hr;
  }
  g_proxyFiles = copy;
  g_proxyFileCount = count;
  g_psClassId = classId;
  g_psClassIdMade = true;
  return S_OK;
}

void ClearApartmentFlag(int apartmentType) {
  if (apartmentType == APTTYPE_MTA) {
    InterlockedExchange(&g_mtaRegistered, 0);
  } else {
    t_staRegistered = 0;
  }
}

// CoRegisterPSClsid for every interface of the process table; the last call's result.
HRESULT MapInterfaces() {
  HRESULT last = S_OK;
  for (size_t f = 0; f < g_proxyFileCount; ++f) {
    const BrokerProxyFile* file = g_proxyFiles[f];
    for (unsigned i = 0; i < BrokerProxyInterfaceCount(file); ++i) {
      last = CoRegisterPSClsid(*BrokerProxyInterfaceId(file, i), g_psClassId);
    }
  }
  return last;
}

}  // namespace

CLSID ProxyStubClassId() { return g_psClassId; }

HRESULT RegisterProxyStubs() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  KM_RETURN_IF_FAILED(CoGetApartmentType(&type, &qualifier));
  const bool sta = type == APTTYPE_STA || type == APTTYPE_MAINSTA;
  if (!sta && type != APTTYPE_MTA) return E_UNEXPECTED;
  if (sta ? t_staRegistered != 0 : g_mtaRegistered != 0) return S_OK;

  if (!g_psClassIdMade) KM_RETURN_IF_FAILED(MakeProcessTable());
  void* factory = FactoryState();
  if (factory == nullptr) return E_OUTOFMEMORY;

  KMComRef<IUnknown> classObject;
  KM_RETURN_IF_FAILED(
      BrokerGetProxyStubClassObject(&g_psClassId, IID_IUnknown, classObject.ReceiveVoid(), g_proxyFiles, factory));
  DWORD cookie = 0;
  KM_RETURN_IF_FAILED(
      CoRegisterClassObject(g_psClassId, classObject.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  classObject.Reset();  // a registration holds its own reference
  g_lastClassCookie = cookie;

  KM_RETURN_IF_FAILED(MapInterfaces());  // the flag stays clear: the next call tries again

  // Registering again after the apartment has ended needs to know when it ends.
  KM_RETURN_IF_FAILED(WatchApartmentEnd(ClearApartmentFlag, sta ? APTTYPE_STA : APTTYPE_MTA));
  if (sta) {
    t_staRegistered = 1;
  } else {
    InterlockedExchange(&g_mtaRegistered, 1);
  }
  if (InterlockedExchange(&g_exitCallbackAdded, 1) == 0) {
    ExitCallbackList::Instance().Add([] { UnregisterProxyStubs(); });
  }
  return S_OK;
}

HRESULT UnregisterProxyStubs() {
  for (size_t f = 0; f < g_proxyFileCount; ++f) {
    const BrokerProxyFile* file = g_proxyFiles[f];
    for (unsigned i = 0; i < BrokerProxyInterfaceCount(file); ++i) {
      if (CoRegisterPSClsid(*BrokerProxyInterfaceId(file, i), GUID_NULL) == CO_E_NOTINITIALIZED) break;
    }
  }
  const HRESULT hr = CoRevokeClassObject(g_lastClassCookie);
  if (g_psClassIdMade) {
    g_psClassIdMade = false;
    g_psClassId = GUID_NULL;
    free(g_proxyFiles);
    g_proxyFiles = nullptr;
    g_proxyFileCount = 0;
  }
  return hr;
}
