#pragma once
// The host object: the one object that the client creates under the host class id. It creates
// brokers, answers Ping, ends the host on request, watches a client-chosen process (the host
// ends 100 ms after it), and hands every message of the host's loop to the advised
// IBrokerHostEvents sinks.
//
// It lives in the host's single-threaded apartment. The singleton class factory keeps one
// reference; the module is locked while any other reference exists (count 1 -> 2 locks,
// 2 -> 1 unlocks), so the host ends when the client's last reference goes.
#include <windows.h>
#include <ocidl.h>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/ConnectionPoint.h"
#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"

class GenericProcessHostImpl final
    : public KMSimpleComObject<GenericProcessHostImpl, IBrokerHost, IID_IBrokerHost,
                               KMComFace<IConnectionPointContainer, IID_IConnectionPointContainer>> {
 public:
  // A new host object with count 0 whose loop hook is registered in the module's hook list.
  static HRESULT Create(GenericProcessHostImpl** object);

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
  // IBrokerHost
  HRESULT STDMETHODCALLTYPE CreateObject(REFCLSID clsid, IUnknown** obj) override;
  HRESULT STDMETHODCALLTYPE Ping() override;
  HRESULT STDMETHODCALLTYPE Quit() override;
  HRESULT STDMETHODCALLTYPE WatchProcess(LONG processId) override;

  // The loop hook: hands the message to every sink; true when at least one returned S_OK.
  bool OnLoopMessage(MSG* msg);

  // The process that a host object watches (its client), 0 while none is watched: the only
  // process that receives handles from the brokers.
  static DWORD WatchedProcessId();

  GenericProcessHostImpl(const GenericProcessHostImpl&) = delete;
  GenericProcessHostImpl& operator=(const GenericProcessHostImpl&) = delete;

 private:
  friend KMSimpleComObject;
  GenericProcessHostImpl();
  ~GenericProcessHostImpl();
  static DWORD WINAPI ProcessWatcherThread(void* host);
  // A second reference (a client's) locks the module; going back to the factory's alone unlocks it.
  void OnCountChanged(LONG count, bool added);

  ConnectionPoint events_;
  KMUniqueHandle watcherThread_;
  KMUniqueHandle watchedProcess_;
  KMUniqueHandle stopWatching_;  // set when the object goes: the watcher thread ends
};

// The class object registered under the host class id: every CreateInstance answers with the
// same host object (made by the first; a failure of that first creation is kept and returned
// to every later request).
HRESULT GetHostClassObject(IUnknown** classObject);
// Drops the factory's own reference to the host object (module termination).
void ReleaseCachedHostObject();
