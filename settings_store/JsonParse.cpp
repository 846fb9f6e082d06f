// JsonParse: the pre-pass into a shared buffer, then the root over its outermost brackets.
#include "settings_store/JsonBrackets.h"
#include "settings_store/JsonPrePass.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {

JsonValue JsonParse(std::wstring_view text) {
  // A "#" comment at the very end gains its closing delimiter: one character more at most.
  JsonSource* source = JsonSource::Create(text.size() + 1);
  JsonValueData* root = nullptr;
  try {
    JsonBracketRecorder brackets;
    source->length = JsonPrePass(text, source->Chars(), brackets);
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
