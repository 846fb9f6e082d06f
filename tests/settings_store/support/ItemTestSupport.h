#pragma once
// Items for the tests: made by the factory, destroyed at scope end.
#include <cstring>
#include <string>

#include "kmrt/KMStream.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/ItemVariant.h"
#include "settings_store/items/ThreadStatus.h"

namespace orvn::test {

using namespace AUX::CAB;

class ItemHolder {
 public:
  explicit ItemHolder(DataItemT* item = nullptr) : item_(item) {}
  ItemHolder(StoreRoot* context, const ItemSpec* spec, int32_t type)
      : item_(CreateDataItem(context, nullptr, spec, nullptr, type)) {}
  ~ItemHolder() { DeleteItem(item_); }
  ItemHolder(const ItemHolder&) = delete;
  ItemHolder& operator=(const ItemHolder&) = delete;
  DataItemT* operator->() const { return item_; }
  DataItemT* Get() const { return item_; }
  explicit operator bool() const { return item_ != nullptr; }

 private:
  DataItemT* item_;
};

// What an item holds, for comparisons: a Stream item's bytes and a String item's text
// ("<none>" when the item is missing or of another kind).
inline std::string StreamBytes(DataItemT* item) {
  KMStream* stream = item ? item->AsStream(0) : nullptr;
  if (!stream) return "<none>";
  std::string bytes((size_t)stream->GetSize(), '\0');
  uint32_t done = 0;
  stream->ReadAt(bytes.data(), (uint32_t)bytes.size(), KMSeekBegin, 0, &done);
  return bytes.substr(0, done);
}
inline std::wstring TextOf(DataItemT* item) {
  const KMString* text = item ? item->AsString(0) : nullptr;
  return text ? std::wstring(text->Text(), text->Length()) : L"<none>";
}

// Bytes that differ from one position to the next and from one seed to the next.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = (char)((i * 31 + seed) & 0xFF);
  return bytes;
}

inline uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace orvn::test
