#pragma once
// A registry key of a save that is opened or created only when something needs it. The keys of
// nested containers form a chain of pending names below the nearest key that holds a handle
// (the base); creating the deepest key creates every missing key of the chain in one call.
// What the save learns about a key is kept on it: whether the save created it (isNew), whether
// it may hold entries the container no longer matches (stale), its cached last-write time and
// whether this save changed it (modified).
#include <windows.h>

#include <cstdint>
#include <optional>

#include "kmrt/KMString.h"

namespace AUX::CAB {

class RegKey {
 public:
  // The caller's open key: borrowed, never closed.
  explicit RegKey(HKEY borrowed) noexcept : reached(true), handle_(borrowed), borrowed_(true) {}
  // A pending key `name` below `parent` (linked as its child; a new parent makes it new too).
  // The name must outlive the key.
  RegKey(RegKey& parent, const wchar_t* name, uint32_t length) noexcept;
  // Closes an own handle; an unopened key only detaches from its parent.
  ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // The handle, creating the key (and the missing keys above it) first; null on failure, with
  // nothing else changed.
  HKEY Create() noexcept;
  // The handle of a key that exists, opening (never creating) a pending key; null when it
  // cannot be opened (a missing key counts as new).
  HKEY Open() noexcept {
    if (!handle_) OpenPending();
    return handle_;
  }
  // The key's last-write time: cached unless `refresh`; an unopened key is opened first (a
  // missing key makes it new). False without a handle or when the query fails.
  bool GetLastWriteTime(FILETIME& out, bool refresh) noexcept;

  HKEY Handle() const noexcept { return handle_; }
  // A value or sub-key of the key was written or deleted: the cached time is gone.
  void NoteChange() noexcept {
    lastWrite = {};
    modified = true;
  }
  // The key exists: it and every ancestor not yet known counts as old.
  void MarkExisting() noexcept;

  // A full save's bookkeeping: the key was made by this save (Create, or a target made new),
  // so it holds nothing stale; and the sub-keys written below it, which are all it keeps.
  bool madeBySave = false;
  // The key exists now: it, or a key below it, was created or opened by this save.
  bool reached = false;
  void NoteWrittenSubKey(const wchar_t* name, uint32_t length) noexcept;
  // Whether a sub-key of that name was written (names compare as the registry compares them);
  // true for every name when the list could not be kept.
  bool WroteSubKey(const wchar_t* name, uint32_t length) const noexcept;
  uint32_t WrittenSubKeys() const noexcept { return writtenCount_; }
  // The digest of the key's full name (StampKey.h): a borrowed key's is set by its user, a
  // pending key's follows from its parent's; 0 when not known.
  static uint64_t IdentityOf(HKEY key) noexcept;
  uint64_t identity = 0;

  bool modified = false;
  std::optional<bool> isNew;
  std::optional<bool> stale;
  FILETIME lastWrite{};

 private:
  // The pending names from the base down to this key, joined with backslashes; the base.
  RegKey* BuildPath(KMString& path) noexcept;
  // Opens the pending key: false when its path cannot be built (no open key above it, no
  // memory); true otherwise, also when the open fails (the handle stays null).
  bool OpenPending() noexcept;
  // The key is open: it leaves its parent's chain and becomes its own base.
  void Detach() noexcept;
  // The key and the pending keys above it exist now.
  void MarkReached() noexcept;

  HKEY handle_ = nullptr;
  const wchar_t* pendingName_ = nullptr;
  uint32_t pendingLength_ = 0;
  bool borrowed_ = false;
  RegKey* parent_ = nullptr;
  RegKey* child_ = nullptr;
  // The written sub-key names, each followed by a NUL.
  KMString written_;
  uint32_t writtenCount_ = 0;
  bool writtenLost_ = false;
};

}  // namespace AUX::CAB
