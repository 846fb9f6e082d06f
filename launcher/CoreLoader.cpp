/*
 * Loads one module and hands back its handle only if the version record it exports is accepted.
 * LoadCoreModule drives up to three passes over that record: from the file's bytes, inside the
 * loader's notification, and from the finished module. The notification has no return value to
 * refuse with, so CoreVersionCheck raises an exception that the guard around LoadModule turns into
 * a false result. A null handle is the one failure signal the caller gets.
 */
#include "launcher/CoreLoader.h"

#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"
#include "kmrt/KMExceptionGuard.h"
#include "launcher/LoaderLock.h"
#include "launcher/PeFileExports.h"

using namespace orvn::launcher;

namespace {

// The loader's notification records.
struct LoaderText {
  USHORT length;  // bytes
  USHORT maximumLength;
  const wchar_t* buffer;
};
// The loader passes this layout by pointer, so the order and sizes of the fields must stay as they
// are.
struct LoadedModuleData {
  ULONG flags;
  const LoaderText* fullName;
  const LoaderText* baseName;
  void* base;
  ULONG imageSize;
};
constexpr ULONG kModuleLoaded = 1;

using NotificationFunction = void(CALLBACK*)(ULONG reason, const void* data, void* context);
using RegisterNotification = LONG(NTAPI*)(ULONG flags, NotificationFunction function, void* context, void** cookie);
using UnregisterNotification = LONG(NTAPI*)(void* cookie);

// Registration of CoreVersionCheck for the duration of one load; nothing when ntdll lacks
// the functions or the registration fails.
class VersionCheckRegistration {
 public:
  // unregister_ is looked up before registering, so that no registration is made that could not be
  // undone. A null context leaves cookie_ null and the destructor with nothing to do.
  explicit VersionCheckRegistration(CoreVersionCheckContext* context) {
    if (!context) return;
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    auto registerFunction = KMGetProcAs<RegisterNotification>(ntdll, "LdrRegisterDllNotification");
    unregister_ = KMGetProcAs<UnregisterNotification>(ntdll, "LdrUnregisterDllNotification");
    if (!registerFunction || !unregister_ || registerFunction(0, CoreVersionCheck, context, &cookie_) < 0)
      cookie_ = nullptr;
  }
  VersionCheckRegistration(const VersionCheckRegistration&) = delete;
  VersionCheckRegistration& operator=(const VersionCheckRegistration&) = delete;
  ~VersionCheckRegistration() {
    if (cookie_) unregister_(cookie_);
  }

 private:
  UnregisterNotification unregister_ = nullptr;
  void* cookie_ = nullptr;
};

struct LoadCall {
  const wchar_t* path;
  HMODULE module;
};

// Has the signature the guard calls; the handle travels back through LoadCall and is null when the
// load fails.
void LoadModule(void* context) {
  auto* call = static_cast<LoadCall*>(context);
  call->module = LoadLibraryExW(call->path, nullptr, 0);
}

bool AcceptedFileVersion(const wchar_t* path) {
  CoreVersionRecord record{};
  return ReadCoreVersionFromFile(path, record) && IsAcceptedCoreVersion(record);
}

}  // namespace

bool orvn::launcher::ReadCoreVersionFromFile(const wchar_t* path, CoreVersionRecord& record) {
  KMUniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  // An empty file cannot be mapped, so it is refused before the mapping is tried.
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return false;
  KMUniqueHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return false;
  KMUniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  if (!view.Get()) return false;
  const uint8_t* bytes = FindFileExport(static_cast<const uint8_t*>(view.Get()), size_t(size.QuadPart),
                                        kCoreVersionExport, sizeof(CoreVersionRecord));
  if (!bytes) return false;
  // Copied out because `bytes` points into the view, which does not outlive this function.
  memcpy(&record, bytes, sizeof record);
  return true;
}

bool orvn::launcher::ReadLoadedCoreVersion(HMODULE module, CoreVersionRecord& record) {
  const void* exported = reinterpret_cast<const void*>(GetProcAddress(module, kCoreVersionExport));
  if (!exported) return false;
  memcpy(&record, exported, sizeof record);
  return true;
}

void CALLBACK CoreVersionCheck(ULONG reason, const void* data, void* context) {
  if (reason != kModuleLoaded || !data || !context) return;
  const auto* loaded = static_cast<const LoadedModuleData*>(data);
  const auto* requested = static_cast<const CoreVersionCheckContext*>(context);
  const LoaderText* name = loaded->fullName;
  // The loader counts bytes and the context counts characters: a 10-character path needs a length
  // of 20. Comparing the lengths first keeps memcmp inside both buffers. The match is exact, case
  // included; other modules loaded meanwhile, such as dependencies, pass here unchecked.
  if (!name || name->length / sizeof(wchar_t) != requested->length ||
      memcmp(name->buffer, requested->path, requested->length * sizeof(wchar_t)) != 0)
    return;
  CoreVersionRecord record{};
  if (ReadLoadedCoreVersion(static_cast<HMODULE>(loaded->base), record) && IsAcceptedCoreVersion(record)) return;
  RaiseException(kStatusRevisionMismatch, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

HMODULE LoadCoreModule(const wchar_t* path, CoreLoadChecks checks) {
  if (checks.fileRecord && !AcceptedFileVersion(path)) return nullptr;
  CoreVersionCheckContext context{path, uint32_t(wcslen(path))};
  LoadCall call{path, nullptr};
  // Taken before the load so that a caller already holding the lock keeps its own share: with
  // depth 1 before and 2 after a refusal, one level is given back.
  const long lockDepth = LoaderLockDepth();
  {
    VersionCheckRegistration registration(checks.notification ? &context : nullptr);
    if (!KMRunGuardedAgainst(kStatusRevisionMismatch, LoadModule, &call)) {
      // The refusal left the loader's frames without unwinding them: give back the lock.
      ReleaseLoaderLockTo(lockDepth);
      call.module = nullptr;
    }
  }
  // By now the module's entry point has run, so a refusal here also has to unload it.
  if (call.module && checks.loadedRecord) {
    CoreVersionRecord record{};
    if (!ReadLoadedCoreVersion(call.module, record) || !IsAcceptedCoreVersion(record)) {
      FreeLibrary(call.module);
      call.module = nullptr;
    }
  }
  return call.module;
}
