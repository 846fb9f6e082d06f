#include "broker_host/HostModule.h"

#include <objbase.h>

#include <cstring>

#include "broker_host/LocalServerRegistration.h"
#include "broker_host/ProxyStubs.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMUnique.h"

namespace {

BrokerHostModule* g_module = nullptr;
GUID g_hostClassId = GUID_NULL;

constexpr wchar_t kHostIdSwitch[] = L"hostid=";
constexpr size_t kHostIdSwitchLength = 7;
constexpr size_t kBracedGuidLength = 38;

// The switches start after the program's own path (quoted, or up to the first blank), so that
// a folder name containing "-reg" or "/hostid=" is never read as a switch.
const wchar_t* SkipProgramPath(const wchar_t* line) {
  while (*line == L' ' || *line == L'\t') ++line;
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    return *line == L'"' ? line + 1 : line;
  }
  while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  return line;
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix, size_t length) {
  return wcsncmp(text, prefix, length) == 0;
}

// The braced class id in the (at most 38) characters after "hostid="; false when they are not
// a braced GUID (CLSIDFromString alone would also accept a program id).
bool ReadHostId(const wchar_t* text, GUID& id) {
  wchar_t buffer[kBracedGuidLength + 1] = {};
  size_t length = 0;
  while (length < kBracedGuidLength && text[length] != L'\0') {
    buffer[length] = text[length];
    ++length;
  }
  if (length != kBracedGuidLength || buffer[0] != L'{' || buffer[kBracedGuidLength - 1] != L'}') return false;
  return SUCCEEDED(CLSIDFromString(buffer, &id));
}

}  // namespace

BrokerHostModule::BrokerHostModule(ClassObjectGetter hostClass)
    : mainThreadId_(GetCurrentThreadId()), objectMap_{{&g_hostClassId, hostClass, 0}} {
  g_module = this;
}

BrokerHostModule::~BrokerHostModule() {
  if (g_module == this) g_module = nullptr;
}

// COM's hidden window of the apartment: titled "OleMainThreadWndName" on Windows; Wine gives it
// an empty title and the class "OleMainThreadWndClass".
bool BrokerHostModule::IsComHiddenWindow(HWND window) {
  if (window == nullptr) return false;
  wchar_t text[21] = {};
  const int length = GetWindowTextW(window, text, 21);
  if (length == 20 && wcscmp(text, L"OleMainThreadWndName") == 0) return true;
  if (length != 0) return false;
  wchar_t className[32] = {};
  return GetClassNameW(window, className, 32) == 21 && wcscmp(className, L"OleMainThreadWndClass") == 0;
}

BrokerHostModule* BrokerHostModule::Current() { return g_module; }

GUID BrokerHostModule::HostClassId() { return g_hostClassId; }

LONG BrokerHostModule::Lock() { return static_cast<LONG>(CoAddRefServerProcess()); }

LONG BrokerHostModule::Unlock() {
  const LONG left = static_cast<LONG>(CoReleaseServerProcess());
  if (left != 0) return left;
  if (delayedShutdown_) {
    activity_ = true;
    if (shutdownEvent_) SetEvent(shutdownEvent_.Get());
  } else {
    PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
  }
  return 0;
}

HRESULT BrokerHostModule::GetGlobalInterfaceTable(IGlobalInterfaceTable** table) {
  if (table == nullptr) return E_POINTER;
  *table = nullptr;
  if (!git_) {
    KM_RETURN_IF_FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGlobalInterfaceTable, git_.ReceiveVoid()));
  }
  *table = KMComRef<IGlobalInterfaceTable>::Share(git_.Get()).Detach();
  return S_OK;
}

void BrokerHostModule::SetHostId(const GUID& hostId) { g_hostClassId = hostId; }

HRESULT BrokerHostModule::ResumeClassObjects() { return CoResumeClassObjects(); }

void BrokerHostModule::Register() { broker_host::RegisterLocalServer(g_hostClassId); }

