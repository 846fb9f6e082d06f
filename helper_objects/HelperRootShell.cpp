// Opening a URL and showing files in their folder, through the runtime's shell functions.
#include "helper_objects/HelperRoot.h"
#include "kmrt/KMShell.h"
#include "kmrt/KMUnique.h"

namespace {

// The set's texts, through its Count and Item; false when memory ran out.
bool CopyItems(IStringSet* items, KMArray<KMString*>& list) {
  LONG count = 0;
  if (items == nullptr || FAILED(items->Count(&count))) return true;
  for (LONG i = 0; i < count; ++i) {
    KMUniqueBstr text;
    if (FAILED(items->Item(i, text.Receive()))) continue;
    void* memory = KMAlloc(sizeof(KMString));
    if (memory == nullptr) return false;
    KMString* item = new (memory) KMString(text.Get(), static_cast<int32_t>(SysStringLen(text.Get())));
    if (!list.Push(item)) {
      item->~KMString();
      KMFree(memory);
      return false;
    }
  }
  return true;
}

}  // namespace

HRESULT HelperRoot::OpenUrl(BSTR url, LONG flags) { return KMOpenUrl(url, (flags & 1) != 0) ? S_OK : S_FALSE; }

HRESULT HelperRoot::ShowInFolder(BSTR folder, IStringSet* items, VARIANT_BOOL fullPaths) {
  KMArray<KMString*> list;
  HRESULT hr = E_OUTOFMEMORY;
  if (CopyItems(items, list)) hr = KMShowInFolder(folder, list, fullPaths == VARIANT_FALSE);
  KMFreeStringArray(list);
  return hr;
}
