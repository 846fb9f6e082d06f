/*
 * Turns pending key names into registry handles when a save first needs them. Create and
 * OpenPending let BuildPath find the nearest ancestor with a handle and join the names below it,
 * then reach the deepest key in one call. What the call shows is passed up through parent_ before
 * the key detaches, because that link is the only way to its ancestors. A parent must therefore
 * outlive the children still linked to it.
 */
#include "settings_store/registry/RegKey.h"

#include <cwchar>

#include "settings_store/registry/RegistryCalls.h"
#include "settings_store/registry/StampKey.h"

namespace AUX::CAB {

RegKey::RegKey(RegKey& parent, const wchar_t* name, uint32_t length) noexcept
    : identity(SubKeyDigest(parent.identity, name, length)), pendingName_(name), pendingLength_(length), parent_(&parent) {
  parent.child_ = this;
  // Only true is inherited: below an existing or undecided parent this key may be present or
  // missing, so isNew stays empty.
  if (parent.isNew == true) isNew = true;
  // Below a key this save made there was nothing before.
  madeBySave = parent.madeBySave;
}

uint64_t RegKey::IdentityOf(HKEY key) noexcept {
  // The key's full name as the registry reports it (NtQueryKey, KeyNameInformation), looked up
  // once; without it keys have no identity and stamps are never trusted.
  struct KeyName {
    ULONG bytes;
    WCHAR name[1024];
  };
  using QueryKey = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const QueryKey query = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<QueryKey>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryKey"))) : nullptr;
  }();
  constexpr int kKeyNameInformation = 3;
  if (!query || !key) return 0;
  KeyName info;
  ULONG size = 0;
  if (query(key, kKeyNameInformation, &info, sizeof info, &size) < 0) return 0;
  // The size is in bytes and the name has no terminator: 40 bytes are 20 characters.
  const ULONG units = info.bytes / sizeof(WCHAR);
  return KeyNameDigest(info.name, units < 1024 ? units : 1024);
}

RegKey::~RegKey() {
  if (handle_ && !borrowed_) RegCalls().closeKey(handle_);
  handle_ = nullptr;
  Detach();
}

// For Inner pending below Outer, itself pending below an open key, depth is 2: level 2 climbs one
// step to Outer, level 1 stays at Inner, giving Outer\Inner. A key with its own handle is its own
// base, with an empty path.
RegKey* RegKey::BuildPath(KMString& path) noexcept {
  // The chain is short (one key per nesting level); walk it once to find the base and once
  // more, from the base down, to join the names.
  RegKey* base = this;
  uint32_t depth = 0;
  while (!base->handle_ && base->parent_) {
    base = base->parent_;
    ++depth;
  }
  if (!base->handle_) return nullptr;
  path.Free();
  for (uint32_t level = depth; level > 0; --level) {
    RegKey* key = this;
    for (uint32_t up = 1; up < level; ++up) key = key->parent_;
    if (!path.IsEmpty() && !path.AppendChar(L'\\')) return nullptr;
    if (!path.Append(key->pendingName_ ? key->pendingName_ : L"", (int32_t)key->pendingLength_)) return nullptr;
  }
  return base;
}

HKEY RegKey::Create() noexcept {
  if (handle_) return handle_;
  KMString path;
  RegKey* base = BuildPath(path);
  if (!base) return nullptr;
  HKEY opened = nullptr;
  DWORD disposition = 0;
  if (RegCalls().createKey(base->handle_, path.Text(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &opened, &disposition) != ERROR_SUCCESS)
    return nullptr;
  handle_ = opened;
  if (disposition == REG_CREATED_NEW_KEY) {
    madeBySave = true;
    if (!isNew) isNew = true;
    stale = false;
    // A new sub-key changes the key above it, so cached times are dropped up the chain. The walk
    // ends after the first ancestor known to exist, as nothing above that one gained a sub-key.
    for (RegKey* up = parent_; up; up = up->parent_) {
      up->NoteChange();
      if (up->isNew == false) break;
    }
  } else if (!isNew) {
    // Runs only while the optional is empty; a key that a full save already set to true keeps
    // that.
    MarkExisting();
  }
  MarkReached();
  Detach();
  return handle_;
}

void RegKey::MarkReached() noexcept {
  for (RegKey* key = this; key; key = key->parent_) key->reached = true;
}

bool RegKey::GetLastWriteTime(FILETIME& out, bool refresh) noexcept {
  if (refresh) lastWrite = {};
  if (lastWrite.dwLowDateTime || lastWrite.dwHighDateTime) {
    out = lastWrite;
    return true;
  }
  if (!handle_) {
    if (!OpenPending()) return false;
    modified = false;
    // OpenPending also returns true when the key is missing or cannot be opened, so the handle
    // decides.
    if (!handle_) return false;
  }
  FILETIME time{};
  if (RegCalls().queryInfoKey(handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &time) != ERROR_SUCCESS)
    return false;
  lastWrite = time;
  out = time;
  return true;
}

bool RegKey::OpenPending() noexcept {
  KMString path;
  RegKey* base = BuildPath(path);
  if (!base) return false;
  HKEY opened = nullptr;
  const LSTATUS status = RegCalls().openKey(base->handle_, path.Text(), 0, KEY_ALL_ACCESS, &opened);
  if (status == ERROR_SUCCESS) {
    handle_ = opened;
    MarkExisting();
    MarkReached();
    Detach();
  } else if ((status == ERROR_FILE_NOT_FOUND || status == ERROR_NOT_FOUND) && !isNew) {
    // After any other error, such as denied access, isNew stays undecided, and an incremental
    // SaveContainer then treats the key as stale.
    isNew = true;
  }
  return true;
}

void RegKey::NoteWrittenSubKey(const wchar_t* name, uint32_t length) noexcept {
  if (writtenLost_) return;
  // A half-added name would spoil the list, so after one failure WroteSubKey claims every name and
  // none is deleted as unwritten.
  if (!written_.Append(name, (int32_t)length) || !written_.AppendChar(0)) writtenLost_ = true;
  ++writtenCount_;
}

bool RegKey::WroteSubKey(const wchar_t* name, uint32_t length) const noexcept {
  if (writtenLost_) return true;
  const wchar_t* text = written_.Text();
  for (uint32_t at = 0; at < written_.Length();) {
    const uint32_t n = (uint32_t)std::wcslen(text + at);
    if (n == length && CompareStringOrdinal(text + at, (int)n, name, (int)length, TRUE) == CSTR_EQUAL) return true;
    at += n + 1;
  }
  return false;
}

void RegKey::MarkExisting() noexcept {
  for (RegKey* key = this; key; key = key->parent_)
    if (!key->isNew) key->isNew = false;
}

void RegKey::Detach() noexcept {
  if (parent_ && parent_->child_ == this) parent_->child_ = nullptr;
  parent_ = nullptr;
}

}  // namespace AUX::CAB
