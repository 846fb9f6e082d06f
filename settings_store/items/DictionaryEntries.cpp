/*
 * Keeps a dictionary's members in one array sorted by key, so a lookup is a binary search and a
 * bulk load is a merge of two sorted lists. The array owns the key copies and the items, but its
 * entries are plain structs without destructors: erasing or overwriting a slot releases nothing,
 * and ownership moves by copying pointers. Put and Merge therefore release by hand whatever does
 * not end up in the list, and both depend on strict key order.
 */
#include "settings_store/items/DictionaryEntries.h"

#include <algorithm>
#include <cstring>

#include "kmrt/KMMemory.h"
#include "settings_store/items/ContainerSpec.h"
#include "settings_store/items/DataItem.h"

namespace AUX::CAB {

namespace {

int Order(const DictionaryEntry& a, const DictionaryEntry& b) noexcept {
  return CompareKeyOrder(a.key, a.length, b.key, b.length);
}

// Blanks the slot after releasing it, so an entry still sitting in an array holds no stale
// pointers.
void DropEntry(DictionaryEntry& entry) noexcept {
  KMFree(entry.key);
  DeleteItem(entry.item);
  entry = {};
}

}  // namespace

wchar_t* CopyKey(const wchar_t* key, uint32_t length) noexcept {
  // Keeps the byte size in range: with two-byte characters the longest key needs 0x3FFFFFFF * 2 =
  // 0x7FFFFFFE bytes, terminator included.
  if (length > 0x3FFFFFFEu) return nullptr;
  auto* copy = (wchar_t*)KMAlloc(((size_t)length + 1) * sizeof(wchar_t));
  if (!copy) return nullptr;
  // An empty key still gets its own one-character block, so a null result means failure only.
  if (length) std::memcpy(copy, key, length * sizeof(wchar_t));
  copy[length] = 0;
  return copy;
}

EntryBatch::~EntryBatch() {
  // Finds entries only if the batch was never merged, since Merge leaves it empty.
  for (uint32_t i = entries_.Count(); i-- > 0;) DropEntry(entries_[i]);
}

bool EntryBatch::Add(DataItemT* item, const wchar_t* key, uint32_t length) noexcept {
  wchar_t* copy = CopyKey(key ? key : L"", key ? length : 0);
  // Appends without looking at order or duplicates; Merge settles both.
  if (!copy || !entries_.Push({copy, key ? length : 0, item})) {
    KMFree(copy);
    DeleteItem(item);
    return false;
  }
  return true;
}

void DictionaryEntries::Swap(DictionaryEntries& other) noexcept { std::swap(entries_, other.entries_); }

int32_t DictionaryEntries::FindIndex(const wchar_t* key, uint32_t length) const noexcept {
  const uint32_t count = entries_.Count();
  // -1 is also ~0, so callers can decode it as insertion position 0.
  if (count == 0) return -1;
  if (!key) {
    key = L"";
    length = 0;
  }
  const DictionaryEntry* entries = entries_.Items();
  auto compare = [&](uint32_t index) { return CompareKeyOrder(key, length, entries[index].key, entries[index].length); };
  uint32_t lo = 0, hi = count;
  // Entries before lo sort below the key, and hi is either past the end or an entry above it.
  // Entry 0 may never have been compared, hence the test of lo after the loop. Looking for "bb" in
  // a, b, c moves lo to 1, then 2, and returns ~3 = -4, because shorter keys sort first.
  while (hi - lo >= 2) {
    const uint32_t mid = (lo + hi) / 2;
    const int order = compare(mid);
    if (order == 0) return (int32_t)mid;
    if (order > 0) lo = mid; else hi = mid;
  }
  const int atLo = compare(lo);
  if (atLo == 0) return (int32_t)lo;
  if (atLo < 0) return ~(int32_t)lo;
  if (hi == count) return ~(int32_t)hi;
  const int atHi = compare(hi);
  if (atHi == 0) return (int32_t)hi;
  return atHi < 0 ? ~(int32_t)hi : ~(int32_t)(hi + 1);
}

bool DictionaryEntries::Put(DataItemT* item, const wchar_t* key, uint32_t length) noexcept {
  if (!key) length = 0;
  const int32_t found = FindIndex(key, length);
  if (found >= 0) {
    DataItemT* old = entries_[(uint32_t)found].item;
    // The new item goes in before the old one is destroyed, so the entry never points at a dead
    // member. Storing the same item again must not destroy it.
    entries_[(uint32_t)found].item = item;
    if (old != item) DeleteItem(old);
    return true;
  }
  wchar_t* copy = CopyKey(key ? key : L"", length);
  // Complementing the negative result gives the insertion index back, e.g. -4 becomes 3.
  if (!copy || !entries_.InsertAt((uint32_t)~found, {copy, length, item})) {
    KMFree(copy);
    DeleteItem(item);
    return false;
  }
  return true;
}

bool DictionaryEntries::Merge(EntryBatch& batch) noexcept {
  KMArray<DictionaryEntry>& incoming = batch.entries_;
  uint32_t count = incoming.Count();
  if (count == 0) return true;
  // Members usually arrive in key order already (a copy of a dictionary); sort otherwise.
  bool sorted = true;
  // The test is strict, so equal neighbours count as unsorted and reach the duplicate removal
  // below.
  for (uint32_t i = 1; i < count && sorted; ++i) sorted = Order(incoming[i - 1], incoming[i]) < 0;
  if (!sorted) {
    // Stability matters: equal keys stay in arrival order, so the last of a run is the newest.
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const DictionaryEntry& a, const DictionaryEntry& b) { return Order(a, b) < 0; });
    // Of equal keys the later one stays.
    uint32_t kept = 0;
    // With b(1), a, b(2) the sort gives a, b(1), b(2); b(1) is dropped, b(2) moves to slot 1 and
    // one leftover slot is erased.
    for (uint32_t i = 0; i < count; ++i) {
      if (i + 1 < count && Order(incoming[i], incoming[i + 1]) == 0) {
        DropEntry(incoming[i]);
        continue;
      }
      incoming[kept++] = incoming[i];
    }
    incoming.EraseRange(kept, count - kept);
    count = kept;
  }
  if (entries_.Count() == 0) {
    std::swap(entries_, incoming);
    return true;
  }
  KMArray<DictionaryEntry> merged;
  // Reserves for the case without common keys, the longest possible result, which is why the
  // pushes below go unchecked.
  if (!merged.Reserve(entries_.Count() + count)) {
    // No room for a merged list: one at a time, as Put does.
    bool stored = true;
    for (uint32_t i = 0; i < count; ++i) {
      const DictionaryEntry entry = incoming[i];
      incoming[i] = {};
      // Put takes the item whether it succeeds or not, but copies the key, so the batch's key is
      // freed here. Put stands left of && so that one failure does not skip the remaining members.
      stored = Put(entry.item, entry.key, entry.length) && stored;
      KMFree(entry.key);
    }
    incoming.EraseRange(0, incoming.Count());
    return stored;
  }
  uint32_t a = 0, b = 0;
  while (a < entries_.Count() || b < count) {
    if (b == count) {
      merged.Push(entries_[a++]);
    } else if (a == entries_.Count()) {
      merged.Push(incoming[b++]);
    } else {
      const int order = Order(entries_[a], incoming[b]);
      if (order < 0) {
        merged.Push(entries_[a++]);
      } else if (order > 0) {
        merged.Push(incoming[b++]);
      } else {
        // On equal keys the existing key text survives with the batch's item: a, c merged with b,
        // c gives a, b, c, where c holds the newer member.
        DictionaryEntry kept = entries_[a++];
        DictionaryEntry& newer = incoming[b++];
        if (kept.item != newer.item) DeleteItem(kept.item);
        kept.item = newer.item;
        KMFree(newer.key);
        merged.Push(kept);
      }
    }
  }
  // The pointers now live in the merged list, so the batch's slots are erased without being
  // released.
  incoming.EraseRange(0, incoming.Count());
  std::swap(entries_, merged);
  return true;
}

void DictionaryEntries::RemoveAt(uint32_t index) noexcept {
  // The entry leaves the list before its item is destroyed, so the list is already consistent
  // while the member goes. The index must be below Count().
  DictionaryEntry entry = entries_[index];
  entries_.EraseRange(index, 1);
  KMFree(entry.key);
  DeleteItem(entry.item);
}

void DictionaryEntries::Clear() noexcept {
  // The count is read anew each round, and taking the last entry moves no others.
  while (entries_.Count() > 0) {
    const uint32_t last = entries_.Count() - 1;
    DictionaryEntry entry = entries_[last];
    entries_.EraseRange(last, 1);
    DropEntry(entry);
  }
}

}  // namespace AUX::CAB
