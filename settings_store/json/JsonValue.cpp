// JsonValue handles: sharing, copy-on-write, reading and setting values, children.
#include "settings_store/json/JsonValue.h"

#include <cmath>

#include "settings_store/json/JsonConstants.h"
#include "settings_store/json/JsonNumber.h"
#include "settings_store/json/JsonValueData.h"

namespace AUX::CAB {

// Create() hands back a node with one reference, which this handle takes over. A Bool needs no
// explicit flag: a new node's value is 0, so its flag byte already reads as false.
JsonValue::JsonValue(JsonType type) : data_(JsonValueData::Create()) {
  data_->type = type;
  data_->fetched = true;
  try {
    switch (type) {
      case JsonType::Null: data_->text.Slice(JsonConstantText(JsonConstant::Null)); break;
      case JsonType::Bool: data_->text.Slice(JsonConstantText(JsonConstant::False)); break;
      case JsonType::Number: data_->text.Assign(L"0"); break;
      case JsonType::Array:
      // Allocates only the header, with capacity 0; the first append then grows it to 8.
      case JsonType::Object: data_->ReserveChildren(0); break;
      case JsonType::String: break;
    }
  } catch (...) {
    // No destructor runs for a handle whose constructor throws, so the node would leak without
    // this.
    data_->Release();
    throw;
  }
}

JsonValue::JsonValue(const JsonValue& other) noexcept : data_(other.data_) { data_->AddRef(); }

JsonValue::JsonValue(JsonValue&& other) noexcept : data_(other.data_) {
  other.data_ = nullptr;
}

JsonValue& JsonValue::operator=(const JsonValue& other) noexcept {
  // Taken before the release: on self-assignment with a count of 1, releasing first would free the
  // node about to be kept.
  other.data_->AddRef();
  if (data_) data_->Release();
  data_ = other.data_;
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  // Without this test a self-move would release the node and leave the handle empty.
  if (this != &other) {
    if (data_) data_->Release();
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

JsonValue::~JsonValue() {
  if (data_) data_->Release();
}

// Copies one level only: the copy gets its own child handles, but they share the child nodes until
// those are changed in turn. With a count of 2, the copy starts at 1 and the old node drops to 1.
// CopyOf runs before the release, so if it throws the handle still holds its old node.
void JsonValue::MakeUnique() {
  if (data_->refCount == 1) return;
  JsonValueData* copy = JsonValueData::CopyOf(*data_);
  data_->Release();
  data_ = copy;
}

JsonType JsonValue::Type() const noexcept { return data_->type; }

void JsonValue::Fetch() const {
  if (!data_->fetched) data_->Fetch();
}

std::wstring_view JsonValue::Name() const noexcept { return data_->name.View(); }

void JsonValue::SetName(std::wstring_view name) {
  MakeUnique();
  data_->name.Assign(name);
  data_->nameEscaped = true;
}

std::wstring_view JsonValue::Comment() const noexcept { return data_->comment.View(); }

int JsonValue::ChildCount() const {
  Fetch();
  return data_->children ? data_->children->count : 0;
}

const JsonValue* JsonValue::ChildAt(int index) const {
  Fetch();
  const JsonChildren* children = data_->children;
  if (!children || index < 0 || index >= children->count) return nullptr;
  return children->Items()[index];
}

// Fetching first lets every handle on a shared node profit from the one split, and a bad index
// returns before anything is copied. The children are read again after MakeUnique because a copy
// has handles of its own.
JsonValue* JsonValue::ChildAtForChange(int index) {
  Fetch();
  if (!data_->children || index < 0 || index >= data_->children->count) return nullptr;
  MakeUnique();
  return data_->children->Items()[index];
}

int JsonValue::FindChild(std::wstring_view name) const {
  Fetch();
  const JsonChildren* children = data_->children;
  if (!children) return 0;
  for (int i = 0; i < children->count; ++i) {
    if (children->Items()[i]->data_->name.View() == name) return i;
  }
  return children->count;
}

void JsonValue::Append(const JsonValue& child) {
  Fetch();
  if (data_->type != JsonType::Array && data_->type != JsonType::Object) return;
  // Held before this node is made unique: `child` may be this very handle.
  JsonValue kept(child);
  // For v.Append(v), `kept` raises the count to at least 2, so v moves to a copy and the old node
  // becomes its child; otherwise the node would contain itself.
  MakeUnique();
  data_->AppendChild(kept.data_);
}

void JsonValue::Reserve(int count) {
  Fetch();
  if (data_->type != JsonType::Array && data_->type != JsonType::Object) return;
  MakeUnique();
  data_->ReserveChildren(count);
}

double JsonValue::AsDouble() const {
  Fetch();
  switch (data_->type) {
    case JsonType::Number: return data_->number;
    case JsonType::Bool: return data_->FlagByte() ? 1.0 : 0.0;
    case JsonType::String: return JsonReadNumber(data_->text.View());
    default: return 0;
  }
}

bool JsonValue::AsBool() const {
  Fetch();
  switch (data_->type) {
    case JsonType::Null: return false;
    // So 0.000001 reads as false and -0.5 as true.
    case JsonType::Number: return std::fabs(data_->number) >= 0.00001;
    default: return data_->FlagByte() != 0;
  }
}

std::wstring_view JsonValue::AsString() const {
  Fetch();
  return data_->text.View();
}

JsonBytes JsonValue::AsBinary() const {
  Fetch();
  if (data_->type != JsonType::String) return {};
  return Base64Decode(data_->text.View());
}

namespace {

// Turns the (unique) node into a fetched scalar of `type`, keeping its name and comment.
void BecomeScalar(JsonValueData& node, JsonType type) noexcept {
  // Leaves the text alone: callers store the new text first, so a failed allocation leaves type,
  // children and value as they were.
  node.FreeChildren();
  node.type = type;
  node.fetched = true;
}

// A number node with its written text and its value.
void BecomeNumber(JsonValueData& node, const JsonString& text, double number) {
  node.text.Assign(text);
  BecomeScalar(node, JsonType::Number);
  node.number = number;
}

}  // namespace

void JsonValue::SetString(std::wstring_view value) {
  MakeUnique();
  data_->text.Assign(value);  // before anything else: `value` may be this node's own text
  BecomeScalar(*data_, JsonType::String);
  data_->textEscaped = true;
}

void JsonValue::SetInt(int32_t value) { SetInt64(value); }

void JsonValue::SetInt64(int64_t value) {
  MakeUnique();
  JsonString text;
  JsonIntegerText(value, text);
  // The text is made from the integer itself, while the double rounds beyond 2^53:
  // 9007199254740993 reads back through AsDouble as 9007199254740992.
  BecomeNumber(*data_, text, static_cast<double>(value));
}

void JsonValue::SetDouble(double value) {
  MakeUnique();
  JsonString text;
  JsonDoubleText(value, text);
  // The value is kept unrounded even where the text has fewer decimals, so AsDouble can differ
  // from what is written.
  BecomeNumber(*data_, text, value);
}

void JsonValue::SetDoubleExact(double value) {
  MakeUnique();
  JsonString text;
  JsonDoubleExactText(value, text);
  BecomeNumber(*data_, text, value);
}

void JsonValue::SetBool(bool value) {
  MakeUnique();
  data_->text.Slice(JsonConstantText(value ? JsonConstant::True : JsonConstant::False));
  BecomeScalar(*data_, JsonType::Bool);
  // Only the first byte of the shared value storage is set; the rest keeps its old bits, so a bool
  // must be read through FlagByte.
  data_->SetFlagByte(value ? 1 : 0);
}

void JsonValue::SetBinary(const void* bytes, size_t count) {
  // Encoded in full before the node changes, so `bytes` may point into this node's own text.
  const JsonString text = Base64Encode(bytes, count);
  SetString(text);
}

}  // namespace AUX::CAB
