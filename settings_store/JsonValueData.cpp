// The shared node: creation, copying, release without recursion, children storage.
#include "settings_store/JsonValueData.h"

#include <cstring>
#include <new>

#include "settings_store/JsonConstants.h"

namespace AUX::CAB {

// Header and characters share one block, so a single free returns both. The limit check keeps the
// byte count from wrapping to a small block. `length` starts as the room asked for; JsonParse then
// lowers it to what the pre-pass wrote. The caller owns the first reference.
JsonSource* JsonSource::Create(size_t length) {
  if (length > (static_cast<size_t>(-1) - sizeof(JsonSource)) / sizeof(wchar_t)) throw std::bad_alloc();
  auto* source = static_cast<JsonSource*>(JsonAllocOrThrow(sizeof(JsonSource) + length * sizeof(wchar_t)));
  source->refCount = 1;
  source->length = length;
  return source;
}

void JsonSource::Release() noexcept {
  if (--refCount == 0) JsonFree(this);
}

JsonValueData* JsonValueData::Create() {
  void* block = JsonAllocOrThrow(sizeof(JsonValueData));
  return new (block) JsonValueData();
}

// The copy starts with its own count of 1. Its children are new handles on the same nodes, each of
// which gains a reference, so the cost follows the direct children and not the depth of the tree.
JsonValueData* JsonValueData::CopyOf(const JsonValueData& other) {
  JsonValueData* copy = Create();
  try {
    copy->type = other.type;
    copy->name = other.name;
    copy->nameEscaped = other.nameEscaped;
    copy->text = other.text;
    copy->textEscaped = other.textEscaped;
    copy->number = other.number;
    copy->fetched = other.fetched;
    copy->comment = other.comment;
    copy->level = other.level;
    // The name and text copied above may be slices, so the copy needs its own reference to the
    // buffer they point into.
    if (other.source) copy->UseSource(other.source);
    if (other.children) {
      copy->ReserveChildren(other.children->count);
      for (int32_t i = 0; i < other.children->count; ++i) copy->AppendChild(other.children->items[i]->Data());
    }
  } catch (...) {
    copy->Release();
    throw;
  }
  return copy;
}

void JsonValueData::UseSource(JsonSource* from) noexcept {
  if (source == from) return;
  from->AddRef();
  if (source) source->Release();
  source = from;
}

void JsonValueData::ClearText() noexcept {
  text.owned.clear();
  text.slice = nullptr;
  text.sliceLength = 0;
}

uint8_t JsonValueData::FlagByte() const noexcept {
  uint8_t flag;
  std::memcpy(&flag, &number, 1);
  return flag;
}

void JsonValueData::SetFlagByte(uint8_t value) noexcept { std::memcpy(&number, &value, 1); }

// `source` stays, because the name may still be a slice of it.
void JsonValueData::BecomeNull() noexcept {
  FreeChildren();
  type = JsonType::Null;
  text.owned.clear();
  const std::wstring_view null = L"null";  // a literal outlives every node
  text.Slice(null);
  fetched = true;
}

// Storage is made even for a count of 0, so a copy of an empty container still has non-null
// `children`. Capacity never shrinks.
void JsonValueData::ReserveChildren(int32_t count) {
  if (!children) {
    auto* storage = static_cast<JsonChildren*>(JsonAllocOrThrow(sizeof(JsonChildren)));
    *storage = {nullptr, 0, 0};
    children = storage;
  }
  if (count <= children->capacity) return;
  void* items = JsonRealloc(children->items, static_cast<size_t>(count) * sizeof(JsonValue*));
  if (!items) throw std::bad_alloc();
  children->items = static_cast<JsonValue**>(items);
  children->capacity = count;
}

// Capacity runs 8, 16, 32 and so on. Everything that can fail for lack of memory comes before
// AddRef, so a throw leaves the child's count and the list's length as they were. The caller keeps
// its own reference.
void JsonValueData::AppendChild(JsonValueData* child) {
  if (!children || children->count == children->capacity) {
    const int32_t capacity = children && children->capacity ? children->capacity : 0;
    if (capacity > (0x7FFFFFFF / 2) / static_cast<int32_t>(sizeof(JsonValue*))) throw std::bad_alloc();
    ReserveChildren(capacity ? capacity * 2 : 8);
  }
  void* handle = JsonAllocOrThrow(sizeof(JsonValue));
  child->AddRef();
  children->items[children->count++] = new (handle) JsonValue(JsonValue::AdoptTag(), child);
}

namespace {

// Takes the children of `node` out of it and hands their nodes to `pending` for release.
void DetachChildren(JsonValueData& node, JsonValueData*& pending) noexcept {
  JsonChildren* storage = node.children;
  node.children = nullptr;
  if (!storage) return;
  for (int32_t i = 0; i < storage->count; ++i) {
    JsonValueData* child = storage->items[i]->Data();
    JsonFree(storage->items[i]);  // the handle owns nothing but its node, released here
    // A child that another tree still shares only loses this reference and keeps its number and
    // children.
    if (--child->refCount == 0) {
      // The freed node's own children are released after it; its number field (no longer
      // needed) links the list, so freeing never recurses however deep the tree.
      std::memcpy(&child->number, &pending, sizeof(pending));
      pending = child;
    }
  }
  JsonFree(storage->items);
  JsonFree(storage);
}

// Children must be detached before this, as the destructor does not free them.
void Destroy(JsonValueData* node) noexcept {
  if (node->source) node->source->Release();
  node->~JsonValueData();
  JsonFree(node);
}

}  // namespace

void JsonValueData::FreeChildren() noexcept {
  JsonValueData* pending = nullptr;
  DetachChildren(*this, pending);
  while (pending) {
    JsonValueData* node = pending;
    // The link is read first, since detaching pushes grandchildren onto `pending` and Destroy
    // frees the link's memory. With children A and B, where A holds C, the order is B, A, C.
    std::memcpy(&pending, &node->number, sizeof(pending));
    DetachChildren(*node, pending);
    Destroy(node);
  }
}

void JsonValueData::Release() noexcept {
  if (--refCount != 0) return;
  FreeChildren();
  Destroy(this);
}

}  // namespace AUX::CAB
