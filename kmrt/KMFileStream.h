#pragma once
// KMFileStream: the KMStream over a file on disk. It never reads or writes through the file
// handle: the file is mapped and a window of twice the allocation granularity G moves over it,
// so that reading and writing are memory copies. A writable file is mapped larger than its
// data (the size rounded up to the next multiple of G, and one G more when it already is one);
// its logical size is kept apart and the file is cut back to it when it is settled (Trim) or
// closed. KMTempFileStream is the same stream over a new temporary file that goes away when it
// is closed.
//
// A read fault of a mapped view (a network or removable volume that went away) is repaired
// once per piece by reopening a read-only file (kmrt/KMReopen.h); a writable file is never
// reopened, so its handle, and a temporary file's delete-on-close, survive.
#include "kmrt/KMFileIdentity.h"
#include "kmrt/KMStream.h"
#include "kmrt/KMString.h"

class KMFileStream;

// The body of a file stream: the file and its logical size. Capacity is the size of the file
// mapping (the bytes that may be mapped), size the logical size of the data.
class KMFileBody : public KMStreamBody {
 public:
  // Slots 0-2 of every body, then the mapping's two.
  bool IsValid() noexcept override { return file != INVALID_HANDLE_VALUE; }
  // Closes the file: a writable file is cut to its logical size and, on a volume where data
  // may sit elsewhere (remote, no drive root, remote storage), flushed with up to five tries.
  // No handle gives 1. A cut that fails is reported and the file stays open (closed then, it
  // would keep a wrong size for good); a failed flush is reported after the handle is closed.
  KMResult Close() noexcept override;
  virtual KMResult CreateMapping() noexcept { return 0; }
  virtual KMResult CloseMapping() noexcept { return 0; }

  // Opens `path` (mode bits 1 read, 2 write; write also reads). Failures close the body.
  KMResult Open(const wchar_t* path, DWORD disposition, uint32_t modeBits, DWORD share, DWORD attributes) noexcept;
  bool IsWritable() const noexcept { return (mode & KMStreamWrite) != 0; }

  KMString name;
  FILETIME lastWrite{};
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD reopenTick = 0;
  uint32_t mode = 0;
  uint32_t share = 0;
  // Bytes of the file at and past this offset are zeros: the end of everything the data held
  // since the file was opened or last cut. A size that grows again clears up to here.
  int64_t dataEnd = 0;
  // The file's identity when it was opened or last reopened, so that a reopen can tell
  // another file of the same name, size and time apart.
  KMFileIdentity identity{};
  bool hasIdentity = false;
  // A temporary file's body: it cannot be reopened or renamed.
  bool temporary = false;

 protected:
  KMFileBody() noexcept;
  // A file whose cut was refused when the last reference went is closed here as it is.
  ~KMFileBody();
};

class KMMappedFileBody : public KMFileBody {
 public:
  ~KMMappedFileBody();
  void Destroy() noexcept override { KMDeleteObject(this); }
  // Valid with a mapping, or open with a capacity of 0 (an empty file has no mapping).
  bool IsValid() noexcept override;
  // Every view goes first, so that the file can be cut. A refused cut leaves the body open
  // and mapped as it was.
  KMResult Close() noexcept override;
  // Maps the file by the capacity rule: read-only its exact size, writable one granule ahead.
  KMResult CreateMapping() noexcept override;
  // Unmaps every view of the mapping (each clone maps again at its next access), then closes it.
  KMResult CloseMapping() noexcept override;

  // Maps `bytes` (0: no mapping) and sets the capacity to it; the old mapping and its views go.
  KMResult MapCapacity(int64_t bytes) noexcept;

  // The clones that hold a view of the mapping: the body drops their views before the mapping
  // or the file's size changes.
  void AddViewer(KMFileStream* stream) noexcept;
  void RemoveViewer(KMFileStream* stream) noexcept;
  void DropViews() noexcept;

  DWORD viewAccess = FILE_MAP_READ;
  HANDLE mapping = nullptr;
  DWORD protection = PAGE_READONLY;
  uint32_t windowSize = 0;
  KMFileStream* viewers = nullptr;
};

class KMTempFileBody final : public KMMappedFileBody {
 public:
  KMTempFileBody() noexcept { temporary = true; }
  // A file still open (its cut was refused) is closed and, when asked, deleted here.
  ~KMTempFileBody();
  void Destroy() noexcept override { KMDeleteObject(this); }
  // Closes as a mapped body does, then deletes the file by name when asked to; the result is
  // then the deletion's.
  KMResult Close() noexcept override;

  bool deleteByName = false;
};

class KMFileStream : public KMStream {
 public:
  // The largest size: from 2^63 - G on, the mapping one granule ahead of the data would lie
  // past 2^63.
  static int64_t MaxSize() noexcept;

  KMFileStream() noexcept = default;
  ~KMFileStream() { Release(); }

  // Opens a file: `mode` bits 1 read, 2 write. The mapping is made at once; the view at the
  // first access.
  KMResult Open(const wchar_t* path, DWORD disposition, uint32_t mode, DWORD share, DWORD attributes) noexcept;

