#include "settings_store/items/DataStream.h"

#include <atomic>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStream.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/StoreSerializer.h"

namespace AUX::CAB {

namespace {

// A new stream for a value of about `sizeHint` bytes: memory holding that many zero bytes up
// to the limit (a negative hint, an unknown size, gives an empty one), else a temporary file.
KMStream* NewStream(int64_t sizeHint) noexcept {
  if (sizeHint > DataStream::kMemoryLimit) {
    KMTempFileStream* file = KMNewStream<KMTempFileStream>();
    if (file && KMFailed(file->Create(nullptr, nullptr, false))) {
      file->Destroy();
      return nullptr;
    }
    return file;
  }
  KMMemoryStream* memory = KMNewStream<KMMemoryStream>();
  if (memory && KMFailed(memory->Create(sizeHint > 0 ? (uint32_t)sizeHint : 0, -2))) {
    memory->Destroy();
    return nullptr;
  }
  return memory;
}

}  // namespace

DataStream::DataStream(const ItemSpec* spec, ValueSource* source) noexcept : DataItemBase(spec) {
  source_ = source && !IsTemp() ? source : NoSourceMarker();
}

DataStream::~DataStream() {
  if (stream_) stream_->Destroy();
}

DataStream* DataStream::Of(DataItemT* item) noexcept {
  DataItemT* target = item ? item->ResolveAs(ItemTypeStream) : nullptr;
  if (!target || target->IsReference() || target->GetType() != ItemTypeStream) return nullptr;
  return static_cast<DataStream*>(target);
}

KMStream* DataStream::ExistingStream() const noexcept {
  return std::atomic_ref<KMStream*>(const_cast<KMStream*&>(stream_)).load(std::memory_order_acquire);
}

ValueSource* DataStream::PendingSource() const noexcept {
  return std::atomic_ref<ValueSource*>(const_cast<ValueSource*&>(source_)).load(std::memory_order_acquire);
}

ValueSource* DataStream::TakeSource() noexcept {
  return std::atomic_ref<ValueSource*>(source_).exchange(nullptr, std::memory_order_acq_rel);
}

KMStream* DataStream::MakeStream(int64_t sizeHint) noexcept {
  if (KMStream* existing = ExistingStream()) return existing;
  KMStream* made = NewStream(sizeHint);
  if (!made) return nullptr;
  KMStream* published = nullptr;
  if (std::atomic_ref<KMStream*>(stream_).compare_exchange_strong(published, made, std::memory_order_acq_rel))
    return made;
  made->Destroy();  // another thread was first: its stream is the item's
  return published;
}

bool DataStream::EnsureLoaded() noexcept {
  ValueSource* pending = PendingSource();
  if (!pending) return true;
  ValueSource* real = pending == NoSourceMarker() ? nullptr : pending;
  KMStream* stream = MakeStream(real ? real->GetSizeHint() : 0);
  if (!stream) return false;
  // Only the thread that takes the source reads it; the others use what it reads.
  ValueSource* taken = TakeSource();
  if (!taken || taken == NoSourceMarker()) return true;
  const bool read = taken->ReadStream(stream);
  stream->Rewind();
  return read;
}

KMStream* DataStream::AsStream(int32_t) noexcept {
  EnsureLoaded();
  return MakeStream(0);
}

bool DataStream::ReplaceContent(KMStream* source) noexcept {
  // The new content is built in a stream of its own and takes the old one's place only when
  // complete, so a copy that fails (memory, a temporary file) leaves the value as it was.
  const int64_t size = source->GetSize();
  KMStream* fresh = NewStream(size);
  if (!fresh) return false;
  uint64_t copied = 0;
  bool complete = !KMFailed(fresh->SetSize(size));
  if (complete) {
    fresh->Rewind();
    complete = !KMFailed(fresh->WriteFrom(source, KMSeekBegin, 0, size, &copied)) && copied == (uint64_t)size;
  }
  if (!complete) {
    fresh->Destroy();
    return false;
  }
  fresh->Rewind();
  KMStream* old = std::atomic_ref<KMStream*>(stream_).exchange(fresh, std::memory_order_acq_rel);
  if (old) old->Destroy();
  TakeSource();  // the new content stands in for anything not yet read
  MarkChanged();
  return true;
}

KMStream* DataStream::SetStream(KMStream* source, bool share) noexcept {
  KMStream* current = ExistingStream();
  if (!source) return current;
  if (source == current) return current;  // the item's own value again: nothing changes
  KMStream* clone = source->Clone(nullptr);
  if (!clone) return nullptr;  // nothing copied: the value stays, and the caller learns it
  if (share) {
    clone->Rewind();
    KMStream* old = std::atomic_ref<KMStream*>(stream_).exchange(clone, std::memory_order_acq_rel);
    if (old) old->Destroy();
    TakeSource();
    MarkChanged();
    return clone;
  }
  const bool copied = ReplaceContent(clone);
  clone->Destroy();
  return copied ? ExistingStream() : nullptr;
}

bool DataStream::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  if (compareFlags & CompareStreamsBlind) return true;
  const int32_t type = other->GetType();
  if (type == 0) return EqualsMissing(compareFlags);
  if (type != ItemTypeStream) return false;
  // Compared as they stand: neither side is made or loaded for the comparison.
  DataStream* theirs = Of(other->ResolveForRead(0));
  KMStream* a = ExistingStream();
  KMStream* b = theirs ? theirs->ExistingStream() : nullptr;
  if (a && b) return KMCompareStreams(a, b) == KMStreamEqual;
  KMStream* only = a ? a : b;
  return !only || only->GetSize() == 0;
}

bool DataStream::Save(StoreWriter* writer, bool) noexcept {
  if (IsTemp() || !writer) return false;
  KMStream* stream = AsStream(0);
  if (!stream) return false;
  stream->Rewind();
  return writer->WriteValue(ItemTypeStream, stream);
}

bool DataStream::ResetToDefault() noexcept {
  TakeSource();
  if (KMStream* stream = ExistingStream()) {
    stream->SetSize(0);
    stream->Rewind();
  }
  return true;
}

}  // namespace AUX::CAB
