#pragma once
// The Simple MAPI functions of a mail library as the broker binds them, over the records of the
// broker interface (which have the mail library's own 64-bit layout).
#include <windows.h>

#include "broker_host/BrokerInterfaces.h"

using MapiLogonFn = ULONG(WINAPI*)(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, ULONG flags, ULONG reserved,
                                    ULONG_PTR* session);
using MapiLogoffFn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, ULONG flags, ULONG reserved);
using MapiAddressFn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, LPSTR caption, ULONG editFields,
                                      LPSTR labels, ULONG recipCount, MapiRecipDesc* recips, ULONG flags,
                                      ULONG reserved, ULONG* newRecipCount, MapiRecipDesc** newRecips);
using MapiResolveNameFn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, LPSTR name, ULONG flags,
                                          ULONG reserved, MapiRecipDesc** recip);
using MapiFreeBufferFn = ULONG(WINAPI*)(void* block);
using MapiSendMailFn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, MapiMessage* message, ULONG flags,
                                       ULONG reserved);
using MapiSendMailWFn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, MapiMessageW* message, ULONG flags,
                                        ULONG reserved);
using MapiSendDocumentsFn = ULONG(WINAPI*)(ULONG_PTR uiParam, LPSTR delimiter, LPSTR paths, LPSTR fileNames,
                                            ULONG reserved);
using MapiInitializeFn = HRESULT(WINAPI*)(void* init);

// The ten bound functions, in binding order; an empty one is not exported by the library.
struct MapiFunctions {
  MapiLogonFn MAPILogon = nullptr;
  MapiLogoffFn MAPILogoff = nullptr;
  MapiAddressFn MAPIAddress = nullptr;
  MapiResolveNameFn MAPIResolveName = nullptr;
  MapiFreeBufferFn MAPIFreeBuffer = nullptr;
  MapiSendMailFn MAPISendMail = nullptr;
  MapiSendMailWFn MAPISendMailW = nullptr;
  MapiSendMailWFn MAPISendMailHelper = nullptr;
  MapiSendDocumentsFn MAPISendDocuments = nullptr;
  MapiInitializeFn MAPIInitialize = nullptr;
};

// Simple MAPI results that the broker itself gives.
inline constexpr ULONG kMapiSuccess = 0;
inline constexpr ULONG kMapiInvalidSession = 19;  // MAPI_E_INVALID_SESSION
