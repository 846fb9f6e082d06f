#pragma once
// One static holder per dispatch interface: the interface's type information, loaded on first
// need, the cache of member names used by GetIDsOfNames, and the caches of member descriptions
// and resolved types used by the Invoke engine (HolderInvoke.h).
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "kmrt/KMUnique.h"
#include "platform/appmodule/AppModule.h"

struct TypeInfoHolderCaches;

// A parameter or return type reduced to a VARTYPE and a pointer depth: 0 a value (an
// interface pointer is a value), 1 a reference to one; -1 a user-defined interface type itself,
// which only a pointer to it makes a passable value.
struct VarTypeResolution {
  VARTYPE vt = VT_EMPTY;
  int32_t depth = 0;
};

class TypeInfoHolder {
 public:
  // Version 0xFFFF.0xFFFF with the module's own library id loads the type library from the
  // module's file (LoadTypeLib on its path); any other pair loads a registered library.
  constexpr explicit TypeInfoHolder(const IID* iid, const GUID* libraryId = &AppModule::kLibraryId,
                                    WORD majorVersion = 0xFFFF, WORD minorVersion = 0xFFFF)
      : iid_(iid), libraryId_(libraryId), majorVersion_(majorVersion), minorVersion_(minorVersion) {}
  ~TypeInfoHolder() { Cleanup(); }
  TypeInfoHolder(const TypeInfoHolder&) = delete;
  TypeInfoHolder& operator=(const TypeInfoHolder&) = delete;

  const IID& InterfaceId() const { return *iid_; }

  // Loads the type information and the name cache unless both are present; S_OK or the load
  // failure.
  HRESULT EnsureTypeInfo();

  // IDispatch::GetTypeInfo of every dispatch face: index other than 0 DISP_E_BADINDEX, null out
  // E_POINTER, else the type information AddRef'd (a load failure is returned).
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out);
  // IDispatch::GetIDsOfNames: one name is answered from the name cache, everything else by the
  // type information; fails with the load failure when there is none.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);

  // The description of a member for one invoke kind (1, 2, 4 or 8), cached per DISPID and kind
  // until exit; null when the member has none. A failed lookup is recorded with a null entry
  // and looked up again on the next call.
  FUNCDESC* FindFuncDesc(DISPID dispid, LCID lcid, INVOKEKIND kind);
  // True when the caches hold an entry (even a null one) for the DISPID and kind.
  bool IsCached(DISPID dispid, INVOKEKIND kind);

  // Resolves a parameter or return type against this holder's type information: pointers add a
  // level (an interface pointer adds none), user-defined types resolve to VT_I4 (enum),
  // VT_UNKNOWN (interface), VT_DISPATCH (dispinterface) or their alias; cached per HREFTYPE.
  VarTypeResolution ResolveVarType(const TYPEDESC* type);

  // The exit step: returns the cached descriptions, frees the caches and the name cache and
  // releases the type information. The holder can load again afterwards.
  void Cleanup();

  // The loaded type information (not AddRef'd) or null.
  ITypeInfo* LoadedTypeInfo() const { return typeInfo_.Get(); }

 private:
  struct NameEntry;

  HRESULT LoadLocked();
  HRESULT LoadTypeLibrary(ITypeLib** out) const;
  HRESULT BuildNameCache(ITypeInfo* info);
  void FreeNameCache();
  TypeInfoHolderCaches* CachesLocked();

  const IID* iid_;
  const GUID* libraryId_;
  WORD majorVersion_;
  WORD minorVersion_;
  KMComRef<ITypeInfo> typeInfo_;
  NameEntry* names_ = nullptr;
  int32_t nameCount_ = 0;
  TypeInfoHolderCaches* caches_ = nullptr;

  friend struct TypeInfoHolderCaches;
};

// ResolveVarType (holder, TYPEDESC*) as a free function.
inline VarTypeResolution ResolveVarType(TypeInfoHolder& holder, const TYPEDESC* type) {
  return holder.ResolveVarType(type);
}
