// IBrokerHost::Ping round trip from this client process into OrvnHost, against the same call
// into a bare COM local server (same interface, same proxy/stubs, a plain message loop) and,
// for scale, a call on an object in this process.
#include <windows.h>

#include <cstdio>
#include <string>

#include "BenchHarness.h"
#include "testbeds/broker_client/BrokerClient.h"

namespace {

using namespace broker_client;

class LocalHost final : public EventSink<IBrokerHost, IID_IBrokerHost> {
 public:
  HRESULT STDMETHODCALLTYPE CreateObject(REFCLSID, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Ping() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Quit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE WatchProcess(LONG) override { return E_NOTIMPL; }
};

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

void PingMany(IBrokerHost* host, int count) {
  for (int i = 0; i < count; ++i) {
    if (host->Ping() != S_OK) {
      std::printf("Ping failed\n");
      ExitProcess(1);
    }
  }
}

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr)) || FAILED(RegisterClientProxyStubs())) return 1;
  const GUID orvnId = NewHostClassId();
  const GUID bareId = NewHostClassId();
  HostProcess orvn, bare;
  if (!orvn.StartWithHostId(orvnId) || !bare.Start(L"-clsid=" + BracedGuid(bareId), OwnFolder() + L"BareLocalServer.exe")) {
    std::printf("cannot start the servers\n");
    return 1;
  }
  KMComRef<IBrokerHost> orvnHost, bareHost;
  if (FAILED(CreateHostObject(orvnId, orvnHost.Receive())) || FAILED(CreateHostObject(bareId, bareHost.Receive()))) {
    std::printf("cannot reach the servers\n");
    return 1;
  }
  auto local = KMComRef<IBrokerHost>::Adopt(new LocalHost());

  constexpr int kCalls = 300;
  orvn::bench::Compare("Ping round trip (OrvnHost)", kCalls, [&] { PingMany(orvnHost.Get(), kCalls); },
                       {{"bare server", [&] { PingMany(bareHost.Get(), kCalls); }},
                        {"in-process", [&] { PingMany(local.Get(), kCalls); }}});

  bareHost->Quit();
  orvnHost->Quit();
  orvnHost.Reset();
  bareHost.Reset();
  orvn.WaitForExit(10000);
  bare.WaitForExit(10000);
  CoUninitialize();
  return 0;
}
