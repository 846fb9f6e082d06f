#pragma once
// The memory-block object: IMemBlock over a MemBlockBuffer (memory from the runtime's allocator,
// capacity in steps of 1024 bytes).
#include <windows.h>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "helper_objects/MemBlockBuffer.h"

class MemBlock : public ComObject<MemBlock, IMemBlock> {
 public:
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IMemBlock>(); }

  // A new block; a size other than 0 is applied with SetSize(size, not exact), whose failure is
  // returned (and the block released).
  static HRESULT Create(ULONG size, IMemBlock** out);

  HRESULT STDMETHODCALLTYPE Data(void** data) override;
  HRESULT STDMETHODCALLTYPE Size(LONG* size) override;
  HRESULT STDMETHODCALLTYPE Capacity(LONG* capacity) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULONG size, VARIANT_BOOL exact) override;
  HRESULT STDMETHODCALLTYPE Compact() override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Append(void* bytes, ULONG count) override;
  HRESULT STDMETHODCALLTYPE Assign(void* bytes, ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reserve(ULONG count) override;
  HRESULT STDMETHODCALLTYPE EnsureExtra(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Read(LONG offset, void* dest, LONG count, LONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(LONG offset, void* src, LONG count) override;

 private:
  helper_objects::MemBlockBuffer buffer_;
};
