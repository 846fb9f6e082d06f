#pragma once
// Everything compiled for one Root of a template: the entry arrays, the value restrictions,
// the named-value holder words, the interned texts and the Root's own record. Every pointer
// inside these records points into the same CompiledTemplate, which frees it all at its end.
#include <cstdint>

#include "kmrt/KMArray.h"
#include "settings_store/templates/InternTable.h"
#include "settings_store/items/ItemSpec.h"
#include "settings_store/items/ValueSpecNames.h"

namespace AUX::CAB {

class CompiledTemplate {
 public:
  CompiledTemplate() noexcept;
  ~CompiledTemplate();
  CompiledTemplate(const CompiledTemplate&) = delete;
  CompiledTemplate& operator=(const CompiledTemplate&) = delete;

  // The makers below throw std::bad_alloc when memory runs out; what they made so far stays
  // in the lists and goes with the record.

  // A new entry array of `count` zeroed entries and the all-zero terminator.
  ItemSpec* NewEntryArray(uint32_t count);
  // A new value restriction (see AssembleValueSpecBlock).
  ValueSpecBlock* NewRestriction(const ValueRange* inclusive, uint32_t inclusiveCount, const ValueRange* exclusive,
                                 uint32_t exclusiveCount, NamesHolderWord* names);
  // A new holder word holding the built table of a raw list (up to its null name).
  NamesHolderWord* NewNames(const RawNamedValue* entries, const char* label);
  // Takes every text of the intern table over at the end of a compilation.
  void TakeTexts(InternTable& texts) { texts.TakeTexts(texts_); }

  ItemSpec& Root() noexcept { return root_; }
  const ItemSpec& Root() const noexcept { return root_; }

 private:
  KMArray<ItemSpec*> entryArrays_;
  KMArray<ValueSpecBlock*> restrictions_;
  KMArray<NamesHolderWord*> holders_;
  KMArray<wchar_t*> texts_;
  ItemSpec root_;
};

}  // namespace AUX::CAB
