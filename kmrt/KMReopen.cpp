#include "kmrt/KMReopen.h"

#include <cstring>
#include <utility>

#include "kmrt/KMCriticalSection.h"
#include "kmrt/KMFileStream.h"
#include "kmrt/KMFiles.h"
#include "kmrt/KMLog.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMUnique.h"

namespace {

class KMReopenManager {
 public:
  KMReopenManager() noexcept = default;
  KMReopenManager(const KMReopenManager&) = delete;
  KMReopenManager& operator=(const KMReopenManager&) = delete;

  KMCriticalSection lock;
  KMReopenHook* hook = nullptr;
  bool lastRetry = false;
};

KM_STATIC_GROUP_OBJECT(KMReopenManager, g_manager, 0202)

using TickSource = DWORD (*)();
constinit TickSource g_tickSource = nullptr;

bool SameTime(const FILETIME& a, const FILETIME& b) noexcept {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

DWORD KMReopenTickNow() noexcept { return g_tickSource ? g_tickSource() : GetTickCount(); }

void KMSetReopenHookForTesting(KMReopenHook* hook) noexcept {
  KMReopenManager& manager = g_manager.Get();
  KMCriticalSectionLock hold(manager.lock);
  manager.hook = hook;
  manager.lastRetry = false;
}

void KMSetReopenTickSourceForTesting(DWORD (*tickSource)()) noexcept { g_tickSource = tickSource; }

KMResult KMReopenFile(KMReopenRequest& request) noexcept {
  KMUniqueHandle file(CreateFileW(request.path, request.desiredAccess, request.shareMode, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return KMResultFromLastError();
  KMFileState state;
  KM_RETURN_IF_FAILED(KMQueryFileState(file.Get(), state));
  bool same = state.size == request.expectedSize && SameTime(state.lastWrite, request.expectedLastWrite);
  KMFileIdentity identity;
  if (same && request.hasIdentity && KMGetFileIdentity(file.Get(), identity))
    same = std::memcmp(&identity, &request.expectedIdentity, sizeof identity) == 0;
  if (same) {
    request.file = file.Release();
    return 0;
  }
  KMLogWrite(KMGetLog(), __FILE__, __LINE__, L"Reopen failed for \"%s\": source is changed!", request.path);
  return KMR_E_FILE_CHANGED;
}

KMResult KMReopenForIO(KMFileStream* stream, KMResult faultCode, bool* retry) noexcept {
  if (retry) *retry = false;
  if (stream == nullptr || !stream->IsOpen()) return KMR_E_INVALID_ARGUMENT;
  KMReopenManager& manager = g_manager.Get();
  KMCriticalSectionLock hold(manager.lock);
  KMMappedFileBody* body = stream->GetBody();
  // Unsigned difference: right across the tick count's wrap.
  if (KMReopenTickNow() - body->reopenTick < KMReopenQuietMs) {
    if (manager.hook && retry) *retry = manager.lastRetry;
    return 1;
  }
  stream->Unmap();
  CloseHandle(body->file);
  body->file = INVALID_HANDLE_VALUE;
  KMLog& log = KMGetLog();
  KMLogWrite(log, __FILE__, __LINE__, L"Reopen for IO: %p \"%s\"", stream, body->name.Text());

  KMReopenRequest request;
  request.expectedSize = body->size;
  request.expectedLastWrite = body->lastWrite;
  request.path = body->name.Text();
  request.desiredAccess = ((body->mode & KMStreamRead) ? GENERIC_READ : 0) | ((body->mode & KMStreamWrite) ? GENERIC_WRITE : 0);
  request.shareMode = body->share;
  request.faultCode = faultCode;
  request.expectedIdentity = body->identity;
  request.hasIdentity = body->hasIdentity;
  KMResult result;
  if (manager.hook) {
    result = manager.hook->Reopen(request);
    manager.lastRetry = request.retry;
    if (retry) *retry = request.retry;
  } else {
    result = KMReopenFile(request);
  }
  if (KMFailed(result)) {
    KMLogWrite(log, __FILE__, __LINE__, L"Reopen failed for IO: %p \"%s\", error is 0x%08X", stream, body->name.Text(),
               (unsigned)result);
    return result;
  }
  std::swap(body->file, request.file);
  body->reopenTick = KMReopenTickNow();
  KMFileIdentity identity;
  if (KMGetFileIdentity(body->file, identity)) {
    body->identity = identity;
    body->hasIdentity = true;
  }
  result = body->CreateMapping();
  if (KMFailed(result))
    KMLogWrite(log, __FILE__, __LINE__, L"Reopen failed for IO: %p \"%s\", PostCreate() error is 0x%08X", stream,
               body->name.Text(), (unsigned)result);
  return result;
}
