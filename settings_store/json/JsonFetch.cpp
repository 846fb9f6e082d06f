// Fetching: working out a node's value from its text, splitting containers into children and
// typing each child's token at once (its value waits for its own fetch).
#include <cstring>
#include <new>

#include "settings_store/json/JsonConstants.h"
#include "settings_store/json/JsonEscape.h"
#include "settings_store/json/JsonNumber.h"
#include "settings_store/json/JsonScan.h"
#include "settings_store/json/JsonValueData.h"
#include "settings_store/json/JsonWideFind.h"

namespace AUX::CAB {
namespace {

bool IsWrapped(std::wstring_view text, wchar_t first, wchar_t last) noexcept {
  return text.size() >= 2 && text.front() == first && text.back() == last;
}

// What one look over a string's inner text finds.
struct StringMarks {
  bool backslash = false;
  bool quote = false;
};

StringMarks MarksOf(std::wstring_view raw) noexcept {
  StringMarks marks;
  JsonHoldsUnits(raw.data(), raw.data() + raw.size(), L'\\', L'"', marks.backslash, marks.quote);
  return marks;
}

// Sets `target` to the unescaped `raw`: a slice of the source when it holds no escape, else
// the value written into the source's blocks.
void TakeUnescaped(std::wstring_view raw, bool escaped, JsonText& target, JsonSource& source) {
  if (!escaped) return target.Slice(raw);
  auto* value = static_cast<wchar_t*>(source.Take(raw.size() * sizeof(wchar_t)));
  target.Slice(std::wstring_view(value, JsonUnescape(raw, value)));
}

// Types the token of a new child.
void TypeToken(JsonValueData& node, std::wstring_view token, uint16_t level) {
  if (token.empty()) return node.BecomeNull();
  switch (token.front()) {
    case L'"':
      if (!IsWrapped(token, L'"', L'"')) return node.BecomeNull();
      node.type = JsonType::String;
      break;
    case L'{':
    case L'[':
      if (!IsWrapped(token, token.front(), token.front() == L'[' ? L']' : L'}') || level > kJsonMaxDepth) {
        return node.BecomeNull();
      }
      node.type = token.front() == L'[' ? JsonType::Array : JsonType::Object;
      node.level = level;
      break;
    case L't':
    case L'T':
    case L'f':
    case L'F': {
      const bool value = token.front() == L't' || token.front() == L'T';
      if (token != (value ? L"true" : L"false")) return node.BecomeNull();
      node.type = JsonType::Bool;
      node.text.Slice(JsonConstantText(value ? JsonConstant::True : JsonConstant::False));
      node.SetFlagByte(value ? 1 : 0);
      node.fetched = true;
      return;
    }
    default:
      if (!JsonIsNumberToken(token)) return node.BecomeNull();
      node.type = JsonType::Number;
      break;
  }
  node.text.Slice(token);
}

// The nodes made while splitting one container, each holding one reference, until the
// container takes them (or the split fails and they are released).
class SplitChildren {
 public:
  SplitChildren() = default;
  SplitChildren(const SplitChildren&) = delete;
  SplitChildren& operator=(const SplitChildren&) = delete;
  ~SplitChildren() {
    for (int32_t i = 0; i < count_; ++i) nodes_[i]->Release();
    if (nodes_ != small_) JsonFree(nodes_);
  }
  // Room for one more, made before the node is: adding it then cannot fail.
  void MakeRoom() {
    if (count_ == capacity_) Grow();
  }
  void Add(JsonValueData* node) noexcept { nodes_[count_++] = node; }
  void HandTo(JsonValueData& parent) {
    parent.AdoptSplitChildren(nodes_, count_);
    count_ = 0;
  }

