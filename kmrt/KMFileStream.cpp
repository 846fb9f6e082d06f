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

// WriteFrom's buffer between the source and the view, and the stretch that one view of a fill
// with zeros covers (in granules).
constexpr uint32_t kBouncePiece = 65536;
constexpr int64_t kZeroGranules = 16;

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

// The guarded copy (a fill with zeros when `from` is null). Nothing with a destructor lives in
// its frame: a fault jumps back over it.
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
  if (job->from) {
    std::memcpy(job->to, job->from, job->n);
  } else {
    std::memset(job->to, 0, job->n);
  }
}

// Copies between a view and a buffer (from null: zeros into the view); false when an access to
// the view faulted.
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

KMFileBody::~KMFileBody() {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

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
  capacity = size = dataEnd = state.size;
  share = shareMode;
  hasIdentity = KMGetFileIdentity(file, identity);
  reopenTick = KMReopenTickNow();
  return 0;
}

KMResult KMFileBody::Close() noexcept {
  if (file == INVALID_HANDLE_VALUE) return 1;
  KMResult result = 0;
  if (IsWritable()) {
    // Closed after a failed cut, the file would keep a wrong size for good: it stays open, and
    // a later Close tries again.
    KM_RETURN_IF_FAILED(CutTo(file, size));
    dataEnd = size;
    if (ShouldFlush(*this)) result = FlushWithRetries(file);
  }
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  capacity = size = 0;
  mode = 0;
  hasIdentity = false;
  name.Free();
  return result;
}

KMMappedFileBody::~KMMappedFileBody() {
  if (mapping) CloseHandle(mapping);
}

bool KMMappedFileBody::IsValid() noexcept {
  return mapping != nullptr || (file != INVALID_HANDLE_VALUE && capacity == 0);
}

KMResult KMMappedFileBody::Close() noexcept {
  const int64_t mapped = capacity;
  CloseMapping();
  const KMResult result = KMFileBody::Close();
  if (file != INVALID_HANDLE_VALUE) {
    // The cut was refused: everything stays as it was. Without its mapping back the body could
    // not be used, so it is given up then.
    if (KMFailed(MapCapacity(mapped))) {
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      capacity = size = 0;
      mode = 0;
    }
  }
  return result;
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
  DropViews();
  if (mapping) CloseHandle(mapping);
  mapping = nullptr;
  return 0;
}

void KMMappedFileBody::AddViewer(KMFileStream* stream) noexcept {
  stream->previousViewer_ = nullptr;
  stream->nextViewer_ = viewers;
  if (viewers) viewers->previousViewer_ = stream;
  viewers = stream;
}

void KMMappedFileBody::RemoveViewer(KMFileStream* stream) noexcept {
  if (stream->previousViewer_) {
    stream->previousViewer_->nextViewer_ = stream->nextViewer_;
  } else if (viewers == stream) {
    viewers = stream->nextViewer_;
  }
  if (stream->nextViewer_) stream->nextViewer_->previousViewer_ = stream->previousViewer_;
  stream->nextViewer_ = stream->previousViewer_ = nullptr;
}

void KMMappedFileBody::DropViews() noexcept {
  // Each drop takes the stream off the list.
  while (viewers) viewers->DropView();
}

KMResult KMTempFileBody::Close() noexcept {
  KMString path = name;
  KMResult result = KMMappedFileBody::Close();
  if (file != INVALID_HANDLE_VALUE) return result;  // the cut was refused: still open
  if (deleteByName && !path.IsEmpty()) result = KMDeleteFile(path.Text());
  return result;
}

KMTempFileBody::~KMTempFileBody() {
  if (file == INVALID_HANDLE_VALUE) return;
  const KMString path = name;
  if (mapping) CloseHandle(mapping);
  mapping = nullptr;
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (deleteByName && !path.IsEmpty()) KMDeleteFile(path.Text());
}

// The stream -------------------------------------------------------------------------------------

int64_t KMFileStream::MaxSize() noexcept { return INT64_MAX - (int64_t)Granularity(); }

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
  const KMResult closed = Close();
  KMMappedFileBody* body = GetBody();
  if (!body) return KMR_F_OUT_OF_MEMORY;
  // A file whose cut was refused is still open on the body: it is not dropped for another.
  if (body->file != INVALID_HANDLE_VALUE) return closed;
  KM_RETURN_IF_FAILED(body->Open(path, disposition, mode, share, attributes));
  const KMResult result = body->CreateMapping();
  if (KMFailed(result)) Close();
  return result;
}

