#include "kmrt/KMFileStream.h"

#include <algorithm>
#include <cstring>

#include "kmrt/KMExceptionGuard.h"
#include "kmrt/KMFiles.h"
#include "kmrt/KMReopen.h"
#include "kmrt/KMSystem.h"

namespace {

// Seams ---------------------------------------------------------------------------------------

UINT SystemDriveType(const wchar_t* root) { return GetDriveTypeW(root); }
bool SystemVolumeFlags(const wchar_t* root, DWORD* flags) {
  return GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, flags, nullptr, 0) != FALSE;
}
BOOL SystemFlush(HANDLE file) { return FlushFileBuffers(file); }
void SystemSleep(DWORD ms) { Sleep(ms); }

constexpr KMFileStreamSeams kSystemSeams{SystemDriveType, SystemVolumeFlags, SystemFlush, SystemSleep, nullptr};
constinit KMFileStreamSeams g_seams = kSystemSeams;

// Flushing at close: the waits after the respective failed tries.
constexpr DWORD kFlushWaits[] = {100, 100, 200, 300, 500};
// Rename: tries while the file is held, and the wait between two.
constexpr int kRenameTries = 6;
constexpr DWORD kRenameWaitMs = 500;
// FILE_SUPPORTS_REMOTE_STORAGE: data of the volume may live elsewhere.
constexpr DWORD kRemoteStorageFlag = 0x100;

uint32_t Granularity() noexcept { return KMGetAllocationGranularity(); }

// The capacity of a writable mapping for `size` bytes: one granule ahead of the data.
int64_t WritableCapacity(int64_t size) noexcept {
  const int64_t g = Granularity();
  return size - size % g + g;
}

// The guarded copy. Nothing with a destructor lives in its frame: a fault jumps back over it.
struct CopyJob {
  void* to;
  const void* from;
  uint32_t n;
  uint8_t* view;
  uint32_t viewLength;
  bool write;
  void (*hook)(void* view, uint32_t viewLength, bool write);
};

void RunCopy(void* context) {
  auto* job = static_cast<CopyJob*>(context);
  if (job->hook) job->hook(job->view, job->viewLength, job->write);
  std::memcpy(job->to, job->from, job->n);
}

// Copies between a view and a buffer; false when an access to the view faulted.
bool CopyGuarded(void* to, const void* from, uint32_t n, uint8_t* view, uint32_t viewLength, bool write) noexcept {
  CopyJob job{to, from, n, view, viewLength, write, g_seams.copyHook};
  return KMRunGuardedInRange(view, viewLength, RunCopy, &job);
}

// Whether data written to the file may sit on another machine or medium and must be flushed
// before the handle goes: remote drives, paths without a drive root, remote storage.
bool ShouldFlush(const KMFileBody& body) noexcept {
  KMString path;
  if (!body.name.IsEmpty()) {
    path = body.name;
  } else {
    wchar_t final[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleW(body.file, final, MAX_PATH + 8, 0);
    if (length > 0 && length < MAX_PATH + 8) path.Assign(final, (int32_t)length);
  }
  KMString root;
  if (!KMGetVolumeRoot(path.Text(), root)) return true;
  const UINT type = g_seams.driveType(root.Text());
  if (type == DRIVE_REMOTE) return true;
  DWORD flags = 0;
  return type == DRIVE_FIXED && g_seams.volumeFlags(root.Text(), &flags) && (flags & kRemoteStorageFlag);
}

KMResult FlushWithRetries(HANDLE file) noexcept {
  DWORD error = 0;
  for (DWORD wait : kFlushWaits) {
    if (g_seams.flushFileBuffers(file)) return 0;
    error = GetLastError();
    g_seams.sleep(wait);
  }
  return error ? KMResultFromWin32(error) : KMR_F_NO_SOURCE;
}

// Cuts the file to `size` when it is longer or shorter on disk.
KMResult CutTo(HANDLE file, int64_t size) noexcept {
  LARGE_INTEGER onDisk;
  if (!GetFileSizeEx(file, &onDisk)) return KMResultFromLastError();
  if (onDisk.QuadPart == size) return 0;
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return KMResultFromLastError();
  return 0;
}

}  // namespace

