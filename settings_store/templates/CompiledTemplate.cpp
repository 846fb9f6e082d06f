// The owner of one compilation's records.
#include "settings_store/templates/CompiledTemplate.h"

#include <cstring>
#include <new>

#include "kmrt/KMMemory.h"

namespace AUX::CAB {

// Clears the whole record, unions included, so the root has no links or count until a compilation
// fills it.
CompiledTemplate::CompiledTemplate() noexcept { std::memset(&root_, 0, sizeof root_); }

CompiledTemplate::~CompiledTemplate() {
  for (NamesHolderWord* word : holders_) ValueSpecNames::ReleaseHeapHolder(word);
  for (ValueSpecBlock* block : restrictions_) KMFree(block);
  for (ItemSpec* entries : entryArrays_) KMFree(entries);
  for (wchar_t* text : texts_) KMFree(text);
}

ItemSpec* CompiledTemplate::NewEntryArray(uint32_t count) {
  // The bound keeps the byte size, terminator included, below 2 GB. The list grows before the
  // allocation, so the later Push has its room and the new block cannot be lost to a failure
  // there.
  if (count >= 0x7FFFFFFFu / sizeof(ItemSpec) - 1 || !entryArrays_.Grow(1)) throw std::bad_alloc();
  // One extra record serves as the terminator: a count of 3 allocates 4 records, and a count of 0
  // still gives a valid empty list.
  const size_t bytes = ((size_t)count + 1) * sizeof(ItemSpec);
  auto* entries = (ItemSpec*)KMAlloc(bytes);
  if (!entries) throw std::bad_alloc();
  std::memset(entries, 0, bytes);
  entryArrays_.Push(entries);
  return entries;
}

ValueSpecBlock* CompiledTemplate::NewRestriction(const ValueRange* inclusive, uint32_t inclusiveCount,
                                                 const ValueRange* exclusive, uint32_t exclusiveCount,
                                                 NamesHolderWord* names) {
  // Room in the list comes first, so a block that was assembled always finds its owner.
  if (!restrictions_.Grow(1)) throw std::bad_alloc();
  ValueSpecBlock* block = AssembleValueSpecBlock(inclusive, inclusiveCount, exclusive, exclusiveCount, names);
  if (!block) throw std::bad_alloc();
  restrictions_.Push(block);
  return block;
}

NamesHolderWord* CompiledTemplate::NewNames(const RawNamedValue* entries, const char* label) {
  if (!holders_.Grow(1)) throw std::bad_alloc();
  auto* word = (NamesHolderWord*)KMAlloc(sizeof(NamesHolderWord));
  // The table is built only once its word exists, so a failure at either step leaves just the word
  // to free.
  ValueSpecNames* table = word ? ValueSpecNames::Build(entries, label) : nullptr;
  if (!table) {
    KMFree(word);
    throw std::bad_alloc();
  }
  *word = ValueSpecNames::BuiltWord(table);
  holders_.Push(word);
  return word;
}

}  // namespace AUX::CAB
