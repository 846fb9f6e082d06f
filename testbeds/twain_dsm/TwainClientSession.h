#pragma once
// The client's side of one scanner broker for tests and benchmarks: starts OrvnHost (with the
// stand-in data source manager next to it), creates the host object and a scanner broker, and
// sends calls and stand-in commands.
//
// Which "TWAIN_32.DLL" the host loads, the stand-in or Wine's own, follows the Wine dll overrides
// of this process's environment (twain_32=n or twain_32=b): Wine gives a started process the
// overrides of its starter's own environment, not those set at run time.
#include <windows.h>

#include <string>

#include "broker_host/BrokerInterfaces.h"
#include "kmrt/KMUnique.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "testbeds/twain_dsm/StandInDsmProtocol.h"

namespace twain_client {

class Session {
 public:
  Session() = default;
  ~Session() { Stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the host (the calling thread must be in a single-threaded apartment with the client
  // proxy/stubs registered) and creates a scanner broker; the failing step's HRESULT. With a log
  // file, the stand-in manager appends a line per call to it.
  HRESULT Start(const std::wstring& logFile = L"");
  // Asks the host to quit and waits for it (killed after 5 s).
  void Stop();

  ITWAIN_BrokerObject* Broker() const { return broker_.Get(); }
  IBrokerHost* Host() const { return host_.Get(); }
  DWORD HostProcessId() const { return process_.Id(); }

  // DSM_Entry with the session's application identity as origin; the HRESULT, rc in *rc.
  HRESULT Call(uint32_t dg, uint16_t dat, uint16_t msg, TwainData* data, short* rc, TwIdentity* dest = nullptr);
  // A stand-in command; its answer (or LONG_MIN when the call failed).
  LONG Command(standin::Command command, LONG argument = 0);
  // MSG_REGISTER_CALLBACK with the two values.
  HRESULT RegisterCallback(hyper clientData1, hyper clientData2, short* rc);

  TwIdentity& Application() { return application_; }

 private:
  broker_client::HostProcess process_;
  KMComRef<IBrokerHost> host_;
  KMComRef<ITWAIN_BrokerObject> broker_;
  TwIdentity application_{};
};

// A window of the client process (a hidden popup), destroyed with the owner.
class ClientWindow {
 public:
  ClientWindow();
  ~ClientWindow();
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace twain_client
