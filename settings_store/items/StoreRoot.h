#pragma once
// One settings store: the root item (always a dictionary), the template it was built from with
// the chosen root spec, a recursive lock, and the counter of every change of any of
// its items. Stores live on the heap with a reference count (CreateStore, CreateEmptyStore); a
// StoreRoot made directly is a bare context for items, without template or root item.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMCriticalSection.h"
#include "kmrt/KMTextCipher.h"
#include "settings_store/items/ItemSpec.h"

class KMStream;

namespace AUX::CAB {

class DataItemT;
class RootSpecProvider;
class StoreSerializer;
class StoreObject;
class StoreLife;

class StoreRoot {
 public:
  StoreRoot() noexcept = default;
  StoreRoot(const StoreRoot&) = delete;
  StoreRoot& operator=(const StoreRoot&) = delete;

  // A store built from the template's Root that the provider selects, with one reference; the
  // caller hands over one template reference (the one the provider's Attach took) and the
  // provider. Null on any failure, with the template reference given back through the
  // provider's Detach and the provider destroyed.
  static StoreRoot* CreateStore(void* templateObject, RootSpecProvider* provider) noexcept;
  // A store without template: its root item is a dictionary that takes any key of any type.
  static StoreRoot* CreateEmptyStore() noexcept;

  // Whether the root hands out one cached store object (no store of this system does).
  virtual bool CachesStoreObject() noexcept { return false; }
  virtual StoreRoot* Self() noexcept { return this; }
  // Destroys the cipher, the root item (and so every item), then gives the template reference
  // back through the provider and destroys the provider: items point into the template.
  virtual ~StoreRoot();

  LONG AddRef() noexcept { return InterlockedIncrement(&refCount_); }
  // A reference taken only while the root lives (its count above 0); false once its last
  // reference has gone.
  bool AddRefIfAlive() noexcept;
  // The block through which the store's item objects hold it (null for a bare context).
  StoreLife* Life() const noexcept { return life_; }
  // Destroys the root at zero.
  LONG Release() noexcept;

  // A store object for this root asked for `iid` (a new one each time, or the one cached object
  // when the root caches it); E_FAIL when none can be made.
  HRESULT QueryStoreObject(REFIID iid, void** out) noexcept;

  // Takes the lock and a reference (heap stores only); the root item (null when there is none).
  DataItemT* Lock() noexcept;
  // Gives both back (the root may be destroyed here).
  void Unlock() noexcept;
  int32_t LockDepth() const noexcept { return lockDepth_; }
  // Threads inside Lock that do not hold the lock yet (they wait for it, or are about to).
  LONG LockWaiters() const noexcept { return lockWaiters_; }

  // Under the lock: the root item made again from the root spec. S_OK or E_FAIL.
  HRESULT CreateRootItem() noexcept;
  // Under the lock: destroys the root item and the lazy-load source.
  void ReleaseRootItem() noexcept;
  // Under one holding of the lock: the root item destroyed and made again; the counter stays.
  bool RecreateRoot() noexcept;

  // The root item rebuilt from a serializer reading `stream`: the serializer's failure to be
  // made is returned (E_NOTIMPL in this system), its Open's failure and a failed eager load
  // give E_FAIL. An eager load reads everything now from the caller's stream; a lazy one takes
  // `stream` (a heap stream, handed to the serializer or destroyed) and keeps the serializer
  // as the store's lazy-load source. A root that cannot be rebuilt from the
  // source is made again from the template, so the store never stays without one.
  HRESULT LoadFromSource(KMStream* stream, bool eager) noexcept;
  // The root item saved through a serializer (skipping defaults) under the lock, then written
  // to `target` after the lock is released; the serializer's failure to be made is returned.
  HRESULT SaveToTarget(KMStream* target) noexcept;

  DataItemT* RootItem() const noexcept { return rootItem_; }
  const ItemSpec* RootSpec() const noexcept { return rootSpec_; }
  void* TemplateObject() const noexcept { return template_; }

  // A plain increment: item changes are serialised by the store's rules of use.
  void BumpChangeCount() noexcept { ++changeCount_; }
  int32_t ChangeCount() const noexcept { return changeCount_; }

  // The cipher String items encrypt and decrypt their text with; null keeps plain text.
  TextCipher* Cipher() const noexcept { return cipher_; }
  // Takes over a cipher made with new (null: plain text again); an earlier one is destroyed.
  void SetCipher(TextCipher* cipher) noexcept {
    delete cipher_;
    cipher_ = cipher;
  }

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 protected:
  // Steps 2 and 3 of a construction: the root spec (with a template) and the root item.
  HRESULT Build(bool fromTemplate) noexcept;

 private:
  // Detaches and releases the cached store object, if any (the store object's own file
  // defines it, beside QueryStoreObject: the root knows the object only by name).
  void ReleaseStoreObject() noexcept;

  volatile LONG refCount_ = 0;
  StoreObject* storeObject_ = nullptr;  // the cached object of a root that caches one
  KMCriticalSection lock_;
  int32_t lockDepth_ = 0;
  volatile LONG lockWaiters_ = 0;
  DataItemT* rootItem_ = nullptr;
  const ItemSpec* rootSpec_ = nullptr;
  void* template_ = nullptr;
  RootSpecProvider* provider_ = nullptr;
  StoreSerializer* lazySource_ = nullptr;
  TextCipher* cipher_ = nullptr;
  int32_t changeCount_ = 0;
  StoreLife* life_ = nullptr;

};

}  // namespace AUX::CAB
