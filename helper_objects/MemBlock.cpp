// IMemBlock over the block's buffer.
#include "helper_objects/MemBlock.h"

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMUnique.h"

// Presents the buffer's operations as COM methods: each call checks its out-pointer or converts
// its argument types and then passes to `buffer_`, whose result is returned unchanged. Create
// holds the new block in a KMComRef until the first sizing has succeeded, so a failure hands out
// nothing.
HRESULT MemBlock::Create(ULONG size, IMemBlock** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  KMComRef<IMemBlock> made;
  KM_RETURN_IF_FAILED(CreateInstance(made.Receive()));
  if (size != 0) KM_RETURN_IF_FAILED(made->SetSize(size, VARIANT_FALSE));
  *out = made.Detach();
  return S_OK;
}

// The pointer is the buffer's own, not a copy; it is null after Clear, and a call that resizes the
// block may make it stale.
HRESULT MemBlock::Data(void** data) {
  if (data == nullptr) return E_POINTER;
  *data = buffer_.Data();
  return S_OK;
}

HRESULT MemBlock::Size(LONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = static_cast<LONG>(buffer_.Size());
  return S_OK;
}

HRESULT MemBlock::Capacity(LONG* capacity) {
  if (capacity == nullptr) return E_POINTER;
  *capacity = static_cast<LONG>(buffer_.Capacity());
  return S_OK;
}

// Any value other than VARIANT_FALSE asks for the exact size.
HRESULT MemBlock::SetSize(ULONG size, VARIANT_BOOL exact) { return buffer_.SetSize(size, exact != VARIANT_FALSE); }
HRESULT MemBlock::Compact() { return buffer_.Compact(); }

HRESULT MemBlock::Clear() {
  buffer_.Clear();
  return S_OK;
}

HRESULT MemBlock::Append(void* bytes, ULONG count) { return buffer_.Append(bytes, count); }
HRESULT MemBlock::Assign(void* bytes, ULONG count) { return buffer_.Assign(bytes, count); }
HRESULT MemBlock::Reserve(ULONG count) { return buffer_.Reserve(count); }
HRESULT MemBlock::EnsureExtra(ULONG count) { return buffer_.EnsureExtra(count); }
HRESULT MemBlock::Read(LONG offset, void* dest, LONG count, LONG* read) {
  return buffer_.Read(offset, dest, count, reinterpret_cast<int32_t*>(read));
}
HRESULT MemBlock::Write(LONG offset, void* src, LONG count) { return buffer_.Write(offset, src, count); }
