#include "settings_store/objects/ItemComStream.h"

#include <new>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMStreamAdapters.h"
#include "kmrt/KMStreamOnIStream.h"
#include "settings_store/items/DataStream.h"
#include "settings_store/objects/ItemObject.h"

namespace AUX::CAB {

bool LoadItemStreamFromIStream(DataItemT* item, IStream* source) noexcept {
  DataStream* target = DataStream::Of(item);
  if (!target || !source) return false;
  // Read through the caller's IStream itself (not a clone of it, which many IStreams cannot
  // make); Attach places it at its start.
  KMStreamOnIStream reader;
  if (KMFailed(reader.Attach(source, KMStreamRead))) return false;
  return target->ReplaceContent(&reader);
}

namespace {

// The COM stream handed out for a Stream item: the plain adapter over a clone of the item's
// stream (so it reads and writes the item's bytes), which counts a write or a resize through it
// as a change of the item while the item exists. The item is reached through its item object,
// which lets go of it when the item is destroyed.
class ItemStreamView final : public IStream {
 public:
  // Takes over one reference of each; null when memory runs out (both are then released).
  static ItemStreamView* Create(IStream* adapter, ICabItem* owner) noexcept {
    auto* view = new (std::nothrow) ItemStreamView(adapter, owner);
    if (!view) {
      adapter->Release();
      owner->Release();
    }
    return view;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IStream) return E_NOINTERFACE;
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&refs_);
    if (count == 0) delete this;
    return (ULONG)count;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override { return adapter_->Read(pv, cb, pcbRead); }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    ULONG written = 0;
    const HRESULT result = adapter_->Write(pv, cb, &written);
    if (pcbWritten) *pcbWritten = written;
    if (written) NoteChange();
    return result;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    return adapter_->Seek(move, origin, newPos);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    const HRESULT result = adapter_->SetSize(size);
    if (SUCCEEDED(result)) NoteChange();
    return result;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    return adapter_->CopyTo(target, cb, pcbRead, pcbWritten);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return adapter_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return adapter_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return adapter_->LockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return adapter_->UnlockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override { return adapter_->Stat(stat, flag); }
  // A clone writes the same bytes: it counts its writes as well.
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    IStream* copy = nullptr;
    KM_RETURN_IF_FAILED(adapter_->Clone(&copy));
    owner_->AddRef();
    ItemStreamView* view = Create(copy, owner_);
    if (!view) return E_OUTOFMEMORY;
    view->AddRef();
    *clone = view;
    return S_OK;
  }

 private:
  ItemStreamView(IStream* adapter, ICabItem* owner) noexcept : adapter_(adapter), owner_(owner) {}
  ~ItemStreamView() {
    adapter_->Release();
    owner_->Release();
  }

  void NoteChange() noexcept {
    ItemObject* object = ItemObject::FromInterface(owner_);
    if (DataStream* item = DataStream::Of(object ? object->Item() : nullptr)) item->NoteWrittenFromOutside();
  }

  volatile LONG refs_ = 0;
  IStream* adapter_;
  ICabItem* owner_;
};

}  // namespace

bool GetItemStreamAsIStream(IStream** out, DataItemT* item) noexcept {
  if (!out) return false;
  *out = nullptr;
  DataStream* target = DataStream::Of(item ? item->ResolveForRead(0) : nullptr);  // a read makes no member
  KMStream* stream = target ? target->AsStream(0) : nullptr;
  if (!stream) return false;
  ICabItem* owner = nullptr;
  if (FAILED(QueryItemObject(target, IID_ICabItem, reinterpret_cast<void**>(&owner)))) return false;
  KMComStreamAdapter* adapter = KMCreateComStream(stream);
  if (!adapter) {
    owner->Release();
    return false;
  }
  adapter->AddRef();
  ItemStreamView* view = ItemStreamView::Create(adapter, owner);
  if (!view) return false;
  view->AddRef();
  *out = view;
  return true;
}

}  // namespace AUX::CAB