bool BrokerHostModule::ParseCommandLine(const wchar_t* commandLine) {
  bool sawHostId = false;
  for (const wchar_t* at = SkipProgramPath(commandLine); *at != L'\0'; at = CharNextW(at)) {
    if (*at != L'-' && *at != L'/') continue;
    const wchar_t* token = at + 1;
    if (StartsWith(token, kHostIdSwitch, kHostIdSwitchLength)) {
      GUID id;
      if (ReadHostId(token + kHostIdSwitchLength, id)) {
        SetHostId(id);
        sawHostId = true;
      }
    } else if (StartsWith(token, L"reg", 3)) {
      Register();
    }
  }
  return sawHostId;
}

HRESULT BrokerHostModule::RegisterClassObjects(DWORD context, DWORD flags) {
  KM_RETURN_IF_FAILED(RegisterProxyStubs());
  HRESULT hr = S_FALSE;  // an empty map registers nothing
  for (ObjectMapEntry& entry : objectMap_) {
    if (entry.getClassObject == nullptr) {
      hr = S_OK;
      continue;
    }
    KMComRef<IUnknown> classObject;
    KM_RETURN_IF_FAILED(entry.getClassObject(classObject.Receive()));
    KM_RETURN_IF_FAILED(hr = CoRegisterClassObject(*entry.classId, classObject.Get(), context, flags, &entry.cookie));
  }
  return hr;
}

HRESULT BrokerHostModule::RevokeClassObjects() {
  for (ObjectMapEntry& entry : objectMap_) {
    if (entry.cookie == 0) continue;
    const HRESULT hr = CoRevokeClassObject(entry.cookie);
    entry.cookie = 0;
    KM_RETURN_IF_FAILED(hr);
  }
  return S_OK;
}

DWORD WINAPI BrokerHostModule::MonitorShutdown(void* argument) {
  auto* module = static_cast<BrokerHostModule*>(argument);
  // The module owns the event and closes it only when it goes itself: a late Unlock on the main
  // thread always sets a live event, and this thread only waits on it.
  WaitForSingleObject(module->shutdownEvent_.Get(), INFINITE);
  PostThreadMessageW(module->mainThreadId_, WM_QUIT, 0, 0);
  return 0;
}

HRESULT BrokerHostModule::StartMonitor(KMUniqueHandle& monitorThread) {
  monitorThread.Reset();
  if (!shutdownEvent_) shutdownEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!shutdownEvent_) return E_FAIL;
  monitorThread.Reset(CreateThread(nullptr, 0, &MonitorShutdown, this, 0, nullptr));
  return monitorThread ? S_OK : E_FAIL;
}

void BrokerHostModule::RunMessageLoop() {
  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsComHiddenWindow(msg.hwnd)) hooks_.Dispatch(&msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  hooks_.Dispatch(&msg);  // the hooks also see the final WM_QUIT
}

int BrokerHostModule::WinMain(const wchar_t* commandLine) {
  HRESULT hr = CoInitialize(nullptr);
  if (SUCCEEDED(hr)) {
    comInitialized_ = true;
  } else if (!(hr == RPC_E_CHANGED_MODE && GetModuleHandleW(L"Mscoree.dll") != nullptr)) {
    return hr;
  }
  HRESULT exitCode = hr;
  if (ParseCommandLine(commandLine)) {
    exitCode = RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_SUSPENDED | REGCLS_MULTIPLEUSE);
    if (SUCCEEDED(exitCode)) {
      bool runLoop = false;
      if (exitCode != S_OK) {
        delayedShutdown_ = false;  // nothing registered: nothing to wait for
      } else {
        KMUniqueHandle monitor;  // the thread keeps running when its handle closes
        hr = delayedShutdown_ ? StartMonitor(monitor) : S_OK;
        const HANDLE monitorThread = monitor.Get();
        if (SUCCEEDED(hr)) {
          hr = ResumeClassObjects();
          if (FAILED(hr) && monitorThread != nullptr) {
            SetEvent(shutdownEvent_.Get());
            WaitForSingleObject(monitorThread, 2 * waits.shutdownTimeoutMs);
          }
        }
        if (FAILED(hr)) {
          RevokeClassObjects();
          exitCode = hr;
        } else {
          runLoop = hr == S_OK;
        }
      }
      if (SUCCEEDED(exitCode)) {
        if (runLoop) RunMessageLoop();
        exitCode = RevokeClassObjects();
        if (delayedShutdown_) Sleep(waits.pauseAfterRevokeMs);
      }
    }
  }
  if (comInitialized_) CoUninitialize();
  return exitCode;
}
