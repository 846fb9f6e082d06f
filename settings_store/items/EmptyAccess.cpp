// The static empty accesses: stand-ins where one side has no container.
#include "settings_store/items/ContainerAccess.h"

namespace AUX::CAB {

namespace {

// Has no fields, so one shared instance can serve every caller and thread. Reads report an empty
// list and requests to add fail with null.
class EmptyArray final : public ArrayAccess {
 public:
  DataItemT* GetAt(uint32_t) noexcept override { return nullptr; }
  uint32_t GetCount() noexcept override { return 0; }
  void Clear() noexcept override {}
  bool RemoveAt(uint32_t) noexcept override { return false; }
  DataItemT* InsertNew(uint32_t, int32_t) noexcept override { return nullptr; }
  // Null tells callers that no item stands behind the access; the creating path walk tests for
  // this before it treats the owner as an array.
  DataItemT* Owner() noexcept override { return nullptr; }
};

class EmptyDictionary final : public DictionaryAccess {
 public:
  DataItemT* GetAt(uint32_t) noexcept override { return nullptr; }
  uint32_t GetCount() noexcept override { return 0; }
  void Clear() noexcept override {}
  bool RemoveAt(uint32_t) noexcept override { return false; }
  // Nothing can be stored here, so even a valid key and type give null, which callers must handle.
  DataItemT* FindOrAdd(const wchar_t*, uint32_t, int32_t) noexcept override { return nullptr; }
  bool ResetMember(const wchar_t*, uint32_t) noexcept override { return false; }
  const wchar_t* GetKeyAt(uint32_t, uint32_t& length) noexcept override {
    // The length is set even though there is no key, so the caller's variable is never left unset.
    length = 0;
    return nullptr;
  }
  DataItemT* Find(const wchar_t*, uint32_t) noexcept override { return nullptr; }
  DataItemT* Owner() noexcept override { return nullptr; }
};

}  // namespace

// Made once, thread-safely, on first use; gone at program exit.
ArrayAccess* EmptyArrayAccess() noexcept {
  // The caller gets a borrowed pointer, the same on each call, and must not delete it.
  static EmptyArray access;
  return &access;
}

DictionaryAccess* EmptyDictionaryAccess() noexcept {
  static EmptyDictionary access;
  return &access;
}

}  // namespace AUX::CAB