KMFileStreamSeams KMSetFileStreamSeamsForTesting(const KMFileStreamSeams* seams) noexcept {
  const KMFileStreamSeams previous = g_seams;
  g_seams = kSystemSeams;
  if (seams) {
    if (seams->driveType) g_seams.driveType = seams->driveType;
    if (seams->volumeFlags) g_seams.volumeFlags = seams->volumeFlags;
    if (seams->flushFileBuffers) g_seams.flushFileBuffers = seams->flushFileBuffers;
    if (seams->sleep) g_seams.sleep = seams->sleep;
    g_seams.copyHook = seams->copyHook;
  }
  return previous;
}

// Bodies ----------------------------------------------------------------------------------------

KMFileBody::KMFileBody() noexcept : reopenTick(KMReopenTickNow()) {}

KMResult KMFileBody::Open(const wchar_t* path, DWORD disposition, uint32_t modeBits, DWORD shareMode,
                          DWORD attributes) noexcept {
  modeBits &= KMStreamReadWrite;
  if (modeBits == 0) return KMR_E_ACCESS_MODE;
  if (path == nullptr || *path == 0) {
    name.Free();
  } else if (!name.Assign(path)) {
    Close();
    return KMR_F_OUT_OF_MEMORY;
  }
  const bool writable = (modeBits & KMStreamWrite) != 0;
  const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  file = CreateFileW(path, access, shareMode, nullptr, disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const KMResult result = KMResultFromLastError();
    Close();
    return result;
  }
  mode = writable ? KMStreamReadWrite : KMStreamRead;
  KMFileState state;
  const KMResult result = KMQueryFileState(file, state);
  if (KMFailed(result)) {
    Close();
    return result;
  }
  lastWrite = state.lastWrite;
  capacity = size = state.size;
  share = shareMode;
  hasIdentity = KMGetFileIdentity(file, identity);
  reopenTick = KMReopenTickNow();
  return 0;
}

KMResult KMFileBody::Close() noexcept {
  if (file == INVALID_HANDLE_VALUE) return 1;
  KMResult result = 0;
  if (IsWritable()) {
    result = CutTo(file, size);
    if (!KMFailed(result) && ShouldFlush(*this)) result = FlushWithRetries(file);
  }
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  capacity = size = 0;
  mode = 0;
  hasIdentity = false;
  name.Free();
  return result;
}

bool KMMappedFileBody::IsValid() noexcept {
  return mapping != nullptr || (file != INVALID_HANDLE_VALUE && mode == KMStreamRead && capacity == 0);
}

KMResult KMMappedFileBody::Close() noexcept {
  CloseMapping();
  return KMFileBody::Close();
}

KMResult KMMappedFileBody::CreateMapping() noexcept {
  const bool writable = IsWritable();
  viewAccess = writable ? FILE_MAP_WRITE : FILE_MAP_READ;
  protection = writable ? PAGE_READWRITE : PAGE_READONLY;
  windowSize = 2 * Granularity();
  return MapCapacity(writable ? WritableCapacity(size) : size);
}

KMResult KMMappedFileBody::MapCapacity(int64_t bytes) noexcept {
  CloseMapping();
  if (bytes > 0) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    mapping = CreateFileMappingW(file, &attributes, protection, (DWORD)(bytes >> 32), (DWORD)bytes, nullptr);
    if (!mapping) return KMResultFromLastError();
  }
  capacity = bytes;
  return 0;
}

KMResult KMMappedFileBody::CloseMapping() noexcept {
  if (mapping) CloseHandle(mapping);
  mapping = nullptr;
  return 0;
}

KMResult KMTempFileBody::Close() noexcept {
  KMString path = name;
  KMResult result = KMMappedFileBody::Close();
  if (deleteByName && !path.IsEmpty()) result = KMDeleteFile(path.Text());
  return result;
}

// The stream -------------------------------------------------------------------------------------

