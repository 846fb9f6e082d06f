#include "launcher/AppInstance.h"

#include "kmrt/KMFolders.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMUnique.h"
#include "launcher/ProgramStatics.h"

using namespace orvn::launcher;

namespace {

// Window class names are limited to 256 characters, kernel object names to MAX_PATH; the
// longest name built from the key is "OEQ:{2_" + key + "}".
constexpr uint32_t kMaxPathKeyLength = 240;
constexpr uint32_t kPathKeyPrefixLength = kMaxPathKeyLength - 17;  // '#' and 16 hex digits

uint64_t HashText(const wchar_t* text, uint32_t length) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the UTF-16 units
  for (uint32_t i = 0; i < length; ++i) {
    hash ^= uint16_t(text[i]);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

HRESULT CopyToBstr(const KMString& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.Text(), text.Length());
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The type-information holder of IAppInstance, set up with the late group's holders.
class AppInstanceTypeInfo : public TypeInfoHolder {
 public:
  AppInstanceTypeInfo() : TypeInfoHolder(&IID_IAppInstance) {}
};
ORVN_LATE_STATIC_OBJECT(AppInstanceTypeInfo, g_appInstanceTypeInfo, ORVN_LATE_HOLDERS)

}  // namespace

AppInstance* AppInstance::Create(const wchar_t* commandLine) {
  AppInstance* host = New(commandLine);
  if (host) host->AddRef();
  return host;
}

TypeInfoHolder& AppInstance::TypeInfo() { return g_appInstanceTypeInfo.Get(); }

ULONG STDMETHODCALLTYPE AppInstance::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) {
    AppModuleLockHold moduleLock;
    DeleteThis(kDeleteFreeMemory);
  }
  return ULONG(count);
}

KMString orvn::launcher::MakePathKey(const KMString& executablePath) {
  KMString key(executablePath);
  if (!key.IsEmpty()) CharUpperBuffW(key.Buffer(), key.Length());
  for (uint32_t i = 0; i < key.Length(); ++i) {
    if (key.Buffer()[i] == L'\\' || key.Buffer()[i] == L':') key.Buffer()[i] = L'_';
  }
  if (key.Length() > kMaxPathKeyLength) {
    const uint64_t hash = HashText(key.Text(), key.Length());
    key.SetLength(kPathKeyPrefixLength);
    KMString suffix = KMFormatString(L"#%08X%08X", unsigned(hash >> 32), unsigned(hash));
    key.AppendString(suffix);
  }
  return key;
}

orvn::launcher::HandOverBlock::~HandOverBlock() {
  if (ownedBlock) KMFree(ownedBlock);
}

bool orvn::launcher::BuildHandOverBlock(const KMString& commandLine, const KMString& currentFolder, HandOverBlock& block) {
  const size_t commandBytes = (size_t(commandLine.Length()) + 1) * sizeof(wchar_t);
  block.data.dwData = kHandOverTag;
  if (currentFolder.IsEmpty()) {
    block.data.cbData = DWORD(commandBytes);
    block.data.lpData = const_cast<wchar_t*>(commandLine.Text());
    return true;
  }
  const size_t folderBytes = (size_t(currentFolder.Length()) + 1) * sizeof(wchar_t);
  block.ownedBlock = KMAlloc(commandBytes + folderBytes);
  if (!block.ownedBlock) return false;
  auto* bytes = static_cast<uint8_t*>(block.ownedBlock);
  memcpy(bytes, commandLine.Text(), commandBytes);
  memcpy(bytes + commandBytes, currentFolder.Text(), folderBytes);
  block.data.cbData = DWORD(commandBytes + folderBytes);
  block.data.lpData = block.ownedBlock;
  return true;
}

AppInstance::AppInstance(const wchar_t* commandLineText) {
  KMString executablePath;
  KMGetExePath(executablePath);
  pathKey = MakePathKey(executablePath);
  commandLine.Assign(commandLineText);
}

AppInstance::~AppInstance() {
  CloseInstanceEvent();
  secondEvent.Reset();
}

HRESULT AppInstance::GetCommandLine(BSTR* out) { return CopyToBstr(commandLine, out); }

HRESULT AppInstance::GetInstanceName(BSTR* out) { return CopyToBstr(instanceName, out); }

int AppInstance::InitInstanceNames(VARIANT_BOOL portableArgument) {
  portable = (uint16_t(portableArgument) != 0) ? 1 : 0;
  if (portable) {
    KMString marker;
    KMGetPortableMarkerPath(marker);
    allowMultipleInstances = GetPrivateProfileIntW(L"Editor", L"AllowMultInst", 1, marker.Text()) != 0 ? 1 : 0;
    instanceName = KMFormatString(L"OEQ:{%s}", pathKey.Text());
    secondName = KMFormatString(L"OEQ:{2_%s}", pathKey.Text());
  } else {
    instanceName.Assign(kInstanceEventName);
    secondName.Assign(kSecondEventName);
  }
  if (instanceEvent) return 0;
  SetLastError(0);
  instanceEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, instanceName.Text()));
  instanceExisted = GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
  if (!instanceEvent) instanceExisted = 0;
  return 0;
}

void AppInstance::CreateSecondEvent() {
  SetLastError(0);
  secondEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, secondName.Text()));
  secondExisted = secondEvent && GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

int AppInstance::SignalReady() {
  if (instanceEvent) SetEvent(instanceEvent.Get());
  return 0;
}

int AppInstance::CloseInstanceEvent() {
  instanceEvent.Reset();
  return 0;
}

int AppInstance::DisableSettingsSave() {
  saveFlag = 0;
  return 0;
}

// The window is found by its class alone: the names already say which instances meet (fixed
// per user, or built from the executable's path in portable mode), so a copy of the program in
// another folder hands over to the running one as well.
bool AppInstance::HandOverOnce() {
  if (WaitForSingleObject(instanceEvent.Get(), waits.readyWaitMs) != WAIT_OBJECT_0) return false;
  const wchar_t* windowClass = portable ? instanceName.Text() : kInstanceWindowClass;
  HWND window = FindWindowW(windowClass, nullptr);
  if (!window) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId) AllowSetForegroundWindow(processId);
  KMString folder;
  KMGetCurrentDir(folder);
  HandOverBlock block;
  if (!BuildHandOverBlock(commandLine, folder, block)) return false;
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block.data),
                                           SMTO_ERRORONEXIT | SMTO_NOTIMEOUTIFNOTHUNG, waits.sendTimeoutMs, &answer);
  return sent != 0 && answer != 0;
}

int AppInstance::ActivateRunningInstance() {
  if (!instanceEvent) InitInstanceNames(portable ? VARIANT_BOOL(0xFFFF) : VARIANT_BOOL(0));
  if (!instanceExisted) return 1;
  if (allowMultipleInstances && (!portable || commandLine.IsEmpty())) return 1;
  const DWORD start = waits.clock();
  for (;;) {
    if (instanceEvent && HandOverOnce()) {
      CloseInstanceEvent();
      saveFlag = 0;
      return 0;
    }
    CloseInstanceEvent();
    InitInstanceNames(portable ? VARIANT_BOOL(0xFFFF) : VARIANT_BOOL(0));
    if (!instanceExisted) return 1;
    Sleep(waits.retryPauseMs);
    if (waits.clock() - start > waits.periodMs) return 1;
  }
}
