#pragma once
// Items for the tests: made by the factory, destroyed at scope end.
#include <cstring>
#include <string>

#include "settings_store/DataItem.h"
#include "settings_store/ItemFactory.h"
#include "settings_store/StoreRoot.h"
#include "settings_store/ItemVariant.h"
#include "settings_store/ThreadStatus.h"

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