KMResult KMTempFileStream::Create(const wchar_t* prefix, const wchar_t* folder, bool deleteByName) noexcept {
  const KMResult closed = Close();
  auto* body = static_cast<KMTempFileBody*>(GetBody());
  if (!body) return KMR_F_OUT_OF_MEMORY;
  if (body->file != INVALID_HANDLE_VALUE) return closed;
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
    KMMappedFileBody* body = FileBody();
    if (body && body->IsWritable()) FlushViewOfFile(view_, 0);
    UnmapViewOfFile(view_);
    view_ = nullptr;
    if (body) body->RemoveViewer(this);
  }
  available_ = 0;
}

uint32_t KMFileStream::RoomAt(int64_t p) const noexcept {
  if (!view_ || p < viewStart_) return 0;
  const int64_t room = viewStart_ + (int64_t)viewLength_ - p;
  return room > 0 ? (uint32_t)room : 0;
}

void KMFileStream::PlaceAt(int64_t p) noexcept {
  int64_t start;
  uint32_t length;
  WindowOf(p, body_->capacity, Granularity(), start, length);
  if (start != viewStart_ || length != viewLength_) DropView();
  position_ = p;
  viewStart_ = start;
  viewLength_ = length;
  available_ = RoomAt(p);
}

KMResult KMFileStream::Seek(int origin, int64_t offset) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  int64_t absolute;
  KM_RETURN_IF_FAILED(ResolvePosition(origin, offset, position_, body_->size, absolute));
  PlaceAt(absolute);
  return 0;
}

KMResult KMFileStream::MapAtPosition() noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  DropView();
  PlaceAt(position_);
  KMMappedFileBody* body = FileBody();
  // A position outside the mapping (past a capacity that another clone lowered) has no view.
  if (!body->mapping || position_ < viewStart_ || position_ >= viewStart_ + (int64_t)viewLength_) return 0;
  void* view = MapViewOfFile(body->mapping, body->viewAccess, (DWORD)(viewStart_ >> 32), (DWORD)viewStart_, viewLength_);
  if (!view) return KMResultFromLastError();
  view_ = static_cast<uint8_t*>(view);
  body->AddViewer(this);
  available_ = RoomAt(position_);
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
    if (available_ == 0) KM_RETURN_IF_FAILED(MapAtPosition());
    const uint32_t piece = std::min(remaining, available_);
    if (piece == 0) return KMR_E_SHORT_DATA;
    if (CopyGuarded(into + total, view_ + (position_ - viewStart_), piece, view_, viewLength_, false)) {
      total += piece;
      remaining -= piece;
      if (done) *done = total;
      PlaceAt(position_ + piece);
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

KMResult KMFileStream::ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept {
  if (done) *done = 0;
  const int64_t remembered = position_;
  KM_RETURN_IF_FAILED(Seek(origin, offset));
  const KMResult result = Read(buffer, n, done);
  // Back directly: the place may lie past a size that another clone lowered, where no Seek
  // goes.
  if (HasValidBody()) {
    PlaceAt(remembered);
  } else {
    position_ = remembered;
  }
  return result;
}

void KMFileStream::GrowSizeTo(int64_t end) noexcept {
  KMMappedFileBody* body = FileBody();
  if (end > body->size) body->size = end;
  if (end > body->dataEnd) body->dataEnd = end;
}

KMResult KMFileStream::CopyIn(const uint8_t* from, uint32_t n, uint32_t* done) noexcept {
  uint32_t total = 0;
  while (total < n) {
    if (available_ == 0) KM_RETURN_IF_FAILED(MapAtPosition());
    const uint32_t piece = std::min(n - total, available_);
    if (piece == 0) return KMR_E_SHORT_DATA;
    if (!CopyGuarded(view_ + (position_ - viewStart_), from + total, piece, view_, viewLength_, true)) {
      DropView();
      return KMR_F_WRITE_FAULT;
    }
    total += piece;
    if (done) *done = total;
    PlaceAt(position_ + piece);
  }
  return 0;
}

KMResult KMFileStream::Write(const void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (n == 0) return 0;
  if (!view_) KM_RETURN_IF_FAILED(MapAtPosition());
  // Fast path: the data fits the view and starts within the data (a start past the size
  // leaves a gap that SetSize clears first).
  if (n < available_ && position_ <= body_->size) {
    if (!CopyGuarded(view_ + (position_ - viewStart_), buffer, n, view_, viewLength_, true)) {
      DropView();
      return KMR_F_WRITE_FAULT;
    }
    available_ -= n;
    position_ += n;
    if (done) *done = n;
    GrowSizeTo(position_);
    return 0;
  }
  if (body_->size - position_ < n) KM_RETURN_IF_FAILED(SetSize(position_ + n));
  return CopyIn(static_cast<const uint8_t*>(buffer), n, done);
}

KMResult KMFileStream::WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                                 uint64_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (source == nullptr) return KMR_E_INVALID_ARGUMENT;
  if (count <= 0) return 0;
  int64_t oldSize;
  bool grows;
  KM_RETURN_IF_FAILED(MakeRoomToWriteFrom(count, oldSize, grows));
  KMResult result = source->Seek(origin, sourceOffset);
  // The source reads into a buffer of this stream's own, never straight into the view: the
  // copy into the view is guarded as Write's is.
  KMUniqueBlock<uint8_t> bounce;
  const uint32_t bounceSize = (uint32_t)std::min<int64_t>(count, kBouncePiece);
  if (!KMFailed(result)) {
    bounce.Reset(static_cast<uint8_t*>(KMAlloc(bounceSize)));
    if (!bounce) result = KMR_F_OUT_OF_MEMORY;
  }
  while (!KMFailed(result) && count > 0) {
    uint32_t got = 0;
    result = source->Read(bounce.Get(), (uint32_t)std::min<int64_t>(count, bounceSize), &got);
    got = std::min(got, bounceSize);
    if (got == 0) break;
    uint32_t copied = 0;
    const KMResult put = HasValidBody() ? CopyIn(bounce.Get(), got, &copied) : KMR_E_NOT_OPEN;
    if (done) *done += copied;
    if (KMFailed(put)) {
      result = put;
      break;
    }
    count -= got;
  }
  DropUndelivered(oldSize, grows);
  return result;
}

