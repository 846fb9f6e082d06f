#pragma once
// The helper library's entry object: one static HelperRoot, built in the program's static set-up
// and living for the whole process (AddRef and Release do nothing and answer 1). Its IHelperRoot
// creates every helper object, hands out the shared log hub and geometry object, makes settings
// stores and templates, and offers small services: raw memory blocks, result tests, error texts,
// paper sizes, text splitting, encryption with a caller's key, URLs and folders, and the
// "Input" and "Output" items of a host's object.
#include <windows.h>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "kmrt/KMCriticalSection.h"

class HelperRoot final : public ComObject<HelperRoot, IHelperRoot> {
 public:
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IHelperRoot>(); }

  // The static set-up: the log hub is made here (the root holds one reference).
  HelperRoot() noexcept;
  // The exit step: the geometry object (when one was made) and the log hub are released.
  ~HelperRoot();

  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  void SetRefCount(LONG) override {}

  HRESULT STDMETHODCALLTYPE AllocBlock(ULONG size, void** block) override;
  HRESULT STDMETHODCALLTYPE ReallocBlock(void* block, ULONG size, void** result) override;
  HRESULT STDMETHODCALLTYPE FreeBlock(void* block) override;
  HRESULT STDMETHODCALLTYPE Nop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateContainer(ICabStore** store) override;
  HRESULT STDMETHODCALLTYPE CreateMemBlock(ULONG size, IMemBlock** block) override;
  HRESULT STDMETHODCALLTYPE CreateBitSet(LONG bitCount, IBitSet** set) override;
  HRESULT STDMETHODCALLTYPE CreateColor(LONG space, IColorValue** color) override;
  HRESULT STDMETHODCALLTYPE CreateDispatchArray(IDispatchArray** array) override;
  HRESULT STDMETHODCALLTYPE CreateUndoHistory(IUndoHistory** history) override;
  HRESULT STDMETHODCALLTYPE CreateUnknownArray(IUnknownArray** array) override;
  HRESULT STDMETHODCALLTYPE CreateStringArray(IStringArray** array) override;
  HRESULT STDMETHODCALLTYPE CreateStringSet(IStringSet** set) override;
  HRESULT STDMETHODCALLTYPE CreateSubProgressSimple(IProgress* parent, double portion, IProgress** progress) override;
  HRESULT STDMETHODCALLTYPE CreateContainerFromXml(BSTR text, LONG length, BSTR rootId, ICabStore** store) override;
  HRESULT STDMETHODCALLTYPE CreateStringValue(BSTR text, IStringValue** value) override;
  HRESULT STDMETHODCALLTYPE CreateEventFlag(IEventFlag** flag) override;
  HRESULT STDMETHODCALLTYPE CreateIntArray(IIntArray** array) override;
  HRESULT STDMETHODCALLTYPE CreatePageRange(IPageRange** range) override;
  HRESULT STDMETHODCALLTYPE SplitText(BSTR text, IStringArray** tokens) override;
  HRESULT STDMETHODCALLTYPE CreateContainerFromSource(IStream* source, BSTR rootId, ICabStore** store) override;
  HRESULT STDMETHODCALLTYPE GetErrorText(LONG code, LONG flags, BSTR* text) override;
  HRESULT STDMETHODCALLTYPE IsCancelledResult(LONG code, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsInvalidArgResult(LONG code, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsNotImplResult(LONG code, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetPaperDims(LONG paperId, LONG* group, double* width, double* height) override;
  HRESULT STDMETHODCALLTYPE GetInputCount(IUnknown* object, LONG* count) override;
  HRESULT STDMETHODCALLTYPE GetInput(IUnknown* object, LONG index, IUnknown** item) override;
  HRESULT STDMETHODCALLTYPE AddInput(IUnknown* object, IUnknown* item) override;
  HRESULT STDMETHODCALLTYPE ClearInput(IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE GetOutputCount(IUnknown* object, LONG* count) override;
  HRESULT STDMETHODCALLTYPE GetOutput(IUnknown* object, LONG index, IUnknown** item) override;
  HRESULT STDMETHODCALLTYPE AddOutput(IUnknown* object, IUnknown* item) override;
  HRESULT STDMETHODCALLTYPE ClearOutput(IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE ShowInFolder(BSTR folder, IStringSet* items, VARIANT_BOOL fullPaths) override;
  HRESULT STDMETHODCALLTYPE CreateDoubleArray(IDoubleArray** array) override;
  HRESULT STDMETHODCALLTYPE GetLog(ILogHub** hub) override;
  HRESULT STDMETHODCALLTYPE GetMath(IGeometryMath** math) override;
  HRESULT STDMETHODCALLTYPE CreateOptionTable(BSTR spec, LONG minimum, LONG maximum, LONG defaultValue, BSTR prefix,
                                              VARIANT_BOOL caseSensitive, IOptionTable** table) override;
  HRESULT STDMETHODCALLTYPE CreateOptionIdTable(BSTR spec, LONG minimum, LONG maximum, LONG defaultValue, BSTR prefix,
                                                VARIANT_BOOL caseSensitive, IOptionIdTable** table) override;
  HRESULT STDMETHODCALLTYPE CreateSubProgress(IProgress* parent, double portion, LONG flagMask, LONG blockedMask,
                                              IProgress** progress) override;
  HRESULT STDMETHODCALLTYPE LoadTemplate(IStream* source, ICabTemplateBase** templ) override;
  HRESULT STDMETHODCALLTYPE CreateContainerFromTemplate(IUnknown* templ, BSTR rootId, ICabStore** store) override;
  HRESULT STDMETHODCALLTYPE GetDefaultPaperSize(LONG* paperId) override;
  HRESULT STDMETHODCALLTYPE EncryptString(IMemBlock* key, IStringValue* text, IStringValue** result) override;
  HRESULT STDMETHODCALLTYPE DecryptString(IMemBlock* key, IStringValue* text, IStringValue** result) override;
  HRESULT STDMETHODCALLTYPE EncryptBstr(IMemBlock* key, BSTR text, BSTR* result) override;
  HRESULT STDMETHODCALLTYPE DecryptBstr(IMemBlock* key, BSTR text, BSTR* result) override;
  HRESULT STDMETHODCALLTYPE LoadTemplateXml(BSTR text, LONG length, ICabTemplateBase** templ) override;
  HRESULT STDMETHODCALLTYPE OpenUrl(BSTR url, LONG flags) override;
  HRESULT STDMETHODCALLTYPE CreateMemBlockFrom(void* data, ULONG length, IMemBlock** block) override;
  HRESULT STDMETHODCALLTYPE GetPaperSize(LONG paperId, LONG* group, double* width, double* height,
                                         BSTR* name) override;

 private:
  // Made at set-up and deleted by the exit step; no method enters it, since each works on new
  // objects or on the caller's (the geometry object and the paper cache are one thread's).
  KMCriticalSection lock_;
  ILogHub* logHub_ = nullptr;
  IGeometryMath* geometry_ = nullptr;
};

namespace helper_objects {

// The process's helper root, as a host reaches it (no reference counting needed).
IHelperRoot* GetHelperRoot() noexcept;

}  // namespace helper_objects
