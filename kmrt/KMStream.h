#pragma once
// The runtime's byte stream: a 64-bit position over a shared, reference-counted body that holds
// the data or the handle to it. Clones share one body and keep their own positions; the last
// reference to a body closes and frees it. Every operation reports a KMResult (facility 2 for
// the stream's own codes) and none throws.
//
// Both virtual tables are laid out in a fixed slot order, so that code built apart from this
// runtime can call a stream through them: slot 0 is the deleting operation (Destroy), which is
// why no class here has a virtual C++ destructor (g++ would spend two slots on it).
//
// A stream and all its clones belong to one thread at a time. Streams handed out by the
// runtime (Clone, KMNewStream) come from KMAlloc and end with Destroy; a stream may also live
// in the caller's storage, where its C++ destructor gives its body reference back.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMFileIdentity.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMResult.h"
#include "kmrt/KMUnique.h"

// Mode bits: only bits 0-1 count.
constexpr uint32_t KMStreamRead = 1;
constexpr uint32_t KMStreamWrite = 2;
constexpr uint32_t KMStreamReadWrite = 3;

// GetType of each class.
constexpr int KMStreamTypeFile = 1;
constexpr int KMStreamTypeBuffer = 2;
constexpr int KMStreamTypeMemory = 3;
constexpr int KMStreamTypeIStream = 4;

// Seek origins (the same numbers as STREAM_SEEK_SET, _CUR and _END).
constexpr int KMSeekBegin = 0;
constexpr int KMSeekCurrent = 1;
constexpr int KMSeekEnd = 2;

// CompareContent and KMCompareStreams: this stream's content is smaller, equal or larger.
constexpr KMResult KMStreamSmaller = 0;
constexpr KMResult KMStreamEqual = 1;
constexpr KMResult KMStreamLarger = 2;

// What GetFileIdentity fills: the file's FILE_ID_INFO followed by 8 zero bytes.
struct KMStreamFileIdentity {
  KMFileIdentity id;
  uint8_t reserved[8];
};
static_assert(sizeof(KMStreamFileIdentity) == 32);

// The shared part of a stream: the data or the handle to it. Memory from KMAlloc.
class KMStreamBody {
 public:
  // Slot 0: destroys the body and frees its memory (it does not close it).
  virtual void Destroy() noexcept = 0;
  // Slot 1: the body has data or a handle to work on.
  virtual bool IsValid() noexcept = 0;
  // Slot 2: gives the data or handle up; the body stays allocated.
  virtual KMResult Close() noexcept = 0;

  void AddRef() noexcept { InterlockedIncrement(&refs_); }
  // The references left.
  LONG ReleaseRef() noexcept { return InterlockedDecrement(&refs_); }
  LONG RefCount() const noexcept { return refs_; }

  int64_t capacity = 0;
  int64_t size = 0;

 protected:
  KMStreamBody() noexcept = default;
  ~KMStreamBody() = default;
  KMStreamBody(const KMStreamBody&) = delete;
  KMStreamBody& operator=(const KMStreamBody&) = delete;

 private:
  // Clones of one stream may be handed to other threads one after the other; the count is
  // interlocked so that a clone's release never races another's.
  volatile LONG refs_ = 1;
};

