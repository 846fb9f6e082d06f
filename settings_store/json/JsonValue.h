#pragma once
// The store's JSON text library: a tree of reference-counted, copy-on-write values over UTF-16
// text. Parsing is lazy: JsonParse checks the outermost brackets and keeps the text; a
// container is split into children, and a token's value worked out, when somebody first looks.
// Beyond JSON it reads comments ("//", "/* */", "#"; kept with the value that follows them),
// octal and hexadecimal integers, a leading or trailing decimal point and a leading plus sign.
//
// Errors are not reported: malformed text reads as null nodes. Running out of memory throws
// std::bad_alloc (see JsonAlloc.h). Nodes are not thread-safe: one thread uses one tree at a
// time, including reading (reading fetches in place).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings_store/json/JsonAlloc.h"

namespace AUX::CAB {

using JsonString = std::basic_string<wchar_t, std::char_traits<wchar_t>, JsonAllocator<wchar_t>>;
using JsonBytes = std::vector<uint8_t, JsonAllocator<uint8_t>>;

enum class JsonType : uint8_t { Null = 0, String = 1, Number = 2, Bool = 3, Array = 4, Object = 5 };

// Containers nested deeper than this read as null (the root container is level 1), so that no
// walk over a parsed tree recurses deeper.
inline constexpr int kJsonMaxDepth = 256;

struct JsonValueData;

// A handle to a shared node. Copies share the node; a change through a handle whose node is
// shared first gives that handle a copy of its own, so no other handle sees the change. A
// handle that was moved from may only be assigned to or destroyed.
class JsonValue {
 public:
  // A fetched node of that type with empty text ("null", "false" and 0 for those types).
  explicit JsonValue(JsonType type = JsonType::Null);
  JsonValue(const JsonValue& other) noexcept;
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // The node's type as known so far: a parsed token has its type from the start; an array,
  // object or string whose text turns out malformed becomes Null when fetched. Fetch() first
  // where the final type matters.
  JsonType Type() const noexcept;
  // Works out the node's value and (for containers) splits its children, once. Reading
  // operations below fetch by themselves.
  void Fetch() const;

  // The member name (unescaped); empty for array elements and roots.
  std::wstring_view Name() const noexcept;
  // Sets the name; it is written with escapes.
  void SetName(std::wstring_view name);
  // The comment attached to the node (lines joined with a line feed).
  std::wstring_view Comment() const noexcept;

  // Children of an array or object (0 / null for other types and for an index out of range).
  int ChildCount() const;
  const JsonValue* ChildAt(int index) const;
  // The child, for a change: the node is made unique first, so no change through the result
  // reaches a handle copied earlier. Null for other types and an index out of range.
  JsonValue* ChildAtForChange(int index);
  // Index of the first child whose name equals `name` exactly, else ChildCount().
  int FindChild(std::wstring_view name) const;
  // Appends a handle sharing `child`'s node (arrays and objects only; others ignore it).
  void Append(const JsonValue& child);
  // Makes room for `count` children.
  void Reserve(int count);

  // Null 0; number its value; bool 0 or 1; string its value read as a number.
  double AsDouble() const;
  // Null false; number: |value| >= 0.00001; others the stored flag.
  bool AsBool() const;
  // The fetched text: a string's unescaped value, a number's text, "true"/"false"/"null";
  // empty for containers. Valid until the node changes or is released.
  std::wstring_view AsString() const;
  // A string's value decoded from Base64 (nothing for other types or bad Base64).
  JsonBytes AsBinary() const;

  // The setters make the node unique, replace its type and leave it fetched.
  void SetString(std::wstring_view value);
  void SetInt(int32_t value);
  void SetInt64(int64_t value);
  // Integral values (within 0.00001 of a 64-bit integer) as integers, others in fixed form
  // with at most six decimals; NaN and infinities are written as null.
  void SetDouble(double value);
  // The shortest text that reads back as exactly `value` (NaN and infinities as null).
  void SetDoubleExact(double value);
  void SetBool(bool value);
  // SetString of the Base64 text of the bytes.
  void SetBinary(const void* bytes, size_t count);

  // The node itself, for the library's own code.
  JsonValueData* Data() const noexcept { return data_; }

 private:
  friend struct JsonValueData;
  friend JsonValue JsonParse(std::wstring_view text);
  struct AdoptTag {};
  // Takes over one reference to `node`.
  JsonValue(AdoptTag, JsonValueData* node) noexcept : data_(node) {}
  void MakeUnique();
  JsonValueData* data_;
};

// Parses a document: an array or object holding its text unsplit, or a null node when the text
// is not one.
JsonValue JsonParse(std::wstring_view text);

// Appends the node's text to `out`: compact with indent -1, else laid out with tabs from
// level `indent`, comments included. `omitName` leaves the member name out.
void JsonWrite(const JsonValue& node, int indent, bool omitName, JsonString& out);

// Base64 (standard alphabet, "=" padding, no line breaks). Decoding gives nothing for text
// whose length is not a multiple of 4, holds a character outside the alphabet or "=" other
// than in the last one or two places.
JsonString Base64Encode(const void* bytes, size_t count);
JsonBytes Base64Decode(std::wstring_view text);

}  // namespace AUX::CAB
