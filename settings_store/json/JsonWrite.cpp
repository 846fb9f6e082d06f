// JsonWrite: compact text, or a layout indented with tabs that carries the comments.
#include <string_view>

#include "settings_store/json/JsonConstants.h"
#include "settings_store/json/JsonEscape.h"
#include "settings_store/json/JsonOutput.h"
#include "settings_store/json/JsonValueData.h"

namespace AUX::CAB {
namespace {

constexpr std::wstring_view kCompactNameEnd = L"\":";
constexpr std::wstring_view kIndentedNameEnd = L"\" : ";
constexpr std::wstring_view kQuote = L"\"";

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

// Texts up to this length go into one room of the output buffer, escaped at their longest,
// with their quotes and what follows them.
constexpr size_t kInlineText = (JsonOutput::kChunk - 8) / kJsonEscapeGrowth;

class Writer {
 public:
  explicit Writer(JsonString& out) noexcept : out_(out) {}

  // Compact text, or text indented by `indent` tabs.
  template <bool kCompact>
  void Write(const JsonValue& value, int indent, bool omitName, int depth);
  void Finish() { out_.Flush(); }

 private:
  void NewLine(int level) {
    out_.Put(L'\n');
    if (level > 0) out_.Repeat(L'\t', static_cast<size_t>(level));
  }
  void WriteComment(std::wstring_view comment, int level);
  // An opening quote, `text` (escaped or as it is), then `after` (which closes the quote).
  void WriteQuoted(std::wstring_view text, bool escaped, std::wstring_view after);
  void WriteRaw(std::wstring_view raw);

  JsonOutput out_;
};

// A comment without line feeds as one "//" line. One with line feeds as a block whose lines
// drop a closing carriage return; a comment holding "*/" (which would end a block early) as
// "//" lines instead, which read back as the same lines.
void Writer::WriteComment(std::wstring_view comment, int level) {
  NewLine(level);
  if (comment.find(L'\n') == std::wstring_view::npos) {
    out_.Append(JsonConstantText(JsonConstant::Slashes));
    out_.Append(comment);
    NewLine(level);
    return;
  }
  const bool asLines = comment.find(L"*/") != std::wstring_view::npos;
  if (!asLines) {
    out_.Append(L"/*", 2);
    NewLine(level + 1);
  }
  size_t from = 0;
  for (;;) {
    const size_t feed = comment.find(L'\n', from);
    std::wstring_view line = comment.substr(from, feed == std::wstring_view::npos ? std::wstring_view::npos : feed - from);
    if (asLines) {
      out_.Append(JsonConstantText(JsonConstant::Slashes));
      out_.Append(line);
      if (feed == std::wstring_view::npos) break;
      NewLine(level);
    } else {
      if (feed == std::wstring_view::npos) {
        out_.Append(line);
        break;
      }
      if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
      out_.Append(line);
      NewLine(level + 1);
    }
    from = feed + 1;
  }
  NewLine(level);
  if (!asLines) {
    out_.Append(L"*/", 2);
    NewLine(level);
  }
}

[[gnu::always_inline]] inline void Writer::WriteQuoted(std::wstring_view text, bool escaped, std::wstring_view after) {
  if (text.size() <= kInlineText) {
    wchar_t* at = out_.Room((escaped ? kJsonEscapeGrowth : 1) * text.size() + 1 + after.size());
    *at++ = L'"';
    if (escaped) {
      at = JsonEscapeInto(text, at);
    } else {
      JsonCopyUnits(at, text.data(), text.size());
      at += text.size();
    }
    for (const wchar_t c : after) *at++ = c;
    out_.Advance(at);
    return;
  }
  out_.Put(L'"');
  if (escaped) {
    JsonEscape(text, out_);
  } else {
    out_.Append(text);
  }
  out_.Append(after);
}

// A parsed token not yet fetched, as it was read (escaped quotes given back their quote). The
// marker stands for a quote only where a backslash escapes it; anywhere else it is a U+0001
// that the text held as it is, written as its escape.
void Writer::WriteRaw(std::wstring_view raw) {
  static constexpr std::wstring_view kMarkerEscape = L"\\u0001";
  size_t from = 0;
  for (size_t marker = raw.find(kJsonQuoteMarker); marker != std::wstring_view::npos;
       marker = raw.find(kJsonQuoteMarker, from)) {
    out_.Append(raw.data() + from, marker - from);
    size_t backslashes = 0;
    while (backslashes < marker && raw[marker - 1 - backslashes] == L'\\') ++backslashes;
    if (backslashes % 2 == 1) {
      out_.Put(L'"');
    } else {
      out_.Append(kMarkerEscape);
    }
    from = marker + 1;
  }
  out_.Append(raw.data() + from, raw.size() - from);
}

template <bool kCompact>
void Writer::Write(const JsonValue& value, int indent, bool omitName, int depth) {
  JsonValueData& node = *value.Data();
  if (!kCompact && !node.comment.Empty()) WriteComment(node.comment.View(), indent);
  if (!omitName) WriteQuoted(node.name.View(), node.nameEscaped, kCompact ? kCompactNameEnd : kIndentedNameEnd);
  if (!node.fetched) {
    if (node.type == JsonType::String && RawStringIsClean(node.text.View())) {
      WriteRaw(node.text.View());
      return;
    }
    node.Fetch();
  }
  switch (node.type) {
    case JsonType::String:
      WriteQuoted(node.text.View(), node.textEscaped, kQuote);
      return;
    case JsonType::Array:
    case JsonType::Object:
      break;
    default:
      out_.Append(node.text.View());
      return;
  }
  if (depth > kJsonMaxDepth) {
    out_.Append(JsonConstantText(JsonConstant::Null));
    return;
  }
  const bool isArray = node.type == JsonType::Array;
  out_.Put(isArray ? L'[' : L'{');
  // The children are read in place: the node is fetched and nothing below changes it.
  const JsonChildren* children = node.children;
  const int count = children ? children->count : 0;
  JsonValue* const* items = count ? children->Items() : nullptr;
  for (int i = 0; i < count; ++i) {
    if (i) out_.Put(L',');
    if (!kCompact) NewLine(indent + 1);
    Write<kCompact>(*items[i], indent + 1, isArray, depth + 1);
  }
  if (!kCompact && count) NewLine(indent);
  out_.Put(isArray ? L']' : L'}');
}

}  // namespace

void JsonWrite(const JsonValue& node, int indent, bool omitName, JsonString& out) {
  // A parsed document's root writes about as much as its text without blanks, and more where
  // escapes lengthen it: room for that and a quarter more at once spares growing the string
  // (a copy of all of it, into twice the room) near the end. Room never written costs little.
  const JsonValueData& data = *node.Data();
  if (data.level == 1 && data.source) out.reserve(out.size() + data.source->length + data.source->length / 4);
  Writer writer(out);
  if (indent < 0) {
    writer.Write<true>(node, -1, omitName, 1);
  } else {
    writer.Write<false>(node, indent, omitName, 1);
  }
  writer.Finish();
}

}  // namespace AUX::CAB