  void Destroy() noexcept override { KMDeleteObject(this); }
  uint32_t GetMode() noexcept override;
  // The base range rule against the logical size; the window changes, the view is mapped at
  // the next access.
  KMResult Seek(int origin, int64_t offset) noexcept override;
  KMResult Read(void* buffer, uint32_t n, uint32_t* done) noexcept override;
  // A write that starts past the size, or does not fit the view, goes through SetSize first.
  KMResult Write(const void* buffer, uint32_t n, uint32_t* done) noexcept override;
  // Reads at a place and goes back to the position directly (it may lie past a size that
  // another clone lowered).
  KMResult ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept override;
  // Grows the stream when the data does not fit; when the source gives less than asked, the
  // size ends at the position reached. The source reads into a buffer of its own, copied into
  // the view under the same guard as Write.
  KMResult WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count, uint64_t* done) noexcept override;
  // Grows the mapping when n exceeds it (keeping the old one when a larger one cannot be made);
  // the bytes between the old size and n read as zeros. Sizes above MaxSize are refused.
  KMResult SetSize(int64_t n) noexcept override;
  // Settles the file at its logical size (the views of every clone go first).
  KMResult Trim() noexcept override;
  // Writes the view back and drops it; the next access maps again.
  KMResult Flush() noexcept override;
  int GetType() noexcept override { return KMStreamTypeFile; }
  // A plain file stream on the same body (also for a temporary stream).
  KMStream* Clone(KMResult* result) noexcept override;
  bool GetFileIdentity(KMStreamFileIdentity* record) noexcept override;
  // Drops the view (writing it back when writable) and goes back to position 0.
  KMResult Rewind() noexcept override;

  virtual KMResult ReopenReadWrite() noexcept;         // 26
  virtual KMResult ReopenReadOnly() noexcept;          // 27
  // Moves the file (6 tries 500 ms apart while it is held) and reopens it at the new path;
  // when anything fails, the old path is opened again.
  virtual KMResult Rename(const wchar_t* newPath) noexcept;  // 28
  // The body, made on first use.
  virtual KMMappedFileBody* GetBody() noexcept;        // 29
  // Drops the view and closes the mapping.
  virtual KMResult Unmap() noexcept;                   // 30

  // The view's place, for tests of the window rule.
  int64_t ViewStart() const noexcept { return viewStart_; }
  uint32_t ViewLength() const noexcept { return viewLength_; }
  bool HasView() const noexcept { return view_ != nullptr; }

  // The window that holds position `p` of a mapping of `capacity` bytes with granularity G:
  // it starts at the granule of p, one granule earlier when p lies in the last granule, and is
  // at most 2G long.
  static void WindowOf(int64_t p, int64_t capacity, uint32_t granularity, int64_t& start, uint32_t& length) noexcept;

 protected:
  KMMappedFileBody* FileBody() const noexcept { return static_cast<KMMappedFileBody*>(body_); }
  KMResult Reopen(uint32_t mode) noexcept;

 private:
  friend class KMMappedFileBody;

  // Unmaps the view (written back first when the file is writable).
  void DropView() noexcept;
  // Maps the window of the position; nothing when the position lies outside the mapping.
  KMResult MapAtPosition() noexcept;
  // Places the stream at p: the window of p for the current capacity, the view dropped when
  // that window differs from it.
  void PlaceAt(int64_t p) noexcept;
  // The bytes of the view from p to its end: 0 without a view or when p lies outside it.
  uint32_t RoomAt(int64_t p) const noexcept;
  // Copies n bytes into the file at the position, view by view, under the guard; the data
  // there must lie within the size.
  KMResult CopyIn(const uint8_t* from, uint32_t n, uint32_t* done) noexcept;
  // Writes zeros over [from, to) of the mapping.
  KMResult ZeroRange(int64_t from, int64_t to) noexcept;
  // Grows the size to `end` after a write reached it.
  void GrowSizeTo(int64_t end) noexcept;

  int64_t viewStart_ = 0;
  uint8_t* view_ = nullptr;
  uint32_t viewLength_ = 0;
  uint32_t available_ = 0;  // RoomAt(position_), kept up to date
  // The body's list of clones with a view.
  KMFileStream* nextViewer_ = nullptr;
  KMFileStream* previousViewer_ = nullptr;
};

class KMTempFileStream final : public KMFileStream {
 public:
  KMTempFileStream() noexcept = default;
  ~KMTempFileStream() { Release(); }

  // Opens a new temporary file (KMCreateTempFileName with `prefix` and `folder`), read/write,
  // shared for reading. It goes away when the body closes: by name when `deleteByName`, else
  // by FILE_FLAG_DELETE_ON_CLOSE.
  KMResult Create(const wchar_t* prefix, const wchar_t* folder, bool deleteByName) noexcept;

  void Destroy() noexcept override { KMDeleteObject(this); }
  KMResult ReopenReadWrite() noexcept override { return KMR_E_UNSUPPORTED; }
  KMResult ReopenReadOnly() noexcept override { return KMR_E_UNSUPPORTED; }
  KMResult Rename(const wchar_t*) noexcept override { return KMR_E_UNSUPPORTED; }
  KMMappedFileBody* GetBody() noexcept override;
};

// Seams of the file streams for tests: the volume queries, the flush and the waits of Close
// and Rename, and a hook that runs inside the guarded copy of a view (it may raise an in-page
// error or unmap the view, to make the copy fault). Null members use the system's functions.
struct KMFileStreamSeams {
  UINT (*driveType)(const wchar_t* root) = nullptr;
  // The volume's file-system flags; false when they cannot be read.
  bool (*volumeFlags)(const wchar_t* root, DWORD* flags) = nullptr;
  BOOL (*flushFileBuffers)(HANDLE file) = nullptr;
  void (*sleep)(DWORD milliseconds) = nullptr;
  void (*copyHook)(void* view, uint32_t viewLength, bool write) = nullptr;
};
// Installs seams (null restores the system's functions); returns the previous ones.
KMFileStreamSeams KMSetFileStreamSeamsForTesting(const KMFileStreamSeams* seams) noexcept;
