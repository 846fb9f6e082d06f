#pragma once
// A copy of OrvnHost started from a folder of its own (so that relative mail library paths and
// "mapi32.dll"/"mapistub.dll" of the host's folder are the test's), with Wine's own mail
// libraries kept out, and mail brokers created through its host object.
#include <windows.h>

#include <string>

#include "broker_host/BrokerInterfaces.h"
#include "kmrt/KMUnique.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "tests/support/TestSupport.h"

namespace orvn::mailtest {

// Wine answers "mapi32.dll" and "mapistub.dll" with its own libraries unless its dll overrides
// say "mapi32,mapistub=n". A host reads them from the Unix environment that it inherits from
// this process, which the test's CTest entry sets; a Windows-side change would not reach it.
bool WineMailLibrariesKeptOut();

class MailHost {
 public:
  MailHost() = default;
  ~MailHost();
  MailHost(const MailHost&) = delete;
  MailHost& operator=(const MailHost&) = delete;

  // Copies the host into Folder(), starts it with a fresh host class id and creates the host
  // object. The environment of the calling process (the stand-ins' folder) is inherited.
  HRESULT Start();
  const std::wstring& Folder() const { return folder_.Path(); }  // ends in '\'
  IBrokerHost* Host() const { return host_.Get(); }
  DWORD ProcessId() const { return process_.Id(); }
  // A new mail broker (IBrokerHost::CreateObject with the mail broker's class id).
  HRESULT NewBroker(KMComRef<IMAPI_BrokerObject>& broker) const;
  // Releases the host object and waits for the host to end by itself (true, with its exit
  // code); the destructor does not wait but ends a host that still runs.
  bool Stop(DWORD* exitCode = nullptr);

 private:
  test::TempFolder folder_;
  broker_client::HostProcess process_;
  KMComRef<IBrokerHost> host_;
};

// COM in the calling thread (single-threaded apartment) with the broker proxy/stubs.
class ClientApartment {
 public:
  ClientApartment();
  ~ClientApartment();
  ClientApartment(const ClientApartment&) = delete;
  ClientApartment& operator=(const ClientApartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  bool initialized_ = false;
  HRESULT hr_;
};

}  // namespace orvn::mailtest
