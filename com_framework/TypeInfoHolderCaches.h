#pragma once
// The Invoke engine's caches of one TypeInfoHolder, made on first need: member descriptions
// per invoke kind and DISPID (a null value records a member looked up without success) and the
// resolved form of user-defined types per HREFTYPE. Changed only under the module's lock.
#include <unordered_map>

#include "com_framework/TypeInfoHolder.h"

struct TypeInfoHolderCaches {
  using FuncMap = std::unordered_map<DISPID, FUNCDESC*>;

  FuncMap methods;      // INVOKE_FUNC
  FuncMap propertyGets; // INVOKE_PROPERTYGET
  FuncMap propertyPuts; // INVOKE_PROPERTYPUT
  FuncMap propertyPutRefs;  // INVOKE_PROPERTYPUTREF
  std::unordered_map<HREFTYPE, VarTypeResolution> types;  // vt 0: not resolved

  // The map for one of the four invoke kinds; null for any other value.
  FuncMap* MapForKind(int kind);

  // Returns every cached description through the holder's ITypeInfo::ReleaseFuncDesc, then
  // frees the caches.
  static void Release(TypeInfoHolder& holder);
};
