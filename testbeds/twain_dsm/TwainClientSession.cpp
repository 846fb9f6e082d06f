/*
 * Starts a broker host process, has it create the TWAIN broker object and sends requests to it
 * under one application identity. Start must succeed first, since Call uses the broker reference
 * unchecked; Command and RegisterCallback fill a data record and go through Call. Stop gives up
 * the broker before it asks the host to quit.
 */
#include "testbeds/twain_dsm/TwainClientSession.h"

#include <climits>
#include <cstring>
#include <memory>

#include "broker_host/twain/TwainPacked.h"
#include "kmrt/KMErrorPolicy.h"

namespace twain_client {

namespace {

// Sets an environment variable of this process (inherited by the host) for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    had_ = n > 0 && n < 1024;
    if (had_) old_.assign(buffer, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value deletes the variable, which is how one that was unset before becomes unset again.
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Not copied, so the name must outlive the scope.
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

}  // namespace

HRESULT Session::Start(const std::wstring& logFile) {
  application_ = {};
  application_.Version.MajorNum = 1;
  application_.ProtocolMajor = 2;
  application_.ProtocolMinor = 4;
  application_.SupportedGroups = 3;
  std::strcpy(application_.Manufacturer, "Orvn");
  std::strcpy(application_.ProductFamily, "Tests");
  std::strcpy(application_.ProductName, "Scanner broker client");

  const GUID id = broker_client::NewHostClassId();
  {
    // A new process gets its environment when it is created, so the variable can be restored right
    // after the start.
    std::unique_ptr<ScopedEnvironment> log;
    if (!logFile.empty()) log = std::make_unique<ScopedEnvironment>(standin::kLogVariable, logFile);
    // The error code is read before leaving the block runs the destructor, whose own system call
    // could change it.
    if (!process_.StartWithHostId(id)) return HRESULT_FROM_WIN32(GetLastError());
  }
  KM_RETURN_IF_FAILED(broker_client::CreateHostObject(id, host_.Receive()));
  // The host ends by itself should this process die.
  KM_RETURN_IF_FAILED(host_->WatchProcess(static_cast<LONG>(GetCurrentProcessId())));
  KMComRef<IUnknown> object;
  KM_RETURN_IF_FAILED(host_->CreateObject(CLSID_TwainBroker, object.Receive()));
  return object.As(IID_ITWAIN_BrokerObject, broker_);
}

void Session::Stop() {
  broker_.Reset();
  // After a failed Start there may be no host object, yet the process still has to be ended below.
  if (host_) host_->Quit();
  host_.Reset();
  if (process_.Running() && !process_.WaitForExit(5000)) process_.Kill();
}

HRESULT Session::Call(uint32_t dg, uint16_t dat, uint16_t msg, TwainData* data, short* rc, TwIdentity* dest) {
  return broker_->DSM_Entry(&application_, dest, static_cast<LONG>(dg), dat, static_cast<short>(msg), data, rc);
}

LONG Session::Command(standin::Command command, LONG argument) {
  TwainData data{};
  data.xferGroup = argument;
  short rc = -1;
  // LONG_MIN marks a command that did not get through, apart from the -1 that commands use as an
  // answer.
  if (FAILED(Call(standin::kStandInDG, tw::DAT_XFERGROUP, command, &data, &rc)) || rc != 0) return LONG_MIN;
  return data.xferGroup;
}

HRESULT Session::RegisterCallback(hyper clientData1, hyper clientData2, short* rc) {
  TwainData data{};
  data.brokerCallback.clientData1 = clientData1;
  data.brokerCallback.clientData2 = clientData2;
  return Call(tw::DG_CONTROL, DAT_BROKERCALLBACK, tw::MSG_REGISTER_CALLBACK, &data, rc);
}

ClientWindow::ClientWindow()
    : window_(CreateWindowExW(0, L"STATIC", L"scanner broker client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr)) {}

ClientWindow::~ClientWindow() {
  // Windows lets only the creating thread destroy a window, so this object must end on the thread
  // that made it.
  if (window_) DestroyWindow(window_);
}

}  // namespace twain_client
