#pragma once
// The COM object of a settings template: it loads XML template documents, merges every later
// document into the first one's CabTemplate element, compiles a Root the first time it is asked
// for and keeps the result for its whole life, so stores and items may hold plain pointers to
// the records. Its layout: the class vtable (the deleting destructor), the interface vtable
// (ICabTemplate, which is also ICabTemplateBase and IDispatch), the reference count, the
// object's critical section, the kept element, the Root cache, the current selection and the
// recursive lock that guards those three.
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "CabInterfaces.h"
#include "kmrt/KMCriticalSection.h"
#include "settings_store/objects/CabComObject.h"
#include "settings_store/templates/CompiledTemplate.h"
#include "settings_store/templates/XmlDom.h"

namespace AUX::CAB {

// The class operations in front of the interface.
class TemplateObjectClass {
 public:
  virtual void DeleteThis(unsigned flags) noexcept = 0;

 protected:
  ~TemplateObjectClass() = default;
};

class TemplateObject final : public TemplateObjectClass, public CabComObject<TemplateObject, ICabTemplate> {
 public:
  // The object behind an interface of this system's template objects; null for any other
  // object, also one that answers ICabTemplate.
  static TemplateObject* FromUnknown(IUnknown* object) noexcept;
  // ICabTemplateBase of a template object with a reference added.
  static HRESULT QueryTemplateBase(TemplateObject* object, ICabTemplateBase** out) noexcept;
  // The object of an interface pointer that is known to be one of ours.
  static TemplateObject* OfInterface(ICabTemplate* face) noexcept { return static_cast<TemplateObject*>(face); }
  ICabTemplate* Interface() noexcept { return this; }

  // IUnknown, IDispatch, ICabTemplateBase and ICabTemplate: all the one interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryOwnInterface(iid, out, &IID_ICabTemplateBase);
  }
  // VT_BSTR: the text; VT_UNKNOWN: an object that answers IStream; everything else E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE Load(VARIANT source) override;

  HRESULT LoadFromStream(IStream* stream) noexcept;
  HRESULT LoadFromXml(BSTR text) noexcept;
  // `count` characters of UTF-16 text.
  HRESULT LoadFromText(const wchar_t* text, int32_t count) noexcept;
  // A buffer of `byteCount` bytes: UTF-16 text when it starts with '<' and '?' (4 bytes at
  // least), else bytes whose encoding MSXML finds itself (a byte-order mark or the declaration).
  HRESULT LoadFromBuffer(const wchar_t* text, uint32_t byteCount) noexcept;

  // The Root with this id (null and empty alike: the first Root) becomes the current selection;
  // E_FAIL with the selection unchanged when it cannot be compiled.
  HRESULT SelectRoot(const wchar_t* rootId) noexcept;
  // The compiled Root's record, or null.
  const ItemSpec* RootSpecById(const wchar_t* rootId) noexcept;
  // The record of the current selection, or null.
  const ItemSpec* CurrentRootSpec() noexcept;
  // The cached compilation of the Root (compiled on first request). Throws: _com_error
  // (E_UNEXPECTED before any document), std::invalid_argument for an invalid Root, and what the
  // compiler lets pass; a failure leaves no entry.
  CompiledTemplate* GetCompiled(const wchar_t* rootId, uint32_t length);

  // The type information of ICabTemplate.
  static TypeInfoHolder& TypeInfo();
  void Destroy() noexcept { DeleteThis(1); }

 private:
  friend class CabComObject<TemplateObject, ICabTemplate>;
  TemplateObject() noexcept;
  ~TemplateObject();
  void DeleteThis(unsigned flags) noexcept override;
  // Loads one document and keeps its element or merges it into the kept one.
  template <class LoadElement>
  HRESULT LoadDocument(LoadElement&& load) noexcept;

  XmlNodeRef kept_;
  std::map<std::wstring, std::unique_ptr<CompiledTemplate>> roots_;
  CompiledTemplate* current_ = nullptr;
  KMCriticalSection lock_;
};

// A new template object with one reference, or null.
TemplateObject* CreateTemplate() noexcept;
inline TemplateObject* TemplateFromUnknown(IUnknown* object) noexcept { return TemplateObject::FromUnknown(object); }

}  // namespace AUX::CAB
