// Building, searching, copying and releasing named-value tables.
#include "settings_store/items/ValueSpecNames.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kmrt/KMMemory.h"

namespace AUX::CAB {

namespace {

// Entry order: size first (unsigned), then the name's bytes as unsigned values. Only size - 2
// bytes of `name` are read; both terminators are NUL.
int CompareName(const ValueSpecNames::Entry& entry, const wchar_t* name, uint32_t size) noexcept {
  // The sign places the sought name relative to the entry: negative before, positive after. Size
  // decides first, so "Z" (4 bytes) sorts before "AA" (6 bytes). The order is not alphabetical,
  // but Build and the lookups share it, which is all the binary search needs.
  if (size != entry.size) return size < entry.size ? -1 : 1;
  if (size <= 2) return 0;
  const int byBytes = std::memcmp(name, entry.name, size - 2);
  return byBytes < 0 ? -1 : byBytes > 0 ? 1 : 0;
}

char* CopyLabel(const char* label) noexcept {
  // Null means either no label or no memory; CopyHolder tests the source label first to tell them
  // apart.
  if (!label) return nullptr;
  const size_t n = std::strlen(label) + 1;
  auto* copy = (char*)KMAlloc(n);
  if (copy) std::memcpy(copy, label, n);
  return copy;
}

// A descriptor's label, or its name without a leading "g_".
const char* DescriptorLabel(const RawNamedValues& descriptor) noexcept {
  if (descriptor.label || !descriptor.name) return descriptor.label;
  return std::strncmp(descriptor.name, "g_", 2) == 0 ? descriptor.name + 2 : descriptor.name;
}

}  // namespace

int32_t ValueSpecNames::FindValue(const ValueSpecNames* table, const wchar_t* name, uint32_t size) noexcept {
  // -1 is also the complement of position 0, so Build can insert into an empty table without a
  // special case.
  if (!table || table->count_ == 0) return -1;
  const Entry* entries = table->entries_;
  uint32_t lo = 0, hi = table->count_;
  // Entries before lo sort before the name, and those from hi on sort after it. Looking for "D" in
  // "A", "C", "E": mid 1 moves lo to 1, mid 2 moves hi to 2, and the loop stops. "D" sorts after
  // "C" and before "E", so the result is ~2, or -3: insert at 2.
  while (hi - lo >= 2) {
    const uint32_t mid = (lo + hi) / 2;
    const int order = CompareName(entries[mid], name, size);
    if (order == 0) return (int32_t)mid;
    if (order > 0) lo = mid; else hi = mid;
  }
  const int atLo = CompareName(entries[lo], name, size);
  if (atLo == 0) return (int32_t)lo;
  if (atLo < 0) return ~(int32_t)lo;
  if (hi == table->count_) return ~(int32_t)hi;
  const int atHi = CompareName(entries[hi], name, size);
  if (atHi == 0) return (int32_t)hi;
  return atHi < 0 ? ~(int32_t)hi : ~(int32_t)(hi + 1);
}

// `position` must be the complement of a failed FindValue, at most count_, or the table loses the
// order that the binary search relies on.
bool ValueSpecNames::Insert(uint32_t position, const wchar_t* name, uint32_t size, uint64_t value) noexcept {
  if (count_ == capacity_) {
    // Bounds the doubled capacity so that its byte size stays below 0x7FFFFFFF. Capacities run 8,
    // 16, 32 and so on.
    if (capacity_ >= 0x7FFFFFFFu / sizeof(Entry) / 2) return false;
    const uint32_t next = capacity_ < 8 ? 8 : capacity_ * 2;
    auto* grown = (Entry*)KMRealloc(entries_, next * sizeof(Entry));
    if (!grown) return false;
    entries_ = grown;
    capacity_ = next;
  }
  // The name is copied before any entry moves, so a failure here leaves the existing entries as
  // they were.
  auto* copy = (wchar_t*)KMAlloc(size);
  if (!copy) return false;
  std::memcpy(copy, name, size - 2);
  // For "Off" the size is 8: six bytes are copied and copy[3] becomes the terminator.
  copy[size / 2 - 1] = 0;
  std::memmove(entries_ + position + 1, entries_ + position, (count_ - position) * sizeof(Entry));
  entries_[position] = {copy, size, value};
  ++count_;
  return true;
}

ValueSpecNames* ValueSpecNames::Build(const RawNamedValue* entries, const char* label) noexcept {
  auto* table = (ValueSpecNames*)KMAlloc(sizeof(ValueSpecNames));
  if (!table) return nullptr;
  // KMAlloc gives raw memory, so the members get their initial values here. Such a table must be
  // freed with Destroy, not delete.
  new (table) ValueSpecNames();
  table->label_ = CopyLabel(label);
  for (const RawNamedValue* raw = entries; raw && raw->name; ++raw) {
    const size_t characters = std::wcslen(raw->name);
    // Skips a name whose byte size would exceed the limit that SpecNamedValue also applies.
    if (characters >= 0x7FFFFFFEu / 2) continue;
    const uint32_t size = (uint32_t)(characters + 1) * 2;
    const int32_t found = FindValue(table, raw->name, size);
    if (found >= 0) {
      table->entries_[found].value = DoubleBits(raw->value);  // the later entry wins
      continue;
    }
    // Complementing again recovers the position: -3 becomes 2.
    table->Insert((uint32_t)~found, raw->name, size, DoubleBits(raw->value));
  }
  // Cut the entry array to exactly the count.
  if (table->count_ < table->capacity_) {
    // Reached with a capacity above 0 when the array was grown but no name could be copied;
    // freeing it avoids a resize to zero bytes.
    if (table->count_ == 0) {
      KMFree(table->entries_);
      table->entries_ = nullptr;
      table->capacity_ = 0;
    } else if (auto* cut = (Entry*)KMRealloc(table->entries_, table->count_ * sizeof(Entry))) {
      table->entries_ = cut;
      table->capacity_ = table->count_;
    }
  }
  return table;
}

void ValueSpecNames::Destroy(ValueSpecNames* table) noexcept {
  if (!table) return;
  // Walks count_, not capacity_, so a partly filled copy from CopyHolder can be destroyed too.
  for (uint32_t i = 0; i < table->count_; ++i) KMFree(table->entries_[i].name);
  KMFree(table->entries_);
  KMFree(table->label_);
  KMFree(table);
}

ValueSpecNames* ValueSpecNames::EnsureBuilt(NamesHolderWord& word, bool create) noexcept {
  std::atomic_ref<NamesHolderWord> shared(word);
  // The acquire load pairs with the publishing exchange below, so a thread that sees a marked word
  // also sees the finished table behind it.
  const NamesHolderWord seen = shared.load(std::memory_order_acquire);
  if (ValueSpecNames* table = TableOf(seen)) return table;
  const RawNamedValues* descriptor = DescriptorOf(seen);
  if (!create || !descriptor) return nullptr;
  ValueSpecNames* built = Build(descriptor->entries, DescriptorLabel(*descriptor));
  // The word still holds the descriptor, so a later call tries the build again.
  if (!built) return nullptr;
  NamesHolderWord expected = seen;
  if (shared.compare_exchange_strong(expected, BuiltWord(built), std::memory_order_acq_rel)) return built;
  Destroy(built);  // another thread published first
  // The failed exchange has put the word's current value into `expected`.
  return TableOf(expected);
}

const wchar_t* ValueSpecNames::FindName(NamesHolderWord word, uint64_t pattern) noexcept {
  if (const ValueSpecNames* table = TableOf(word)) {
    // Tests i before decrementing it: a count of 3 visits 2, 1, 0, and an empty table visits
    // nothing, without unsigned wraparound.
    for (uint32_t i = table->count_; i-- > 0;)
      if (table->entries_[i].value == pattern) return table->entries_[i].name;
    return nullptr;
  }
  const RawNamedValues* descriptor = DescriptorOf(word);
  if (!descriptor) return nullptr;
  for (const RawNamedValue* raw = descriptor->entries; raw && raw->name; ++raw)
    if (DoubleBits(raw->value) == pattern) return raw->name;
  return nullptr;
}

// The caller owns the returned word and gives it back with ReleaseHeapHolder. Names, entries and
// label are all duplicated, so source and copy can be released independently.
NamesHolderWord* ValueSpecNames::CopyHolder(NamesHolderWord word) {
  ValueSpecNames* copy = nullptr;
  if (const ValueSpecNames* table = TableOf(word)) {
    copy = (ValueSpecNames*)KMAlloc(sizeof(ValueSpecNames));
    if (!copy) throw std::bad_alloc();
    new (copy) ValueSpecNames();
    bool complete = true;
    if (table->count_ > 0) {
      copy->entries_ = (Entry*)KMAlloc(table->count_ * sizeof(Entry));
      complete = copy->entries_ != nullptr;
      if (complete) copy->capacity_ = table->count_;
    }
    for (uint32_t i = 0; complete && i < table->count_; ++i) {
      const Entry& from = table->entries_[i];
      auto* name = (wchar_t*)KMAlloc(from.size);
      if (!name) {
        complete = false;
        break;
      }
      std::memcpy(name, from.name, from.size);
      // count_ rises only once a name is in place, so Destroy frees exactly the names copied so
      // far if a later allocation fails.
      copy->entries_[copy->count_++] = {name, from.size, from.value};
    }
    if (complete && table->label_) complete = (copy->label_ = CopyLabel(table->label_)) != nullptr;
    if (!complete) {
      Destroy(copy);
      throw std::bad_alloc();
    }
  } else if (const RawNamedValues* descriptor = DescriptorOf(word)) {
    // A private build of the descriptor: the source word itself is not touched.
    copy = Build(descriptor->entries, DescriptorLabel(*descriptor));
    if (!copy) throw std::bad_alloc();
  } else {
    // An empty word: an empty table keeps the copy's word marked built.
    copy = Build(nullptr, nullptr);
    if (!copy) throw std::bad_alloc();
  }
  auto* holder = (NamesHolderWord*)KMAlloc(sizeof(NamesHolderWord));
  // Nothing refers to the finished copy yet, so it has to be freed before throwing.
  if (!holder) {
    Destroy(copy);
    throw std::bad_alloc();
  }
  *holder = BuiltWord(copy);
  return holder;
}

void ValueSpecNames::ReleaseHolder(NamesHolderWord& word) noexcept {
  if (ValueSpecNames* table = TableOf(word)) {
    Destroy(table);
    // Clearing the word makes a second release do nothing. This is a plain write, so no other
    // thread may be using the word by now.
    word = 0;
  }
}

void ValueSpecNames::ReleaseHeapHolder(NamesHolderWord* word) noexcept {
  if (!word) return;
  ReleaseHolder(*word);
  KMFree(word);
}

}  // namespace AUX::CAB
