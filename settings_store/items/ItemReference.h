#pragma once
// Item references: objects that stand for an item that may not exist yet and implement every
// item operation by resolving first. Reads resolve without creating anything and fall back to
// the static null item; writes create the member with the type the write needs.
#include "settings_store/items/DataItem.h"

namespace AUX::CAB {

// The forwarding of every item operation. A subclass says how a read and a write of a type
// resolve.
class ItemReference : public DataItemT {
 public:
  DataItemT* Target() noexcept override;
  StoreRoot* GetContext() noexcept override { return nullptr; }
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  uint64_t GetStamp() noexcept override;
  void SetStamp(uint64_t stamp) noexcept override;
  void SetContext(StoreRoot*, bool) noexcept override {}
  const wchar_t* GetValueName() noexcept override;
  ContainerAccess* AsContainer(int32_t ignored) noexcept override;
  IUnknown* AsUnknown(int32_t ignored) noexcept override;
  DictionaryAccess* AsDictionary(int32_t ignored) noexcept override;
  ArrayAccess* AsArray(int32_t ignored) noexcept override;
  KMStream* AsStream(int32_t ignored) noexcept override;
  KMString* AsString(int32_t ignored) noexcept override;
  double* GetDouble(double* out) noexcept override;
  int64_t* GetInt64(int64_t* out) noexcept override;
  int32_t* GetInt(int32_t* out) noexcept override;
  bool* GetBool(bool* out) noexcept override;
  bool SetText(const wchar_t* text, int32_t length) noexcept override;
  bool SetContainer(void* value, int32_t flag) noexcept override;
  bool SetUnknown(IUnknown* object, int32_t flag) noexcept override;
  DictionaryAccess* SetDictionary(DictionaryAccess* source, bool take) noexcept override;
  ArrayAccess* SetArray(ArrayAccess* source, bool take) noexcept override;
  KMStream* SetStream(KMStream* source, bool share) noexcept override;
  KMString* SetString(KMString* source, bool take) noexcept override;
  bool SetDouble(const double* value, int32_t ignored) noexcept override;
  bool SetInt64(const int64_t* value, int32_t ignored) noexcept override;
  bool SetInt(const int32_t* value, int32_t ignored) noexcept override;
  bool SetBool(const bool* value, int32_t ignored) noexcept override;
  bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept override;
  int32_t GetType() noexcept override;
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  bool EnsureLoaded() noexcept override;
  const ItemSpec* GetSpec() noexcept override;
  bool SetSpecHolder(SpecHolder*) noexcept override { return false; }
  bool SetSpec(const ItemSpec* spec) noexcept override;
  bool IsDefault() noexcept override { return false; }
  bool Reset() noexcept override;
  int32_t GetSaveType() noexcept override { return GetType(); }
  bool GetText(KMString& out) noexcept override;
  bool SetTextFrom(KMString* text) noexcept override;
  void SetChildrenTemp(bool temp) noexcept override;
  uint32_t GetFlags() noexcept override;
  uint32_t SetFlags(uint32_t set, uint32_t mask) noexcept override;
  bool IsReference() noexcept override { return true; }

 protected:
  ItemReference() noexcept = default;
  ~ItemReference() = default;

  // The item a read acts on (never null: the null item when nothing resolves).
  DataItemT* ForRead() noexcept;
  // The item a read that may need the member acts on (ResolveAs(0)).
  DataItemT* ForUse() noexcept;
  // The item a write of `type` acts on.
  virtual DataItemT* ForWrite(int32_t type) noexcept;
};

// A short-lived reference to the member of an item under a key (the key may be a path).
class ItemKeyRef : public ItemReference {
 public:
  // Takes the parent as it is (an item, or a heap reference that the key reference then owns).
  ItemKeyRef(DataItemT* parent, const wchar_t* key, uint32_t length) noexcept;
  ~ItemKeyRef() { Release(); }

  // The destructor body: a reference parent is destroyed, parent and member are forgotten,
  // and the wrapper, if any, is told that the reference is going.
  void Release() noexcept;

  DataItemT* ResolveForRead(int32_t type) noexcept override;
  DataItemT* ResolveAs(int32_t type) noexcept override;
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  DataItemT* Clone() noexcept override;

  DataItemT* Parent() const noexcept { return parent_; }
  DataItemT* Member() const noexcept { return member_; }

 protected:
  ItemKeyRef(const ItemKeyRef& source) noexcept;
  // The parent the walks start from; a subclass may refuse it (null).
  virtual DataItemT* UsableParent() noexcept { return parent_; }
  void SetKey(const wchar_t* key, uint32_t length) noexcept {
    key_ = key;
    keyLength_ = length;
  }
  void ForgetParent() noexcept;

 private:
  void Resolved(DataItemT* member) noexcept;

  DataItemT* parent_;
  const wchar_t* key_;
  uint32_t keyLength_;
  DataItemT* member_ = nullptr;
};

}  // namespace AUX::CAB