 private:
  // Four times larger each step: a long array is copied less often, and each larger block is
  // fresh memory.
  void Grow() {
    if (capacity_ > 0x1FFFFFFF / static_cast<int32_t>(sizeof(JsonValueData*))) throw std::bad_alloc();
    auto* larger = static_cast<JsonValueData**>(JsonAllocOrThrow(4 * capacity_ * sizeof(JsonValueData*)));
    std::memcpy(larger, nodes_, count_ * sizeof(JsonValueData*));
    if (nodes_ != small_) JsonFree(nodes_);
    nodes_ = larger;
    capacity_ *= 4;
  }
  JsonValueData* small_[64];
  JsonValueData** nodes_ = small_;
  int32_t count_ = 0;
  int32_t capacity_ = 64;
};

// Makes a child from `token` (and, for members, the raw name text). Comment blocks that start
// the element, or the member's name, become the child's comment.
// `bracketIndex` is the table entry of the first group in the piece, a container's own.
void AddChild(JsonValueData& parent, std::wstring_view token, const std::wstring_view* rawName, size_t bracketIndex,
              SplitChildren& into) {
  JsonSource& source = *parent.source;  // an unsplit container always lies in its source
  into.MakeRoom();
  JsonValueData* child = JsonValueData::CreateIn(&source);
  into.Add(child);  // released with the others if anything below fails
  if (rawName) {
    std::wstring_view name = JsonTakeComments(*rawName, child->comment);
    if (!name.empty()) name.remove_prefix(1);  // the opening quote, not verified
    const StringMarks marks = MarksOf(name);
    TakeUnescaped(name, marks.backslash, child->name, source);
    // Unverified quotes can leave a quote in the name: it must be written escaped.
    child->nameEscaped = marks.backslash || marks.quote;
  } else {
    token = JsonTakeComments(token, child->comment);
  }
  TypeToken(*child, token, static_cast<uint16_t>(parent.level + 1));
  if (child->type == JsonType::Array || child->type == JsonType::Object) child->bracketIndex = bracketIndex;
}

// Splits "[...]": elements between top-level commas; a top-level ":" makes the array null.
bool SplitArray(JsonValueData& node, std::wstring_view text, SplitChildren& into) {
  const size_t end = text.size() - 1;
  JsonGroupCursor groups(text, node.source, node.bracketIndex);
  size_t from = 1;
  for (;;) {
    const size_t firstGroup = groups.Expected();
    const size_t stop = JsonScanTopLevel(text, from, end, L',', L':', groups);
    if (stop != kJsonNotFound && text[stop] == L':') return false;
    const size_t pieceEnd = stop == kJsonNotFound ? end : stop;
    AddChild(node, text.substr(from, pieceEnd - from), nullptr, firstGroup, into);
    if (stop == kJsonNotFound) return true;
    from = stop + 1;
  }
}

// Splits "{...}": name text up to the character before each top-level ":", value up to the
// next top-level ","; a member without its ":" makes the object null.
bool SplitObject(JsonValueData& node, std::wstring_view text, SplitChildren& into) {
  const size_t end = text.size() - 1;
  JsonGroupCursor groups(text, node.source, node.bracketIndex);
  size_t nameFrom = 1;
  size_t colon = JsonScanTopLevel(text, nameFrom, end, L':', L':', groups);
  if (colon == kJsonNotFound) return false;
  for (;;) {
    const size_t nameEnd = colon > nameFrom ? colon - 1 : nameFrom;
    const std::wstring_view name = text.substr(nameFrom, nameEnd - nameFrom);
    const size_t firstGroup = groups.Expected();
    const size_t comma = JsonScanTopLevel(text, colon + 1, end, L',', L',', groups);
    const size_t valueEnd = comma == kJsonNotFound ? end : comma;
    AddChild(node, text.substr(colon + 1, valueEnd - colon - 1), &name, firstGroup, into);
    if (comma == kJsonNotFound) return true;
    nameFrom = comma + 1;
    colon = JsonScanTopLevel(text, nameFrom, end, L':', L':', groups);
    if (colon == kJsonNotFound) return false;
  }
}

void FetchContainer(JsonValueData& node) {
  const std::wstring_view text = node.text.View();
  const bool isArray = node.type == JsonType::Array;
  if (!IsWrapped(text, isArray ? L'[' : L'{', isArray ? L']' : L'}')) return node.BecomeNull();
  SplitChildren children;
  if (text.size() >= 3) {
    const bool valid = isArray ? SplitArray(node, text, children) : SplitObject(node, text, children);
    if (!valid) return node.BecomeNull();
  }
  children.HandTo(node);
  node.number = 0;  // the table entry has served; a container's flag reads false
  node.ClearText();
  node.fetched = true;
}

}  // namespace

std::wstring_view JsonTakeCommentBlocks(std::wstring_view text, JsonText& comment) {
  JsonString joined;
  bool several = false;
  while (!text.empty() && text.front() == kJsonCommentOpen) {
    const size_t close = text.find(kJsonCommentClose);
    if (close == std::wstring_view::npos) break;
    const std::wstring_view block = text.substr(1, close - 1);
    if (comment.data == nullptr) {
      comment.Slice(block);  // one block needs no copy
    } else {
      if (!several) joined.assign(comment.data, comment.length);
      several = true;
      joined += L'\n';
      joined.append(block.data(), block.size());
    }
    text.remove_prefix(close + 1);
  }
  if (several) comment.Assign(joined);
  return text;
}

void JsonValueData::Fetch() {
  switch (type) {
    case JsonType::String: {
      const std::wstring_view raw = text.View();
      if (!IsWrapped(raw, L'"', L'"')) return BecomeNull();
      const std::wstring_view inner = raw.substr(1, raw.size() - 2);
      const StringMarks marks = MarksOf(inner);
      // The next quote ends a pre-passed string, so a quote inside means two tokens run together.
      if (marks.quote) return BecomeNull();
      TakeUnescaped(inner, marks.backslash, text, *source);
      textEscaped = marks.backslash || textEscaped;
      fetched = true;
      return;
    }
    case JsonType::Number:
      number = JsonReadNumber(text.View());
      fetched = true;
      return;
    case JsonType::Array:
    case JsonType::Object:
      return FetchContainer(*this);
    default:
      fetched = true;
      return;
  }
}

}  // namespace AUX::CAB
