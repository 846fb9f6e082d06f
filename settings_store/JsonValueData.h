#pragma once
// The shared node behind JsonValue handles, and the pieces the library's files share.
#include <cstdint>
#include <string_view>

#include "settings_store/JsonValue.h"

namespace AUX::CAB {

// The pre-passed text of one parse, shared by every node whose text still lies in it.
struct JsonSource {
  int32_t refCount;
  size_t length;
  wchar_t* Chars() noexcept { return reinterpret_cast<wchar_t*>(this + 1); }
  static JsonSource* Create(size_t length);
  void AddRef() noexcept { ++refCount; }
  void Release() noexcept;
};

// Text a node owns, or a slice of a parsed source or of a cached constant (no copy needed).
struct JsonText {
  JsonString owned;
  const wchar_t* slice = nullptr;
  size_t sliceLength = 0;

  std::wstring_view View() const noexcept {
    return slice ? std::wstring_view(slice, sliceLength) : std::wstring_view(owned);
  }
  void Assign(std::wstring_view text) {
    owned.assign(text.data(), text.size());
    slice = nullptr;
  }
  void Slice(std::wstring_view text) noexcept {
    owned.clear();
    slice = text.data();
    sliceLength = text.size();
  }
};

struct JsonChildren {
  JsonValue** items;
  int32_t count;
  int32_t capacity;
};

struct JsonValueData {
  JsonType type = JsonType::Null;
  JsonText name;
  bool nameEscaped = false;
  // A string's raw token (quotes included) until fetched, then its value; a number's token or
  // canonical text; "null", "true", "false"; a container's raw bracketed text until fetched.
  JsonText text;
  bool textEscaped = false;
  // A number's value; a bool's flag in the first byte.
  double number = 0;
  int32_t refCount = 1;
  bool fetched = false;
  JsonString comment;
  JsonChildren* children = nullptr;
  // The parse whose text the slices above point into (null when none does).
  JsonSource* source = nullptr;
  // Nesting level of a parsed container (the root is 1); decides the depth limit on splitting.
  uint16_t level = 0;

  static JsonValueData* Create();
  // A copy of all fields sharing the children's nodes (they are copied in turn when changed).
  static JsonValueData* CopyOf(const JsonValueData& other);
  void AddRef() noexcept { ++refCount; }
  // Frees the node at zero, with every child node that this frees in turn (no recursion).
  void Release() noexcept;

  uint8_t FlagByte() const noexcept;
  void SetFlagByte(uint8_t value) noexcept;
  // Makes the node the fetched null.
  void BecomeNull() noexcept;
  // Drops the raw or set text and the source reference.
  void ClearText() noexcept;
  void UseSource(JsonSource* from) noexcept;
  void Fetch();
  // Appends a new handle sharing `child`.
  void AppendChild(JsonValueData* child);
  void ReserveChildren(int32_t count);
  void FreeChildren() noexcept;
};

// Makes a node from a piece of container text: leading comment blocks become its comment,
// the token is typed at once (see JsonFetch.cpp). `name` is the raw member name text or null.
JsonValueData* JsonMakeChild(JsonSource* source, std::wstring_view piece, const std::wstring_view* rawName,
                             uint16_t level);

// The internal comment block delimiters of pre-passed text; a comment's text holds neither.
inline constexpr wchar_t kJsonCommentOpen = 0x0002;
inline constexpr wchar_t kJsonCommentClose = 0x0003;
// Stands for an escaped quote inside pre-passed strings, so the next quote always ends one.
inline constexpr wchar_t kJsonQuoteMarker = 0x0001;

// Collects the comment blocks at the start of `text` into `comment` (blocks joined with a line
// feed) and returns the text after them.
std::wstring_view JsonTakeComments(std::wstring_view text, JsonString& comment);

}  // namespace AUX::CAB
