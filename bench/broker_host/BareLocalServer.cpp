// The benchmark's peer: a bare COM local server with nothing but a class object, the broker
// interfaces' proxy/stubs and a plain message loop. Its object answers IBrokerHost::Ping and
// ends the loop on Quit.
//   BareLocalServer -clsid={...}
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <new>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/ProxyStubs.h"
#include "testbeds/broker_client/BrokerClient.h"

namespace {

class BareHost final : public broker_client::EventSink<IBrokerHost, IID_IBrokerHost> {
 public:
  HRESULT STDMETHODCALLTYPE CreateObject(REFCLSID, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Ping() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Quit() override {
    PostQuitMessage(0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WatchProcess(LONG) override { return E_NOTIMPL; }
};

class Factory final : public broker_client::EventSink<IClassFactory, IID_IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* host = new (std::nothrow) BareHost();
    if (host == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = host->QueryInterface(riid, object);
    host->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  const wchar_t* at = wcsstr(commandLine, L"-clsid=");
  CLSID classId;
  if (at == nullptr || FAILED(CLSIDFromString(at + 7, &classId))) return 2;
  if (FAILED(CoInitialize(nullptr)) || FAILED(RegisterProxyStubs())) return 3;
  auto* factory = new Factory();
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(classId, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) return 4;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CoRevokeClassObject(cookie);
  factory->Release();
  CoUninitialize();
  return 0;
}
