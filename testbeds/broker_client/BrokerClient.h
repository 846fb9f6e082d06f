#pragma once
// The client side of OrvnHost, as a test process or the client stand-in uses it:
//
//   CoInitialize(nullptr);
//   broker_client::RegisterClientProxyStubs();          // once per apartment of the client
//   GUID id = broker_client::NewHostClassId();
//   broker_client::HostProcess host;
//   host.StartWithHostId(id);                          // "<OrvnHost.exe> -hostid={id}"
//   KMComRef<IBrokerHost> broker;
//   broker_client::CreateHostObject(id, broker.Receive());   // retries until the host is up
//   broker->Ping();
//   ...
//   broker.Reset();                                    // the host ends on the last release
//   DWORD code; host.WaitForExit(5000, &code);
//
// Events: derive a sink from broker_client::EventSink<Interface, IID> (or use
// RecordingHostEvents), connect it with EventConnection, and let the calling thread pump
// messages (PumpMessagesUntil) while it waits: events arrive as incoming calls into the
// client's single-threaded apartment.
#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "broker_host/BrokerInterfaces.h"
#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"
#include "testbeds/child_process/ChildProcess.h"

namespace broker_client {

// OrvnHost.exe: the environment variable ORVN_HOST_EXE when set, else the 64-bit build's own.
std::wstring HostExecutablePath();

// A fresh host class id, and its braced text form ("{XXXXXXXX-...}", 38 characters).
GUID NewHostClassId();
std::wstring BracedGuid(const GUID& id);

// The proxy/stubs of the broker interfaces in the calling apartment (the host's own code).
HRESULT RegisterClientProxyStubs();

// One started OrvnHost process (a child process that the client's apartment waits for while it
// pumps). The destructor terminates a host that still runs, so a failing test never leaves a
// host behind.
class HostProcess {
 public:
  HostProcess() = default;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts `program` with the command line "<quoted program> <arguments>".
  bool Start(const std::wstring& arguments, const std::wstring& program = HostExecutablePath());
  // Starts `program` with exactly this command line (the program's own path included).
  bool StartWithCommandLine(const std::wstring& program, std::wstring commandLine);
  // Starts the host with "-hostid={id}" followed by `extra`.
  bool StartWithHostId(const GUID& hostId, const std::wstring& extra = L"",
                       const std::wstring& program = HostExecutablePath());

  // True when the process ended within `timeoutMs`; its exit code in *exitCode. Dispatches the
  // calling thread's messages while it waits: a host that ends releases the client's sinks by
  // calls into the client's apartment.
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr);
  // Terminates the process when it still runs (exit code 0xDEAD) and waits for it.
  void Kill();

  bool Running() const { return child_.Running(); }
  DWORD Id() const { return child_.ProcessId(); }
  HANDLE Handle() const { return child_.Handle(); }

 private:
  orvn::test::ChildProcess child_;
};

// Creates the host object of `hostId` in the local server, retrying every 10 ms for up to
// `timeoutMs` while the host is not registered yet (Wine reads no LocalServer64 key, so the
// client starts the host itself and retries). 0 makes one attempt. The last HRESULT on failure.
HRESULT CreateHostObject(const GUID& hostId, IBrokerHost** host, DWORD timeoutMs = 10000);

// Dispatches the calling thread's messages until `done()` is true or `timeoutMs` passed;
// returns done().
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The thread that runs the host's message loop: the owner of COM's hidden window in that
// process (found among top-level and message-only windows). 0 when none appears in time.
DWORD FindHostMainThread(DWORD processId, DWORD timeoutMs = 5000);

// An advised sink: FindConnectionPoint(iid) on the source and Advise; Unadvise when destroyed.
class EventConnection {
 public:
  EventConnection() = default;
  ~EventConnection() { Disconnect(); }
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;

  HRESULT Connect(IUnknown* source, REFIID iid, IUnknown* sink);
  HRESULT Disconnect();
  DWORD Cookie() const { return cookie_; }

 private:
  KMComRef<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// IUnknown of a sink that implements one outgoing interface. Made with new; the count starts
// at 1 (the creator's reference).
template <class Interface, const IID& kIid>
class EventSink : public KMSimpleComObject<EventSink<Interface, kIid>, Interface, kIid> {
 protected:
  EventSink() : KMSimpleComObject<EventSink, Interface, kIid>(1) {}
  virtual ~EventSink() = default;

 private:
  friend KMSimpleComObject<EventSink, Interface, kIid>;
};

// An IBrokerHostEvents sink that records every message and answers with `result`.
class RecordingHostEvents final : public EventSink<IBrokerHostEvents, IID_IBrokerHostEvents> {
 public:
  explicit RecordingHostEvents(HRESULT result = S_OK) : result_(result) {}
  HRESULT STDMETHODCALLTYPE OnMessage(MSG* msg) override;

  const std::vector<MSG>& Messages() const { return messages_; }
  // True once a message with this id (and, unless 0, this wParam) has arrived.
  bool Saw(UINT message, WPARAM wParam = 0) const;

 private:
  HRESULT result_;
  std::vector<MSG> messages_;
};

}  // namespace broker_client