void KMFileStream::WindowOf(int64_t p, int64_t capacity, uint32_t granularity, int64_t& start,
                            uint32_t& length) noexcept {
  start = p - p % granularity;
  if (capacity - start <= granularity && start > 0) start -= granularity;
  length = (uint32_t)std::clamp<int64_t>(capacity - start, 0, 2 * (int64_t)granularity);
}

KMMappedFileBody* KMFileStream::GetBody() noexcept {
  if (!body_) body_ = KMNewObject<KMMappedFileBody>();
  return FileBody();
}

KMMappedFileBody* KMTempFileStream::GetBody() noexcept {
  if (!body_) body_ = KMNewObject<KMTempFileBody>();
  return FileBody();
}

KMResult KMFileStream::Open(const wchar_t* path, DWORD disposition, uint32_t mode, DWORD share,
                            DWORD attributes) noexcept {
  Close();
  KMMappedFileBody* body = GetBody();
  if (!body) return KMR_F_OUT_OF_MEMORY;
  KM_RETURN_IF_FAILED(body->Open(path, disposition, mode, share, attributes));
  const KMResult result = body->CreateMapping();
  if (KMFailed(result)) Close();
  return result;
}

KMResult KMTempFileStream::Create(const wchar_t* prefix, const wchar_t* folder, bool deleteByName) noexcept {
  Close();
  auto* body = static_cast<KMTempFileBody*>(GetBody());
  if (!body) return KMR_F_OUT_OF_MEMORY;
  body->deleteByName = deleteByName;
  KMString name;
  KM_RETURN_IF_FAILED(KMCreateTempFileName(name, prefix, folder));
  const DWORD attributes = FILE_ATTRIBUTE_TEMPORARY | (deleteByName ? 0 : FILE_FLAG_DELETE_ON_CLOSE);
  const KMResult result = Open(name.Text(), CREATE_ALWAYS, KMStreamReadWrite, FILE_SHARE_READ, attributes);
  // The name was made for this stream alone: it does not outlive a failed open.
  if (KMFailed(result)) KMDeleteFile(name.Text());
  return result;
}

uint32_t KMFileStream::GetMode() noexcept { return body_ ? FileBody()->mode : 0; }

void KMFileStream::DropView() noexcept {
  if (view_) {
    if (body_ && FileBody()->IsWritable()) FlushViewOfFile(view_, 0);
    UnmapViewOfFile(view_);
    view_ = nullptr;
  }
  available_ = 0;
}

void KMFileStream::PlaceWindow() noexcept {
  WindowOf(position_, body_->capacity, Granularity(), viewStart_, viewLength_);
}

KMResult KMFileStream::Seek(int origin, int64_t offset) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  int64_t absolute;
  KM_RETURN_IF_FAILED(ResolvePosition(origin, offset, position_, body_->size, absolute));
  int64_t start;
  uint32_t length;
  WindowOf(absolute, body_->capacity, Granularity(), start, length);
  if (start != viewStart_ || length != viewLength_) DropView();
  position_ = absolute;
  viewStart_ = start;
  viewLength_ = length;
  available_ = view_ ? (uint32_t)(viewStart_ + viewLength_ - position_) : 0;
  return 0;
}

KMResult KMFileStream::MapAtPosition() noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  DropView();
  PlaceWindow();
  if (viewLength_ == 0) return 0;
  KMMappedFileBody* body = FileBody();
  void* view = MapViewOfFile(body->mapping, body->viewAccess, (DWORD)(viewStart_ >> 32), (DWORD)viewStart_, viewLength_);
  if (!view) return KMResultFromLastError();
  view_ = static_cast<uint8_t*>(view);
  available_ = (uint32_t)(viewStart_ + viewLength_ - position_);
  return 0;
}

