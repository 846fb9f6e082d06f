#pragma once
// The Stream item: a byte stream made on first use, small values in memory and large ones (by
// the source's size hint) in a temporary file. The stream may be made by two threads at once:
// it is published by compare-and-swap, and the thread that loses destroys its own.
#include <cstdint>

#include "settings_store/items/DataItemBase.h"

namespace AUX::CAB {

class DataStream final : public DataItemBase {
 public:
  // Values up to this many bytes live in memory; larger ones in a temporary file.
  static constexpr int64_t kMemoryLimit = 4096;

  // The source is read when the stream is first used (none for a temporary item).
  DataStream(const ItemSpec* spec, ValueSource* source) noexcept;
  ~DataStream();
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t GetType() noexcept override { return ItemTypeStream; }
  // Flag 0x2 makes any two Stream items equal; otherwise their contents are compared, an item
  // that has no stream yet counting as empty.
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  // The stream, loaded from the source when it has one; an empty one is made when needed.
  KMStream* AsStream(int32_t ignored) noexcept override;
  // share: a clone of `source` becomes the item's stream (same data, rewound). Otherwise the
  // item's stream is replaced by a copy of the source's whole content. The change is counted;
  // a source that cannot be cloned or copied changes nothing and gives null.
  KMStream* SetStream(KMStream* source, bool share) noexcept override;
  bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept override {
    return AssignOwnType(source, take, copyFlags);
  }
  // The stream, rewound, to the writer's value write.
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  // Makes the stream and reads the source; true at once when nothing is pending.
  bool EnsureLoaded() noexcept override;
  bool SetFrom(const void* value, bool take, bool) noexcept override {
    return SetStream(const_cast<KMStream*>(static_cast<const KMStream*>(value)), take) != nullptr;
  }
  // Cuts the stream to 0 bytes; always true.
  bool ResetToDefault() noexcept override;

  // The stream when one has been made, without making it.
  KMStream* ExistingStream() const noexcept;
  // Replaces the content with the whole of `source` from its start (read from a stream of
  // its own, whose position is used): a new stream (chosen by the source's size) is sized,
  // filled and rewound, then takes the place of the old one; a pending source is dropped and
  // the change counted. False, with the value as it was, when the new stream cannot be made or
  // sized or the copy fails.
  bool ReplaceContent(KMStream* source) noexcept;

  // Bytes were written into the item's stream from outside (through a COM stream over a clone
  // of it): the change is counted.
  void NoteWrittenFromOutside() noexcept { MarkChanged(); }

  // The Stream item behind `item` (an item or a reference that resolves to one), or null.
  static DataStream* Of(DataItemT* item) noexcept;

 private:
  // The stream factory: the published stream, made for `sizeHint` when there is none yet.
  KMStream* MakeStream(int64_t sizeHint) noexcept;
  // Takes the pending source for this thread (null when none is left).
  ValueSource* TakeSource() noexcept;
  ValueSource* PendingSource() const noexcept;

  ValueSource* source_ = nullptr;
  KMStream* stream_ = nullptr;
};

}  // namespace AUX::CAB
