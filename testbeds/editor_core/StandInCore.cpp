/*
 * Plays the editor core for the launcher: it logs the calls it receives through CoreLog and takes
 * its answers from Config(), so one binary can act out many outcomes. A caller gets the object
 * from NewStandInCore, calls Run with its host and later Shutdown. Run calls back into the host,
 * may exercise the helper library and the activation of a running instance, and only after that
 * creates the window which Shutdown destroys. Objects handed out here carry names, so Run can
 * report which of them the caller passes back.
 */
#include "testbeds/editor_core/StandInCore.h"

#include "kmrt/KMUnique.h"
#include "testbeds/editor_core/StandInConfig.h"
#include "testbeds/editor_core/StandInHelpers.h"
#include "testbeds/editor_core/StandInObjects.h"
#include "testbeds/editor_core/StandInWindow.h"

namespace {

// The number is pasted into the method name, so 7 defines Reserved7 and logs "Unexpected core slot
// 7". The override keyword makes the build fail for a number that the interface does not declare.
#define ORVN_STANDIN_UNEXPECTED(n)           \
  HRESULT STDMETHODCALLTYPE Reserved##n() override { \
    CoreLog(L"Unexpected core slot %d", n);  \
    return E_NOTIMPL;                        \
  }

// A null BSTR and an empty one are different answers: empty text still allocates a string of
// length zero. The caller owns the result and must free it.
BSTR NewText(const std::wstring& text, bool null) { return null ? nullptr : SysAllocString(text.c_str()); }

// Taking the getter as a member pointer lets one function serve both host texts. The text is
// copied before the BSTR goes out of scope; a getter that succeeds with null gives "(null)", while
// a failing one gives "(failed)".
std::wstring HostText(IAppInstance* host, HRESULT (IAppInstance::*getter)(BSTR*)) {
  KMUniqueBstr text;
  const HRESULT result = (host->*getter)(text.Receive());
  return SUCCEEDED(result) ? LogText(text.Get()) : L"(failed)";
}

class StandInCore final : public StandInObject<ICoreInstance> {
 public:
  StandInCore() : StandInObject(L"core") {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
    // Only the member id carries meaning here. Other arguments that are not null or zero are
    // marked in the log but do not change the result.
    const bool plain = iid == IID_NULL && locale == 0 && flags == 0 && !parameters && !result && !exception &&
                       !argumentError;
    CoreLog(L"Invoke %ld%ls", (long)member, plain ? L"" : L" (unexpected arguments)");
    // Saving settings is the one stage whose result the configuration can change; other ids
    // succeed, known or not.
    return member == CoreStageSaveSettings ? Config().save : S_OK;
  }

