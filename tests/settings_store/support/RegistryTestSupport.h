#pragma once
// Registry tests of the store: a recording table of registry calls (counts by kind, the keys
// still open, the Nth call failed), snapshots of a key's whole content through the raw API,
// and small stores built in code.
#include <windows.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/registry/RegistryCalls.h"
#include "settings_store/items/StoreRoot.h"
#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/support/RegistryFixtures.h"

namespace orvn::test {

using namespace AUX::CAB;

enum RegCallKind {
  kCreateKey,
  kOpenKey,
  kCloseKey,
  kQueryInfoKey,
  kEnumKey,
  kEnumValue,
  kQueryValue,
  kSetValue,
  kDeleteValue,
  kDeleteTree,
  kDeleteKey,
  kCreateKeyTransacted,
  kCallKinds
};

// While it lives, every registry call of the store goes through it: counted by kind, the keys it
// opened tracked until closed, and call number `failAt` (1-based, closes not counted) failed
// with `failWith`. One per process at a time.
class RecordingRegistry {
 public:
  RecordingRegistry();
  explicit RecordingRegistry(const RegistryCalls& base);
  ~RecordingRegistry();
  RecordingRegistry(const RecordingRegistry&) = delete;
  RecordingRegistry& operator=(const RecordingRegistry&) = delete;

  void FailCall(int callNumber, LSTATUS error = ERROR_WRITE_FAULT);
  // Fails the nth call (1-based) of that kind.
  void FailCallOfKind(RegCallKind kind, int nth, LSTATUS error = ERROR_WRITE_FAULT);
  void Reset();  // counts to zero, no failure
  int Count(RegCallKind kind) const;
  int Calls() const;  // every call but closes
  int Writes() const; // sets, deletions and creations
  size_t OpenKeys() const;
  bool Failed() const;  // the failure was delivered
  RegCallKind FailedKind() const;
  RegistryCalls& Table() { return table_; }

 private:
  RegistryCalls table_{};
  const RegistryCalls* previous_;
};

// A key's whole content: "sub\sub2\" for each key, "sub\|name" for each value with its type
// and bytes (the default value named "").
struct RegEntry {
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const RegEntry&) const = default;
};
using RegSnapshot = std::map<std::wstring, RegEntry>;
RegSnapshot Snapshot(HKEY key);
std::string Describe(const RegSnapshot& snapshot);

// Raw-API writers.
void PutDword(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD value);
void PutText(HKEY key, const wchar_t* subKey, const wchar_t* name, const std::wstring& text);
void PutRaw(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD type, const void* data, DWORD bytes);
void PutKey(HKEY key, const wchar_t* subKey);
HKEY OpenSub(HKEY key, const wchar_t* subKey);  // caller closes

// An item made by the factory on a bare context, destroyed with the holder.
class OwnedItem {
 public:
  explicit OwnedItem(int32_t type, const ItemSpec* spec = nullptr)
      : item_(CreateDataItem(&context_, nullptr, spec, nullptr, type)) {}
  ~OwnedItem() { DeleteItem(item_); }
  OwnedItem(const OwnedItem&) = delete;
  OwnedItem& operator=(const OwnedItem&) = delete;
  DataItemT* Get() const { return item_; }
  DataItemT* operator->() const { return item_; }
  StoreRoot* Context() { return &context_; }

 private:
  StoreRoot context_;
  DataItemT* item_;
};

// Members of open containers.
DataItemT* Member(DataItemT* dictionary, const wchar_t* key, int32_t type);
DataItemT* Element(DataItemT* array, uint32_t index, int32_t type);  // appended when index == count
void SetInt(DataItemT* item, int32_t value);
void SetInt64(DataItemT* item, int64_t value);
void SetDouble(DataItemT* item, double value);
void SetBool(DataItemT* item, bool value);
void SetString(DataItemT* item, const wchar_t* text);
// A Stream item's content, replaced through SetStream (a copy), and read back whole.
void SetBytes(DataItemT* item, const std::string& bytes);
std::string BytesOf(DataItemT* item);
int32_t IntOf(DataItemT* item);

}  // namespace orvn::test