KMResult KMFileStream::Read(void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamRead)) return KMR_E_ACCESS_MODE;
  if (n == 0) return 0;
  if (position_ >= body_->size) return KMR_E_END_OF_DATA;
  uint32_t remaining = (uint32_t)std::min<int64_t>(n, body_->size - position_);
  uint8_t* into = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  bool retried = false;
  while (remaining > 0) {
    if (!view_) KM_RETURN_IF_FAILED(MapAtPosition());
    const uint32_t piece = std::min(remaining, available_);
    if (piece == 0) return KMR_E_SHORT_DATA;
    if (CopyGuarded(into + total, view_ + (position_ - viewStart_), piece, view_, viewLength_, false)) {
      total += piece;
      remaining -= piece;
      if (done) *done = total;
      KM_RETURN_IF_FAILED(Seek(KMSeekCurrent, piece));
      retried = false;
      continue;
    }
    // The view faulted. A read-only file is reopened once per piece; a writable one keeps its
    // handle (its unsaved data, and a temporary file's delete-on-close, live in it).
    if (retried || FileBody()->IsWritable()) {
      // The view that faulted is not used again: the next access maps afresh.
      DropView();
      return KMR_F_READ_FAULT;
    }
    retried = true;
    bool retry = false;
    KM_RETURN_IF_FAILED(KMReopenForIO(this, KMReopenReadFault, &retry));
  }
  return total ? 0 : KMR_E_END_OF_DATA;
}

KMResult KMFileStream::CopyPieceIn(const void* from, uint32_t n) noexcept {
  if (CopyGuarded(view_ + (position_ - viewStart_), from, n, view_, viewLength_, true)) return 0;
  DropView();
  return KMR_F_WRITE_FAULT;
}

KMResult KMFileStream::Write(const void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (n == 0) return 0;
  if (!view_) KM_RETURN_IF_FAILED(MapAtPosition());
  if (n < available_) {
    // Fast path: the data fits the view.
    KM_RETURN_IF_FAILED(CopyPieceIn(buffer, n));
    available_ -= n;
    position_ += n;
    if (done) *done = n;
    if (position_ > body_->size) body_->size = position_;
    return 0;
  }
  if (body_->size - position_ < n) KM_RETURN_IF_FAILED(SetSize(position_ + n));
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < n) {
    if (!view_) KM_RETURN_IF_FAILED(MapAtPosition());
    const uint32_t piece = std::min(n - total, available_);
    if (piece == 0) return KMR_E_SHORT_DATA;
    KM_RETURN_IF_FAILED(CopyPieceIn(from + total, piece));
    total += piece;
    if (done) *done = total;
    KM_RETURN_IF_FAILED(Seek(KMSeekCurrent, piece));
  }
  return 0;
}

KMResult KMFileStream::WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                                 uint64_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (source == nullptr) return KMR_E_INVALID_ARGUMENT;
  if (count <= 0) return 0;
  const int64_t oldSize = body_->size;
  int64_t end;
  if (__builtin_add_overflow(position_, count, &end)) return KMR_E_INVALID_ARGUMENT;
  const bool grows = end > oldSize;
  if (grows) KM_RETURN_IF_FAILED(SetSize(end));
  KMResult result = source->Seek(origin, sourceOffset);
  while (!KMFailed(result) && count > 0) {
    if (!view_ && KMFailed(result = MapAtPosition())) break;
    if (available_ == 0) {
      result = KMR_E_SHORT_DATA;
      break;
    }
    const uint32_t piece = (uint32_t)std::min<int64_t>(count, available_);
    uint32_t got = 0;
    result = source->Read(view_ + (position_ - viewStart_), piece, &got);
    if (done) *done += got;
    if (got) {
      const KMResult moved = Seek(KMSeekCurrent, got);
      if (!KMFailed(result)) result = moved;
    }
    count -= got;
    if (got == 0) break;
  }
  // Bytes the source did not deliver are not data.
  if (grows && body_ && body_->size > position_) SetSize(std::max(oldSize, position_));
  return result;
}

