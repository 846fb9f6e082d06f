/*
 * Drives a broker host process from the client side: it starts the executable, reaches its object
 * through COM, finds its COM window thread and records the events it sends. One class id ties the
 * steps together: the id passed to StartWithHostId is the one CreateHostObject then asks for.
 * Waits run against a GetTickCount64 deadline, and the wait for exit pumps messages so that calls
 * from the host can still arrive.
 */
#include "testbeds/broker_client/BrokerClient.h"

#include <objbase.h>

#include <utility>

#include "broker_host/ProxyStubs.h"
#include "kmrt/KMErrorPolicy.h"

namespace broker_client {

namespace {

// The build's host as a Windows path: Wine maps the Unix root to drive Z:.
std::wstring BuildHostPath() {
  std::wstring path = L"Z:";
  // Turns "/a/b" into "Z:\a\b". Bytes are widened one by one, so the path has to be ASCII.
  for (const char* c = ORVN_HOST_EXE_UNIX; *c != '\0'; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return path;
}

struct WindowSearch {
  DWORD processId;
  DWORD threadId;
};

bool IsComWindowOf(HWND window, DWORD processId, DWORD& threadId) {
  wchar_t className[32] = {};
  // 21 is the length of the class name; the larger buffer keeps a longer name from being cut to a
  // match.
  if (GetClassNameW(window, className, 32) != 21 || wcscmp(className, L"OleMainThreadWndClass") != 0) return false;
  DWORD owner = 0;
  const DWORD thread = GetWindowThreadProcessId(window, &owner);
  if (owner != processId) return false;
  threadId = thread;
  return true;
}

BOOL CALLBACK FindTopLevel(HWND window, LPARAM argument) {
  auto* search = reinterpret_cast<WindowSearch*>(argument);
  // FALSE ends the enumeration at the first match. EnumWindows then returns FALSE as well, so the
  // caller looks at threadId instead.
  return IsComWindowOf(window, search->processId, search->threadId) ? FALSE : TRUE;
}

}  // namespace

std::wstring HostExecutablePath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ORVN_HOST_EXE", buffer, MAX_PATH);
  // Zero means unset or empty, and a result of MAX_PATH or more is the size needed, with no usable
  // text in the buffer; both fall back to the build's path.
  if (length > 0 && length < MAX_PATH) return std::wstring(buffer, length);
  return BuildHostPath();
}

GUID NewHostClassId() {
  GUID id = GUID_NULL;
  CoCreateGuid(&id);
  return id;
}

std::wstring BracedGuid(const GUID& id) {
  // A braced GUID takes 38 characters and a terminator, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(id, text, 40);
  return text;
}

HRESULT RegisterClientProxyStubs() { return RegisterProxyStubs(); }

bool HostProcess::Start(const std::wstring& arguments, const std::wstring& program) {
  return child_.Start(program, arguments);
}

bool HostProcess::StartWithCommandLine(const std::wstring& program, std::wstring line) {
  return child_.StartWithCommandLine(program, std::move(line));
}

bool HostProcess::StartWithHostId(const GUID& hostId, const std::wstring& extra, const std::wstring& program) {
  std::wstring arguments = L"-hostid=" + BracedGuid(hostId);
  if (!extra.empty()) arguments += L" " + extra;
  return Start(arguments, program);
}

bool HostProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
  const HANDLE process = child_.Handle();
  if (!process) return false;
  // The host's last calls into this apartment (releasing the client's sinks) need it to pump.
  if (!PumpMessagesUntil([process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs)) {
    return false;
  }
  if (exitCode != nullptr) GetExitCodeProcess(process, exitCode);
  return true;
}

void HostProcess::Kill() {
  if (Running()) child_.Kill();
}

HRESULT CreateHostObject(const GUID& hostId, IBrokerHost** host, DWORD timeoutMs) {
  if (host == nullptr) return E_POINTER;
  *host = nullptr;
  // The deadline is tested after an attempt, so a timeout of 0 still tries once.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const HRESULT hr = CoCreateInstance(hostId, nullptr, CLSCTX_LOCAL_SERVER, IID_IBrokerHost, reinterpret_cast<void**>(host));
    // Any failure is retried, since the class stays unknown to COM until the starting host has
    // registered it; at the deadline the last HRESULT is returned.
    if (SUCCEEDED(hr) || GetTickCount64() >= deadline) return hr;
    Sleep(10);
  }
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // done() can turn true without a message, as when a process exits, so a wait lasts 20 ms at
    // most, or 5 ms when only 5 remain. MWMO_INPUTAVAILABLE also wakes it for messages already
    // seen but still queued.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now < 20 ? deadline - now : 20), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

DWORD FindHostMainThread(DWORD processId, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    WindowSearch search{processId, 0};
    // Message-only windows are not reached by EnumWindows, so they are walked first, each call
    // resuming after the previous window.
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"OleMainThreadWndClass", nullptr); window != nullptr;
         window = FindWindowExW(HWND_MESSAGE, window, L"OleMainThreadWndClass", nullptr)) {
      if (IsComWindowOf(window, processId, search.threadId)) return search.threadId;
    }
    EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.threadId != 0 || GetTickCount64() >= deadline) return search.threadId;
    Sleep(10);
  }
}

HRESULT EventConnection::Connect(IUnknown* source, REFIID iid, IUnknown* sink) {
  // Runs before the argument checks, so even a call that returns E_POINTER ends the earlier
  // connection.
  Disconnect();
  if (source == nullptr || sink == nullptr) return E_POINTER;
  KMComRef<IConnectionPointContainer> container;
  KM_RETURN_IF_FAILED(source->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid()));
  KM_RETURN_IF_FAILED(container->FindConnectionPoint(iid, point_.Receive()));
  const HRESULT hr = point_->Advise(sink, &cookie_);
  // A non-null point_ stands for a live connection, and Disconnect relies on it.
  if (FAILED(hr)) point_.Reset();
  return hr;
}

HRESULT EventConnection::Disconnect() {
  if (!point_) return S_FALSE;
  const HRESULT hr = point_->Unadvise(cookie_);
  // Cleared even when Unadvise fails, so a second Disconnect returns S_FALSE.
  point_.Reset();
  cookie_ = 0;
  return hr;
}

HRESULT STDMETHODCALLTYPE RecordingHostEvents::OnMessage(MSG* msg) {
  // Copies the structure, as the caller's pointer need not outlive the call.
  if (msg != nullptr) messages_.push_back(*msg);
  return result_;
}

bool RecordingHostEvents::Saw(UINT message, WPARAM wParam) const {
  for (const MSG& msg : messages_) {
    // A wParam of 0 matches any value, so it cannot be used to ask for a recorded 0 alone.
    if (msg.message == message && (wParam == 0 || msg.wParam == wParam)) return true;
  }
  return false;
}

}  // namespace broker_client
