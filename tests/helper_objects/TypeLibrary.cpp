/*
 * Loads the type library stored in the running program's own file, without registering it, and
 * finds in it the type info that describes an interface's vtable.
 */
#include "tests/helper_objects/TypeLibrary.h"

namespace orvn::test {

KMComRef<ITypeLib> LoadOwnTypeLibrary() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  KMComRef<ITypeLib> library;
  LoadTypeLibEx(path, REGKIND_NONE, library.Receive());
  return library;
}

KMComRef<ITypeInfo> InterfaceTypeInfo(ITypeLib* library, REFIID iid) {
  KMComRef<ITypeInfo> info;
  if (library == nullptr || FAILED(library->GetTypeInfoOfGuid(iid, info.Receive()))) return {};
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return {};
  const TYPEKIND kind = attributes->typekind;
  info->ReleaseTypeAttr(attributes);
  if (kind == TKIND_INTERFACE) return info;
  HREFTYPE interfaceHalf = 0;
  KMComRef<ITypeInfo> vtableInfo;
  // Index -1 asks a dual interface's dispatch description for its interface half; without one the
  // call fails and the caller gets null.
  if (FAILED(info->GetRefTypeOfImplType(-1, &interfaceHalf)) ||
      FAILED(info->GetRefTypeInfo(interfaceHalf, vtableInfo.Receive())))
    return {};
  return vtableInfo;
}

}  // namespace orvn::test
