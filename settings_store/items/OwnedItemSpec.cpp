// The deep copy of a spec record.
#include "settings_store/items/OwnedItemSpec.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <utility>

#include "kmrt/KMMemory.h"
#include "settings_store/items/ValueSpecNames.h"

namespace AUX::CAB {

namespace {

// Texts ordered by their code units up to the terminator; a prefix comes first.
struct TextOrder {
  // The set of copied texts needs a strict order: equal texts must answer false both ways, which
  // the test for the shared terminator ensures.
  bool operator()(const wchar_t* a, const wchar_t* b) const noexcept {
    for (;; ++a, ++b) {
      if (*a != *b) return (uint16_t)*a < (uint16_t)*b;
      if (*a == 0) return false;
    }
  }
};

template <class T>
void PushOrThrow(KMArray<T>& list, T item) {
  if (!list.Push(item)) throw std::bad_alloc();
}

}  // namespace

// Makes one copy; every block it allocates joins the copy's lists at once, so a failure part
// way leaves nothing that the copy's destructor does not free.
class OwnedSpecCopier {
 public:
  explicit OwnedSpecCopier(OwnedItemSpec& copy) : copy_(copy) {}

  void CopyRecord(const ItemSpec& source, ItemSpec& target, int depth) {
    // The plain copy brings over type, flags and scalar defaults; the pointers it also brings
    // still lead into the source and are replaced below. If a step throws in between, the copy is
    // discarded whole, and its destructor walks its lists, not these records.
    target = source;
    target.id = Text(source.id);
    switch (source.type) {
      case ItemTypeString:
        target.value.text = Text(source.value.text);
        [[fallthrough]];
      case ItemTypeBool:
      case ItemTypeInt:
      case ItemTypeInt64:
      case ItemTypeDouble:
      case ItemTypeStream:
      case ItemTypeUnknown:
      case ItemTypeContainer:
        target.link.block = CopyRestriction(source.link.block);
        return;
      case ItemTypeArray:
      case ItemTypeDictionary: {
        uint32_t count = 0;
        // An array has at most one entry record, and its value is not read as a count. A
        // dictionary count of -1 is resolved here, so three entries before the terminator give a
        // stored count of 3.
        if (source.link.entries) count = source.type == ItemTypeArray ? 1u : EntryCount(source);
        target.value.count = (int32_t)count;
        target.link.entries = count ? CopyEntries(source.link.entries, count, depth) : nullptr;
        return;
      }
      default:
        // For any other type the meaning of the link is not known here, so no pointer into the
        // source is kept.
        target.link.entries = nullptr;
        return;
    }
  }

 private:
  // The key holds the count as well as the address, because an array and a dictionary may start at
  // the same record yet reach a different number of entries.
  const ItemSpec* CopyEntries(const ItemSpec* first, uint32_t count, int depth) {
    const auto key = std::make_pair(first, count);
    auto known = ranges_.find(key);
    if (known != ranges_.end()) return known->second;  // a range already copied: link again
    // The root's entries are at depth 0 and each nested array adds one. Only a range not copied
    // before is tested, since a known one needs no further recursion.
    if (depth >= OwnedItemSpec::kMaxDepth) throw std::length_error("spec nested too deeply");
    if (count >= 0x7FFFFFFFu / sizeof(ItemSpec) - 1) throw std::bad_alloc();
    // One more record than the count is allocated and zeroed, and that last one is the terminator:
    // 3 entries take 4 * 32 = 128 bytes.
    const size_t bytes = ((size_t)count + 1) * sizeof(ItemSpec);
    auto* entries = (ItemSpec*)KMAlloc(bytes);
    if (!entries) throw std::bad_alloc();
    std::memset(entries, 0, bytes);
    if (!copy_.entryArrays_.Push(entries)) {
      KMFree(entries);
      throw std::bad_alloc();
    }
    // The range is recorded before its records are copied, so an entry that leads back to this
    // range links to the new array instead of recursing again.
    ranges_.emplace(key, entries);
    for (uint32_t i = 0; i < count; ++i) CopyRecord(first[i], entries[i], depth + 1);
    return entries;
  }

  const ValueSpecBlock* CopyRestriction(const ValueSpecBlock* source) {
    if (!source) return nullptr;
    auto known = blocks_.find(source);
    if (known != blocks_.end()) return known->second;
    // The size covers the ranges up to and including the end entry, so the copy can be walked like
    // the source.
    const size_t bytes = source->ByteSize();
    auto* block = (ValueSpecBlock*)KMAlloc(bytes);
    if (!block) throw std::bad_alloc();
    std::memcpy(block, source, bytes);
    // The names pointer still leads to the source's word. It stays null until the word has been
    // copied, which may throw.
    block->names = nullptr;
    if (!copy_.restrictions_.Push(block)) {
      KMFree(block);
      throw std::bad_alloc();
    }
    blocks_.emplace(source, block);
    block->names = CopyHolder(source->names);
    return block;
  }

