/*
 * Swaps the broker's mail library for the one a loader finds and binds its exports by name. A
 * missing export leaves a null pointer, which callers have to test before the call.
 */
#include "broker_host/mail/MapiLibrary.h"

#include "broker_host/mail/MapiLoaderTable.h"
#include "kmrt/KMSystem.h"

bool MapiLibrary::Load(ULONG_PTR method) noexcept {
  HMODULE loaded = method < kMapiLoaderCount ? MapiLoaderTable[method]() : nullptr;
  // Giving up the old handle first keeps Reset from freeing a library whose code may still be
  // running.
  module_.Release();
  module_.Reset(loaded);
  // Returning before the table is rebuilt leaves the earlier library's pointers in place. A method
  // of 7 or more ends here too.
  if (!loaded) return false;
  functions_ = MapiFunctions();
  functions_.MAPILogon = KMGetProcAs<MapiLogonFn>(loaded, "MAPILogon");
  functions_.MAPILogoff = KMGetProcAs<MapiLogoffFn>(loaded, "MAPILogoff");
  functions_.MAPIAddress = KMGetProcAs<MapiAddressFn>(loaded, "MAPIAddress");
  functions_.MAPIResolveName = KMGetProcAs<MapiResolveNameFn>(loaded, "MAPIResolveName");
  functions_.MAPIFreeBuffer = KMGetProcAs<MapiFreeBufferFn>(loaded, "MAPIFreeBuffer");
  functions_.MAPISendMail = KMGetProcAs<MapiSendMailFn>(loaded, "MAPISendMail");
  functions_.MAPISendMailW = KMGetProcAs<MapiSendMailWFn>(loaded, "MAPISendMailW");
  functions_.MAPISendMailHelper = KMGetProcAs<MapiSendMailWFn>(loaded, "MAPISendMailHelper");
  functions_.MAPISendDocuments = KMGetProcAs<MapiSendDocumentsFn>(loaded, "MAPISendDocuments");
  functions_.MAPIInitialize = KMGetProcAs<MapiInitializeFn>(loaded, "MAPIInitialize");
  return true;
}

bool MapiLibrary::HasProc(const char* name) const noexcept {
  return module_ && name && GetProcAddress(module_.Get(), name) != nullptr;
}
