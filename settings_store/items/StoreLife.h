#pragma once
// What outlives a store for the objects that must learn whether it still lives: a small block
// with a count of its own, held by the store and by every item object of the store. An item
// object reaches its store through it without touching its item (which store-wide work may
// have destroyed a moment ago), and holds the store while a call of its uses it.
#include <windows.h>

namespace AUX::CAB {

class StoreRoot;

class StoreLife {
 public:
  // A block for `root` with one reference (the root's), or null.
  static StoreLife* Create(StoreRoot* root) noexcept;

  void AddRef() noexcept { InterlockedIncrement(&refs_); }
  void Release() noexcept;

  // A reference on the store while it lives (give it back with StoreRoot::Release), null once
  // its last reference has gone.
  StoreRoot* HoldRoot() noexcept;
  // The store is being destroyed: no hold is given from now on. Waits for holds being taken.
  void RootGone() noexcept;

 private:
  explicit StoreLife(StoreRoot* root) noexcept : root_(root) {}
  ~StoreLife() = default;

  volatile LONG refs_ = 1;
  SRWLOCK lock_ = SRWLOCK_INIT;
  StoreRoot* root_;
};

// A hold on an item object's store for the life of the guard (none for an item outside a
// heap store, or once the store has gone).
class StoreHold {
 public:
  explicit StoreHold(StoreLife* life) noexcept : root_(life ? life->HoldRoot() : nullptr), tried_(life != nullptr) {}
  ~StoreHold();
  StoreHold(StoreHold&& other) noexcept : root_(other.root_), tried_(other.tried_) { other.root_ = nullptr; }
  StoreHold(const StoreHold&) = delete;
  StoreHold& operator=(const StoreHold&) = delete;
  StoreHold& operator=(StoreHold&&) = delete;

  StoreRoot* Root() const noexcept { return root_; }
  // The item object belongs to a store that has gone (or is going): it has no item to use.
  bool StoreGone() const noexcept { return tried_ && !root_; }

 private:
  StoreRoot* root_;
  bool tried_;
};

}  // namespace AUX::CAB
