// JsonWrite: compact text, or a layout indented with tabs that carries the comments.
#include <string_view>

#include "settings_store/JsonConstants.h"
#include "settings_store/JsonEscape.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {
namespace {

constexpr std::wstring_view kCompactNameEnd = L"\":";
constexpr std::wstring_view kIndentedNameEnd = L"\" : ";

void NewLine(JsonString& out, int level) {
  out += L'\n';
  JsonAppendIndent(out, level);
}

// A comment without line feeds as one "//" line. One with line feeds as a block whose lines
// drop a closing carriage return; a comment holding "*/" (which would end a block early) as
// "//" lines instead, which read back as the same lines.
void WriteComment(std::wstring_view comment, int level, JsonString& out) {
  NewLine(out, level);
  if (comment.find(L'\n') == std::wstring_view::npos) {
    out += JsonConstantText(JsonConstant::Slashes);
    out += comment;
    NewLine(out, level);
    return;
  }
  const bool asLines = comment.find(L"*/") != std::wstring_view::npos;
  if (!asLines) {
    out += L"/*";
    NewLine(out, level + 1);
  }
  size_t from = 0;
  for (;;) {
    const size_t feed = comment.find(L'\n', from);
    std::wstring_view line = comment.substr(from, feed == std::wstring_view::npos ? std::wstring_view::npos : feed - from);
    if (asLines) {
      out += JsonConstantText(JsonConstant::Slashes);
      out += line;
      if (feed == std::wstring_view::npos) break;
      NewLine(out, level);
    } else {
      if (feed == std::wstring_view::npos) {
        out += line;
        break;
      }
      if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
      out += line;
      NewLine(out, level + 1);
    }
    from = feed + 1;
  }
  NewLine(out, level);
  if (!asLines) {
    out += L"*/";
    NewLine(out, level);
  }
}

void WriteName(const JsonValueData& node, bool compact, JsonString& out) {
  out += L'"';
  if (node.nameEscaped) {
    JsonEscape(node.name.View(), out);
  } else {
    out += node.name.View();
  }
  out += compact ? kCompactNameEnd : kIndentedNameEnd;
}

// A parsed token not yet fetched, as it was read (escaped quotes given back their quote).
void WriteRaw(std::wstring_view raw, JsonString& out) {
  size_t from = 0;
  for (size_t marker = raw.find(kJsonQuoteMarker); marker != std::wstring_view::npos;
       marker = raw.find(kJsonQuoteMarker, from)) {
    out.append(raw.data() + from, marker - from);
    out += L'"';
    from = marker + 1;
  }
  out.append(raw.data() + from, raw.size() - from);
}

// Whether an unfetched string token may be written as read: one with a comment block or a
// quote inside reads as null, so it is fetched and written as what it is.
bool RawStringIsClean(std::wstring_view raw) {
  if (raw.size() < 2) return false;
  const std::wstring_view inner = raw.substr(1, raw.size() - 2);
  for (const wchar_t c : inner) {
    if (c == L'"' || c == kJsonCommentOpen || c == kJsonCommentClose) return false;
  }
  return true;
}

void Write(const JsonValue& value, int indent, bool omitName, int depth, JsonString& out) {
  JsonValueData& node = *value.Data();
  const bool compact = indent < 0;
  if (!compact && !node.comment.Empty()) WriteComment(node.comment.View(), indent, out);
  if (!omitName) WriteName(node, compact, out);
  if (!node.fetched && node.type == JsonType::String && RawStringIsClean(node.text.View())) {
    WriteRaw(node.text.View(), out);
    return;
  }
  if (!node.fetched) node.Fetch();
  const bool container = node.type == JsonType::Array || node.type == JsonType::Object;
  if (container && depth > kJsonMaxDepth) {
    out += JsonConstantText(JsonConstant::Null);
    return;
  }
  switch (node.type) {
    case JsonType::String:
      out += L'"';
      if (node.textEscaped) {
        JsonEscape(node.text.View(), out);
      } else {
        out += node.text.View();
      }
      out += L'"';
      return;
    case JsonType::Array:
    case JsonType::Object:
      break;
    default:
      out += node.text.View();
      return;
  }
  const bool isArray = node.type == JsonType::Array;
  out += isArray ? L'[' : L'{';
  // The children are read in place: the node is fetched and nothing below changes it.
  const JsonChildren* children = node.children;
  const int count = children ? children->count : 0;
  for (int i = 0; i < count; ++i) {
    if (i) out += L',';
    if (!compact) NewLine(out, indent + 1);
    Write(*children->Items()[i], compact ? -1 : indent + 1, isArray, depth + 1, out);
  }
  if (!compact && count) NewLine(out, indent);
  out += isArray ? L']' : L'}';
}

}  // namespace

void JsonWrite(const JsonValue& node, int indent, bool omitName, JsonString& out) {
  // A parsed document's root writes about as much as its text without blanks: room for that
  // at once spares the copies of growing the buffer step by step.
  const JsonValueData& data = *node.Data();
  if (data.level == 1 && data.source) out.reserve(out.size() + data.source->length);
  Write(node, indent < 0 ? -1 : indent, omitName, 1, out);
}

}  // namespace AUX::CAB
