// The template compiler.
#include "settings_store/templates/TemplateParser.h"

#include <comdef.h>

#include <cstring>
#include <stdexcept>

#include "settings_store/items/ContainerSpec.h"
#include "settings_store/templates/TemplateText.h"

namespace AUX::CAB {

// An entry array being compiled. An item set's array has room for every child of the set from
// the start and never moves, so records that link to it during a cycle stay valid; an anonymous
// dictionary of dotted ids collects its entries and gets fixed storage when its set is done.
struct TemplateParser::EntryBuilder {
  ItemSpec* fixed = nullptr;
  uint32_t capacity = 0;
  std::vector<ItemSpec> grown;
  uint32_t count = 0;
  // The first direct entry of each id (inline sets have none).
  std::unordered_map<std::wstring_view, uint32_t> firstById;
  // The entries that are anonymous dictionaries made by dotted ids of this set.
  std::unordered_map<uint32_t, EntryBuilder*> anonymous;

  ItemSpec* Entries() noexcept { return fixed ? fixed : grown.data(); }
  void Append(const ItemSpec& record) {
    if (record.id) firstById.emplace(std::wstring_view(record.id), count);
    if (fixed) {
      // Room was made for every child; the terminator after the last entry stays zero.
      if (count >= capacity) throw std::logic_error("item set overflow");
      fixed[count] = record;
    } else {
      grown.push_back(record);
    }
    ++count;
  }
};

namespace {

ItemSpec ZeroSpec() noexcept {
  ItemSpec spec;
  std::memset(&spec, 0, sizeof spec);
  return spec;
}

ItemSpec InlineSetEntry(const ItemSpec* first, uint32_t count) noexcept {
  ItemSpec entry = ZeroSpec();
  entry.type = ItemTypeDictionary;
  entry.flags = SpecFlagInlineSet;
  entry.value.count = (int32_t)count;
  entry.link.entries = first;
  return entry;
}

bool Equals(const wchar_t* id, const wchar_t* name, uint32_t length) noexcept {
  return id && std::wcslen(id) == length && std::wmemcmp(id, name, length) == 0;
}

const ItemSpec* FindSpecByIdAt(const ItemSpec* entries, int32_t count, const wchar_t* name, uint32_t length,
                               bool searchInlineSets, int depth) noexcept {
  if (!entries || depth > kMaxItemSetNesting) return nullptr;
  const ItemSpec* kept = nullptr;
  for (int32_t i = 0; count < 0 ? !entries[i].IsTerminator() : i < count; ++i) {
    const ItemSpec& entry = entries[i];
    if (entry.IsInlineSet()) {
      if (!searchInlineSets) continue;
      if (const ItemSpec* found =
              FindSpecByIdAt(entry.link.entries, entry.value.count, name, length, true, depth + 1))
        kept = found;
    } else if (Equals(entry.id, name, length)) {
      return &entry;
    }
  }
  return kept;
}

}  // namespace

namespace {

std::vector<std::pair<std::wstring, XmlNodeRef>> ElementChildren(IXMLDOMNode* parent, bool localNames) {
  std::vector<std::pair<std::wstring, XmlNodeRef>> children;
  for (XmlNodeRef child = XmlFirstChild(parent); child; child = XmlNextSibling(child.Get())) {
    if (!XmlIsElement(child.Get())) continue;
    std::wstring name = localNames ? XmlLocalName(child.Get()) : XmlElementName(child.Get());
    children.emplace_back(std::move(name), child);
  }
  return children;
}

}  // namespace

void TemplateParser::Invalid() { throw std::invalid_argument("Invalid CAB XML template"); }

TemplateParser::TemplateParser(IXMLDOMNode* cabTemplate, const wchar_t* rootId, uint32_t length)
    : cabTemplate_(XmlNodeRef::Share(cabTemplate)), compiled_(std::make_unique<CompiledTemplate>()) {
  root_ = ZeroSpec();
  if (!cabTemplate) Invalid();
  IndexTemplate();
  CompileRoot(rootId ? std::wstring(rootId, length) : std::wstring());
}

TemplateParser::~TemplateParser() = default;

const wchar_t* TemplateParser::Intern(std::wstring_view text) {
  return texts_.Intern(text.data() ? text.data() : L"", (uint32_t)text.size());
}

void TemplateParser::IndexTemplate() {
  static const wchar_t* const kId[] = {L"id"};
  for (auto& [name, node] : ElementChildren(cabTemplate_.Get(), false)) {
    std::unordered_map<std::wstring, XmlNodeRef>* index = nullptr;
    if (name == L"ItemSet") index = &itemSetElements_;
    else if (name == L"ValueSpec") index = &valueSpecElements_;
    else if (name == L"ValueSpecNamed") index = &namedElements_;
    else if (name != L"Root") continue;
    std::wstring id = std::move(XmlRead(node.Get(), kId).values[0]);
    if (index) index->emplace(std::move(id), node);  // the first in document order wins
    else roots_.emplace_back(std::move(id), node);
  }
}

void TemplateParser::CompileRoot(const std::wstring& id) {
  IXMLDOMNode* element = nullptr;
  for (auto& [rootId, node] : roots_) {
    if (id.empty() || rootId == id) {
      element = node.Get();
      break;
    }
  }
  if (!element) Invalid();
  std::wstring idText;
  ItemSpec record = ZeroSpec();
  // A store's root item is always a dictionary, so a Root of another type cannot serve one.
  if (!CompileItem(element, record, idText) || record.type != ItemTypeDictionary || record.value.count == 0)
    Invalid();
  if (CountCreatedItems(record, kMaxTemplateItems) > kMaxTemplateItems) Invalid();
  if (!FitsStoreBounds(record, kMaxTemplateItems)) Invalid();
  root_ = record;
}

bool TemplateParser::CompileItem(IXMLDOMNode* element, ItemSpec& record, std::wstring& idText) {
  static const wchar_t* const kNames[] = {L"id", L"type", L"temp", L"loose", L"valueSpec", L"defVal", L"itemSet"};
  auto attributes = XmlRead(element, kNames);
  record = ZeroSpec();
  record.type = ParseTypeName(attributes[1].c_str());
  if (record.type == 0) return false;
  idText = std::move(attributes.values[0]);
  record.id = Intern(idText);
  if (IsTrueText(attributes[2].c_str())) record.flags |= SpecFlagTemp;
  if (IsTrueText(attributes[3].c_str())) record.flags |= SpecFlagLoose;
  if (!attributes[4].empty()) record.link.block = CompileValueSpec(attributes[4]);
  const std::wstring& itemSet = attributes[6];
  switch (record.type) {
    case ItemTypeArray: {
      EntryBuilder* set = CompileItemSet(itemSet);
      record.link.entries = set ? set->Entries() : nullptr;
      record.value.count = 0;
      break;
    }
    case ItemTypeDictionary: {
      EntryBuilder* set = itemSet.empty() ? nullptr : CompileItemSet(itemSet);
      record.link.entries = set ? set->Entries() : nullptr;
      record.value.count = set ? (int32_t)set->count : 0;
      break;
    }
    default:
      ParseDefaultValue(record, attributes[5]);
      break;
  }
  return true;
}

void TemplateParser::ParseDefaultValue(ItemSpec& record, const std::wstring& text) {
  switch (record.type) {
    case ItemTypeBool: record.value.boolean = IsTrueText(text.c_str()) ? 1 : 0; break;
    case ItemTypeInt: record.value.int32 = ParseIntText(text.c_str()); break;
    case ItemTypeInt64: record.value.int64 = ParseInt64Text(text.c_str()); break;
    case ItemTypeDouble: record.value.real = ParseDoubleText(text.c_str()); break;
    case ItemTypeString: record.value.text = Intern(text); break;
    default: break;  // Stream, IUnknown and Container read no default
  }
}

TemplateParser::EntryBuilder* TemplateParser::CompileItemSet(const std::wstring& id) {
  // A set that is being compiled answers with what it holds so far: a cycle ends here.
  if (auto cached = itemSets_.find(id); cached != itemSets_.end()) return cached->second.get();
  auto element = itemSetElements_.find(id);
  if (element == itemSetElements_.end()) return nullptr;
  if (++nesting_ > kMaxItemSetNesting) Invalid();

  std::vector<std::pair<std::wstring, XmlNodeRef>> children = ElementChildren(element->second.Get(), false);
  uint32_t capacity = 0;
  for (auto& child : children)
    if (child.first == L"Item" || child.first == L"ItemSetRef") ++capacity;
  auto owned = std::make_unique<EntryBuilder>();
  EntryBuilder& set = *owned;
  set.fixed = compiled_->NewEntryArray(capacity);
  set.capacity = capacity;
  itemSets_.emplace(id, std::move(owned));

  for (auto& child : children)
    if (child.first == L"ItemSetRef") CompileItemSetRef(child.second.Get(), set);
  for (auto& child : children) {
    if (child.first != L"Item") continue;
    ItemSpec record;
    std::wstring idText;
    if (CompileItem(child.second.Get(), record, idText)) PlaceItem(set, record, idText);
  }
  FinishAnonymous(set);
  --nesting_;
  return &set;
}

void TemplateParser::CompileItemSetRef(IXMLDOMNode* element, EntryBuilder& set) {
  static const wchar_t* const kId[] = {L"id"};
  EntryBuilder* included = CompileItemSet(XmlRead(element, kId)[0]);
  if (included) set.Append(InlineSetEntry(included->Entries(), included->count));
}

void TemplateParser::PlaceItem(EntryBuilder& set, ItemSpec record, const std::wstring& idText) {
  if (idText.find(L'.') == std::wstring::npos) {
    set.Append(record);
    return;
  }
  EntryBuilder* current = &set;
  std::wstring_view rest(idText);
  for (size_t dot = rest.find(L'.'); dot != std::wstring_view::npos; dot = rest.find(L'.')) {
    const std::wstring_view segment = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
    auto found = current->firstById.find(segment);
    if (found != current->firstById.end()) {
      auto anonymous = current->anonymous.find(found->second);
      if (anonymous == current->anonymous.end()) return;  // a member of that name exists: dropped
      current = anonymous->second;
      continue;
    }
    anonymous_.push_back(std::make_unique<EntryBuilder>());
    EntryBuilder* made = anonymous_.back().get();
    // An included dictionary of the same name stays visible under the new one.
    if (const ItemSpec* included = FindSpecById(current->Entries(), (int32_t)current->count, segment.data(),
                                                (uint32_t)segment.size(), true);
        included && included->type == ItemTypeDictionary) {
      ItemSpec inlined = *included;
      inlined.id = nullptr;
      inlined.flags |= SpecFlagInlineSet;
      made->Append(inlined);
    }
    ItemSpec entry = ZeroSpec();
    entry.id = Intern(segment);
    entry.type = ItemTypeDictionary;
    entry.value.count = -1;  // pending until the set is done
    const uint32_t index = current->count;
    current->Append(entry);
    current->anonymous.emplace(index, made);
    current = made;
  }
  record.id = Intern(rest);
  current->Append(record);
}

void TemplateParser::FinishAnonymous(EntryBuilder& builder) {
  // Without recursion, as a dotted id may have any number of segments: every anonymous
  // dictionary below the set in pre-order, then finished in reverse, so that a dictionary's
  // own entries are final before they are copied into its parent's storage.
  std::vector<EntryBuilder*> order{&builder};
  for (size_t next = 0; next < order.size(); ++next)
    for (auto& [index, made] : order[next]->anonymous) order.push_back(made);
  for (size_t i = order.size(); i-- > 0;) {
    EntryBuilder& parent = *order[i];
    for (auto& [index, made] : parent.anonymous) {
      ItemSpec* entries = compiled_->NewEntryArray(made->count);
      if (made->count) std::memcpy(entries, made->grown.data(), made->count * sizeof(ItemSpec));
      ItemSpec& entry = parent.Entries()[index];
      entry.link.entries = entries;
      entry.value.count = (int32_t)made->count;
    }
  }
}

const ValueSpecBlock* TemplateParser::CompileValueSpec(const std::wstring& id) {
  if (auto cached = valueSpecs_.find(id); cached != valueSpecs_.end()) return cached->second;
  const ValueSpecBlock* block = nullptr;
  if (auto element = valueSpecElements_.find(id); element != valueSpecElements_.end()) {
    static const wchar_t* const kId[] = {L"id"};
    static const wchar_t* const kRange[] = {L"type", L"org", L"end"};
    std::vector<ValueRange> inclusive, exclusive;
    NamesHolderWord* names = nullptr;
    for (auto& [name, node] : ElementChildren(element->second.Get(), true)) {
      if (name == L"ValueSpecNamedRef") {
        names = CompileValueSpecNamed(XmlRead(node.Get(), kId)[0]);  // a later one replaces it
      } else if (name == L"Range") {
        auto range = XmlRead(node.Get(), kRange);
        const ValueRange bounds{ParseBoundText(range[1].c_str()), ParseBoundText(range[2].c_str())};
        (range[0] == L"exclusive" ? exclusive : inclusive).push_back(bounds);
      }
    }
    block = compiled_->NewRestriction(inclusive.data(), (uint32_t)inclusive.size(), exclusive.data(),
                                      (uint32_t)exclusive.size(), names);
  }
  valueSpecs_.emplace(id, block);
  return block;
}

NamesHolderWord* TemplateParser::CompileValueSpecNamed(const std::wstring& id) {
  if (auto cached = namedValues_.find(id); cached != namedValues_.end()) return cached->second;
  NamesHolderWord* word = nullptr;
  if (auto element = namedElements_.find(id); element != namedElements_.end()) {
    static const wchar_t* const kCase[] = {L"name", L"value"};
    std::vector<RawNamedValue> entries;
    for (auto& [name, node] : ElementChildren(element->second.Get(), true)) {
      if (name != L"Case") continue;
      auto attributes = XmlRead(node.Get(), kCase);
      entries.push_back({Intern(attributes[0]), 0, ParseDoubleText(attributes[1].c_str())});
    }
    entries.push_back({nullptr, 0, 0.0});
    word = compiled_->NewNames(entries.data(), nullptr);
  }
  namedValues_.emplace(id, word);
  return word;
}

std::unique_ptr<CompiledTemplate> BuildCompiledTemplate(TemplateParser& parser) {
  if (parser.root_.value.count == 0 || !parser.compiled_) return nullptr;
  std::unique_ptr<CompiledTemplate> compiled = std::move(parser.compiled_);
  compiled->Root() = parser.root_;
  compiled->TakeTexts(parser.texts_);
  return compiled;
}

const ItemSpec* FindSpecById(const ItemSpec* entries, int32_t count, const wchar_t* name, uint32_t length,
                             bool searchInlineSets) noexcept {
  return FindSpecByIdAt(entries, count, name, length, searchInlineSets, 0);
}

namespace {

struct ItemCounter {
  uint64_t limit;
  std::map<std::pair<const ItemSpec*, int32_t>, uint64_t> done;  // -1 while being counted