KMResult KMFileStream::ZeroRange(int64_t from, int64_t to) noexcept {
  KMMappedFileBody* body = FileBody();
  const int64_t granularity = Granularity();
  while (from < to) {
    const int64_t start = from - from % granularity;
    const int64_t length = std::min(to - start, kZeroGranules * granularity);
    auto* view = static_cast<uint8_t*>(
        MapViewOfFile(body->mapping, FILE_MAP_WRITE, (DWORD)(start >> 32), (DWORD)start, (SIZE_T)length));
    if (!view) return KMResultFromLastError();
    const bool filled = CopyGuarded(view + (from - start), nullptr, (uint32_t)(start + length - from), view,
                                    (uint32_t)length, true);
    UnmapViewOfFile(view);
    if (!filled) return KMR_F_WRITE_FAULT;
    from = start + length;
  }
  return 0;
}

KMResult KMFileStream::SetSize(int64_t n) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  // Refused before the mapping is touched: a size whose mapping cannot even be named.
  if (n < 0 || n > MaxSize()) return KMR_E_INVALID_ARGUMENT;
  KMMappedFileBody* body = FileBody();
  if (n > body->capacity) {
    const int64_t oldCapacity = body->capacity;
    const KMResult grown = body->MapCapacity(WritableCapacity(n));
    if (KMFailed(grown)) {
      // Keep working on the old mapping; when even that cannot be made, the stream closes.
      const KMResult kept = body->MapCapacity(oldCapacity);
      if (KMFailed(kept)) {
        Close();
        return kept;
      }
      PlaceAt(position_);
      return grown;
    }
  }
  // What a shrink cut off does not come back: the bytes up to n read as zeros.
  if (n > body->size) KM_RETURN_IF_FAILED(ZeroRange(body->size, std::min(n, body->dataEnd)));
  body->size = n;
  if (n > body->dataEnd) body->dataEnd = n;
  PlaceAt(std::min(position_, n));
  return 0;
}

KMResult KMFileStream::Trim() noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  KMMappedFileBody* body = FileBody();
  KMResult cut = 0;
  if (body->size < body->capacity) {
    const int64_t oldCapacity = body->capacity;
    // Every clone's view goes with the mapping, so that nothing holds the file at its size.
    body->CloseMapping();
    FlushFileBuffers(body->file);
    cut = CutTo(body->file, body->size);
    if (!KMFailed(cut)) body->dataEnd = body->size;
    // A file that could not be cut keeps its old mapping, so that a later Trim tries again. An
    // empty file has no mapping (one byte would lengthen it again).
    const int64_t wanted = KMFailed(cut) ? oldCapacity : body->size;
    if (KMFailed(body->MapCapacity(wanted))) {
      const KMResult kept = body->MapCapacity(oldCapacity);
      if (KMFailed(kept)) {
        Close();
        return kept;
      }
    }
  }
  Flush();
  PlaceAt(position_);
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
  const KMResult closed = Close();
  // A refused cut leaves the stream open on its file as it was.
  if (body->file != INVALID_HANDLE_VALUE) return closed;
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
  const KMResult closed = Close();
  // A refused cut leaves the stream open on its file as it was.
  if (body->file != INVALID_HANDLE_VALUE) return closed;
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