  ORVN_STANDIN_UNEXPECTED(7)
  HRESULT STDMETHODCALLTYPE OpenRegistrySettings(const wchar_t* key, IUnknown** settingsRoot) override {
    CoreLog(L"OpenRegistrySettings %ls", LogText(key).c_str());
    // The check follows the log line, so a call with a null out pointer is still recorded.
    if (!settingsRoot) return E_POINTER;
    *settingsRoot = NewNamedObject(L"registry:" + LogText(key));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Run(IAppInstance* host, int32_t reserved1, IUnknown* settingsRoot, IUnknown* history,
                                IUnknown* historyThumbs, int32_t reserved2, int32_t reserved3) override {
    // An object that OpenRegistrySettings made for key "X" appears here as "registry:X", which
    // shows that the caller passed back the same kind of object it was given.
    CoreLog(L"Run %d %d %d settings=%ls history=%ls thumbs=%ls", reserved1, reserved2, reserved3,
            NameOf(settingsRoot).c_str(), NameOf(history).c_str(), NameOf(historyThumbs).c_str());
    const StandInConfig& config = Config();
    if (!host) return E_POINTER;
    CoreLog(L"Host command line=%ls", HostText(host, &IAppInstance::GetCommandLine).c_str());
    const std::wstring instanceName = HostText(host, &IAppInstance::GetInstanceName);
    CoreLog(L"Host instance name=%ls", instanceName.c_str());
    if (config.disableSave) host->DisableSettingsSave();
    if (config.helpers) ExerciseHelperRoot();
    if (config.activate) {
      // The tick difference is unsigned, so it stays right when the counter wraps: a start of
      // 0xFFFFFFF0 and an end of 0x10 give 32 ms.
      const DWORD start = GetTickCount();
      const int answer = host->ActivateRunningInstance();
      CoreLog(L"ActivateRunningInstance %d", answer);
      CoreLog(L"ActivateRunningInstance took %lu ms", GetTickCount() - start);
      // Answer 0 ends Run before the window and the quit timer exist, whatever config.run says.
      if (answer == 0) return S_FALSE;
    }
    // The comparison is with S_OK itself, so a configured S_FALSE creates no window either,
    // although it is a success code.
    if (config.run == S_OK) {
      // In portable mode the host's instance name becomes the window class, so separate names give
      // separate classes.
      if (config.window) CreateInstanceWindow(config.portable ? instanceName.c_str() : kInstanceWindowClass);
      if (config.quitAfter) QuitAfter(config.quitAfter);
    }
    return config.run;
  }
  ORVN_STANDIN_UNEXPECTED(10)
  HRESULT STDMETHODCALLTYPE Shutdown(int32_t reserved) override {
    CoreLog(L"Shutdown %d", reserved);
    DestroyInstanceWindow();
    // The delay starts once the window is gone, so nobody can find the window during a slow
    // shutdown.
    if (Config().shutdownSleep) Sleep(Config().shutdownSleep);
    return S_OK;
  }
  ORVN_STANDIN_UNEXPECTED(12) ORVN_STANDIN_UNEXPECTED(13) ORVN_STANDIN_UNEXPECTED(14) ORVN_STANDIN_UNEXPECTED(15)
  ORVN_STANDIN_UNEXPECTED(16) ORVN_STANDIN_UNEXPECTED(17) ORVN_STANDIN_UNEXPECTED(18) ORVN_STANDIN_UNEXPECTED(19)
  ORVN_STANDIN_UNEXPECTED(20) ORVN_STANDIN_UNEXPECTED(21) ORVN_STANDIN_UNEXPECTED(22) ORVN_STANDIN_UNEXPECTED(23)
  ORVN_STANDIN_UNEXPECTED(24) ORVN_STANDIN_UNEXPECTED(25) ORVN_STANDIN_UNEXPECTED(26) ORVN_STANDIN_UNEXPECTED(27)
  HRESULT STDMETHODCALLTYPE GetService(const wchar_t* name, IUnknown** service) override {
    CoreLog(L"GetService %ls", LogText(name).c_str());
    if (!service) return E_POINTER;
    *service = nullptr;
    // The name must match exactly, including case, and the null test has to come before wcscmp.
    // Only Afs::None hides the service here; the other restricted modes hand it out and refuse
    // later.
    if (!name || wcscmp(name, L"AFS") != 0 || Config().afs == StandInConfig::Afs::None) return E_NOINTERFACE;
    *service = NewAfsService();
    return S_OK;
  }
  ORVN_STANDIN_UNEXPECTED(29) ORVN_STANDIN_UNEXPECTED(30) ORVN_STANDIN_UNEXPECTED(31) ORVN_STANDIN_UNEXPECTED(32)
  ORVN_STANDIN_UNEXPECTED(33) ORVN_STANDIN_UNEXPECTED(34) ORVN_STANDIN_UNEXPECTED(35) ORVN_STANDIN_UNEXPECTED(36)
  ORVN_STANDIN_UNEXPECTED(37) ORVN_STANDIN_UNEXPECTED(38)
  HRESULT STDMETHODCALLTYPE GetFolder(int32_t folderId, int32_t value1, int32_t value2, BSTR* text) override {
    CoreLog(L"GetFolder %d %d %d", folderId, value1, value2);
    if (!text) return E_POINTER;
    // Only folder 0 follows the configuration, including its null variant; other ids get the fixed
    // text "Folder".
    const StandInConfig& config = Config();
    *text = folderId == 0 ? NewText(config.dataFolder, config.dataFolderNull) : NewText(L"Folder", false);
    return S_OK;
  }
  ORVN_STANDIN_UNEXPECTED(40)
  HRESULT STDMETHODCALLTYPE IsPortable(VARIANT_BOOL* portable) override {
    // Logs the value the caller left in the variable before it is overwritten. A null pointer
    // prints -1, as does VARIANT_TRUE.
    CoreLog(L"IsPortable start=%d", portable ? (int)*portable : -1);
    if (!portable) return E_POINTER;
    *portable = Config().portable ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  ORVN_STANDIN_UNEXPECTED(42) ORVN_STANDIN_UNEXPECTED(43) ORVN_STANDIN_UNEXPECTED(44) ORVN_STANDIN_UNEXPECTED(45)
  ORVN_STANDIN_UNEXPECTED(46) ORVN_STANDIN_UNEXPECTED(47) ORVN_STANDIN_UNEXPECTED(48) ORVN_STANDIN_UNEXPECTED(49)
  ORVN_STANDIN_UNEXPECTED(50)
  HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT code, int32_t reserved, BSTR* text) override {
    // The code only reaches the log; the text returned is the same for each code.
    CoreLog(L"GetErrorText 0x%08X %d", (unsigned)code, reserved);
    if (!text) return E_POINTER;
    *text = NewText(Config().text, Config().textNull);
    return S_OK;
  }
};

}  // namespace

ICoreInstance* NewStandInCore() { return new StandInCore; }
