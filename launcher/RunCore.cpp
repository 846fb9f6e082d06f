#include "launcher/RunCore.h"

#include "kmrt/KMFolders.h"
#include "kmrt/KMRegistry.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"
#include "launcher/AppInstance.h"
#include "launcher/CoreLoader.h"
#include "launcher/ErrorMessage.h"
#include "launcher/MessageLoop.h"
#include "launcher/ShutdownWatchdog.h"
#include "platform/appmodule/AppModule.h"

using namespace orvn::launcher;

namespace {

HMODULE g_coreModule = nullptr;

constexpr const wchar_t kReinstall[] = L"\nPlease re-install the application.";

using RegisterRestart = HRESULT(WINAPI*)(PCWSTR commandLine, DWORD flags);

void RegisterRecoveryRestart() {
  auto registerRestart = reinterpret_cast<RegisterRestart>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "RegisterApplicationRestart")));
  if (registerRestart) registerRestart(L"/Recover", 0);
}

HRESULT InvokeStage(ICoreInstance* core, CoreStage stage) {
  return core->Invoke(stage, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The "AllowMultInst" switch of the registry; unchanged unless it is a readable REG_DWORD.
void ReadAllowMultipleInstances(AppInstance& host) {
  DWORD value = 0;
  if (KMRegReadDword(HKEY_CURRENT_USER, kRegistryProductKey, L"AllowMultInst", value) == ERROR_SUCCESS)
    host.allowMultipleInstances = value != 0 ? 1 : 0;
}

BSTR JoinToBstr(BSTR folder, const wchar_t* name) {
  KMString text(folder ? folder : L"");
  if (!text.Append(name)) return nullptr;
  return SysAllocStringLen(text.Text(), text.Length());
}

bool SameFolder(const KMString& a, const KMString& b) {
  return a.Length() == b.Length() && KMCompareNoCase(a.Text(), b.Text(), a.Length()) == 0;
}

// One run of the core; every path ends in the clean-up of the destructor's order.
class CoreSession {
 public:
  explicit CoreSession(const wchar_t* commandLine) { host_.Attach(AppInstance::Create(commandLine)); }
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;
  ~CoreSession() { CleanUp(); }

  int Run();

 private:
  HRESULT BindCore();
  void PrepareInstance();
  HRESULT RunWithDataFiles();
  void SaveSettings(HRESULT runResult);
  void Fatal(HRESULT code);
  void CleanUp();

  KMComRef<AppInstance> host_;  // released last
  MessageLoop loop_;
  bool loopRegistered_ = false;
  KMString executableFolder_;
  KMString message_;
  bool messageComplete_ = false;  // the loading messages already end with the advice
  CoreGetTextFunction getText_ = nullptr;
  KMComRef<ICoreInstance> core_;
  VARIANT_BOOL portable_ = 0;
  KMComRef<IUnknown> fileSystem_;
  KMComRef<IUnknown> history_;
  KMComRef<IUnknown> historyThumbs_;
};

int CoreSession::Run() {
  if (!host_) {
    Fatal(E_OUTOFMEMORY);
    return -1;
  }
  RegisterRecoveryRestart();
  loopRegistered_ = AppModule::Instance().AddMessageLoop(&loop_);
  const HRESULT bound = BindCore();
  if (FAILED(bound)) {
    Fatal(bound);
    return -1;
  }
  PrepareInstance();
  const HRESULT ran = RunWithDataFiles();
  if (FAILED(ran)) {
    host_->CloseInstanceEvent();
    Fatal(ran);
    return -1;
  }
  if (ran == S_OK) {
    KMString currentFolder;
    KMGetCurrentDir(currentFolder);
    if (!SameFolder(currentFolder, executableFolder_)) SetCurrentDirectoryW(executableFolder_.Text());
    host_->SignalReady();
    loop_.Run();
  }
  SaveSettings(ran);
  return 0;
}

HRESULT CoreSession::BindCore() {
  KMGetExeDir(executableFolder_);
  KMAppendSeparator(executableFolder_, L'\\');
  KMString corePath(executableFolder_);
  corePath.Append(kCoreModuleName);

  g_coreModule = LoadCoreModule(corePath.Text());
  if (!g_coreModule) {
    KMFormat(message_, L"Unable to load the \"%ls\" module.\nPlease re-install the application.", kCoreModuleName);
    messageComplete_ = true;
    return E_FAIL;
  }
  auto getInstance = KMGetProcAs<CoreGetInstanceFunction>(g_coreModule, kCoreGetInstanceExport);
  if (!getInstance) {
    KMFormat(message_,
             L"Main routine was not found in the \"%ls\" module. The module is invalid.\nPlease re-install the "
             L"application.",
             kCoreModuleName);
    messageComplete_ = true;
    return E_FAIL;
  }
  getText_ = KMGetProcAs<CoreGetTextFunction>(g_coreModule, kCoreGetTextExport);
  if (!getText_) {
    message_.Assign(L"The main module is invalid.\nPlease re-install the application.");
    messageComplete_ = true;
    return E_FAIL;
  }
  const HRESULT created = getInstance(core_.Receive());
  if (FAILED(created)) {
    (void)core_.Detach();  // a failing core's out-value is not its reference
    return created;
  }
  return core_ ? S_OK : E_POINTER;  // success without an object is no success
}

void CoreSession::PrepareInstance() {
  InvokeStage(core_.Get(), CoreStageStartup);
  {
    KMUniqueBstr ignored;
    core_->GetFolder(11, 0, -1, ignored.Receive());
  }
  core_->IsPortable(&portable_);
  host_->InitInstanceNames(portable_);
  if (!host_->portable && !host_->allowMultipleInstances) ReadAllowMultipleInstances(*host_.Get());
  if (!host_->secondEvent) {
    host_->CreateSecondEvent();
    if (!host_->secondExisted) InvokeStage(core_.Get(), CoreStageFirstInstance);
  }
}

HRESULT CoreSession::RunWithDataFiles() {
  KMUniqueBstr dataFolder;
  core_->GetFolder(0, -1, -1, dataFolder.Receive());
  KMUniqueBstr historyPath(JoinToBstr(dataFolder.Get(), L"History.dat"));
  KMUniqueBstr thumbsPath(JoinToBstr(dataFolder.Get(), L"HistoryThumbs.dat"));
  KMString settingsPath(dataFolder.Get() ? dataFolder.Get() : L"");
  if (!historyPath.Get() || !thumbsPath.Get() || !settingsPath.Append(L"Settings.dat")) return E_OUTOFMEMORY;

  KMComRef<IUnknown> service;
  KMComRef<IAFS> afs;
  core_->GetService(L"AFS", service.Receive());
  if (service) service->QueryInterface(IID_IAFS, afs.ReceiveVoid());
  if (afs) afs->GetFileSystem(fileSystem_.Receive());
  // The core hands its file system out as IUnknown; it has no interface id to query.
  auto* fileSystem = static_cast<IAFSFileSystem*>(fileSystem_.Get());
  if (fileSystem) {
    fileSystem->OpenFile(historyPath.Get(), 0, 0, history_.Receive());
    fileSystem->OpenFile(thumbsPath.Get(), 0, 0, historyThumbs_.Receive());
  }
  KMComRef<IUnknown> settings;
  if (portable_) {
    if (fileSystem) fileSystem->OpenFile(settingsPath.Text(), 0, 0, settings.Receive());
  } else {
    core_->OpenRegistrySettings(kRegistrySettingsRoot, settings.Receive());
  }
  return core_->Run(host_.Get(), 0, settings.Get(), history_.Get(), historyThumbs_.Get(), 0, 0);
}

void CoreSession::SaveSettings(HRESULT runResult) {
  if (!fileSystem_ || !host_->saveFlag) {
    host_->CloseInstanceEvent();
    return;
  }
  const HRESULT saved = InvokeStage(core_.Get(), CoreStageSaveSettings);
  host_->CloseInstanceEvent();
  if (SUCCEEDED(saved) || saved == E_INVALIDARG || runResult != S_OK) return;
  VARIANT_BOOL portable = 0;
  core_->IsPortable(&portable);
  if (portable) return;
  KMString text(L"Failed to save the application settings.");
  KMUniqueBstr coreText;
  core_->GetErrorText(saved, 0, coreText.Receive());
  if (coreText && *coreText.Get()) {
    text.Append(L"\n\n");
    text.Append(coreText.Get());
  }
  ShowErrorBox(text.Text());
}

void CoreSession::Fatal(HRESULT code) {
  if (host_) host_->CloseInstanceEvent();
  if (!messageComplete_) {
    if (message_.IsEmpty() && getText_) {
      if (const wchar_t* coreText = getText_(code, 0)) message_.Assign(coreText);
    }
    if (message_.IsEmpty()) message_.Assign(L"Fatal error.");
    message_.Append(kReinstall);
  }
  ShowErrorBox(message_.Text());
}

void CoreSession::CleanUp() {
  fileSystem_.Reset();
  history_.Reset();
  historyThumbs_.Reset();
  if (loopRegistered_) AppModule::Instance().RemoveMessageLoop();
  loopRegistered_ = false;
  if (core_) {
    // The core's final call may block like its unloading: the watchdog guards it too.
    ProcessShutdownWatchdog().Start();
    core_->Shutdown(0);
    core_.Reset();
  }
  host_.Reset();
}

}  // namespace

HMODULE orvn::launcher::CoreModuleHandle() { return g_coreModule; }

int RunCore(const wchar_t* commandLine) {
  CoreSession session(commandLine);
  return session.Run();
}
