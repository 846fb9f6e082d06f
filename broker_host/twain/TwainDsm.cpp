/*
 * Finds, loads and calls the TWAIN data source manager. TwainDsm::Open has LoadTwainDsm try the
 * candidate paths in order, looks up DSM_Entry in the first module that loads, and gives both to a
 * TwainDsmLibrary. That object owns the module, so the entry pointer normally stays valid just as
 * long as the object; RetireTwainDsm destroys the object but leaves the module mapped.
 */
#include "broker_host/twain/TwainDsm.h"

#include "kmrt/KMFolders.h"
#include "kmrt/KMString.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"

namespace {

class TwainDsmLibrary final : public TwainDsm {
 public:
  TwainDsmLibrary(KMUniqueModule module, tw::DSMENTRYPROC entry) : module_(std::move(module)) {
    entryPoint_.DSM_Entry = entry;
  }
  TwainDsmLibrary(const TwainDsmLibrary&) = delete;
  TwainDsmLibrary& operator=(const TwainDsmLibrary&) = delete;

  uint16_t DSM_Entry(tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                     void* data) override {
    if (dat == tw::DAT_EVENT && data) {
      const auto* event = static_cast<const MSG*>(static_cast<tw::TW_EVENT*>(data)->pEvent);
      if (event && event->hwnd) {
        // The result is 0 for a window that no longer exists; such a message still goes to the
        // manager, as does a thread message without a window.
        const DWORD thread = GetWindowThreadProcessId(event->hwnd, nullptr);
        if (thread != 0 && thread != GetCurrentThreadId()) return tw::TWRC_NOTDSEVENT;
      }
    }
    return entryPoint_.DSM_Entry(origin, dest, dg, dat, msg, data);
  }

  // GetMessageW returns 0 for WM_QUIT, which counts as fetched here; only -1 is a failure.
  bool FetchMessage(MSG* msg) override { return GetMessageW(msg, nullptr, 0, 0) != -1; }
  bool IsLoaded() const override { return entryPoint_.DSM_Entry != nullptr; }
  int Reserved() override { return 0; }

  // The library is no longer freed with this object.
  void KeepLibraryLoaded() { module_.Release(); }

 private:
  KMUniqueModule module_;  // freed with the object
  tw::TW_ENTRYPOINT entryPoint_{};
};

bool IsBareName(const std::wstring& candidate) { return candidate.find(L'\\') == std::wstring::npos; }

}  // namespace

namespace broker_host {

// useTwain32 wins when both flags are set. With neither, the copy under the executable's folder
// comes before the bare name, so it is preferred when both exist.
std::vector<std::wstring> TwainDsmCandidates(const TwainDsmPlaces& places, bool useTwain32, bool plainDsmOnly) {
  std::wstring local;
  if (!places.underWine && !places.executableFolder.empty()) local = places.executableFolder + L"\\arm64\\twaindsm.dll";
  std::wstring system = places.windowsFolder;
  // A Windows folder in a drive root may already end in a backslash; C:\Windows becomes
  // C:\Windows\TWAIN_32.DLL.
  if (system.empty() || system.back() != L'\\') system += L'\\';
  system += L"TWAIN_32.DLL";

  if (useTwain32) return {L"TWAIN_32.DLL", system};
  if (plainDsmOnly) return {L"twaindsm.dll"};
  std::vector<std::wstring> candidates;
  if (!local.empty()) candidates.push_back(local);
  candidates.push_back(L"twaindsm.dll");
  return candidates;
}

TwainDsmPlaces TwainDsmPlacesOfThisProcess() {
  TwainDsmPlaces places;
  KMString folder;  // with its final backslash
  // The final backslash is cut off because TwainDsmCandidates adds its own.
  if (KMGetExeDir(folder) && folder.Length() > 0) places.executableFolder.assign(folder.Text(), folder.Length() - 1);
  places.underWine = KMIsWine();
  wchar_t windows[160];
  const UINT length = GetWindowsDirectoryW(windows, 160);
  // A result of 160 or more is the size needed, not a length written, so the buffer is then
  // ignored.
  if (length > 0 && length < 160) places.windowsFolder.assign(windows, length);
  return places;
}

void RetireTwainDsm(std::unique_ptr<TwainDsm> dsm) {
  // The module must be given up before dsm is destroyed on return, or the destructor would free
  // the library. A null pointer or another implementation fails the cast and is simply destroyed.
  if (auto* library = dynamic_cast<TwainDsmLibrary*>(dsm.get())) library->KeepLibraryLoaded();
}

HMODULE LoadTwainDsm(bool useTwain32, bool plainDsmOnly) {
  for (const std::wstring& candidate : TwainDsmCandidates(TwainDsmPlacesOfThisProcess(), useTwain32, plainDsmOnly)) {
    // The current folder is the client's, not a trusted place for code: bare names are looked
    // up in the executable's folder and the system folder only.
    const DWORD flags = IsBareName(candidate) ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                                              : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // The load-directory flag lets a library named by full path find its dependencies beside
    // itself; Windows accepts that flag only with a full path.
    if (HMODULE module = LoadLibraryExW(candidate.c_str(), nullptr, flags)) return module;
  }
  return nullptr;
}

}  // namespace broker_host

std::unique_ptr<TwainDsm> TwainDsm::Open(bool useTwain32, bool plainDsmOnly) {
  KMUniqueModule module(broker_host::LoadTwainDsm(useTwain32, plainDsmOnly));
  if (!module) return nullptr;
  const auto entry = KMGetProcAs<tw::DSMENTRYPROC>(module.Get(), "DSM_Entry");
  // Returning here frees the library again through module.
  if (!entry) return nullptr;
  return std::make_unique<TwainDsmLibrary>(std::move(module), entry);
}
