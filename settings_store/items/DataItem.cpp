// The default bodies of the generic item operations and the wrapper cache.
#include "settings_store/items/DataItem.h"

#include <atomic>

#include "kmrt/KMArray.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMString.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

namespace {

// The items being destroyed on this thread, one inside the other, and the items that wait
// until they are done.
struct Teardown {
  // Counts the Destroy calls now open on this thread, one inside the other; 0 means that no
  // teardown is running.
  int depth = 0;
  KMArray<DataItemT*> pending;
};
// One per thread, so teardowns on different threads neither count each other's depth nor need a
// lock.
thread_local Teardown t_teardown;

}  // namespace

// Bounds the stack used by deep trees. If the bound were 3, a chain of five items would go like
// this: items 1 to 3 are destroyed inside each other, item 4 is queued at depth 3, and once item 1
// is done item 4 is destroyed at depth 1 with item 5 inside it. Null is ignored.
void DeleteItem(DataItemT* item) noexcept {
  if (!item) return;
  Teardown& teardown = t_teardown;
  // Deeper than a store may nest (a tree built through paths), a member is not destroyed from
  // inside its container's destructor but queued (without memory for the queue, it is).
  if (teardown.depth >= kMaxStoreDepth && teardown.pending.Push(item)) return;
  ++teardown.depth;
  item->Destroy(1);
  --teardown.depth;
  // Only the outermost call empties the queue; an inner one would destroy the waiting items while
  // still deep in the stack.
  if (teardown.depth > 0) return;
  // The count is read anew each round because destroying an item can queue more.
  while (const uint32_t count = teardown.pending.Count()) {
    DataItemT* next = teardown.pending[count - 1];
    // Taken off the queue before it is destroyed: Destroy may push to the same array, and the
    // entry must not be found a second time.
    teardown.pending.EraseRange(count - 1, 1);
    // Raised here too, so that a DeleteItem call from inside Destroy sees a running teardown and
    // does not start emptying the queue itself.
    ++teardown.depth;
    next->Destroy(1);
    --teardown.depth;
  }
}

// The acquire load pairs with the release in PublishWrapper, so a thread that sees the pointer
// also sees the wrapper it points to fully built.
ItemWrapper* WrapperHost::Wrapper() const noexcept {
  return std::atomic_ref<ItemWrapper*>(const_cast<ItemWrapper*&>(wrapper_)).load(std::memory_order_acquire);
}

// The first candidate wins. When two threads publish at once, both get the winner back; a result
// other than the candidate tells the caller that its own was not stored.
ItemWrapper* WrapperHost::PublishWrapper(ItemWrapper* candidate) noexcept {
  ItemWrapper* expected = nullptr;
  if (std::atomic_ref<ItemWrapper*>(wrapper_).compare_exchange_strong(expected, candidate, std::memory_order_acq_rel))
    return candidate;
  return expected;
}

// The exchange hands the pointer to one caller only, so a wrapper is told once that its item is
// gone, even if this runs twice.
void WrapperHost::DetachWrapper() noexcept {
  ItemWrapper* wrapper = std::atomic_ref<ItemWrapper*>(wrapper_).exchange(nullptr, std::memory_order_acq_rel);
  if (wrapper) wrapper->ItemGone();
}

// Being noexcept, it makes a new expression yield null when KMAlloc does, without running the
// constructor.
void* DataItemT::operator new(size_t size) noexcept { return KMAlloc(size); }
void DataItemT::operator delete(void* block) noexcept { KMFree(block); }

// Type 0 accepts the item whatever its type is.
DataItemT* DataItemT::ResolveAs(int32_t type) noexcept {
  return type == 0 || type == GetType() ? this : nullptr;
}

// From here on the defaults refuse: null, false or no effect. An item class overrides just what it
// supports, and callers read the null or false as "not available".
void DataItemT::SetContext(StoreRoot*, bool) noexcept {}
ContainerAccess* DataItemT::AsContainer(int32_t) noexcept { return nullptr; }
IUnknown* DataItemT::AsUnknown(int32_t) noexcept { return nullptr; }
DictionaryAccess* DataItemT::AsDictionary(int32_t) noexcept { return nullptr; }
ArrayAccess* DataItemT::AsArray(int32_t) noexcept { return nullptr; }
KMStream* DataItemT::AsStream(int32_t) noexcept { return nullptr; }
KMString* DataItemT::AsString(int32_t) noexcept { return nullptr; }
double* DataItemT::GetDouble(double*) noexcept { return nullptr; }
int64_t* DataItemT::GetInt64(int64_t*) noexcept { return nullptr; }
int32_t* DataItemT::GetInt(int32_t*) noexcept { return nullptr; }
bool* DataItemT::GetBool(bool*) noexcept { return nullptr; }
bool DataItemT::SetText(const wchar_t*, int32_t) noexcept { return false; }
bool DataItemT::SetContainer(void*, int32_t) noexcept { return false; }
bool DataItemT::SetUnknown(IUnknown*, int32_t) noexcept { return false; }
DictionaryAccess* DataItemT::SetDictionary(DictionaryAccess*, bool) noexcept { return nullptr; }
ArrayAccess* DataItemT::SetArray(ArrayAccess*, bool) noexcept { return nullptr; }
KMStream* DataItemT::SetStream(KMStream*, bool) noexcept { return nullptr; }
KMString* DataItemT::SetString(KMString*, bool) noexcept { return nullptr; }
bool DataItemT::SetDouble(const double*, int32_t) noexcept { return false; }
bool DataItemT::SetInt64(const int64_t*, int32_t) noexcept { return false; }
bool DataItemT::SetInt(const int32_t*, int32_t) noexcept { return false; }
bool DataItemT::SetBool(const bool*, int32_t) noexcept { return false; }
bool DataItemT::Save(StoreWriter*, bool) noexcept { return false; }
bool DataItemT::SetSpecHolder(SpecHolder*) noexcept { return false; }
bool DataItemT::SetSpec(const ItemSpec*) noexcept { return false; }
void DataItemT::SetChildrenTemp(bool) noexcept {}

bool DataItemT::IsType(int32_t type) noexcept {
  DataItemT* resolved = ResolveAs(type);
  // The null item stands in for a failed resolve, so there is an object to ask for its type.
  if (!resolved) resolved = GetNullItem();
  return resolved->GetType() == type;
}

// Works for any class that overrides AsString; without a string, out is left untouched.
bool DataItemT::GetText(KMString& out) noexcept {
  KMString* text = AsString(0);
  if (!text) return false;
  return out.Assign(text->Text(), (int32_t)text->Length());
}

bool DataItemT::SetTextFrom(KMString* text) noexcept { return SetString(text, false) != nullptr; }

// The pointer loses its type here, so the receiver must cast it back to exactly the type of the
// getter used, such as DictionaryAccess for a dictionary. Types not listed give null.
const void* OwnTypeValue(DataItemT* item, int32_t type) noexcept {
  switch (type) {
    case ItemTypeBool: return item->GetBool(nullptr);
    case ItemTypeInt: return item->GetInt(nullptr);
    case ItemTypeInt64: return item->GetInt64(nullptr);
    case ItemTypeDouble: return item->GetDouble(nullptr);
    case ItemTypeString: return item->AsString(0);
    case ItemTypeStream: return item->AsStream(0);
    case ItemTypeUnknown: return item->AsUnknown(0);
    case ItemTypeArray: return item->AsArray(0);
    case ItemTypeDictionary: return item->AsDictionary(0);
    default: return nullptr;
  }
}

}  // namespace AUX::CAB
