#include "settings_store/ItemComStream.h"

#include "kmrt/KMStreamAdapters.h"
#include "kmrt/KMStreamOnIStream.h"
#include "settings_store/DataStream.h"

namespace AUX::CAB {

bool LoadItemStreamFromIStream(DataItemT* item, IStream* source) noexcept {
  DataStream* target = DataStream::Of(item);
  if (!target || !source) return false;
  // Read through the caller's IStream itself (not a clone of it, which many IStreams cannot
  // make); Attach places it at its start.
  KMStreamOnIStream reader;
  if (KMFailed(reader.Attach(source, KMStreamRead))) return false;
  return target->ReplaceContent(&reader);
}

bool GetItemStreamAsIStream(IStream** out, DataItemT* item) noexcept {
  if (!out) return false;
  *out = nullptr;
  DataStream* target = DataStream::Of(item ? item->ResolveForRead(0) : nullptr);  // a read makes no member
  KMStream* stream = target ? target->AsStream(0) : nullptr;
  if (!stream) return false;
  KMComStreamAdapter* adapter = KMCreateComStream(stream);
  if (!adapter) return false;
  adapter->AddRef();
  *out = adapter;
  return true;
}

}  // namespace AUX::CAB
