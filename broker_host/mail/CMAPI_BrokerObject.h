#pragma once
// The mail broker: Simple MAPI calls of the client forwarded, unchanged, to the mail library
// loaded inside the host. Each method returns the library's 32-bit result in its last
// out-parameter beside S_OK (MAPIInitialize: the library's HRESULT); failure HRESULTs report
// the broker's own problems. It lives in the host's single-threaded apartment and does not keep
// the host running.
#include <windows.h>

#include <memory>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/mail/MapiLibrary.h"
#include "broker_host/mail/MapiSessionTable.h"
#include "kmrt/KMSimpleComObject.h"

// The HRESULT of a call whose function the loaded library does not export (or with no library).
inline constexpr HRESULT kMapiFunctionNotBound = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
// LoadLibrary's answer while a call of the library is in progress.
inline constexpr HRESULT kMapiBrokerBusy = HRESULT_FROM_WIN32(ERROR_BUSY);

class CMAPI_BrokerObject final
    : public KMSimpleComObject<CMAPI_BrokerObject, IMAPI_BrokerObject, IID_IMAPI_BrokerObject> {
 public:
  // The creator of CLSID_MapiBroker (the owner is not kept: the broker does not keep the host
  // running): answers `riid`.
  static HRESULT Create(IUnknown* owner, REFIID riid, void** object);
  // IMAPI_BrokerObject
  HRESULT STDMETHODCALLTYPE MAPILogon(ULONG_PTR uiParam, char* profileName, char* password, LONG flags,
                                      LONG reserved, ULONG_PTR* session, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPILogoff(ULONG_PTR session, ULONG_PTR uiParam, LONG flags, LONG reserved,
                                       LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPIAddress(ULONG_PTR session, ULONG_PTR uiParam, char* caption, LONG editFields,
                                        char* labels, LONG recipCount, MapiRecipDesc* recips, LONG flags,
                                        LONG reserved, LONG* newRecipCount, MapiRecipDesc** newRecips,
                                        LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPIResolveName(ULONG_PTR session, ULONG_PTR uiParam, char* name, LONG flags,
                                            LONG reserved, MapiRecipDesc** recip, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPISendMail(ULONG_PTR session, ULONG_PTR uiParam, MapiMessage* message, LONG flags,
                                         LONG reserved, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPISendMailW(ULONG_PTR session, ULONG_PTR uiParam, MapiMessageW* message, LONG flags,
                                          LONG reserved, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPISendMailHelper(ULONG_PTR session, ULONG_PTR uiParam, MapiMessageW* message,
                                               LONG flags, LONG reserved, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE MAPIInitialize(MAPIINIT_0* init) override;
  HRESULT STDMETHODCALLTYPE MAPISendDocuments(ULONG_PTR uiParam, char* delimiter, char* paths, char* fileNames,
                                              LONG reserved, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE IsFunctionAvailable(char* functionName, LONG* available) override;
  HRESULT STDMETHODCALLTYPE LoadLibrary(ULONG_PTR method) override;

  CMAPI_BrokerObject(const CMAPI_BrokerObject&) = delete;
  CMAPI_BrokerObject& operator=(const CMAPI_BrokerObject&) = delete;

 private:
  friend class KMSimpleComObject<CMAPI_BrokerObject, IMAPI_BrokerObject, IID_IMAPI_BrokerObject>;
  CMAPI_BrokerObject() : KMSimpleComObject(1) {}
  ~CMAPI_BrokerObject() = default;

  // Whether `recips` holds exactly `recipCount` recipients that arrived through the broker's
  // interface (a caller in the host's own process passes none); on a mismatch the surplus
  // records are freed.
  static bool RecipientsArrivedAsCounted(LONG recipCount, MapiRecipDesc* recips);
  // One call's use of a session, counted from its resolution until the call returns: a call of
  // the library may pump messages (its dialogs) and so let in a logoff of the same session, which
  // is refused while any call uses it.
  class SessionUse {
   public:
    SessionUse() = default;
    ~SessionUse() {
      if (sessions_) sessions_->EndUse(cookie_);
    }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;
    void Begin(MapiSessionTable& sessions, ULONG_PTR cookie) {
      sessions.BeginUse(cookie);
      sessions_ = &sessions;
      cookie_ = cookie;
    }

   private:
    MapiSessionTable* sessions_ = nullptr;
    ULONG_PTR cookie_ = 0;
  };

  // The library's handle of a session cookie (0 for 0), its use counted in `use`; for an
  // unknown cookie false, with MAPI_E_INVALID_SESSION in *rc.
  bool ResolveSession(ULONG_PTR cookie, ULONG_PTR& handle, LONG* rc, SessionUse& use);
  // Sends a wide message through MAPISendMailW or MAPISendMailHelper.
  HRESULT SendWide(MapiSendMailWFn function, ULONG_PTR session, ULONG_PTR uiParam, MapiMessageW* message, LONG flags,
                   LONG reserved, LONG* rc);

  // One call of the library: it works on a copy of the function table, keeps the broker (and
  // so the library) alive, and is counted, so that no reload happens under it.
  class CallScope {
   public:
    explicit CallScope(CMAPI_BrokerObject& broker) : broker_(broker) {
      broker_.AddRef();
      ++broker_.callDepth_;
    }
    ~CallScope() {
      --broker_.callDepth_;
      broker_.Release();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    CMAPI_BrokerObject& broker_;
  };

  int callDepth_ = 0;
  std::unique_ptr<MapiLibrary> library_;
  MapiSessionTable sessions_;
};
