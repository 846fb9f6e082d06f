/*
 * Carries out the mail calls of a client by passing them to the MAPI library loaded in this
 * process. A client never holds a library handle: logon stores the handle in the session table and
 * gives out a cookie, which the later session calls turn back into the handle. The library's own
 * result travels in `rc` beside S_OK, while a failing HRESULT means that the broker itself could
 * not complete the call. Library calls can let further requests in before they return, so open
 * calls and sessions in use are tracked, and replacing the library or ending a session is refused
 * while it would disturb them.
 */
#include "broker_host/mail/CMAPI_BrokerObject.h"

#include <new>

#include "broker_host/ArrivedRecords.h"
#include "broker_host/MapiWireRecords.h"

#include "broker_host/mail/MapiBrokerFactory.h"
#include "broker_host/mail/RecipientCopy.h"

HRESULT broker_host::CreateMapiBrokerObject(IUnknown* owner, REFIID riid, void** object) {
  return CMAPI_BrokerObject::Create(owner, riid, object);
}

// The new object holds its library wrapper before any interface is given out, since the methods
// use library_ without testing it. QueryInterface adds the caller's reference, and the creation's
// own is dropped on return; if the interface is not supported, that drop destroys the broker.
HRESULT CMAPI_BrokerObject::Create(IUnknown* /*owner: not kept*/, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The creation's own reference: a failure below destroys the broker.
  const auto broker = KMComRef<CMAPI_BrokerObject>::Adopt(new (std::nothrow) CMAPI_BrokerObject());
  if (!broker) return E_OUTOFMEMORY;
  broker->library_.reset(new (std::nothrow) MapiLibrary());
  if (!broker->library_) return E_OUTOFMEMORY;
  return broker->QueryInterface(riid, object);
}

// Checks the client's count against the array before the library can walk past its end. With a
// count of 2 and 3 arrived records, the fields of recips[2] are freed here and the call is
// refused; with a count of 3 and 2 arrived records there is nothing extra to free, and it is
// refused as well.
bool CMAPI_BrokerObject::RecipientsArrivedAsCounted(LONG recipCount, MapiRecipDesc* recips) {
  if (recipCount < 0) return false;
  // No array is valid only together with the count 0.
  if (!recips) return recipCount == 0;
  // The count travels apart from the array: it must name exactly the recipients that arrived.
  const size_t arrived = broker_host::ArrivedRun(recips, sizeof(MapiRecipDesc));
  if (arrived == static_cast<size_t>(recipCount)) return true;
  // The stub frees as many as the count names; those past it are freed here.
  for (size_t i = static_cast<size_t>(recipCount); i < arrived; ++i) {
    // The record is forgotten first and its fields are freed only when that succeeds, so that one
    // record's fields are not freed twice.
    if (broker_host::ForgetArrivedRecord(&recips[i])) broker_host::wire::FreeRecipientFields(recips[i]);
  }
  return false;
}