  uint64_t Members(const ItemSpec* entries, int32_t count, int depth) {
    if (!entries || depth > kMaxItemSetNesting) return 0;
    auto [slot, fresh] = done.emplace(std::make_pair(entries, count), UINT64_MAX);
    // A list inside itself is not made again by the item factory.
    if (!fresh) return slot->second == UINT64_MAX ? 0 : slot->second;
    uint64_t total = 0;
    for (int32_t i = 0; (count < 0 ? !entries[i].IsTerminator() : i < count) && total <= limit; ++i) {
      const ItemSpec& entry = entries[i];
      if (entry.IsInlineSet()) {
        total += Members(entry.link.entries, entry.value.count, depth + 1);
        continue;
      }
      ++total;
      if (entry.type == ItemTypeDictionary && !(entry.flags & SpecFlagLoose) && entry.value.count != 0)
        total += Members(entry.link.entries, entry.value.count, depth + 1);
    }
    if (total > limit) total = limit + 1;
    done[std::make_pair(entries, count)] = total;
    return total;
  }
};

}  // namespace

uint64_t CountCreatedItems(const ItemSpec& root, uint64_t limit) {
  if (root.type != ItemTypeDictionary || (root.flags & SpecFlagLoose)) return 1;
  ItemCounter counter{limit, {}};
  const uint64_t total = 1 + counter.Members(root.link.entries, root.value.count, 0);  // the root item too
  return total > limit ? limit + 1 : total;
}

namespace {

// The walk of FitsStoreBounds: every record list the Root reaches, each once.
class BoundsCheck {
 public:
  explicit BoundsCheck(uint64_t limit) : counter_{limit, {}} {}

