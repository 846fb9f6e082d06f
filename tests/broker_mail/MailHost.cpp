/*
 * Runs a private copy of the host program for a test and hands out brokers from it. Start launches
 * the copy under a new class id and connects to it by that id, and NewBroker needs that
 * connection. ClientApartment has to be entered first, since it registers the proxies.
 */
#include "tests/broker_mail/MailHost.h"

#include <objbase.h>

#include "kmrt/KMErrorPolicy.h"

namespace orvn::mailtest {

bool WineMailLibrariesKeptOut() {
  wchar_t current[1024] = {};
  DWORD n = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", current, 1024);
  // A length of 1024 or more means the text did not fit.
  return n > 0 && n < 1024 && std::wstring(current, n).find(L"mapi32,mapistub=n") != std::wstring::npos;
}

MailHost::~MailHost() {
  host_.Reset();
  process_.Kill();
}

HRESULT MailHost::Start() {
  const std::wstring program = folder_.File(L"OrvnHost.exe");
  if (!CopyFileW(broker_client::HostExecutablePath().c_str(), program.c_str(), FALSE)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  const GUID id = broker_client::NewHostClassId();
  if (!process_.StartWithHostId(id, L"", program)) return HRESULT_FROM_WIN32(GetLastError());
  return broker_client::CreateHostObject(id, host_.Receive());
}

HRESULT MailHost::NewBroker(KMComRef<IMAPI_BrokerObject>& broker) const {
  if (!host_) return E_UNEXPECTED;
  KMComRef<IUnknown> object;
  KM_RETURN_IF_FAILED(host_->CreateObject(CLSID_MapiBroker, object.Receive()));
  return object.As(IID_IMAPI_BrokerObject, broker);
}

bool MailHost::Stop(DWORD* exitCode) {
  // The reference is dropped before waiting up to ten seconds for the exit.
  host_.Reset();
  return process_.WaitForExit(10000, exitCode);
}

ClientApartment::ClientApartment() : hr_(CoInitialize(nullptr)) {
  initialized_ = SUCCEEDED(hr_);
  // May turn hr_ into a failure, so initialized_ alone decides the CoUninitialize.
  if (initialized_) hr_ = broker_client::RegisterClientProxyStubs();
}

ClientApartment::~ClientApartment() {
  if (initialized_) CoUninitialize();
}

}  // namespace orvn::mailtest