KMResult KMFileStream::SetSize(int64_t n) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (n < 0) return KMR_E_INVALID_ARGUMENT;
  KMMappedFileBody* body = FileBody();
  if (n > body->capacity) {
    const int64_t oldCapacity = body->capacity;
    DropView();
    const KMResult grown = body->MapCapacity(WritableCapacity(n));
    if (KMFailed(grown)) {
      // Keep working on the old mapping; when even that cannot be made, the stream closes.
      const KMResult kept = body->MapCapacity(oldCapacity);
      if (KMFailed(kept)) {
        Close();
        return kept;
      }
      PlaceWindow();
      return grown;
    }
    PlaceWindow();
  }
  body->size = n;
  if (position_ > n) return Seek(KMSeekBegin, n);
  if (view_) available_ = (uint32_t)(viewStart_ + viewLength_ - position_);
  return 0;
}

KMResult KMFileStream::Trim() noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  KMMappedFileBody* body = FileBody();
  KMResult cut = 0;
  if (body->size < body->capacity) {
    const int64_t oldCapacity = body->capacity;
    DropView();
    body->CloseMapping();
    FlushFileBuffers(body->file);
    cut = CutTo(body->file, body->size);
    // A file that could not be cut keeps its old mapping, so that a later Trim tries again.
    const int64_t wanted = KMFailed(cut) ? oldCapacity : std::max<int64_t>(body->size, 1);
    if (KMFailed(body->MapCapacity(wanted))) {
      const KMResult kept = body->MapCapacity(oldCapacity);
      if (KMFailed(kept)) {
        Close();
        return kept;
      }
    }
    PlaceWindow();
  }
  Flush();
  return cut;
}

KMResult KMFileStream::Flush() noexcept {
  DropView();
  return 0;
}

KMResult KMFileStream::Unmap() noexcept {
  Flush();
  return body_ ? FileBody()->CloseMapping() : 0;
}

KMResult KMFileStream::Rewind() noexcept {
  DropView();
  viewStart_ = 0;
  viewLength_ = 0;
  position_ = 0;
  return 0;
}

KMStream* KMFileStream::Clone(KMResult* result) noexcept { return CloneAs<KMFileStream>(result); }

bool KMFileStream::GetFileIdentity(KMStreamFileIdentity* record) noexcept {
  if (record == nullptr || !body_ || FileBody()->file == INVALID_HANDLE_VALUE) return false;
  *record = KMStreamFileIdentity{};
  return KMGetFileIdentity(FileBody()->file, record->id);
}

KMResult KMFileStream::ReopenReadWrite() noexcept { return Reopen(KMStreamReadWrite); }
KMResult KMFileStream::ReopenReadOnly() noexcept { return Reopen(KMStreamRead); }

KMResult KMFileStream::Reopen(uint32_t mode) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  KMMappedFileBody* body = FileBody();
  if (body->temporary) return KMR_E_UNSUPPORTED;
  if (mode == body->mode) return 0;
  KM_RETURN_IF_FAILED(Unmap());
  const KMString name = body->name;
  const uint32_t oldMode = body->mode;
  const DWORD share = body->share;
  Close();
  const KMResult result = Open(name.Text(), OPEN_EXISTING, mode, share, FILE_ATTRIBUTE_NORMAL);
  if (!KMFailed(result)) return result;
  const KMResult back = Open(name.Text(), OPEN_EXISTING, oldMode, share, FILE_ATTRIBUTE_NORMAL);
  return KMFailed(back) ? back : result;
}

KMResult KMFileStream::Rename(const wchar_t* newPath) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  KMMappedFileBody* body = FileBody();
  if (body->temporary) return KMR_E_UNSUPPORTED;
  if (newPath == nullptr) return KMR_E_INVALID_ARGUMENT;
  if (body->name.CompareText(newPath) == 0) return 0;
  const uint32_t mode = body->mode;
  const KMString oldPath = body->name;
  Close();
  KMResult result = 0;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(oldPath.Text(), newPath,
                    MOVEFILE_WRITE_THROUGH | MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) {
      result = Open(newPath, OPEN_EXISTING, mode, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
      break;
    }
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || attempt == kRenameTries) {
      result = error ? KMResultFromWin32(error) : KMR_F_NO_SOURCE;
      break;
    }
    g_seams.sleep(kRenameWaitMs);
  }
  if (KMFailed(result)) Open(oldPath.Text(), OPEN_EXISTING, mode, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
  return result;
}
