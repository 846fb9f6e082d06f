// The shared node: creation, copying, release without recursion, children storage.
#include "settings_store/json/JsonValueData.h"

#include <cstring>
#include <new>

#include "settings_store/json/JsonConstants.h"

namespace AUX::CAB {

namespace {

// Arena blocks follow the text's size (about what its nodes take), from 512 bytes to 64 KB.
size_t ArenaBlockSize(size_t textLength, size_t minimum) noexcept {
  size_t size = textLength * 4;
  size = size < 512 ? 512 : size > (64u << 10) ? (64u << 10) : size;
  return size < minimum ? minimum : size;
}

}  // namespace

JsonSource* JsonSource::Create(size_t length) {
  // The text and the first arena block in one allocation: a small document is read with one.
  const size_t arena = ArenaBlockSize(length, 0);
  if (length > (static_cast<size_t>(-1) - sizeof(JsonSource) - arena - kTakeAlign) / sizeof(wchar_t)) {
    throw std::bad_alloc();
  }
  const size_t textEnd = (sizeof(JsonSource) + length * sizeof(wchar_t) + kTakeAlign - 1) & ~(kTakeAlign - 1);
  char* block = static_cast<char*>(JsonAllocOrThrow(textEnd + arena));
  auto* source = reinterpret_cast<JsonSource*>(block);
  *source = {};
  source->refCount = 1;
  source->length = length;
  source->cursor = block + textEnd;
  source->limit = block + textEnd + arena;
  return source;
}

void JsonSource::Release() noexcept {
  if (--refCount != 0) return;
  if (bracketsOwned) JsonFree(brackets);
  while (blocks) {
    void* next;
    std::memcpy(&next, blocks, sizeof(next));
    JsonFree(blocks);
    blocks = next;
  }
  JsonFree(this);
}

void* JsonSource::TakeFromNewBlock(size_t size) {
  if (size > static_cast<size_t>(-1) - kTakeAlign) throw std::bad_alloc();
  const size_t blockSize = ArenaBlockSize(length, size + kTakeAlign);
  char* block = static_cast<char*>(JsonAllocOrThrow(blockSize));
  std::memcpy(block, &blocks, sizeof(blocks));
  blocks = block;
  cursor = block + kTakeAlign + size;
  limit = block + blockSize;
  return block + kTakeAlign;
}

JsonValueData* JsonValueData::Create() {
  void* block = JsonAllocOrThrow(sizeof(JsonValueData));
  return new (block) JsonValueData();
}

JsonValueData* JsonValueData::CreateIn(JsonSource* source) {
  auto* node = new (source->Take(sizeof(JsonValueData))) JsonValueData();
  node->inSource = true;
  node->UseSource(source);
  return node;
}

JsonValueData* JsonValueData::CopyOf(const JsonValueData& other) {
  JsonValueData* copy = Create();
  try {
    copy->type = other.type;
    copy->name = other.name;
    copy->nameEscaped = other.nameEscaped;
    copy->text = other.text;
    copy->textEscaped = other.textEscaped;
    std::memcpy(&copy->number, &other.number, sizeof(copy->number));  // whichever member is in use
    copy->fetched = other.fetched;
    copy->comment = other.comment;
    copy->level = other.level;
    if (other.source) copy->UseSource(other.source);
    if (other.children) {
      copy->ReserveChildren(other.children->count);
      for (int32_t i = 0; i < other.children->count; ++i) copy->AppendChild(other.children->Items()[i]->Data());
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

void JsonValueData::ClearText() noexcept { text.Clear(); }

void JsonText::Assign(std::wstring_view value) {
  wchar_t* block = nullptr;
  if (!value.empty()) {
    block = static_cast<wchar_t*>(JsonAllocOrThrow(value.size() * sizeof(wchar_t)));
    std::memcpy(block, value.data(), value.size() * sizeof(wchar_t));
  }
  Release();  // after the copy: `value` may lie in it
  owned = block != nullptr;
  data = block;
  length = value.size();
}

uint8_t JsonValueData::FlagByte() const noexcept {
  uint8_t flag;
  std::memcpy(&flag, &number, 1);
  return flag;
}

void JsonValueData::SetFlagByte(uint8_t value) noexcept { std::memcpy(&number, &value, 1); }

void JsonValueData::BecomeNull() noexcept {
  FreeChildren();
  type = JsonType::Null;
  const std::wstring_view null = L"null";  // a literal outlives every node
  text.Slice(null);
  fetched = true;
}

void JsonValueData::ReserveChildren(int32_t count) {
  if (count < 0) count = 0;
  if (children && count <= children->capacity) return;
  const size_t size = sizeof(JsonChildren) + static_cast<size_t>(count) * sizeof(JsonValue*);
  if (children && children->inSource) {
    // The block made by splitting stays with the source; the node moves to one of its own.
    auto* block = static_cast<JsonChildren*>(JsonAllocOrThrow(size));
    std::memcpy(static_cast<void*>(block), children, sizeof(JsonChildren) + children->count * sizeof(JsonValue*));
    block->inSource = 0;
    children = block;
  } else {
    void* block = JsonRealloc(children, size);
    if (!block) throw std::bad_alloc();
    if (!children) *static_cast<JsonChildren*>(block) = {0, 0, 0, 0};
    children = static_cast<JsonChildren*>(block);
  }
  children->capacity = count;
}

void JsonValueData::AppendChild(JsonValueData* child) {
  if (!children || children->count == children->capacity) {
    const int32_t capacity = children ? children->capacity : 0;
    if (capacity > (0x7FFFFFFF / 2) / static_cast<int32_t>(sizeof(JsonValue*))) throw std::bad_alloc();
    ReserveChildren(capacity ? capacity * 2 : 8);
  }
  void* handle = JsonAllocOrThrow(sizeof(JsonValue));
  child->AddRef();
  children->Items()[children->count++] = new (handle) JsonValue(JsonValue::AdoptTag(), child);
}

void JsonValueData::AdoptSplitChildren(JsonValueData* const* nodes, int32_t count) {
  auto* storage = static_cast<JsonChildren*>(source->Take(sizeof(JsonChildren) + count * sizeof(JsonValue*)));
  auto* handles = static_cast<JsonValue*>(source->Take(count * sizeof(JsonValue)));
  *storage = {count, count, count, 1};
  for (int32_t i = 0; i < count; ++i) storage->Items()[i] = new (handles + i) JsonValue(JsonValue::AdoptTag(), nodes[i]);
  children = storage;
}

namespace {

// Takes the children of `node` out of it and hands their nodes to `pending` for release.
void DetachChildren(JsonValueData& node, JsonValueData*& pending) noexcept {
  JsonChildren* storage = node.children;
  node.children = nullptr;
  if (!storage) return;
  for (int32_t i = 0; i < storage->count; ++i) {
    JsonValue* handle = storage->Items()[i];
    JsonValueData* child = handle->Data();
    // The handle owns nothing but its node, released here.
    if (i >= storage->sourceHandles) JsonFree(handle);
    if (--child->refCount == 0) {
      // The freed node's own children are released after it, listed through the node itself,
      // so freeing never recurses however deep the tree.
      child->nextToFree = pending;
      pending = child;
    }
  }
  if (!storage->inSource) JsonFree(storage);
}

void Destroy(JsonValueData* node) noexcept {
  JsonSource* source = node->source;
  const bool inSource = node->inSource;
  node->~JsonValueData();
  if (!inSource) JsonFree(node);
  if (source) source->Release();  // last: it may hold the node's own memory
}

}  // namespace

void JsonValueData::FreeChildren() noexcept {
  JsonValueData* pending = nullptr;
  DetachChildren(*this, pending);
  while (pending) {
    JsonValueData* node = pending;
    pending = node->nextToFree;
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
