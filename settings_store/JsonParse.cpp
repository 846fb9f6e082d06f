// JsonParse: the pre-pass into a shared buffer, then the root over its outermost brackets.
#include "settings_store/JsonBrackets.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {
namespace {

bool IsBlank(wchar_t c) noexcept { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// A comment's text may hold neither block delimiter: scans step over a comment by them.
wchar_t CommentChar(wchar_t c) noexcept {
  return c == kJsonCommentOpen || c == kJsonCommentClose ? wchar_t(0xFFFD) : c;
}

// Copies `text` into `out` without blanks outside strings, each escaped quote inside a string
// as a backslash and the marker, each comment as one block of its text; stops at a stray "/",
// a control character or anything above U+007E outside strings; records the brackets it copies
// outside strings and comments. Returns the length written.
size_t PrePass(std::wstring_view text, wchar_t* out, JsonBracketRecorder& brackets) {
  const wchar_t* in = text.data();
  const size_t n = text.size();
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    const wchar_t c = in[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == L'"') {
      out[o++] = in[i++];
      while (i < n) {
        const wchar_t s = in[i++];
        if (s == L'\\' && i < n) {
          out[o++] = L'\\';
          out[o++] = in[i] == L'"' ? kJsonQuoteMarker : in[i];
          ++i;
          continue;
        }
        out[o++] = s;
        if (s == L'"') break;
      }
    } else if (c == L'#' || (c == L'/' && i + 1 < n && in[i + 1] == L'/')) {
      i += c == L'#' ? 1 : 2;
      out[o++] = kJsonCommentOpen;
      while (i < n && in[i] != L'\n') out[o++] = CommentChar(in[i++]);
      out[o++] = kJsonCommentClose;
    } else if (c == L'/' && i + 1 < n && in[i + 1] == L'*') {
      i += 2;
      out[o++] = kJsonCommentOpen;
      while (i < n && !(in[i] == L'*' && i + 1 < n && in[i + 1] == L'/')) out[o++] = CommentChar(in[i++]);
      i = i < n ? i + 2 : n;
      out[o++] = kJsonCommentClose;
    } else if (c == L'/' || c < 0x20 || c > 0x7E) {
      break;
    } else {
      if (c == L'[' || c == L'{') {
        brackets.Open(o, c == L'[');
      } else if (c == L']' || c == L'}') {
        brackets.Close(o, c == L']');
      }
      out[o++] = in[i++];
    }
  }
  return o;
}

}  // namespace

JsonValue JsonParse(std::wstring_view text) {
  // A "#" comment at the very end gains its closing delimiter: one character more at most.
  JsonSource* source = JsonSource::Create(text.size() + 1);
  JsonValueData* root = nullptr;
  try {
    JsonBracketRecorder brackets;
    source->length = PrePass(text, source->Chars(), brackets);
    brackets.HandTo(*source);
    root = JsonValueData::Create();
    std::wstring_view rest = JsonTakeComments(std::wstring_view(source->Chars(), source->length), root->comment);
    const bool array = rest.size() >= 2 && rest.front() == L'[' && rest.back() == L']';
    const bool object = rest.size() >= 2 && rest.front() == L'{' && rest.back() == L'}';
    if (array || object) {
      root->type = array ? JsonType::Array : JsonType::Object;
      root->level = 1;
      root->UseSource(source);
      root->text.Slice(rest);
    } else {
      root->comment.Clear();
      root->BecomeNull();
    }
  } catch (...) {
    if (root) root->Release();
    source->Release();
    throw;
  }
  source->Release();
  return JsonValue(JsonValue::AdoptTag(), root);
}

}  // namespace AUX::CAB