  // The container levels that the entries add below their holder, which is at level `depth`;
  // a container past kMaxStoreDepth (or a unit past the item limit) ends the walk with kTooDeep.
  int Levels(const ItemSpec* entries, int32_t count, int depth) {
    if (!entries) return 0;
    auto [slot, fresh] = levels_.emplace(std::make_pair(entries, count), kInProgress);
    if (!fresh) return slot->second == kInProgress ? kTooDeep : slot->second;
    int deepest = 0;
    for (int32_t i = 0; count < 0 ? !entries[i].IsTerminator() : i < count; ++i) {
      const int below = EntryLevels(entries[i], depth);
      if (below == kTooDeep) return kTooDeep;
      if (below > deepest) deepest = below;
    }
    levels_[std::make_pair(entries, count)] = deepest;
    return deepest;
  }

  static constexpr int kTooDeep = -1;

 private:
  static constexpr int kInProgress = -2;

  // The levels one entry adds: a container (or included set) is one, and what its own list
  // adds; an array's list is its element template, a loose dictionary's every new member.
  int EntryLevels(const ItemSpec& entry, int depth) {
    const bool array = entry.type == ItemTypeArray;
    if (entry.type != ItemTypeDictionary && !array) return 0;
    if (depth + 1 > kMaxStoreDepth) return kTooDeep;  // the container itself would be past the bound
    if (!entry.IsInlineSet() && (array || (entry.flags & SpecFlagLoose)) && !UnitFits(entry)) return kTooDeep;
    const int below = Levels(entry.link.entries, array ? 1 : entry.value.count, depth + 1);
    return below == kTooDeep ? kTooDeep : below + 1;
  }

  // A new element of an array, or a new member of a loose dictionary, is made from the first
  // member spec whenever one is added: it is one unit of the item limit.
  bool UnitFits(const ItemSpec& container) {
    const ItemSpec* first = MemberSpecWalker(&container).Next();
    if (!first) return true;
    uint64_t items = 1;
    if (first->type == ItemTypeDictionary && !(first->flags & SpecFlagLoose) && first->value.count != 0)
      items += counter_.Members(first->link.entries, first->value.count, 0);
    return items <= counter_.limit;
  }

  ItemCounter counter_;
  std::map<std::pair<const ItemSpec*, int32_t>, int> levels_;
};

}  // namespace

bool FitsStoreBounds(const ItemSpec& root, uint64_t limit) {
  BoundsCheck check(limit);
  const int levels = check.Levels(&root, 1, 0);
  return levels != BoundsCheck::kTooDeep && levels <= kMaxStoreDepth;
}

}  // namespace AUX::CAB
