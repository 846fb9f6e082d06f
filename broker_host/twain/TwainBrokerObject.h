#pragma once
// The scanner broker: runs the TWAIN data source manager inside the host on behalf of the client.
// Every call of the client is forwarded in the host's main thread with the records converted to
// the manager's packed layout; the manager's dialogs get a hidden parent window owned by the
// client's window; callbacks reach the client through ITWAIN_BrokerObjectEvents (the trampoline,
// the Global Interface Table and the callback queue); window messages of the host that a source
// may need go to the client, which passes them back as DAT_EVENT; a native image is handed over
// as a read-only section of the client process.
#include <windows.h>
#include <ocidl.h>

#include <memory>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/ConnectionPoint.h"
#include "broker_host/twain/TwainCallbackQueue.h"
#include "broker_host/twain/TwainCallbackTarget.h"
#include "broker_host/twain/TwainDsm.h"
#include "broker_host/twain/TwainEventsRelay.h"
#include "broker_host/twain/TwainParentWindow.h"
#include "broker_host/twain/TwainRecords.h"
#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"

// OpenDsm's answer while a call of the manager is in progress or a callback of it is under way.
inline constexpr HRESULT kTwainBrokerBusy = HRESULT_FROM_WIN32(ERROR_BUSY);

// How long a callback waits for a sink to take it: passes through the sinks, the pause between
// two passes, and how a pause is taken. The program keeps these values; a test changes them on
// its own broker (and may record the pauses instead of taking them).
struct TwainCallbackPasses {
  int passes = 16;
  DWORD pauseMs = 100;
  void(WINAPI* pause)(DWORD ms) = Sleep;
};

class CTWAIN_BrokerObject final
    : public KMSimpleComObject<CTWAIN_BrokerObject, ITWAIN_BrokerObject, IID_ITWAIN_BrokerObject,
                               KMComFace<IConnectionPointContainer, IID_IConnectionPointContainer>,
                               KMComFace<ITWAIN_BrokerObjectEvents, IID_ITWAIN_BrokerObjectEvents>>,
      private TwainCallbackTarget,
      private broker_host::TwainParentWindowClient {
 public:
  // The creator of CLSID_TwainBroker: keeps `owner`, registers the broker's events interface in
  // the Global Interface Table and answers `riid`.
  static HRESULT Create(IUnknown* owner, REFIID riid, void** object);

  // ITWAIN_BrokerObject
  HRESULT STDMETHODCALLTYPE OpenDsm(small useTwain32, small plainDsmOnly) override;
  HRESULT STDMETHODCALLTYPE DSM_Entry(TwIdentity* origin, TwIdentity* dest, LONG DG, unsigned short DAT, short msg,
                                      TwainData* data, short* rc) override;
  HRESULT STDMETHODCALLTYPE GetOwner(IUnknown** owner) override;
  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
  // ITWAIN_BrokerObjectEvents: the broker's own, reached by the callback trampoline.
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity* origin, TwIdentity* dest, LONG DG, unsigned short DAT,
                                          short msg, hyper clientData2, hyper clientData1, short* rc) override;
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG* msg) override;

  // The loop hook: hands the forwarded kinds of messages to the sinks; true when one answered S_OK.
  bool OnLoopMessage(MSG* msg);

  TwainCallbackPasses callbackPasses;

  CTWAIN_BrokerObject(const CTWAIN_BrokerObject&) = delete;
  CTWAIN_BrokerObject& operator=(const CTWAIN_BrokerObject&) = delete;

 private:
  friend KMSimpleComObject;
  explicit CTWAIN_BrokerObject(IUnknown* owner);
  ~CTWAIN_BrokerObject();

  // TwainCallbackTarget
  TwainCallbackQueue& CallbackQueue() override { return queue_; }
  TwainEventsSource EventsSource() override;
  // TwainParentWindowClient
  bool OnParentWindowMessage(MSG* msg) override;

  HRESULT RegisterInGlobalTable();
  HRESULT ForwardCall(TwIdentity* origin, TwIdentity* dest, LONG DG, unsigned short DAT, short msg,
                      TwainData* data, short* rc);
  // Creates the hidden parent window owned by `clientWindow`, or gives the existing one that owner.
  HRESULT AttachParentWindow(HWND clientWindow);
  bool ForwardWindowMessage(MSG* msg);

  ConnectionPoint events_;
  KMComRef<IUnknown> owner_;
  std::unique_ptr<TwainDsm> dsm_;
  TwainCallbackQueue queue_;
  KMComRef<IGlobalInterfaceTable> globalTable_;
  KMComRef<TwainEventsRelay> relay_;  // what the table holds for the broker
  DWORD globalCookie_ = 0;
  KMUniqueWindow parentWindow_;
  bool loopHooked_ = false;  // OnLoopMessage is in the module's hook list
};
