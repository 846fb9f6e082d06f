// JsonParse: the pre-pass into a shared buffer, then the root over its outermost brackets.
#include "settings_store/json/JsonBrackets.h"
#include "settings_store/json/JsonPrePass.h"
#include "settings_store/json/JsonValueData.h"

namespace AUX::CAB {

JsonValue JsonParse(std::wstring_view text) {
  // A "#" comment at the very end gains its closing delimiter: one character more at most.
  JsonSource* source = JsonSource::Create(text.size() + 1);
  JsonValueData* root = nullptr;
  try {
    JsonBracketRecorder brackets(text.size());
    source->length = JsonPrePass(text, source->Chars(), brackets);
    brackets.HandTo(*source);
    JsonText comment;
    std::wstring_view rest = JsonTakeComments(std::wstring_view(source->Chars(), source->length), comment);
    // Comments after the root (a note at the end of a file) are read and dropped: no value
    // follows them to carry them. A comment's text holds no block delimiter, so the last
    // opening delimiter is its own.
    while (!rest.empty() && rest.back() == kJsonCommentClose) {
      const size_t open = rest.rfind(kJsonCommentOpen);
      if (open == std::wstring_view::npos) break;
      rest = rest.substr(0, open);
    }
    const bool array = rest.size() >= 2 && rest.front() == L'[' && rest.back() == L']';
    const bool object = rest.size() >= 2 && rest.front() == L'{' && rest.back() == L'}';
    if (array || object) {
      // In the source's arena like the nodes below it: the source lives as long as they do.
      root = JsonValueData::CreateIn(source);
      root->type = array ? JsonType::Array : JsonType::Object;
      root->level = 1;
      root->comment = comment;
      root->text.Slice(rest);
    } else {
      root = JsonValueData::Create();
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
