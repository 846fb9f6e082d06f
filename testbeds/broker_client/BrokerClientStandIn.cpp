// The client stand-in: plays OrvnHost's client through the client library and reports each
// check. Built for both targets (the real client is typically 32-bit).
//   BrokerClientStandIn            runs the checks; exit code 0 when all pass
//   BrokerClientStandIn sleep <ms> only sleeps (a process for the host to watch)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstdlib>

#include "testbeds/broker_client/BrokerClient.h"

namespace {

int g_failures = 0;

const ULONGLONG g_start = GetTickCount64();

void Check(bool passed, const char* what, HRESULT hr = S_OK) {
  std::printf("%s %s (0x%08lX) at %llu ms\n", passed ? "PASS" : "FAIL", what, static_cast<unsigned long>(hr),
              GetTickCount64() - g_start);
  if (!passed) ++g_failures;
}

int RunChecks() {
  using namespace broker_client;
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return 2;
  hr = RegisterClientProxyStubs();
  Check(SUCCEEDED(hr), "proxy/stubs registered in the client", hr);
  const GUID hostId = NewHostClassId();
  HostProcess host;
  Check(host.StartWithHostId(hostId), "host started");
  {
    KMComRef<IBrokerHost> first, second;
    hr = CreateHostObject(hostId, first.Receive());
    Check(SUCCEEDED(hr), "host object created across processes", hr);
    hr = CreateHostObject(hostId, second.Receive(), 0);
    Check(SUCCEEDED(hr), "second creation", hr);
    if (first && second) {
      KMComRef<IUnknown> a, b;
      first.As(IID_IUnknown, a);
      second.As(IID_IUnknown, b);
      Check(a && a.Get() == b.Get(), "every creation yields the same object");
      hr = first->Ping();
      Check(hr == S_OK, "Ping", hr);
      KMComRef<IUnknown> broker;
      const CLSID unknown = NewHostClassId();
      hr = first->CreateObject(unknown, broker.Receive());
      Check(hr == E_NOTIMPL, "unknown broker class id", hr);

      const auto sink = KMComRef<RecordingHostEvents>::Adopt(new RecordingHostEvents());
      EventConnection connection;
      hr = connection.Connect(first.Get(), IID_IBrokerHostEvents, sink.Get());
      Check(SUCCEEDED(hr), "events advised", hr);
      const DWORD hostThread = FindHostMainThread(host.Id());
      Check(hostThread != 0 && PostThreadMessageW(hostThread, WM_USER + 7, 4242, 0), "message posted to the host");
      Check(PumpMessagesUntil([&sink] { return sink->Saw(WM_USER + 7, 4242); }, 5000), "event for the posted message");
      connection.Disconnect();
    }
  }
  DWORD exitCode = 0;
  Check(host.WaitForExit(10000, &exitCode) && exitCode == 0, "host ended on the last release with exit code 0");
  CoUninitialize();
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && wcscmp(argv[1], L"sleep") == 0) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  return RunChecks();
}