class KMStream {
 public:
  virtual void Destroy() noexcept = 0;                                                          // 0
  virtual int64_t GetPosition() noexcept;                                                       // 1
  virtual int64_t GetCapacity() noexcept;                                                       // 2
  virtual int64_t GetSize() noexcept;                                                           // 3
  virtual uint32_t GetMode() noexcept = 0;                                                      // 4
  virtual KMResult Seek(int origin, int64_t offset) noexcept;                                   // 5
  virtual KMResult Read(void* buffer, uint32_t n, uint32_t* done) noexcept = 0;                 // 6
  virtual KMResult Write(const void* buffer, uint32_t n, uint32_t* done) noexcept = 0;          // 7
  virtual KMResult ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept;  // 8
  virtual KMResult WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                             uint64_t* done) noexcept = 0;                                      // 9
  virtual KMResult SetSize(int64_t n) noexcept = 0;                                             // 10
  virtual KMResult Trim() noexcept = 0;                                                         // 11
  virtual KMResult Flush() noexcept = 0;                                                        // 12
  virtual KMResult Reserved() noexcept;                                                         // 13
  virtual uint8_t* GetBuffer() noexcept;                                                        // 14
  virtual bool IsOpen() noexcept;                                                               // 15
  virtual KMResult SetMode(uint32_t bits) noexcept;                                             // 16
  virtual KMResult Close() noexcept;                                                            // 17
  virtual KMResult Release() noexcept;                                                          // 18
  virtual int GetType() noexcept = 0;                                                           // 19
  virtual int GetKind() noexcept;                                                               // 20
  virtual KMStream* Clone(KMResult* result) noexcept = 0;                                       // 21
  virtual bool IsSameBody(KMStream* other) noexcept;                                            // 22
  virtual bool GetFileIdentity(KMStreamFileIdentity* record) noexcept;                         // 23
  virtual KMResult CompareContent(int64_t count, int64_t offset, KMStream* other, int64_t otherOffset) noexcept;  // 24
  virtual KMResult Rewind() noexcept;                                                           // 25

  KMStreamBody* Body() const noexcept { return body_; }

  // The absolute position that (origin, offset) names against `size`, by the rule that every
  // placing operation shares: below 0 or past the end KMR_E_SEEK_POSITION, another origin
  // KMR_E_SEEK_MODE. The end itself is a valid position.
  static KMResult ResolvePosition(int origin, int64_t offset, int64_t position, int64_t size, int64_t& out) noexcept;

 protected:
  KMStream() noexcept = default;
  ~KMStream() = default;
  KMStream(const KMStream&) = delete;
  KMStream& operator=(const KMStream&) = delete;

  bool HasValidBody() const noexcept { return body_ != nullptr && body_->IsValid(); }
  // The room a WriteFrom of `count` (> 0) bytes at the position needs in a stream whose body
  // holds the data: the body grown through SetSize when they reach past its end (an end past
  // the largest position is KMR_E_INVALID_ARGUMENT). `oldSize` gets the size before and `grows`
  // whether the body was to grow; both go to DropUndelivered after the copy.
  KMResult MakeRoomToWriteFrom(int64_t count, int64_t& oldSize, bool& grows) noexcept;
  // After that WriteFrom: bytes the source did not deliver are not data, so a grown body goes
  // back to the larger of its old size and the position (nothing when it is no longer open).
  void DropUndelivered(int64_t oldSize, bool grows) noexcept;
  // Takes a share of `other`'s body in place of this stream's own; the position stays.
  void ShareBodyOf(KMStream& other) noexcept;
  // A new stream of class T on this stream's body, at position 0: KMR_E_NOT_OPEN without a
  // body, KMR_F_OUT_OF_MEMORY without memory (through `result` when given).
  template <class T>
  KMStream* CloneAs(KMResult* result) noexcept {
    KMResult outcome = 0;
    T* clone = nullptr;
    if (!body_) {
      outcome = KMR_E_NOT_OPEN;
    } else if ((clone = KMNewObject<T>()) == nullptr) {
      outcome = KMR_F_OUT_OF_MEMORY;
    } else {
      clone->ShareBodyOf(*this);
    }
    if (result) *result = outcome;
    return clone;
  }
  // Drops this stream's body reference; the last one closes and destroys the body, and the
  // close's result goes to `closeResult` when given.
  void DropBody(KMResult* closeResult) noexcept;

  KMStreamBody* body_ = nullptr;
  int64_t position_ = 0;
};

// The stream owner kind for KMUnique: a stream from KMAlloc, ended with Destroy.
struct KMStreamTraits : KMNullIsNone<KMStream*> {
  static void Close(KMStream* value) noexcept { value->Destroy(); }
};
using KMUniqueStream = KMUnique<KMStreamTraits>;

// A stream of class T in KMAlloc memory (null when memory runs out), ended with Destroy.
template <class T>
T* KMNewStream() noexcept {
  return KMNewObject<T>();
}

// Orders two streams: KMStreamSmaller, KMStreamEqual or KMStreamLarger. Different sizes decide
// without reading; equal sizes compare the whole content. A null `other` is
// KMR_E_INVALID_ARGUMENT; read failures are returned.
KMResult KMCompareStreams(KMStream* stream, KMStream* other) noexcept;
