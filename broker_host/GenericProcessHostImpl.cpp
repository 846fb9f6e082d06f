/*
 * Implements the single host object that clients reach through a class factory, and ties its use
 * to the module's lock. The factory makes the host on the first request and keeps a reference, so
 * a count of 1 means idle, and the step to 2 and back locks and unlocks the module. Messages from
 * the module's loop arrive through a hook and are passed to the advised event sinks. Watching a
 * process adds a thread that ends this process after the other one, and the destructor must stop
 * that thread before its handles close.
 */
#include "broker_host/GenericProcessHostImpl.h"

#include <olectl.h>

#include <atomic>
#include <new>

#include "broker_host/BrokerClassTable.h"
#include "broker_host/HostModule.h"
#include "broker_host/LocalServerRegistration.h"
#include "kmrt/KMErrorPolicy.h"

namespace {

std::atomic<DWORD> g_watchedProcessId{0};

}  // namespace

GenericProcessHostImpl::GenericProcessHostImpl()
    : KMSimpleComObject(0),
      events_(static_cast<IBrokerHost*>(this), static_cast<IConnectionPointContainer*>(this), IID_IBrokerHostEvents) {}

GenericProcessHostImpl::~GenericProcessHostImpl() {
  if (BrokerHostModule* module = BrokerHostModule::Current()) {
    module->Hooks().Remove(this, &GenericProcessHostImpl::OnLoopMessage);
  }
  // The thread reads this object's members and waits on both handles, so it must have ended before
  // either handle is closed below.
  if (watcherThread_) {
    SetEvent(stopWatching_.Get());
    WaitForSingleObject(watcherThread_.Get(), INFINITE);
  }
  if (watchedProcess_) g_watchedProcessId.store(0);
  watchedProcess_.Reset();
  watcherThread_.Reset();
  events_.ReleaseAll();
}

// On success the object is handed out with a count of 0; the caller must take the first reference.
HRESULT GenericProcessHostImpl::Create(GenericProcessHostImpl** object) {
  *object = nullptr;
  auto* host = new (std::nothrow) GenericProcessHostImpl();
  if (host == nullptr) return E_OUTOFMEMORY;
  if (BrokerHostModule* module = BrokerHostModule::Current()) {
    module->Hooks().Add(host, &GenericProcessHostImpl::OnLoopMessage);
  }
  *object = host;
  return S_OK;
}

void GenericProcessHostImpl::OnCountChanged(LONG count, bool added) {
  // Count 1 is the factory's own reference. Rising from 1 to 2 means a first client came, and
  // falling from 2 to 1 means the last one left; other steps, such as 2 to 3 or the factory's 0 to
  // 1, change nothing.
  if (count != (added ? 2 : 1)) return;
  BrokerHostModule* module = BrokerHostModule::Current();
  if (module == nullptr) return;
  if (added) {
    module->Lock();
  } else {
    module->Unlock();
  }
}

HRESULT STDMETHODCALLTYPE GenericProcessHostImpl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  IConnectionPoint* const list[] = {&events_};
  return CreateConnectionPointEnumerator(list, 1, points);
}

HRESULT STDMETHODCALLTYPE GenericProcessHostImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  if (riid != IID_IBrokerHostEvents) return CONNECT_E_NOCONNECTION;
  events_.AddRef();
  *point = &events_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE GenericProcessHostImpl::CreateObject(REFCLSID clsid, IUnknown** obj) {
  if (obj == nullptr) return E_POINTER;
  *obj = nullptr;
  const broker_host::BrokerClassRow* row = broker_host::FindBrokerClass(clsid);
  if (row == nullptr) return E_NOTIMPL;
  return row->create(static_cast<IBrokerHost*>(this), IID_IUnknown, reinterpret_cast<void**>(obj));
}

HRESULT STDMETHODCALLTYPE GenericProcessHostImpl::Ping() { return S_OK; }

HRESULT STDMETHODCALLTYPE GenericProcessHostImpl::Quit() {
  broker_host::UnregisterLocalServer();
  // WM_QUIT goes to the thread running this call, so Quit has to execute on the thread whose
  // message loop should end.
  if (PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0)) return S_OK;
  const DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;  // a failed post is never S_OK
}

