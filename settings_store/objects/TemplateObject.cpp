// The template object: loads, merges, compiles on demand and caches per Root.
#include "settings_store/objects/TemplateObject.h"

#include <comdef.h>

#include <stdexcept>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamAdapters.h"
#include "settings_store/templates/MsxmlLibrary.h"
#include "settings_store/objects/StoreStatics.h"
#include "settings_store/templates/TemplateDocument.h"
#include "settings_store/templates/TemplateParser.h"

namespace AUX::CAB {

TemplateObject::TemplateObject() noexcept { NoteTemplateObjectCreated(); }

// current_ points into an entry of roots_ without owning it, so it is cleared first; the compiled
// Roots then go while the kept element still exists.
TemplateObject::~TemplateObject() {
  current_ = nullptr;
  roots_.clear();
  kept_.Reset();
  NoteTemplateObjectDestroyed();
}

// Runs the destructor in place, and bit 0 decides whether the memory goes back through KMFree:
// DeleteThis(1), as Destroy calls it, does both, while DeleteThis(0) leaves the storage to the
// caller.
void TemplateObject::DeleteThis(unsigned flags) noexcept {
  BeginDestroy();
  this->~TemplateObject();
  if (flags & 1) KMFree(this);
}

TemplateObject* CreateTemplate() noexcept {
  TemplateObject* object = nullptr;
  if (FAILED(TemplateObject::CreateInstance(&object))) return nullptr;
  object->AddRef();
  return object;
}

TemplateObject* TemplateObject::FromUnknown(IUnknown* object) noexcept {
  if (!object) return nullptr;
  ICabTemplate* face = nullptr;
  if (FAILED(object->QueryInterface(IID_ICabTemplate, reinterpret_cast<void**>(&face))) || !face) return nullptr;
  // The reference from QueryInterface is given back at once, so the result is borrowed: the
  // caller's own reference to object must outlast its use.
  face->Release();
  // Only an object of this system has this vtable; another implementation or a proxy does not.
  return FromInterface(face);
}

HRESULT TemplateObject::QueryTemplateBase(TemplateObject* object, ICabTemplateBase** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_POINTER;
  KMComRef<ICabTemplate> face = KMComRef<ICabTemplate>::Share(object->Interface());
  return face->QueryInterface(IID_ICabTemplateBase, reinterpret_cast<void**>(out));
}

TypeInfoHolder& TemplateObject::TypeInfo() { return CabTemplateTypeInfo(); }

// Loading ------------------------------------------------------------------------------------

template <class LoadElement>
HRESULT TemplateObject::LoadDocument(LoadElement&& load) noexcept {
  try {
    // The document is read before the lock is taken, so a slow load does not hold up threads
    // asking for Roots. A load that throws leaves kept_ as it was.
    XmlNodeRef element = load();
    KMCriticalSectionLock hold(lock_);
    if (!kept_) kept_ = std::move(element);  // the first document stays alive through it
    else MergeTemplateElement(kept_.Get(), element.Get());
    return S_OK;
  } catch (const _com_error& error) {
    return error.Error();
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TemplateObject::Load(VARIANT source) {
  // The type must match exactly: VT_BSTR | VT_BYREF (0x4008) is not VT_BSTR (8) and ends in
  // E_INVALIDARG. A null BSTR gives E_POINTER from LoadFromXml.
  switch (V_VT(&source)) {
    case VT_BSTR:
      return LoadFromXml(V_BSTR(&source));
    case VT_UNKNOWN: {
      if (!V_UNKNOWN(&source)) return E_INVALIDARG;
      KMComRef<IStream> stream;
      if (FAILED(V_UNKNOWN(&source)->QueryInterface(IID_IStream, stream.ReceiveVoid())) || !stream)
        return E_INVALIDARG;
      return LoadFromStream(stream.Get());
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT TemplateObject::LoadFromStream(IStream* stream) noexcept {
  if (!stream) return E_POINTER;
  LARGE_INTEGER start{};
  // Loading begins at the first byte wherever the caller left the position; a stream that cannot
  // seek fails here with its own error.
  KM_RETURN_IF_FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
  return LoadDocument([stream] { return LoadTemplateStream(stream); });
}

HRESULT TemplateObject::LoadFromXml(BSTR text) noexcept {
  if (!text) return E_POINTER;
  KMUniqueBstr copy(SysAllocStringLen(text, SysStringLen(text)));
  if (!copy) return E_FAIL;
  return LoadDocument([&copy] { return LoadTemplateText(copy.Get()); });
}

HRESULT TemplateObject::LoadFromText(const wchar_t* text, int32_t count) noexcept {
  if (!text) return E_POINTER;
  // A count of zero or less gives an empty string, not a search for the terminator.
  KMUniqueBstr copy(SysAllocStringLen(text, count > 0 ? (UINT)count : 0));
  if (!copy) return E_FAIL;
  return LoadFromXml(copy.Get());
}

HRESULT TemplateObject::LoadFromBuffer(const wchar_t* text, uint32_t byteCount) noexcept {
  if (!text) return E_POINTER;
  // The size test comes first because reading two characters needs 4 bytes. Text in UTF-8 that
  // starts with the bytes 3C 3F reads as the one character 0x3F3C and so takes the byte path.
  if (byteCount >= 4 && text[0] == L'<' && text[1] == L'?') return LoadFromText(text, (int32_t)(byteCount / 2));
  // Anything else reaches MSXML as raw bytes through a read-only stream over the caller's buffer.
  KMBufferStream bytes;
  KM_RETURN_IF_FAILED(bytes.Attach(const_cast<wchar_t*>(text), byteCount, KMStreamRead));
  KMIStreamOnStream* adapter = KMIStreamOnStream::Create(&bytes);
  if (!adapter) return E_POINTER;
  adapter->AddRef();
  const HRESULT hr = LoadFromStream(adapter);
  adapter->Release();
  return hr;
}

// Roots --------------------------------------------------------------------------------------

CompiledTemplate* TemplateObject::GetCompiled(const wchar_t* rootId, uint32_t length) {
  KMCriticalSectionLock hold(lock_);
  std::wstring id(rootId ? rootId : L"", rootId ? length : 0);
  // A cached Root is returned as first compiled, even when documents have been merged since; plain
  // pointers to its record depend on that.
  if (auto cached = roots_.find(id); cached != roots_.end()) return cached->second.get();
  if (!kept_) _com_issue_error(E_UNEXPECTED);
  TemplateParser parser(kept_.Get(), id.c_str(), (uint32_t)id.size());
  std::unique_ptr<CompiledTemplate> compiled = BuildCompiledTemplate(parser);
  if (!compiled) throw std::invalid_argument("Invalid CAB XML template");
  // Reached only after a successful compile, so a failed Root is tried again on the next request.
  // Map growth does not move the compiled object.
  return roots_.emplace(std::move(id), std::move(compiled)).first->second.get();
}

HRESULT TemplateObject::SelectRoot(const wchar_t* rootId) noexcept {
  try {
    KMCriticalSectionLock hold(lock_);
    // GetCompiled takes the same lock again, which works because it is recursive. When it throws,
    // the assignment is not reached and the earlier selection stays.
    current_ = GetCompiled(rootId, rootId ? (uint32_t)wcslen(rootId) : 0);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

const ItemSpec* TemplateObject::RootSpecById(const wchar_t* rootId) noexcept {
  try {
    return &GetCompiled(rootId, rootId ? (uint32_t)wcslen(rootId) : 0)->Root();
  } catch (...) {
    return nullptr;
  }
}

const ItemSpec* TemplateObject::CurrentRootSpec() noexcept {
  KMCriticalSectionLock hold(lock_);
  return current_ ? &current_->Root() : nullptr;
}

}  // namespace AUX::CAB
