#include "settings_store/registry/RegSave.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "kmrt/KMStream.h"
#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/PlaceHolderItem.h"
#include "settings_store/registry/RegEnum.h"
#include "settings_store/registry/RegKey.h"
#include "settings_store/registry/RegLoad.h"
#include "settings_store/registry/RegValueNames.h"
#include "settings_store/registry/RegVerify.h"
#include "settings_store/registry/RegistryCalls.h"
#include "settings_store/registry/StampKey.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

namespace {

// A false child makes the container false; a true child makes an empty result true.
void Accumulate(SaveResult& result, SaveResult child) noexcept {
  if (child == false) result = false;
  else if (child == true && !result) result = true;
}

// The member of a dictionary that a registry name stands for: its own key first (`exact`),
// then the name read as an item path below the dictionary.
DataItemT* MemberNamed(DataItemT* dictionary, const wchar_t* name, uint32_t length, bool& exact) noexcept {
  DictionaryAccess* access = dictionary->AsDictionary(0);
  exact = true;
  if (DataItemT* member = access ? access->Find(name, length) : nullptr) return member;
  exact = false;
  return DataItemT::FindItem(dictionary, name, length);
}

// A value of a dictionary's key is stale unless a member saved as a value has its name: a
// member of another type (its type letter differs), a container, a temporary member and a
// member at its default (which a dictionary never writes) have none.
bool DictionaryValueIsStale(DataItemT* dictionary, const wchar_t* name, uint32_t length) noexcept {
  const SplitName split = SplitValueName(name, length);
  bool exact = false;
  DataItemT* member = MemberNamed(dictionary, split.key, split.length, exact);
  if (!member) return true;
  if (!exact) return false;  // a path below the dictionary: not this key's to judge
  const int32_t type = member->GetType();
  if ((member->GetFlags() & ItemFlagTemp) || IsContainerType(type) || !RegTypeLetter(type)) return true;
  if (split.type != 0 && split.type != type) return true;
  return member->IsDefault();
}

// A sub-key of a dictionary's key is stale unless a container member (not temporary) has its
// name (escaped names read back first).
bool DictionarySubKeyIsStale(DataItemT* dictionary, const wchar_t* name, uint32_t length) noexcept {
  KMString decoded;
  if (IsEscapedSubKeyName(name, length)) {
    if (!UnescapeSubKeyName(name, length, decoded)) return false;  // no memory: kept
    name = decoded.Text();
    length = decoded.Length();
  }
  bool exact = false;
  DataItemT* member = MemberNamed(dictionary, name, length, exact);
  if (!member) return true;
  if (!exact) return false;
  return (member->GetFlags() & ItemFlagTemp) || !IsContainerType(member->GetType());
}

// The element an array entry's name stands for, or null (an index beyond the elements, an
// empty slot); `parsed` is false for a name that is no index (left alone: loads skip it).
DataItemT* ElementNamed(DataItemT* array, const wchar_t* name, uint32_t length, bool& parsed) noexcept {
  uint32_t index = 0;
  parsed = ParseIndexName(name, length, index);
  ArrayAccess* access = parsed ? array->AsArray(0) : nullptr;
  return access && index < access->GetCount() ? access->GetAt(index) : nullptr;
}

bool ArrayValueIsStale(DataItemT* array, const wchar_t* name, uint32_t length) noexcept {
  const SplitName split = SplitValueName(name, length);
  bool parsed = false;
  DataItemT* element = ElementNamed(array, split.key, split.length, parsed);
  if (!parsed) return false;
  if (!element) return true;
  const int32_t type = element->GetType();
  return !RegTypeLetter(type) || (split.type != 0 && split.type != type);
}

bool ArraySubKeyIsStale(DataItemT* array, const wchar_t* name, uint32_t length) noexcept {
  bool parsed = false;
  DataItemT* element = ElementNamed(array, name, length, parsed);
  return parsed && (!element || !IsContainerType(element->GetType()));
}

// The entries a container's key holds when it matches the container: one value per scalar
// written, one sub-key per container (for a dictionary: at most, as an empty container member
// has none).
struct EntryCounts {
  uint32_t values = 0;
  uint32_t subKeys = 0;
};

EntryCounts ExpectedEntries(DataItemT* item) noexcept {
  EntryCounts counts;
  const bool array = item->GetType() == ItemTypeArray;
  ContainerAccess* access = item->AsContainer(0);
  for (uint32_t i = 0, n = access ? access->GetCount() : 0; i < n; ++i) {
    DataItemT* member = access->GetAt(i);
    if (!member) continue;
    // An array writes a temporary element as its default, a dictionary not at all.
    if (!array && (member->GetFlags() & ItemFlagTemp)) continue;
    const int32_t type = member->GetType();
    if (IsContainerType(type)) {
      ++counts.subKeys;
    } else if (RegTypeLetter(type) && (array || !member->IsDefault())) {
      ++counts.values;
    }
  }
  return counts;
}

// A deletion that finds nothing to delete has done its work.
bool Deleted(LSTATUS status) noexcept { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// Names collected during an enumeration, one after another with their terminators.
class NameList {
 public:
  bool Add(const wchar_t* name, uint32_t length) noexcept {
    return names_.Append(name, (int32_t)length) && names_.AppendChar(0);
  }
  template <class Each>
  bool ForEach(Each&& each) noexcept {
    bool all = true;
    const wchar_t* text = names_.Text();
    for (uint32_t at = 0; at < names_.Length();) {
      const uint32_t length = (uint32_t)std::wcslen(text + at);
      if (!each(text + at)) all = false;
      at += length + 1;
    }
    return all;
  }

 private:
  KMString names_;
};

// Every container below and including `item` loses its stamp.
void ForgetStamps(DataItemT* item) noexcept {
  if (!IsContainerType(item->GetType())) return;
  const StoreDepthLevel level;
  if (!level.Allowed()) return;  // a store that deep was never saved
  item->SetStamp(0);
  if (ContainerAccess* access = item->AsContainer(0))
    for (uint32_t i = 0, n = access->GetCount(); i < n; ++i)
      if (DataItemT* member = access->GetAt(i)) ForgetStamps(member);
}

// A dictionary's key keeps no default value that marks another container type (an array's
// marker left by the member the dictionary replaced would load it as an array).
bool DeleteForeignMarker(RegKey& key) noexcept {
  HKEY handle = key.Create();
  if (!handle) return false;
  if (QueryContainerType(handle) == ItemTypeDictionary) return true;
  const LSTATUS status = RegCalls().deleteValue(handle, nullptr);
  if (status == ERROR_SUCCESS) key.NoteChange();
  return Deleted(status);
}

// Deletes what a purge finds stale below a container.
bool Purge(DataItemT* item, RegKey& key) noexcept {
  switch (item->GetType()) {
    case ItemTypeArray: {
      // Every element and the marker are written again into the emptied key.
      HKEY handle = key.Create();
      const bool cleared = handle && RegCalls().deleteTree(handle, nullptr) == ERROR_SUCCESS;
      key.isNew = true;
      key.NoteChange();
      return cleared;
    }
    case ItemTypeDictionary: {
      const bool keys = RegDeleteSubKeys(key, [item](const wchar_t* name, uint32_t length) {
        return DictionarySubKeyIsStale(item, name, length);
      });
      const bool values = RegDeleteSubValues(key, [item](const wchar_t* name, uint32_t length) {
        return DictionaryValueIsStale(item, name, length);
      });
      return keys && values && DeleteForeignMarker(key);
    }
    default:
      return false;
  }
}

// After an incremental save wrote into a key that existed and was not purged: the key holds
// exactly what its container has, unless a member or element was replaced by one of another
// type without a change of the container's structure. The key's counts tell; then what is
// stale goes. The key exists (the save wrote into it or below it) but need not be open: a
// sub-key made below it is created from the nearest open key through the pending names, and a
// trusted stamp opens nothing.
bool PurgeWhereCountsDiffer(DataItemT* item, RegKey& key, bool full) noexcept {
  HKEY handle = key.Open();
  DWORD subKeys = 0;
  DWORD values = 0;
  // Counts that cannot be read fail the save: the key may hold what the container lost.
  if (!handle || RegCalls().queryInfoKey(handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  const EntryCounts expected = ExpectedEntries(item);
  if (item->GetType() == ItemTypeArray) {
    if (values == expected.values + 1 && subKeys == expected.subKeys) return true;  // one more: the marker
    const bool keys = subKeys == expected.subKeys || RegDeleteSubKeys(key, [item](const wchar_t* name, uint32_t length) {
                        return ArraySubKeyIsStale(item, name, length);
                      });
    const bool named = RegDeleteSubValues(key, [item](const wchar_t* name, uint32_t length) {
      return ArrayValueIsStale(item, name, length);
    });
    return keys && named;
  }
  // A full save knows each sub-key it wrote: any other is stale (an empty container member's
  // old key included).
  const bool keys = full ? subKeys <= key.WrittenSubKeys() ||
                               RegDeleteSubKeys(key, [&key](const wchar_t* name, uint32_t length) {
                                 return !key.WroteSubKey(name, length);
                               })
                         : subKeys <= expected.subKeys ||
                               RegDeleteSubKeys(key, [item](const wchar_t* name, uint32_t length) {
                                 return DictionarySubKeyIsStale(item, name, length);
                               });
  const bool named = values <= expected.values || (RegDeleteSubValues(key, [item](const wchar_t* name, uint32_t length) {
                                                     return DictionaryValueIsStale(item, name, length);
                                                   }) &&
                                                   DeleteForeignMarker(key));
  return keys && named;
}

// A stream's whole content as registry data: a memory stream's own buffer, else a copy read
// from its start into `copy`. False when the data cannot be had (no stream, too large for a
// registry value, no memory, a failed read).
bool StreamBytes(KMStream* stream, KMUniqueBlock<BYTE>& copy, const BYTE*& data, DWORD& bytes) noexcept {
  if (!stream) return false;
  const int64_t size = stream->GetSize();
  if (size < 0 || size > (int64_t)MAXDWORD) return false;
  bytes = (DWORD)size;
  static const BYTE kNone = 0;
  if (size == 0) {
    data = &kNone;
    return true;
  }
  if (stream->GetType() == KMStreamTypeMemory && stream->GetBuffer()) {
    data = stream->GetBuffer();
    return true;
  }
  copy.Reset(static_cast<BYTE*>(KMAlloc(bytes)));
  if (!copy) return false;
  uint32_t done = 0;
  if (KMFailed(stream->ReadAt(copy.Get(), bytes, KMSeekBegin, 0, &done)) || done != bytes) return false;
  data = copy.Get();
  return true;
}

// Deletes what a save may have written for a member of the parent key: a container's sub-key,
// a scalar's value (an IUnknown member has none). True when something was deleted, empty when
// there was nothing, false when a deletion failed.
SaveResult DeleteSaved(DataItemT* member, RegKey& parent, const wchar_t* name, uint32_t length) noexcept {
  const int32_t type = member->GetType();
  KMString valueName;
  if (!IsContainerType(type) && !MakeValueName(name, length, type, valueName)) return {};
  HKEY handle = parent.Create();
  if (!handle) return false;
  LSTATUS status;
  if (IsContainerType(type)) {
    KMString subKey;
    const bool escaped = SubKeyNameNeedsEscape(name, length);
    if (escaped ? !EscapeSubKeyName(name, length, subKey) : !subKey.Assign(name, (int32_t)length)) return false;
    status = RegCalls().deleteTree(handle, subKey.Text());
    // Its stamps were those of the key that is gone.
    ForgetStamps(member);
  } else {
    status = RegCalls().deleteValue(handle, valueName.Text());
  }
  if (status == ERROR_SUCCESS) {
    parent.NoteChange();
    return true;
  }
  return Deleted(status) ? SaveResult() : SaveResult(false);
}

}  // namespace

SaveResult SaveContainer(DataItemT* item, RegKey& key, bool omitIfEmpty, SaveMode mode) noexcept {
  // A container past the store's depth bound is not written, and the save fails.
  const StoreDepthLevel level;
  if (!level.Allowed()) return SaveResult(false);
  SaveResult result;
  bool purged = false;
  key.modified = false;
  const int32_t type = item->GetType();
  if (mode & SaveIncremental) {
    bool purge = false;
    // A stamp is trusted only for the key it was taken from: after a save to or a load from
    // another key, the stamp and the change flags describe that key.
    if ((mode & SaveTrustStamps) && item->GetStamp() != 0 && key.identity != 0 &&
        StampKeyOf(item) == key.identity) {
      key.stale = false;
      purge = (item->GetFlags() & ItemFlagStructure) != 0;
    } else if (key.isNew != true) {
      FILETIME lastWrite;
      if (key.GetLastWriteTime(lastWrite, false)) {
        const bool differs = item->GetStamp() != StampOf(lastWrite);
        key.stale = differs;
        if (!differs) SetStampKey(item, key.identity);  // the stamp is this key's
        purge = differs || (item->GetFlags() & ItemFlagStructure) != 0;
      } else if (key.isNew != true) {
        // An existing key whose time cannot be read may hold anything: stale entries left in
        // it would come back at the next load.
        key.stale = true;
        purge = true;
      }
    }
    // What a purge deleted counts as written.
    if (purge) result = Purge(item, key) ? (key.modified ? SaveResult(true) : SaveResult()) : SaveResult(false);
    purged = purge;
  } else if (!key.isNew) {
    key.isNew = true;
  }

  if (type == ItemTypeDictionary) {
    DictionaryAccess* members = item->AsDictionary(0);
    for (uint32_t i = 0, n = members ? members->GetCount() : 0; i < n; ++i) {
      uint32_t length = 0;
      const wchar_t* name = members->GetKeyAt(i, length);
      if (DataItemT* member = members->GetAt(i); member && name)
        Accumulate(result, SaveChild(member, key, name, length, true, mode));
    }
  } else if (type == ItemTypeArray) {
    ArrayAccess* elements = item->AsArray(0);
    for (uint32_t i = 0, n = elements ? elements->GetCount() : 0; i < n; ++i) {
      if (DataItemT* element = elements->GetAt(i)) {
        const IndexName name = FormatIndexName(i);
        Accumulate(result, SaveChild(element, key, name.text, name.length, false, mode));
      }
    }
  } else {
    result = false;
  }

  if (!omitIfEmpty) {
    if (!key.Create()) {
      result = false;
    } else if (key.isNew == true) {
      // A key made for an empty container is itself what was written; it does not hide a
      // member's failure.
      if (!result) result = true;
      key.NoteChange();
    }
  }

  if (type == ItemTypeArray && (key.modified || (key.Handle() && key.isNew == true))) {
    static const wchar_t kMarker[] = L"A";
    HKEY handle = key.Create();
    if (handle && RegCalls().setValue(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kMarker),
                                      sizeof kMarker) == ERROR_SUCCESS)
      key.NoteChange();
    else
      result = false;  // without its marker the key would load as a dictionary
  }

  if ((mode & SaveIncremental) && !purged && key.modified && key.isNew == false && result != false &&
      !PurgeWhereCountsDiffer(item, key, false))
    result = false;
  // A full save wrote over what the key held: what the container does not have goes, once
  // everything of the container was written (a failure deletes nothing here).
  // A key reached only through a chain of keys below it is opened for that.
  FILETIME unused;
  const bool fullCheck = !(mode & SaveIncremental) && !key.madeBySave && key.reached;
  if (fullCheck && result != false &&
      ((!key.Handle() && !key.GetLastWriteTime(unused, false)) || !PurgeWhereCountsDiffer(item, key, true)))
    result = false;

  if (!(mode & SaveIncremental) && !key.reached) {
    // A full save wrote nothing here: its parent keeps no key of it.
    item->SetStamp(0);
  } else if (key.modified || (item->GetFlags() & ItemFlagChanged)) {
    FILETIME lastWrite;
    if (mode & SaveTransacted) {
      item->SetStamp(0);
    } else if (key.GetLastWriteTime(lastWrite, true)) {
      item->SetStamp(StampOf(lastWrite));
      SetStampKey(item, key.identity);
    }
  }
  // A container whose save failed keeps no stamp, so that the next save compares it with its
  // key instead of trusting it.
  if (result == false) item->SetStamp(0);
  // The change flags now describe this key. A stamp that is still another key's (a container
  // that left nothing here to take a time from) would let that key pass for unchanged, though
  // the changes it lacks were written here: it holds for no key any more.
  if (StampKeyOf(item) != key.identity) item->SetStamp(0);
  item->SetFlags(0, ItemFlagStructure);
  return result;
}

SaveResult SaveChild(DataItemT* member, RegKey& parent, const wchar_t* name, uint32_t length, bool omitDefaults,
                     SaveMode mode) noexcept {
  SaveResult result;
  const uint32_t flags = member->GetFlags();
  // omitDefaults is false for array elements, which always keep their place: a temporary one
  // is written as a new item of its type with its default, and an empty container as an
  // empty key.
  const bool holdsPlace = !omitDefaults;
  const bool changed = (flags & ItemFlagChanged) != 0;
  const int32_t type = member->GetType();
  if (flags & ItemFlagTemp) {
    if (holdsPlace) {
      const PlaceHolderItem placeHolder(member);
      if (!placeHolder.Get()) return false;
      placeHolder.Get()->SetFlags(ItemFlagChanged, ItemFlagChanged);
      return SaveChild(placeHolder.Get(), parent, name, length, omitDefaults, mode);
    }
    // A temporary dictionary member is not written. One that became temporary since the last
    // save (or whose key may be stale) has what was saved for it deleted, or it would come back
    // at the next load.
    if (parent.isNew != true && (parent.stale != false || changed))
      result = DeleteSaved(member, parent, name, length);
    member->SetFlags(0, ItemFlagChanged);
    return result;
  }
  if (IsContainerType(type)) {
    // A key no registry key can be named by goes under its escaped name.
    KMString escaped;
    if (!holdsPlace && SubKeyNameNeedsEscape(name, length)) {
      if (!EscapeSubKeyName(name, length, escaped)) return false;
      name = escaped.Text();
      length = escaped.Length();
    }
    RegKey child(parent, name, length);
    result = SaveContainer(member, child, !holdsPlace, mode);
    if (child.reached) parent.NoteWrittenSubKey(name, length);
  } else if ((omitDefaults && member->IsDefault()) || type == ItemTypeUnknown) {
    // Not written; a value written for it earlier may have to go. IUnknown members have no
    // value name, so nothing of theirs (and never the key's default value) is deleted.
    KMString valueName;
    if (parent.isNew != true && (parent.stale != false || changed) && MakeValueName(name, length, type, valueName)) {
      HKEY handle = parent.Create();
      const LSTATUS status = handle ? RegCalls().deleteValue(handle, valueName.Text()) : ERROR_INVALID_HANDLE;
      if (status == ERROR_SUCCESS) {
        parent.NoteChange();
        result = true;  // a deletion is a change of the key too
      }
      if (!Deleted(status)) result = false;
    }
  } else {
    if (!parent.isNew && parent.stale == false && !changed) parent.MarkExisting();
    if (!(parent.isNew == false && parent.stale == false && !changed))
      result = SaveRegValue(member, parent, name, length);
  }
  member->SetFlags(0, ItemFlagChanged);
  return result;
}

bool SaveRegValue(DataItemT* member, RegKey& key, const wchar_t* name, uint32_t length) noexcept {
  const int32_t type = member->GetType();
  KMString valueName;
  if (!MakeValueName(name, length, type, valueName)) return false;
  DWORD regType = REG_NONE;
  const BYTE* data = nullptr;
  DWORD bytes = 0;
  alignas(8) BYTE buffer[8];
  KMUniqueBlock<BYTE> streamCopy;
  // A getter's value (null: the data cannot be had) as the value's bytes.
  auto take = [&](const void* value, DWORD size, DWORD kind) {
    if (!value) return false;
    std::memcpy(buffer, value, size);
    data = buffer;
    bytes = size;
    regType = kind;
    return true;
  };
  switch (type) {
    case ItemTypeBool: {
      bool value;
      const bool* got = member->GetBool(&value);
      const DWORD flag = got && *got ? 1 : 0;
      if (!take(got ? &flag : nullptr, sizeof flag, REG_DWORD)) return false;
      break;
    }
    case ItemTypeInt: {
      int32_t value;
      if (!take(member->GetInt(&value), sizeof value, REG_DWORD)) return false;
      break;
    }
    case ItemTypeInt64: {
      int64_t value;
      if (!take(member->GetInt64(&value), sizeof value, REG_QWORD)) return false;
      break;
    }
    case ItemTypeDouble: {
      double value;
      if (!take(member->GetDouble(&value), sizeof value, REG_QWORD)) return false;
      break;
    }
    case ItemTypeString: {
      const KMString* text = member->AsString(0);
      regType = REG_SZ;
      data = reinterpret_cast<const BYTE*>(text ? text->Text() : L"");
      bytes = (DWORD)(((text ? text->Length() : 0) + 1) * sizeof(wchar_t));
      break;
    }
    case ItemTypeStream:
      regType = REG_BINARY;
      if (!StreamBytes(member->AsStream(0), streamCopy, data, bytes)) return false;
      break;
    default:
      return false;
  }
  HKEY handle = key.Create();
  if (!handle || RegCalls().setValue(handle, valueName.Text(), 0, regType, data, bytes) != ERROR_SUCCESS)
    return false;
  key.NoteChange();
  return true;
}

bool RegDeleteSubKeys(RegKey& key, NamePredicate accept) noexcept {
  HKEY handle = key.Create();
  if (!handle) return false;
  NameList names;
  bool collected = true;
  const bool listed = EnumSubKeys(handle, 0, [&](const wchar_t* name, uint32_t length, HKEY, int32_t, const FILETIME&) {
    if (accept(name, length) && !names.Add(name, length)) collected = false;
    return true;
  });
  const bool deleted = names.ForEach([&](const wchar_t* name) {
    const LSTATUS status = RegCalls().deleteTree(handle, name);
    if (status == ERROR_SUCCESS) key.NoteChange();
    return Deleted(status);
  });
  return listed && collected && deleted;
}

bool RegDeleteSubValues(RegKey& key, NamePredicate accept) noexcept {
  HKEY handle = key.Create();
  if (!handle) return false;
  NameList names;
  bool collected = true;
  const bool listed = EnumValues(handle, false, [&](const wchar_t* name, uint32_t length, DWORD, const BYTE*, DWORD) {
    if (accept(name, length) && !names.Add(name, length)) collected = false;
    return true;
  });
  if (!listed || !collected) return false;
  return names.ForEach([&](const wchar_t* name) {
    const LSTATUS status = RegCalls().deleteValue(handle, name);
    if (status == ERROR_SUCCESS) key.NoteChange();
    return Deleted(status);
  });
}

HRESULT SaveKey(DataItemT* item, HKEY key, SaveMode mode) noexcept {
  // A full save does not clear the key first: it writes everything over what is there and
  // then deletes what is stale, so that a save that fails midway loses nothing saved before.
  if (!(mode & SaveIncremental)) mode |= SaveTrustStamps;
  const bool empty = (mode & SaveIntoEmptyKey) != 0;
  mode &= ~SaveIntoEmptyKey;
  SaveResult saved;
  {
    RegKey regKey(key);
    regKey.madeBySave = empty;
    // An incremental save only ever reaches a key that was there before.
    if (mode & SaveIncremental) regKey.isNew = false;
    regKey.identity = RegKey::IdentityOf(key);
    saved = SaveContainer(item, regKey, item->GetType() != ItemTypeArray, mode);
  }
  HRESULT result = !saved ? S_FALSE : *saved ? S_OK : E_FAIL;
  // After a failed full save the key holds none of what the containers were stamped with.
  if (result == E_FAIL && !(mode & SaveIncremental)) ForgetStamps(item);
  if ((result == S_OK || result == S_FALSE) && ReadBackSelected() && !SavedAsRead(item, key)) result = E_UNEXPECTED;
  return result;
}

HRESULT SaveSubKey(DataItemT* item, HKEY parent, const wchar_t* subKey, SaveMode mode,
                   const SaveCompletion* complete) noexcept {
  const RegistryCalls& calls = RegCalls();
  if (!(mode & SaveIncremental)) mode |= SaveTransacted;
  if (calls.isWine || !SwitchSelected(L"OEQ_USE_TXR")) mode &= ~SaveTransacted;
  constexpr REGSAM kAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

  HANDLE transaction = nullptr;
  StoreKey key;
  DWORD disposition = 0;
  if (mode & SaveTransacted) {
    mode &= ~SaveTransacted;
    if (calls.createTransaction && calls.createKeyTransacted && calls.commitTransaction &&
        calls.rollbackTransaction && calls.closeTransaction) {
      transaction = calls.createTransaction(nullptr, nullptr, 0, 0, 0, 0xFFFFFFFF, nullptr);
      if (transaction == INVALID_HANDLE_VALUE) transaction = nullptr;
    }
    if (transaction && calls.createKeyTransacted(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                                                 nullptr, key.Receive(), &disposition, transaction,
                                                 nullptr) == ERROR_SUCCESS)
      mode |= SaveTransacted;
  }

  HRESULT result = S_OK;
  if (!(mode & SaveTransacted)) {
    const LSTATUS status = calls.createKey(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                                           key.Receive(), &disposition);
    if (status != ERROR_SUCCESS) result = HRESULT_FROM_WIN32(status);
  }
  if (key) {
    // A new key holds nothing: it is saved in full, with nothing to clear or purge.
    if (disposition == REG_CREATED_NEW_KEY) mode = (mode & ~SaveIncremental) | SaveTrustStamps | SaveIntoEmptyKey;
    result = SaveKey(item, key.Get(), mode);
    // A failure leaves what an existing key held (old values or new ones, nothing deleted
    // that the store still has); a key the save made goes again.
    if (result != S_OK && !(mode & SaveTransacted)) {
      if (disposition == REG_CREATED_NEW_KEY) {
        calls.deleteTree(key.Get(), nullptr);  // a key with sub-keys cannot be deleted
        key.Reset();
        calls.deleteKey(parent, subKey);
      }
    }
    if (result == S_OK && complete) result = (*complete)(key.Get());
    key.Reset();
  }

  if (transaction) {
    if (result == S_OK) {
      // A commit that fails leaves nothing of a save that ran in the transaction.
      if (!calls.commitTransaction(transaction) && (mode & SaveTransacted)) {
        const DWORD error = GetLastError();
        result = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
      }
    } else {
      calls.rollbackTransaction(transaction);
    }
    calls.closeTransaction(transaction);
  }
  return result;
}

bool SwitchSelected(const wchar_t* variable) noexcept {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(variable, value, 16);
  if (length < 1 || length > 15) return false;
  errno = 0;
  const long number = std::wcstol(value, nullptr, 10);
  return number == 1 && errno != ERANGE;
}

}  // namespace AUX::CAB
