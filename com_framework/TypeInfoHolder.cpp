#include "com_framework/TypeInfoHolder.h"

#include <new>

#include "com_framework/TypeInfoHolderCaches.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMFolders.h"

// One member name of the interface and its DISPID, for GetIDsOfNames with one name.
struct TypeInfoHolder::NameEntry {
  BSTR name;
  UINT length;
  DISPID id;
};

namespace {

// Releases a TYPEATTR when it leaves scope.
class TypeAttrScope {
 public:
  TypeAttrScope(ITypeInfo* info, HRESULT& hr) : info_(info) { hr = info_->GetTypeAttr(&attr_); }
  ~TypeAttrScope() {
    if (attr_ != nullptr) info_->ReleaseTypeAttr(attr_);
  }
  TypeAttrScope(const TypeAttrScope&) = delete;
  TypeAttrScope& operator=(const TypeAttrScope&) = delete;
  const TYPEATTR* operator->() const { return attr_; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

}  // namespace

HRESULT TypeInfoHolder::LoadTypeLibrary(ITypeLib** out) const {
  if (majorVersion_ == 0xFFFF && minorVersion_ == 0xFFFF && libraryId_ == &AppModule::kLibraryId) {
    KMString path;
    if (!KMGetModulePath(AppModule::Instance().ModuleInstance(), path)) return HRESULT_FROM_WIN32(GetLastError());
    // The module's own library: never registered as a side effect of loading it.
    return LoadTypeLibEx(path.Text(), REGKIND_NONE, out);
  }
  return LoadRegTypeLib(*libraryId_, majorVersion_, minorVersion_, LOCALE_NEUTRAL, out);
}

HRESULT TypeInfoHolder::LoadLocked() {
  if (!typeInfo_) {
    KMComRef<ITypeLib> library;
    KM_RETURN_IF_FAILED(LoadTypeLibrary(library.Receive()));
    KMComRef<ITypeInfo> info;
    KM_RETURN_IF_FAILED(library->GetTypeInfoOfGuid(*iid_, info.Receive()));
    typeInfo_ = std::move(info);
  }
  if (names_ == nullptr) BuildNameCache(typeInfo_.Get());  // without it, names go to the type info
  return S_OK;
}

HRESULT TypeInfoHolder::BuildNameCache(ITypeInfo* info) {
  HRESULT hr;
  TypeAttrScope attr(info, hr);
  KM_RETURN_IF_FAILED(hr);
  const UINT count = attr->cFuncs + attr->cVars;
  if (count == 0) return S_OK;
  auto* names = new (std::nothrow) NameEntry[count];
  if (names == nullptr) return E_OUTOFMEMORY;
  UINT filled = 0;
  for (UINT i = 0; i < count; ++i) {
    MEMBERID member = MEMBERID_NIL;
    if (i < attr->cFuncs) {
      FUNCDESC* func = nullptr;
      if (FAILED(info->GetFuncDesc(i, &func))) continue;
      member = func->memid;
      info->ReleaseFuncDesc(func);
    } else {
      VARDESC* var = nullptr;
      if (FAILED(info->GetVarDesc(i - attr->cFuncs, &var))) continue;
      member = var->memid;
      info->ReleaseVarDesc(var);
    }
    BSTR name = nullptr;
    if (FAILED(info->GetDocumentation(member, &name, nullptr, nullptr, nullptr)) || name == nullptr) continue;
    names[filled++] = NameEntry{name, SysStringLen(name), member};
  }
  names_ = names;
  nameCount_ = static_cast<int32_t>(filled);
  return S_OK;
}

void TypeInfoHolder::FreeNameCache() {
  for (int32_t i = 0; i < nameCount_; ++i) SysFreeString(names_[i].name);
  delete[] names_;
  names_ = nullptr;
  nameCount_ = 0;
}

HRESULT TypeInfoHolder::EnsureTypeInfo() {
  AppModuleLockScope scope;
  return LoadLocked();
}

HRESULT TypeInfoHolder::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
  if (index != 0) return DISP_E_BADINDEX;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  AppModuleLockScope scope;
  KM_RETURN_IF_FAILED(LoadLocked());
  *out = KMComRef<ITypeInfo>::Share(typeInfo_.Get()).Detach();
  return S_OK;
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  KMComRef<ITypeInfo> info;
  KM_RETURN_IF_FAILED(GetTypeInfo(0, LOCALE_NEUTRAL, info.Receive()));
  if (count == 1 && names != nullptr && names[0] != nullptr && ids != nullptr) {
    AppModuleLockScope scope;
    const int length = lstrlenW(names[0]);
    for (int32_t i = 0; i < nameCount_; ++i) {
      const NameEntry& entry = names_[i];
      if (CompareStringOrdinal(entry.name, static_cast<int>(entry.length), names[0], length, TRUE) == CSTR_EQUAL) {
        ids[0] = entry.id;
        return S_OK;
      }
    }
  }
  return info->GetIDsOfNames(names, count, ids);
}

TypeInfoHolderCaches* TypeInfoHolder::CachesLocked() {
  if (caches_ == nullptr) caches_ = new (std::nothrow) TypeInfoHolderCaches();
  return caches_;
}

bool TypeInfoHolder::IsCached(DISPID dispid, INVOKEKIND kind) {
  AppModuleLockScope scope;
  if (caches_ == nullptr) return false;
  TypeInfoHolderCaches::FuncMap* map = caches_->MapForKind(kind);
  return map != nullptr && map->find(dispid) != map->end();
}

FUNCDESC* TypeInfoHolder::FindFuncDesc(DISPID dispid, LCID, INVOKEKIND kind) {
  AppModuleLockScope scope;
  TypeInfoHolderCaches* caches = CachesLocked();
  if (caches == nullptr) return nullptr;
  TypeInfoHolderCaches::FuncMap* map = caches->MapForKind(kind);
  if (map == nullptr) return nullptr;
  FUNCDESC** entry;
  try {
    entry = &(*map)[dispid];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (*entry == nullptr && SUCCEEDED(LoadLocked())) {
    KMComRef<ITypeInfo2> info2;
    if (SUCCEEDED(typeInfo_->QueryInterface(IID_ITypeInfo2, info2.ReceiveVoid()))) {
      // GetFuncIndexOfMemId counts the interface's own members; GetFuncDesc of a dual
      // interface's dispatch description also counts the IUnknown and IDispatch members in
      // front of them.
      HRESULT hr;
      int adjustment = 0;
      {
        TypeAttrScope attr(typeInfo_.Get(), hr);
        if (SUCCEEDED(hr)) {
          adjustment = attr->cbSizeVft / static_cast<int>(sizeof(void*));
          if (attr->typekind == TKIND_INTERFACE) adjustment -= attr->cFuncs + 3;
        }
      }
      UINT index = 0;
      if (SUCCEEDED(hr) && SUCCEEDED(info2->GetFuncIndexOfMemId(dispid, kind, &index))) {
        FUNCDESC* func = nullptr;
        if (SUCCEEDED(typeInfo_->GetFuncDesc(index + adjustment, &func))) *entry = func;
      }
    }
  }
  // The member and kind asked for, never a neighbour that a miscounted index would give.
  const FUNCDESC* found = *entry;
  return (found != nullptr && found->invkind == kind && found->memid == dispid) ? *entry : nullptr;
}

namespace {

VarTypeResolution ResolveIn(ITypeInfo* context, const TYPEDESC* type);

// The resolved form of a user-defined type, looked up in the type it refers to.
VarTypeResolution ResolveReference(ITypeInfo* context, HREFTYPE reference) {
  KMComRef<ITypeInfo> referenced;
  if (context == nullptr || FAILED(context->GetRefTypeInfo(reference, referenced.Receive()))) return {};
  HRESULT hr;
  TypeAttrScope attr(referenced.Get(), hr);
  if (FAILED(hr)) return {};
  switch (attr->typekind) {
    case TKIND_ENUM:
      return {VT_I4, 0};
    // The interface type itself, one level below a pointer to it: IFoo* is the interface
    // pointer (depth 0), IFoo** a reference to one (depth 1).
    case TKIND_INTERFACE:
      return {VT_UNKNOWN, -1};
    case TKIND_DISPATCH:
      return {VT_DISPATCH, -1};
    case TKIND_ALIAS:
      return ResolveIn(referenced.Get(), &attr->tdescAlias);
    default:
      return {};
  }
}

// Every pointer adds a level, an interface pointer passed by reference too (IUnknown** is
// VT_BYREF | VT_UNKNOWN, as the platform's ITypeInfo::Invoke takes it); only a pointer to a
// user-defined interface type is the interface pointer itself (depth -1 + 1).
VarTypeResolution ResolvePointer(VarTypeResolution target) { return {target.vt, target.depth + 1}; }

VarTypeResolution ResolveIn(ITypeInfo* context, const TYPEDESC* type) {
  if (type == nullptr) return {};
  if (type->vt == VT_PTR) return ResolvePointer(ResolveIn(context, type->lptdesc));
  if (type->vt == VT_USERDEFINED) return ResolveReference(context, type->hreftype);
  return {type->vt, 0};
}

}  // namespace

VarTypeResolution TypeInfoHolder::ResolveVarType(const TYPEDESC* type) {
  if (type == nullptr) return {};
  if (type->vt == VT_PTR) return ResolvePointer(ResolveVarType(type->lptdesc));
  if (type->vt != VT_USERDEFINED) return {type->vt, 0};
  AppModuleLockScope scope;
  TypeInfoHolderCaches* caches = CachesLocked();
  if (caches == nullptr) return ResolveReference(typeInfo_.Get(), type->hreftype);
  try {
    VarTypeResolution& entry = caches->types[type->hreftype];
    if (entry.vt == 0) entry = ResolveReference(typeInfo_.Get(), type->hreftype);
    return entry;
  } catch (const std::bad_alloc&) {
    return ResolveReference(typeInfo_.Get(), type->hreftype);
  }
}

void TypeInfoHolder::Cleanup() {
  AppModuleLockScope scope;
  TypeInfoHolderCaches::Release(*this);
  FreeNameCache();
  typeInfo_.Reset();
}

TypeInfoHolderCaches::FuncMap* TypeInfoHolderCaches::MapForKind(int kind) {
  switch (kind) {
    case INVOKE_FUNC:
      return &methods;
    case INVOKE_PROPERTYGET:
      return &propertyGets;
    case INVOKE_PROPERTYPUT:
      return &propertyPuts;
    case INVOKE_PROPERTYPUTREF:
      return &propertyPutRefs;
    default:
      return nullptr;
  }
}

void TypeInfoHolderCaches::Release(TypeInfoHolder& holder) {
  AppModuleLockScope scope;
  TypeInfoHolderCaches* caches = holder.caches_;
  if (caches == nullptr) return;
  for (FuncMap* map : {&caches->methods, &caches->propertyGets, &caches->propertyPuts, &caches->propertyPutRefs}) {
    for (auto& [dispid, func] : *map) {
      if (func != nullptr && holder.typeInfo_) holder.typeInfo_->ReleaseFuncDesc(func);
    }
    map->clear();
  }
  delete caches;
  holder.caches_ = nullptr;
}
