/*
 * Keeps the texts of an undo operation and provides the group that lets several operations act as
 * one. A group's texts are either copied in when it is made or stored as ids that LoadTexts turns
 * into text. Undo and redo are passed to the children until one fails, and the group's size adds
 * their reports to its own and is cached.
 */
#include "helper_objects/UndoOperation.h"

#include <cstring>
#include <cwchar>

#include "helper_objects/HelperHooks.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMMemory.h"

namespace helper_objects {

UndoOperationFields::~UndoOperationFields() {
  for (wchar_t* text : texts_) KMFree(text);
}

bool UndoOperationFields::SetText(int which, const wchar_t* text, uint32_t length) {
  // The old text goes first, so the argument must not point into it, and a failed allocation
  // leaves the text empty.
  KMFree(texts_[which]);
  texts_[which] = nullptr;
  lengths_[which] = 0;
  // A text at or over the limit is dropped and still counts as success. LengthOf caps its result
  // at that limit, so overlong texts end up here.
  if (text == nullptr || length == 0 || length >= kTextLimit) return true;
  auto* copy = static_cast<wchar_t*>(KMAlloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, length * sizeof(wchar_t));
  copy[length] = L'\0';
  texts_[which] = copy;
  lengths_[which] = static_cast<uint16_t>(length);
  return true;
}

HRESULT UndoOperationFields::TextAsBstr(int which, BSTR* out) const {
  *out = SysAllocStringLen(texts_[which] != nullptr ? texts_[which] : L"", lengths_[which]);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

uint64_t UndoOperationFields::TextBytes() const {
  uint64_t bytes = 0;
  for (uint16_t length : lengths_) {
    // The terminator counts as well: five characters take 12 bytes, and an empty text takes none
    // because nothing is allocated for it.
    if (length != 0) bytes += static_cast<uint64_t>(length) * 2 + 2;
  }
  return bytes;
}

uint64_t ReportedSize(IUndoOperation* operation) {
  LONGLONG size = 0;
  // A failed or negative report counts as 0, so it cannot distort the sums built from it.
  if (FAILED(operation->Size(&size)) || size < 0) return 0;
  return static_cast<uint64_t>(size);
}

namespace {

uint32_t LengthOf(const wchar_t* text) {
  if (text == nullptr) return 0;
  const size_t length = wcslen(text);
  return length < UndoOperationFields::kTextLimit ? static_cast<uint32_t>(length) : UndoOperationFields::kTextLimit;
}

}  // namespace

UndoGroup* UndoGroup::WithTexts(const wchar_t* text1, const wchar_t* text2, const wchar_t* text3) {
  UndoGroup* group = New();
  if (group == nullptr) return nullptr;
  const wchar_t* texts[3] = {text1, text2, text3};
  for (int which = 0; which < 3; ++which) {
    if (!group->Fields().SetText(which, texts[which], LengthOf(texts[which]))) {
      group->DeleteThis(kDeleteFreeMemory);
      return nullptr;
    }
  }
  return group;
}

UndoGroup* UndoGroup::WithTextIds(int32_t id1, int32_t id2, int32_t id3) {
  UndoGroup* group = New();
  if (group == nullptr) return nullptr;
  group->Fields().SetTextId(0, id1);
  group->Fields().SetTextId(1, id2);
  group->Fields().SetTextId(2, id3);
  return group;
}

uint64_t UndoGroup::ComputeSize() {
  uint64_t& cached = Fields().CachedSize();
  // Zero means not computed yet.
  if (cached != 0) return cached;
  RefreshTexts();
  // Capacity, not count, because reserved but unused child slots take memory too.
  uint64_t size = kOwnBytes + Fields().TextBytes() + kChildSlotBytes * children_.Capacity();
  for (IUndoOperation* child : children_) size += ReportedSize(child);
  cached = size;
  return size;
}

HRESULT UndoGroup::DoUndo(LONG context) {
  const uint32_t count = children_.Count();
  for (uint32_t i = 0; i < count; ++i) {
    // Three children are undone as 2, 1, 0, or as 0, 1, 2 in forward order, where the context is
    // replaced by 0.
    IUndoOperation* child = forwardOrder_ != 0 ? children_[i] : children_[count - 1 - i];
    KM_RETURN_IF_FAILED(child->Undo(forwardOrder_ != 0 ? 0 : context));
  }
  return S_OK;
}

HRESULT UndoGroup::DoRedo(LONG) {
  // Redo follows the stored order whatever forwardOrder_ says.
  for (IUndoOperation* child : children_) {
    KM_RETURN_IF_FAILED(child->Redo(0));
  }
  return S_OK;
}

void UndoGroup::LoadTexts() {
  for (int which = 0; which < 3; ++which) {
    const int32_t id = Fields().TextId(which);
    // An id of 0 means there is none, so a text given directly is left alone.
    if (id == 0) continue;
    KMString text;
    LoadTextById(id, text);
    // Without memory for the copy the text stays empty; the next InvalidateTexts retries.
    Fields().SetText(which, text.Text(), text.Length());
  }
}

}  // namespace helper_objects