// Ends the host 100 ms after the watched process, unless the host object goes first (its
// destructor sets the stop event and waits for this thread).
DWORD WINAPI GenericProcessHostImpl::ProcessWatcherThread(void* host) {
  auto* self = static_cast<GenericProcessHostImpl*>(host);
  // When both are signalled the wait reports the lower index, so the stop event comes first and
  // wins over the process's end.
  const HANDLE both[] = {self->stopWatching_.Get(), self->watchedProcess_.Get()};
  if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
  // The delay is itself a wait on the stop event, so a destructor that starts within the 100 ms
  // ends it at once.
  if (WaitForSingleObject(self->stopWatching_.Get(), 100) == WAIT_OBJECT_0) return 0;
  TerminateProcess(GetCurrentProcess(), 1);  // the registration keys are volatile
  return 0;
}

HRESULT STDMETHODCALLTYPE GenericProcessHostImpl::WatchProcess(LONG processId) {
  if (watchedProcess_) return E_FAIL;  // one watch per host object
  watchedProcess_.Reset(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId)));
  if (watchedProcess_ && !stopWatching_) stopWatching_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (watchedProcess_ && stopWatching_) {
    watcherThread_.Reset(CreateThread(nullptr, 0, &ProcessWatcherThread, this, 0, nullptr));
  }
  if (!watcherThread_) return E_FAIL;
  g_watchedProcessId.store(static_cast<DWORD>(processId));
  return S_OK;
}

DWORD GenericProcessHostImpl::WatchedProcessId() { return g_watchedProcessId.load(); }

bool GenericProcessHostImpl::OnLoopMessage(MSG* msg) {
  // The walk goes on after a sink has answered S_OK, and one such answer is enough to report the
  // message as handled.
  const int handled = events_.ForEachSink<IBrokerHostEvents>([msg](IBrokerHostEvents* sink) { return sink->OnMessage(msg); });
  return handled > 0;
}

// ---- the singleton class factory ----

namespace {

// A static object of the module: the module's own reference (the count starts at 1 and is never
// given back) keeps the count from reaching 0, so its life is the module's.
class HostClassFactory final : public KMSimpleComObject<HostClassFactory, IClassFactory, IID_IClassFactory> {
 public:
  HostClassFactory() : KMSimpleComObject(1) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // created_ is set before the attempt and never cleared, so a failure is remembered and
    // returned to later callers, and a host released at termination is not made again.
    if (!created_) {
      created_ = true;
      GenericProcessHostImpl* host = nullptr;
      creation_ = GenericProcessHostImpl::Create(&host);
      if (SUCCEEDED(creation_)) {
        host->AddRef();  // the factory's reference: count 1, the module stays unlocked
        cached_ = static_cast<IBrokerHost*>(host);
      }
    }
    KM_RETURN_IF_FAILED(creation_);
    if (cached_ == nullptr) return CO_E_SERVER_STOPPING;  // released at module termination
    return cached_->QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    BrokerHostModule* module = BrokerHostModule::Current();
    if (module == nullptr) return E_UNEXPECTED;
    if (lock) {
      module->Lock();
    } else {
      module->Unlock();
    }
    return S_OK;
  }

  void ReleaseCached() {
    // The pointer is cleared before Release, so a request arriving while the host is being
    // destroyed gets CO_E_SERVER_STOPPING instead of a dying object.
    if (cached_ != nullptr) std::exchange(cached_, nullptr)->Release();
  }

 private:
  bool created_ = false;
  HRESULT creation_ = S_OK;
  IUnknown* cached_ = nullptr;
};

HostClassFactory g_hostClassFactory;

}  // namespace

HRESULT GetHostClassObject(IUnknown** classObject) {
  if (classObject == nullptr) return E_POINTER;
  g_hostClassFactory.AddRef();
  *classObject = static_cast<IClassFactory*>(&g_hostClassFactory);
  return S_OK;
}

void ReleaseCachedHostObject() { g_hostClassFactory.ReleaseCached(); }