// Turns a client's cookie into the library's handle and marks the session as in use. The caller
// owns `use` and must keep it alive across its library call, because MAPILogoff relies on that
// mark. On false, `rc` already holds the answer and the caller returns S_OK.
bool CMAPI_BrokerObject::ResolveSession(ULONG_PTR cookie, ULONG_PTR& handle, LONG* rc, SessionUse& use) {
  if (sessions_.Find(cookie, handle)) {
    use.Begin(sessions_, cookie);
    return true;
  }
  // Not a session of this broker's library: never handed to it as a handle.
  *rc = static_cast<LONG>(kMapiInvalidSession);
  return false;
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPILogon(ULONG_PTR uiParam, char* profileName, char* password,
                                                        LONG flags, LONG reserved, ULONG_PTR* session, LONG* rc) {
  if (!session || !rc) return E_POINTER;
  *session = 0;
  *rc = 0;
  // Opened before the functions are fetched, so that LoadLibrary cannot replace the library
  // between the fetch and the end of the call.
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  if (!f.MAPILogon) return kMapiFunctionNotBound;
  ULONG_PTR handle = 0;
  ULONG result = f.MAPILogon(uiParam, profileName, password, static_cast<ULONG>(flags), static_cast<ULONG>(reserved),
                             &handle);
  // A failed logon, or a success without a handle, adds no session: the cookie stays 0 and the
  // library's result still goes back in `rc`.
  if (result == kMapiSuccess && handle != 0) {
    ULONG_PTR cookie = sessions_.Add(handle);
    if (cookie == 0) {
      // The client could never reach this session: close it again.
      if (f.MAPILogoff) f.MAPILogoff(handle, uiParam, 0, 0);
      return E_OUTOFMEMORY;
    }
    *session = cookie;
  }
  *rc = static_cast<LONG>(result);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPILogoff(ULONG_PTR session, ULONG_PTR uiParam, LONG flags,
                                                         LONG reserved, LONG* rc) {
  if (!rc) return E_POINTER;
  *rc = 0;
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  if (!f.MAPILogoff) return kMapiFunctionNotBound;
  ULONG_PTR handle = 0;
  // A call of the library on this session runs further up the stack: ending the session now
  // would pull it from under that call.
  if (sessions_.Uses(session) > 0) return kMapiBrokerBusy;
  // Begun only after the test above; this call's own use would otherwise be counted there and
  // every logoff would answer busy.
  SessionUse use;
  if (!ResolveSession(session, handle, rc, use)) return S_OK;
  ULONG result = f.MAPILogoff(handle, uiParam, static_cast<ULONG>(flags), static_cast<ULONG>(reserved));
  // After a failed logoff the cookie stays valid, so the client can try again.
  if (result == kMapiSuccess) sessions_.Remove(session);
  *rc = static_cast<LONG>(result);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPIAddress(ULONG_PTR session, ULONG_PTR uiParam, char* caption,
                                                          LONG editFields, char* labels, LONG recipCount,
                                                          MapiRecipDesc* recips, LONG flags, LONG reserved,
                                                          LONG* newRecipCount, MapiRecipDesc** newRecips, LONG* rc) {
  if (!newRecipCount || !newRecips || !rc) return E_POINTER;
  *newRecipCount = 0;
  *newRecips = nullptr;
  *rc = 0;
  // Comes before any work with the library, which would trust the count and read that many
  // records.
  if (!RecipientsArrivedAsCounted(recipCount, recips)) return E_INVALIDARG;
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  // Without MAPIFreeBuffer the library's recipients could not be given back to it.
  if (!f.MAPIAddress || !f.MAPIFreeBuffer) return kMapiFunctionNotBound;
  ULONG_PTR handle = 0;
  SessionUse use;
  if (!ResolveSession(session, handle, rc, use)) return S_OK;
  ULONG count = 0;
  MapiRecipDesc* returned = nullptr;
  ULONG result = f.MAPIAddress(handle, uiParam, caption, static_cast<ULONG>(editFields), labels,
                               static_cast<ULONG>(recipCount), recips, static_cast<ULONG>(flags),
                               static_cast<ULONG>(reserved), &count, &returned);
  // Tested by pointer and not by result, so a buffer that comes with an error code is given back
  // too. The client's array has to be a copy in task memory, as the stub cannot free the library's
  // own allocation.
  if (returned) {
    MapiRecipDesc* copy = nullptr;
    HRESULT hr = broker_host::CopyRecipientsToTaskMemory(returned, count, &copy);
    // Freed before the copy's result is looked at, so a failed copy does not leak the library's
    // buffer.
    f.MAPIFreeBuffer(returned);
    if (FAILED(hr)) return hr;
    // The stub frees what goes back through the records' freeing routine.
    for (ULONG i = 0; copy && i < count; ++i) broker_host::NoteArrivedRecord(&copy[i]);
    *newRecips = copy;
    *newRecipCount = copy ? static_cast<LONG>(count) : 0;
  }
  *rc = static_cast<LONG>(result);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPIResolveName(ULONG_PTR session, ULONG_PTR uiParam, char* name,
                                                              LONG flags, LONG reserved, MapiRecipDesc** /*recip*/,
                                                              LONG* rc) {
  // The recipient parameter is in only: nothing but the result goes back to the client.
  if (!rc) return E_POINTER;
  *rc = 0;
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  if (!f.MAPIResolveName || !f.MAPIFreeBuffer) return kMapiFunctionNotBound;
  ULONG_PTR handle = 0;
  SessionUse use;
  if (!ResolveSession(session, handle, rc, use)) return S_OK;
  MapiRecipDesc* resolved = nullptr;
  ULONG result = f.MAPIResolveName(handle, uiParam, name, static_cast<ULONG>(flags), static_cast<ULONG>(reserved),
                                   &resolved);
  // The library allocates the resolved recipient even though the client gets only the result, so
  // it is released here at once. That is why the method also requires MAPIFreeBuffer.
  if (resolved) f.MAPIFreeBuffer(resolved);
  *rc = static_cast<LONG>(result);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPISendMail(ULONG_PTR session, ULONG_PTR uiParam, MapiMessage* message,
                                                           LONG flags, LONG reserved, LONG* rc) {
  if (!rc) return E_POINTER;
  *rc = 0;
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  if (!f.MAPISendMail) return kMapiFunctionNotBound;
  ULONG_PTR handle = 0;
  SessionUse use;
  // An unknown session ends here with S_OK and the MAPI error in `rc`, before the message reaches
  // the library.
  if (!ResolveSession(session, handle, rc, use)) return S_OK;
  *rc = static_cast<LONG>(
      f.MAPISendMail(handle, uiParam, message, static_cast<ULONG>(flags), static_cast<ULONG>(reserved)));
  return S_OK;
}

// The common path of the two wide send methods, which differ only in the library function they
// pass. The caller must already hold a CallScope, since none is opened here and the function
// pointer has to stay valid until the send returns. A null pointer means that the loaded library
// lacks that function.
HRESULT CMAPI_BrokerObject::SendWide(MapiSendMailWFn function, ULONG_PTR session, ULONG_PTR uiParam,
                                     MapiMessageW* message, LONG flags, LONG reserved, LONG* rc) {
  if (!rc) return E_POINTER;
  *rc = 0;
  if (!function) return kMapiFunctionNotBound;
  ULONG_PTR handle = 0;
  SessionUse use;
  if (!ResolveSession(session, handle, rc, use)) return S_OK;
  *rc = static_cast<LONG>(function(handle, uiParam, message, static_cast<ULONG>(flags), static_cast<ULONG>(reserved)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPISendMailW(ULONG_PTR session, ULONG_PTR uiParam,
                                                            MapiMessageW* message, LONG flags, LONG reserved,
                                                            LONG* rc) {
  const CallScope call(*this);
  // The scope above is open before the function is looked up and closes only after SendWide has
  // returned.
  return SendWide(library_->Functions().MAPISendMailW, session, uiParam, message, flags, reserved, rc);
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPISendMailHelper(ULONG_PTR session, ULONG_PTR uiParam,
                                                                 MapiMessageW* message, LONG flags, LONG reserved,
                                                                 LONG* rc) {
  const CallScope call(*this);
  return SendWide(library_->Functions().MAPISendMailHelper, session, uiParam, message, flags, reserved, rc);
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPIInitialize(MAPIINIT_0* init) {
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  if (!f.MAPIInitialize) return kMapiFunctionNotBound;
  // There is no `rc` in this method, so the library's result is the HRESULT itself, and a failure
  // of the library reaches the client as a failed call.
  return f.MAPIInitialize(init);
}

HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::MAPISendDocuments(ULONG_PTR uiParam, char* delimiter, char* paths,
                                                                char* fileNames, LONG reserved, LONG* rc) {
  if (!rc) return E_POINTER;
  *rc = 0;
  const CallScope call(*this);
  const MapiFunctions f = library_->Functions();
  // This call takes no session, so there is no cookie to resolve and only the missing function has
  // to be ruled out.
  if (!f.MAPISendDocuments) return kMapiFunctionNotBound;
  *rc = static_cast<LONG>(f.MAPISendDocuments(uiParam, delimiter, paths, fileNames, static_cast<ULONG>(reserved)));
  return S_OK;
}

// Answers 1 or 0 for the library loaded at this moment; a later LoadLibrary can change the answer.
HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::IsFunctionAvailable(char* functionName, LONG* available) {
  if (!available) return E_POINTER;
  *available = library_->HasProc(functionName) ? 1 : 0;
  return S_OK;
}

// Replaces the library behind all later calls. The order matters: the busy test comes first, then
// the load, and the sessions are cleared only once the load has succeeded. Cookies given out
// earlier are then unknown, so a client that still uses one gets kMapiInvalidSession in `rc` and
// has to log on again, and no old handle reaches the new library.
HRESULT STDMETHODCALLTYPE CMAPI_BrokerObject::LoadLibrary(ULONG_PTR method) {
  // A call of the library may pump messages (its dialogs) and so let this request in: the
  // library and its functions stay what that call started with.
  if (callDepth_ > 0) return kMapiBrokerBusy;
  if (!library_->Load(method)) return E_FAIL;  // the earlier functions and their sessions stay
  // Sessions belong to the library that opened them, whose functions have gone.
  sessions_.Clear();
  return S_OK;
}
