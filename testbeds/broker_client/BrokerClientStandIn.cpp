// The client stand-in: plays OrvnHost's client through the client library and reports each
// check. Built for both targets (the real client is typically 32-bit).
//   BrokerClientStandIn            runs the checks; exit code 0 when all pass
//   BrokerClientStandIn sleep <ms> only sleeps (a process for the host to watch)
//   BrokerClientStandIn pings <threads> <calls>
//                                  load: each thread (multithreaded apartment) makes the host
//                                  object itself and pings it; exit code 0 when every ping
//                                  answered S_OK and the host ended on the last release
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

struct PingWork {
  GUID hostId;
  int calls;
  LONG answered;
};

DWORD WINAPI PingThread(void* argument) {
  auto* work = static_cast<PingWork*>(argument);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  broker_client::RegisterClientProxyStubs();
  {
    KMComRef<IBrokerHost> host;
    if (SUCCEEDED(broker_client::CreateHostObject(work->hostId, host.Receive()))) {
      for (int i = 0; i < work->calls; ++i) {
        if (host->Ping() == S_OK) InterlockedIncrement(&work->answered);
      }
    }
  }
  CoUninitialize();
  return 0;
}

int RunPingLoad(int threads, int calls) {
  using namespace broker_client;
  if (threads < 1 || threads > 64 || calls < 1) return 2;
  if (FAILED(CoInitialize(nullptr))) return 2;
  RegisterClientProxyStubs();
  PingWork work{NewHostClassId(), calls, 0};
  HostProcess host;
  Check(host.StartWithHostId(work.hostId), "host started");
  KMComRef<IBrokerHost> keeper;  // keeps the host until every thread is done
  HRESULT hr = CreateHostObject(work.hostId, keeper.Receive());
  Check(SUCCEEDED(hr), "host object created", hr);
  HANDLE handles[64];
  int started = 0;
  for (; started < threads; ++started) {
    handles[started] = CreateThread(nullptr, 0, PingThread, &work, 0, nullptr);
    if (!handles[started]) break;
  }
  Check(started == threads, "threads started");
  const bool done = started > 0 && WaitForMultipleObjects(started, handles, TRUE, 300000) == WAIT_OBJECT_0;
  Check(done, "every thread finished");
  for (int i = 0; i < started; ++i) CloseHandle(handles[i]);
  std::printf("%ld of %d pings answered S_OK\n", work.answered, threads * calls);
  Check(work.answered == threads * calls, "every ping answered");
  keeper.Reset();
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
  if (argc >= 4 && wcscmp(argv[1], L"pings") == 0) return RunPingLoad(_wtoi(argv[2]), _wtoi(argv[3]));
  return RunChecks();
}