  // Words are matched by address, so restrictions that share a word in the source share one in the
  // copy.
  NamesHolderWord* CopyHolder(const NamesHolderWord* source) {
    if (!source) return nullptr;
    auto known = holders_.find(source);
    if (known != holders_.end()) return known->second;
    NamesHolderWord* word = ValueSpecNames::CopyHolder(*source);
    // A word that did not reach the list is unknown to the destructor and must be released here.
    if (!copy_.holders_.Push(word)) {
      ValueSpecNames::ReleaseHeapHolder(word);
      throw std::bad_alloc();
    }
    holders_.emplace(source, word);
    return word;
  }

  // Texts are matched by content, not address, so equal ids and string defaults share one block.
  // The set holds the copied pointers, and an empty text still gets a block of one terminator.
  const wchar_t* Text(const wchar_t* source) {
    if (!source) return nullptr;
    auto known = texts_.find(source);
    if (known != texts_.end()) return *known;
    const size_t bytes = (std::wcslen(source) + 1) * sizeof(wchar_t);
    auto* text = (wchar_t*)KMAlloc(bytes);
    if (!text) throw std::bad_alloc();
    std::memcpy(text, source, bytes);
    if (!copy_.texts_.Push(text)) {
      KMFree(text);
      throw std::bad_alloc();
    }
    // If this insert throws, the text is already in the copy's list and is freed from there.
    texts_.insert(text);
    return text;
  }

  OwnedItemSpec& copy_;
  std::set<const wchar_t*, TextOrder> texts_;
  std::map<const ValueSpecBlock*, ValueSpecBlock*> blocks_;
  std::map<const NamesHolderWord*, NamesHolderWord*> holders_;
  std::map<std::pair<const ItemSpec*, uint32_t>, const ItemSpec*> ranges_;
};

OwnedItemSpec::OwnedItemSpec() noexcept { std::memset(&root_, 0, sizeof root_); }

// Blocks are freed from the flat lists and not by following links, so a block that several records
// share, or a range that links back to itself, is freed once.
OwnedItemSpec::~OwnedItemSpec() {
  for (NamesHolderWord* word : holders_) ValueSpecNames::ReleaseHeapHolder(word);
  for (ValueSpecBlock* block : restrictions_) KMFree(block);
  for (ItemSpec* entries : entryArrays_) KMFree(entries);
  for (wchar_t* text : texts_) KMFree(text);
}

OwnedItemSpec* OwnedItemSpec::Create(const ItemSpec* source) noexcept {
  if (!source) return nullptr;
  auto* memory = KMAlloc(sizeof(OwnedItemSpec));
  if (!memory) return nullptr;
  auto* copy = new (memory) OwnedItemSpec();
  // The copying steps report failure by throwing, and none of it may leave this noexcept function.
  // The copier is gone by the time the handler destroys the copy it refers to.
  try {
    OwnedSpecCopier copier(*copy);
    copier.CopyRecord(*source, copy->root_, 0);
  } catch (...) {
    copy->~OwnedItemSpec();
    KMFree(copy);
    return nullptr;
  }
  return copy;
}

void OwnedItemSpec::Release() noexcept {
  if (InterlockedDecrement(&refs_) != 0) return;
  this->~OwnedItemSpec();
  KMFree(this);
}

OwnedSpecProvider* OwnedSpecProvider::Create() noexcept {
  void* memory = KMAlloc(sizeof(OwnedSpecProvider));
  return memory ? new (memory) OwnedSpecProvider() : nullptr;
}

// The object was built in KMAlloc memory, so it is destroyed by hand and returned with KMFree
// instead of delete.
void OwnedSpecProvider::DeleteThis() noexcept {
  this->~OwnedSpecProvider();
  KMFree(this);
}

SpecHolder* MakeOwnedSpecHolder(OwnedItemSpec* copy) noexcept {
  if (!copy) return nullptr;
  auto* pair = (SpecHolder*)KMAlloc(sizeof(SpecHolder));
  OwnedSpecProvider* ops = pair ? OwnedSpecProvider::Create() : nullptr;
  if (!ops) {
    KMFree(pair);
    return nullptr;
  }
  pair->holder = copy;
  pair->ops = ops;
  // The reference is taken last, when nothing can fail any more. A fresh copy goes from 0 to 1
  // here, and releasing the pair takes it back to 0 and destroys it.
  ops->AddRef(copy);
  return pair;
}

}  // namespace AUX::CAB
