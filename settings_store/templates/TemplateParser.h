#pragma once
// The compiler of one Root of a template: it walks the merged CabTemplate element and turns the
// Root, the item sets it reaches, their value restrictions and named values into the records
// of a CompiledTemplate. Everything it makes belongs to that one compilation.
#include <windows.h>
#include <msxml2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings_store/templates/CompiledTemplate.h"
#include "settings_store/items/StoreDepth.h"
#include "settings_store/templates/XmlDom.h"

namespace AUX::CAB {

// Item sets nested deeper than this make the template invalid for the Root (instead of
// exhausting the stack): each nested set is a level of the store, so the store's bound serves.
constexpr int kMaxItemSetNesting = kMaxStoreDepth;
// A Root whose store would make more items than this at creation is invalid (instead of
// building for ever), and so is one where a single new array element or new member of a loose
// dictionary would make more.
constexpr uint64_t kMaxTemplateItems = 1000000;

class TemplateParser {
 public:
  // Compiles the Root with this id (null or empty: the first Root, whatever its id). Throws
  // std::invalid_argument("Invalid CAB XML template") when the Root is missing, is no
  // Dictionary, compiles to no entries or breaks a limit above; lets _com_error from the XML
  // access and std::bad_alloc pass.
  TemplateParser(IXMLDOMNode* cabTemplate, const wchar_t* rootId, uint32_t length);
  ~TemplateParser();
  TemplateParser(const TemplateParser&) = delete;
  TemplateParser& operator=(const TemplateParser&) = delete;

  const ItemSpec& RootSpec() const noexcept { return root_; }

 private:
  friend std::unique_ptr<CompiledTemplate> BuildCompiledTemplate(TemplateParser& parser);
  struct EntryBuilder;

  void IndexTemplate();
  void CompileRoot(const std::wstring& id);
  bool CompileItem(IXMLDOMNode* element, ItemSpec& record, std::wstring& idText);
  EntryBuilder* CompileItemSet(const std::wstring& id);
  void CompileItemSetRef(IXMLDOMNode* element, EntryBuilder& set);
  void PlaceItem(EntryBuilder& set, ItemSpec record, const std::wstring& idText);
  const ValueSpecBlock* CompileValueSpec(const std::wstring& id);
  NamesHolderWord* CompileValueSpecNamed(const std::wstring& id);
  void ParseDefaultValue(ItemSpec& record, const std::wstring& text);
  const wchar_t* Intern(std::wstring_view text);
  void FinishAnonymous(EntryBuilder& builder);
  [[noreturn]] static void Invalid();

  XmlNodeRef cabTemplate_;
  std::unique_ptr<CompiledTemplate> compiled_;
  InternTable texts_;
  // The first element of each kind per id, in document order, and the Roots in order.
  std::vector<std::pair<std::wstring, XmlNodeRef>> roots_;
  std::unordered_map<std::wstring, XmlNodeRef> itemSetElements_;
  std::unordered_map<std::wstring, XmlNodeRef> valueSpecElements_;
  std::unordered_map<std::wstring, XmlNodeRef> namedElements_;
  // The caches of one compilation.
  std::map<std::wstring, std::unique_ptr<EntryBuilder>> itemSets_;
  std::vector<std::unique_ptr<EntryBuilder>> anonymous_;
  std::map<std::wstring, const ValueSpecBlock*> valueSpecs_;
  std::map<std::wstring, NamesHolderWord*> namedValues_;
  int nesting_ = 0;
  ItemSpec root_;
};

// The record that takes over every entry array, restriction, named-value word and text of the
// parser, with its own copy of the Root's record; null when the Root has no entries.
std::unique_ptr<CompiledTemplate> BuildCompiledTemplate(TemplateParser& parser);

// The entry with this id among the first `count` entries (-1: up to the terminator): a direct
// entry at once; otherwise, when searching inline sets, the last match found in them.
const ItemSpec* FindSpecById(const ItemSpec* entries, int32_t count, const wchar_t* name, uint32_t length,
                             bool searchInlineSets) noexcept;

// The number of items a store would make at creation from the Root's record (fixed members of
// included sets and nested fixed dictionaries counted, each entry array once); stops counting
// past `limit`.
uint64_t CountCreatedItems(const ItemSpec& root, uint64_t limit);

// Whether a store of the Root's record stays within the bounds: containers (and included sets)
// nest at most kMaxStoreDepth deep, counting what new array elements and new members of loose
// dictionaries would add, and each such element or member makes at most `limit` items. A
// record list that contains itself (never compiled, only hand-built) is past the bound.
bool FitsStoreBounds(const ItemSpec& root, uint64_t limit);

}  // namespace AUX::CAB
