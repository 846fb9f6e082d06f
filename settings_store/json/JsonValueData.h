#pragma once
// The shared node behind JsonValue handles, and the pieces the library's files share.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings_store/json/JsonBrackets.h"
#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {

// The pre-passed text of one parse, shared by every node whose text still lies in it. Nodes,
// child handles and unescaped texts made from it are taken from blocks it owns (freed with it,
// not one by one): every such node holds a reference to it.
struct JsonSource {
  int32_t refCount;
  size_t length;
  void* blocks;  // list of the blocks taken for nodes, newest first
  char* cursor;
  char* limit;
  // The bracket pairs of the text in the order of their opening brackets (see JsonBrackets.h).
  JsonBracketPair* brackets;
  size_t bracketCount;
  // `brackets` is a block of its own (else it lies in the arena).
  bool bracketsOwned;

  wchar_t* Chars() noexcept { return reinterpret_cast<wchar_t*>(this + 1); }
  const wchar_t* Chars() const noexcept { return reinterpret_cast<const wchar_t*>(this + 1); }
  static JsonSource* Create(size_t length);
  void AddRef() noexcept { ++refCount; }
  void Release() noexcept;
  // Memory living as long as the source (aligned for any node field).
  void* Take(size_t size) {
    size = (size + kTakeAlign - 1) & ~(kTakeAlign - 1);
    if (static_cast<size_t>(limit - cursor) < size) return TakeFromNewBlock(size);
    void* taken = cursor;
    cursor += size;
    return taken;
  }

 private:
  static constexpr size_t kTakeAlign = alignof(std::max_align_t);
  void* TakeFromNewBlock(size_t size);
};

// Text a node owns (a block from the hooks), or a slice of a parsed source or of a constant
// that outlives the node. Two words: nodes are made by the thousand, and their size is what a
// parse costs in fresh memory.
struct JsonText {
  const wchar_t* data = nullptr;
  size_t length : sizeof(size_t) * 8 - 1 = 0;
  // `data` is a block of its own, freed with the text.
  size_t owned : 1 = 0;

  JsonText() noexcept = default;
  JsonText(const JsonText& other) { CopyFrom(other); }
  JsonText& operator=(const JsonText& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~JsonText() { Release(); }

  std::wstring_view View() const noexcept { return std::wstring_view(data ? data : L"", length); }
  bool Empty() const noexcept { return length == 0; }
  // Copies `text` into a block of its own (`text` may be this text itself).
  void Assign(std::wstring_view text);
  void Slice(std::wstring_view text) noexcept {
    Release();
    data = text.data();
    length = text.size();
  }
  void Clear() noexcept { Slice(std::wstring_view()); }

 private:
  void Release() noexcept {
    if (owned) JsonFree(const_cast<wchar_t*>(data));
    owned = 0;
  }
  void CopyFrom(const JsonText& other) {
    if (other.owned) {
      Assign(other.View());
    } else {
      Slice(other.View());
    }
  }
};

// A container's children: this header followed by the handle pointers, one block.
struct alignas(void*) JsonChildren {
  int32_t count;
  int32_t capacity;
  // The first handles, made when the node was split, live in its source's blocks.
  int32_t sourceHandles;
  // This block too (until the node grows it).
  int32_t inSource;
  JsonValue** Items() const noexcept { return reinterpret_cast<JsonValue**>(const_cast<JsonChildren*>(this) + 1); }
};

struct JsonValueData {
  int32_t refCount = 1;
  JsonType type = JsonType::Null;
  bool nameEscaped : 1 = false;
  // A string value is written with escapes.
  bool textEscaped : 1 = false;
  // The type, value and children have been worked out from the text.
  bool fetched : 1 = false;
  // The node itself lives in its source's blocks.
  bool inSource : 1 = false;
  // Nesting level of a parsed container (the root is 1); decides the depth limit on splitting.
  uint16_t level = 0;
  JsonText name;
  // A string's raw token (quotes included) until fetched, then its value; a number's token or
  // canonical text; "null", "true", "false"; a container's raw bracketed text until fetched.
  JsonText text;
  // Comment text attached to the node, lines joined with a line feed.
  JsonText comment;
  union {
    // A number's value; a bool's flag in the first byte.
    double number = 0;
    // An unsplit container's entry in its source's bracket table, as far as its parent's split
    // knew it (checked before use).
    size_t bracketIndex;
    // The list of nodes waiting to be freed (the node is being freed).
    JsonValueData* nextToFree;
  };
  JsonChildren* children = nullptr;
  // The parse whose text the slices above point into (null when none does).
  JsonSource* source = nullptr;

  static JsonValueData* Create();
  // A node in the blocks of `source`, holding a reference to it.
  static JsonValueData* CreateIn(JsonSource* source);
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
  // Takes the nodes made by splitting it as its children (their references pass to the
  // handles), in blocks of its source.
  void AdoptSplitChildren(JsonValueData* const* nodes, int32_t count);
  void ReserveChildren(int32_t count);
  void FreeChildren() noexcept;
};

// Each node is part of a parse's fresh memory: its size bounds how fast a document is read.
static_assert(sizeof(JsonValueData) == (sizeof(void*) == 8 ? 80 : 48));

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
std::wstring_view JsonTakeCommentBlocks(std::wstring_view text, JsonText& comment);
// Inline: every piece of a split passes here, and nearly none starts with a comment.
inline std::wstring_view JsonTakeComments(std::wstring_view text, JsonText& comment) {
  if (text.empty() || text.front() != kJsonCommentOpen) return text;
  return JsonTakeCommentBlocks(text, comment);
}

}  // namespace AUX::CAB
