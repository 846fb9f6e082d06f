// Fetching: working out a node's value from its text, splitting containers into children and
// typing each child's token at once (its value waits for its own fetch).
#include <cstring>

#include "settings_store/JsonConstants.h"
#include "settings_store/JsonEscape.h"
#include "settings_store/JsonNumber.h"
#include "settings_store/JsonScan.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {
namespace {

bool IsWrapped(std::wstring_view text, wchar_t first, wchar_t last) noexcept {
  return text.size() >= 2 && text.front() == first && text.back() == last;
}

// Sets `target` to the unescaped `raw`: a slice of the source when it holds no escape.
// Returns whether it held one.
bool TakeUnescaped(std::wstring_view raw, JsonText& target) {
  if (raw.find(L'\\') == std::wstring_view::npos) {
    target.Slice(raw);
    return false;
  }
  JsonString value;
  JsonUnescape(raw, value);
  target.owned = std::move(value);
  target.slice = nullptr;
  return true;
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

// Adds a child made from `token` (and, for members, the raw name text). Comment blocks that
// start the element, or the member's name, become the child's comment.
void AddChild(JsonValueData& parent, std::wstring_view token, const std::wstring_view* rawName) {
  JsonValueData* child = JsonValueData::Create();
  try {
    if (rawName) {
      std::wstring_view name = JsonTakeComments(*rawName, child->comment);
      if (!name.empty()) name.remove_prefix(1);  // the opening quote, not verified
      // Unverified quotes can leave a quote in the name: it must be written escaped.
      child->nameEscaped = TakeUnescaped(name, child->name) || name.find(L'"') != std::wstring_view::npos;
    } else {
      token = JsonTakeComments(token, child->comment);
    }
    if (parent.source) child->UseSource(parent.source);
    TypeToken(*child, token, static_cast<uint16_t>(parent.level + 1));
    parent.AppendChild(child);
  } catch (...) {
    child->Release();
    throw;
  }
  child->Release();  // the parent's handle holds it now
}

// Splits "[...]": elements between top-level commas; a top-level ":" makes the array null.
bool SplitArray(JsonValueData& node, std::wstring_view text) {
  const size_t end = text.size() - 1;
  size_t from = 1;
  for (;;) {
    const size_t stop = JsonScanTopLevel(text, from, end, L',', L':');
    if (stop != kJsonNotFound && text[stop] == L':') return false;
    const size_t pieceEnd = stop == kJsonNotFound ? end : stop;
    AddChild(node, text.substr(from, pieceEnd - from), nullptr);
    if (stop == kJsonNotFound) return true;
    from = stop + 1;
  }
}

// Splits "{...}": name text up to the character before each top-level ":", value up to the
// next top-level ","; a member without its ":" makes the object null.
bool SplitObject(JsonValueData& node, std::wstring_view text) {
  const size_t end = text.size() - 1;
  size_t nameFrom = 1;
  size_t colon = JsonScanTopLevel(text, nameFrom, end, L':', L':');
  if (colon == kJsonNotFound) return false;
  for (;;) {
    const size_t nameEnd = colon > nameFrom ? colon - 1 : nameFrom;
    const std::wstring_view name = text.substr(nameFrom, nameEnd - nameFrom);
    const size_t comma = JsonScanTopLevel(text, colon + 1, end, L',', L',');
    const size_t valueEnd = comma == kJsonNotFound ? end : comma;
    AddChild(node, text.substr(colon + 1, valueEnd - colon - 1), &name);
    if (comma == kJsonNotFound) return true;
    nameFrom = comma + 1;
    colon = JsonScanTopLevel(text, nameFrom, end, L':', L':');
    if (colon == kJsonNotFound) return false;
  }
}

void FetchContainer(JsonValueData& node) {
  const std::wstring_view text = node.text.View();
  const bool isArray = node.type == JsonType::Array;
  if (!IsWrapped(text, isArray ? L'[' : L'{', isArray ? L']' : L'}')) return node.BecomeNull();
  node.ReserveChildren(0);
  bool valid = true;
  if (text.size() >= 3) {
    try {
      valid = isArray ? SplitArray(node, text) : SplitObject(node, text);
    } catch (...) {
      node.FreeChildren();  // left unfetched, as it was
      throw;
    }
  }
  if (!valid) return node.BecomeNull();
  node.ClearText();
  node.fetched = true;
}

}  // namespace

std::wstring_view JsonTakeComments(std::wstring_view text, JsonString& comment) {
  while (!text.empty() && text.front() == kJsonCommentOpen) {
    const size_t close = text.find(kJsonCommentClose);
    if (close == std::wstring_view::npos) break;
    if (!comment.empty()) comment += L'\n';
    comment.append(text.data() + 1, close - 1);
    text.remove_prefix(close + 1);
  }
  return text;
}

void JsonValueData::Fetch() {
  switch (type) {
    case JsonType::String: {
      const std::wstring_view raw = text.View();
      // The next quote ends a pre-passed string, so a quote inside means two tokens run together.
      if (!IsWrapped(raw, L'"', L'"') || raw.substr(1, raw.size() - 2).find(L'"') != std::wstring_view::npos) {
        return BecomeNull();
      }
      textEscaped = TakeUnescaped(raw.substr(1, raw.size() - 2), text) || textEscaped;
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
