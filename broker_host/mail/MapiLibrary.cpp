#include "broker_host/mail/MapiLibrary.h"

#include "broker_host/mail/MapiLoaderTable.h"

bool MapiLibrary::Load(ULONG_PTR method) noexcept {
  functions_ = MapiFunctions();
  HMODULE loaded = method < kMapiLoaderCount ? MapiLoaderTable[method]() : nullptr;
  module_.Release();
  module_.Reset(loaded);
  if (!loaded) return false;
  functions_.MAPILogon = GetProcAs<MapiLogonFn>(loaded, "MAPILogon");
  functions_.MAPILogoff = GetProcAs<MapiLogoffFn>(loaded, "MAPILogoff");
  functions_.MAPIAddress = GetProcAs<MapiAddressFn>(loaded, "MAPIAddress");
  functions_.MAPIResolveName = GetProcAs<MapiResolveNameFn>(loaded, "MAPIResolveName");
  functions_.MAPIFreeBuffer = GetProcAs<MapiFreeBufferFn>(loaded, "MAPIFreeBuffer");
  functions_.MAPISendMail = GetProcAs<MapiSendMailFn>(loaded, "MAPISendMail");
  functions_.MAPISendMailW = GetProcAs<MapiSendMailWFn>(loaded, "MAPISendMailW");
  functions_.MAPISendMailHelper = GetProcAs<MapiSendMailWFn>(loaded, "MAPISendMailHelper");
  functions_.MAPISendDocuments = GetProcAs<MapiSendDocumentsFn>(loaded, "MAPISendDocuments");
  functions_.MAPIInitialize = GetProcAs<MapiInitializeFn>(loaded, "MAPIInitialize");
  return true;
}

bool MapiLibrary::HasProc(const char* name) const noexcept {
  return module_ && name && GetProcAddress(module_.Get(), name) != nullptr;
}
