#pragma once
// The module object of OrvnHost: the process's COM server plumbing. It keeps the lock count
// through COM's server-process count, ends the process when the last lock goes (a shutdown
// event, a monitor thread and WM_QUIT), registers the class object of the host class id
// suspended and resumes it, and runs the message loop with its loop hooks.
#include <windows.h>
#include <objidl.h>

#include "broker_host/LoopHookList.h"
#include "kmrt/KMUnique.h"

// The class object creator of the module's object-map entry (the host object's singleton
// factory): IUnknown of the class object with one reference.
using ClassObjectGetter = HRESULT (*)(IUnknown** classObject);

// The host's waits. The program keeps these values; a test makes them short on its own module.
struct HostWaits {
  DWORD shutdownTimeoutMs = 5000;   // twice this for the monitor to end when resuming failed
  DWORD pauseAfterRevokeMs = 1000;  // after the class objects are revoked, before the run ends
};

class BrokerHostModule {
 public:
  HostWaits waits;

  // Becomes the process's module object; records the calling thread as the main thread.
  // `hostClass` creates the class object registered under the host class id (null: none).
  explicit BrokerHostModule(ClassObjectGetter hostClass);
  virtual ~BrokerHostModule();
  BrokerHostModule(const BrokerHostModule&) = delete;
  BrokerHostModule& operator=(const BrokerHostModule&) = delete;

  // The process's module object (null before one was built and after it was destroyed).
  static BrokerHostModule* Current();

  virtual LONG Lock();
  virtual LONG Unlock();
  virtual LONG GetLockCount() const { return lockCount_; }
  // The process's Global Interface Table with a reference for the caller, made on first use.
  virtual HRESULT GetGlobalInterfaceTable(IGlobalInterfaceTable** table);
  virtual void SetHostId(const GUID& hostId);
  virtual void Register();
  // Lets the suspended class objects answer activations (CoResumeClassObjects).
  virtual HRESULT ResumeClassObjects();

  // The whole run of the process for its command line (the program's own path first); its exit
  // code (an HRESULT).
  int WinMain(const wchar_t* commandLine);
  int WinMain() { return WinMain(GetCommandLineW()); }
  // Handles the switches of a full command line (the program's own path first); true when a
  // valid "hostid=" switch was seen.
  bool ParseCommandLine(const wchar_t* commandLine);
  HRESULT RegisterClassObjects(DWORD context, DWORD flags);
  HRESULT RevokeClassObjects();
  void RunMessageLoop();

  LoopHookList& Hooks() { return hooks_; }
  DWORD MainThreadId() const { return mainThreadId_; }
  bool DelayedShutdown() const { return delayedShutdown_; }

  // The id under which the host's class object is registered (GUID_NULL until set).
  static GUID HostClassId();

 protected:
  // Starts the shutdown event and its monitor thread; E_FAIL when either cannot be made.
  HRESULT StartMonitor(KMUniqueHandle& monitorThread);
  // The event that the last Unlock sets: the module's from StartMonitor until the module goes.
  HANDLE ShutdownEvent() const { return shutdownEvent_.Get(); }

 private:
  static DWORD WINAPI MonitorShutdown(void* module);
  // COM's hidden window of the apartment, whose messages the loop hooks never see.
  static bool IsComHiddenWindow(HWND window);

  struct ObjectMapEntry {
    const GUID* classId;
    ClassObjectGetter getClassObject;
    DWORD cookie;
  };

  DWORD mainThreadId_;
  LONG lockCount_ = 0;  // stays 0: locks count through COM's server-process count
  bool delayedShutdown_ = true;
  KMUniqueHandle shutdownEvent_;  // the module's; the monitor thread only waits on it
  volatile bool activity_ = false;
  bool comInitialized_ = false;
  KMComRef<IGlobalInterfaceTable> git_;
  ObjectMapEntry objectMap_[1];
  LoopHookList hooks_;
};
