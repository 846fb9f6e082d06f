#include "broker_host/twain/TwainBrokerObject.h"

#include <olectl.h>

#include <cstring>
#include <new>

#include "broker_host/GenericProcessHostImpl.h"
#include "broker_host/HostModule.h"
#include "broker_host/twain/TwainBrokerFactory.h"
#include "broker_host/twain/TwainCallbackRegistry.h"
#include "broker_host/twain/TwainCallbackTrampoline.h"
#include "broker_host/twain/TwainDataChecks.h"
#include "broker_host/twain/TwainNativeTransfer.h"
#include "kmrt/KMErrorPolicy.h"

namespace {

// Window messages that the sinks see: the null message, WM_QUIT, WM_TIMER and the
// application's own range (WM_USER upward, registered messages included).
bool IsForwardedWindowMessage(UINT message) {
  return message == 0 || message == WM_QUIT || message == WM_TIMER || message >= WM_USER;
}

}  // namespace

HRESULT broker_host::CreateTwainBrokerObject(IUnknown* owner, REFIID riid, void** object) {
  return CTWAIN_BrokerObject::Create(owner, riid, object);
}

CTWAIN_BrokerObject::CTWAIN_BrokerObject(IUnknown* owner)
    : KMSimpleComObject(1),
      events_(static_cast<ITWAIN_BrokerObject*>(this), static_cast<IConnectionPointContainer*>(this),
              IID_ITWAIN_BrokerObjectEvents),
      owner_(KMComRef<IUnknown>::Share(owner)) {}

CTWAIN_BrokerObject::~CTWAIN_BrokerObject() {
  if (globalTable_ && globalCookie_) globalTable_->RevokeInterfaceFromGlobal(globalCookie_);
  if (relay_) relay_->Detach();
  relay_.Reset();
  TwainCallbackRegistry::Process().Remove(this);
  broker_host::DetachTwainParentWindow(parentWindow_.Get());  // its last messages no longer reach the broker
  parentWindow_.Reset();
  globalTable_.Reset();
  queue_.Discard();
  dsm_.reset();
  if (BrokerHostModule* module = BrokerHostModule::Current(); module && loopHooked_) {
    module->Hooks().Remove(this, &CTWAIN_BrokerObject::OnLoopMessage);
  }
  owner_.Reset();
  events_.ReleaseAll();
}

HRESULT CTWAIN_BrokerObject::Create(IUnknown* owner, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The creation's own reference: a failure below destroys the broker.
  const auto broker = KMComRef<CTWAIN_BrokerObject>::Adopt(new (std::nothrow) CTWAIN_BrokerObject(owner));
  if (!broker) return E_OUTOFMEMORY;
  HRESULT hr = broker->RegisterInGlobalTable();
  if (SUCCEEDED(hr)) hr = broker->QueryInterface(riid, object);
  return hr;
}

HRESULT CTWAIN_BrokerObject::RegisterInGlobalTable() {
  KM_RETURN_IF_FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IGlobalInterfaceTable, globalTable_.ReceiveVoid()));
  // The table holds a relay, not the broker: the broker lives as long as its client holds it.
  relay_ = KMComRef<TwainEventsRelay>::Adopt(new (std::nothrow)
                                                 TwainEventsRelay(static_cast<ITWAIN_BrokerObjectEvents*>(this)));
  if (!relay_) return E_OUTOFMEMORY;
  return globalTable_->RegisterInterfaceInGlobal(static_cast<ITWAIN_BrokerObjectEvents*>(relay_.Get()),
                                                 IID_ITWAIN_BrokerObjectEvents, &globalCookie_);
}

TwainEventsSource CTWAIN_BrokerObject::EventsSource() {
  // The table is the process's one object and free-threaded: sharing it here calls no apartment.
  return {KMComRef<IGlobalInterfaceTable>::Share(globalTable_.Get()), globalCookie_};
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::OpenDsm(small useTwain32, small plainDsmOnly) {
  // A call that arrives while the manager is on a stack (inside a call of this thread: its
  // dialog, a callback, a forwarded message; or a callback of one of its own threads that has yet
  // to return into it) is refused: the manager that the caller means is busy.
  if (queue_.CallDepth() > 0 || TwainCallbackRegistry::Process().DeliveriesOf(this) > 0) return kTwainBrokerBusy;
  try {
    // One hook per broker: a hook per call would hand every message to the sinks once per call.
    BrokerHostModule* module = BrokerHostModule::Current();
    if (module && !loopHooked_) {
      module->Hooks().Add(this, &CTWAIN_BrokerObject::OnLoopMessage);
      loopHooked_ = true;
    }
    std::unique_ptr<TwainDsm> opened = TwainDsm::Open(useTwain32 != 0, plainDsmOnly != 0);
    // The earlier manager's threads may still run in its code: its library stays loaded.
    broker_host::RetireTwainDsm(std::move(dsm_));
    dsm_ = std::move(opened);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return dsm_ ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::DSM_Entry(TwIdentity* origin, TwIdentity* dest, LONG DG,
                                                         unsigned short DAT, short msg, TwainData* data, short* rc) {
  if (!dsm_) return E_UNEXPECTED;
  if (!origin || !rc) return E_POINTER;
  // A client may release its last reference from inside a callback of this call.
  const KMComRef<CTWAIN_BrokerObject> self = KMComRef<CTWAIN_BrokerObject>::Share(this);
  try {
    return ForwardCall(origin, dest, DG, DAT, msg, data, rc);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CTWAIN_BrokerObject::ForwardCall(TwIdentity* origin, TwIdentity* dest, LONG DG, unsigned short DAT,
                                         short msg, TwainData* data, short* rc) {
  const uint16_t message = static_cast<uint16_t>(msg);
  tw::TW_IDENTITY packedOrigin{}, packedDest{};
  broker_host::ToPacked(*origin, packedOrigin);
  if (dest) broker_host::ToPacked(*dest, packedDest);

  broker_host::TwainPackedData packed;
  std::memset(&packed, 0, sizeof packed);
  void* callData = data;  // a DAT that the manager does not know goes unchanged
  uint16_t callDat = DAT;
  bool nativeTransfer = false, convertBack = false;
  DWORD clientProcessId = 0;
  HGLOBAL received = nullptr;  // the client's block, which the marshalling layer made for this call

  if (message == tw::MSG_GET && DAT == DAT_BROKERNATIVEXFER && data) {
    nativeTransfer = true;
    clientProcessId = static_cast<DWORD>(data->brokerNativeXfer.clientProcessId);
    // Handles go only to the client that the host watches.
    if (clientProcessId == 0 || clientProcessId != GenericProcessHostImpl::WatchedProcessId()) return E_ACCESSDENIED;
    callDat = tw::DAT_IMAGENATIVEXFER;
    callData = &packed.imageNativeXfer;
  } else if (message == tw::MSG_OPENDSM) {
    if (!data || DAT != tw::DAT_PARENT) return E_INVALIDARG;
    KM_RETURN_IF_FAILED(AttachParentWindow(data->parent));
    data->parent = parentWindow_.Get();
    packed.parent = parentWindow_.Get();
    callData = &packed.parent;
    SetForegroundWindow(parentWindow_.Get());
  } else if (message == tw::MSG_REGISTER_CALLBACK) {
    if (DAT != DAT_BROKERCALLBACK) return E_NOTIMPL;
    if (!data) return E_INVALIDARG;
    // The broker's one record takes the new values: a record per call would grow without end.
    const uint32_t index = TwainCallbackRegistry::Process().Set(this, data->brokerCallback.clientData1,
                                                                data->brokerCallback.clientData2);
    callDat = tw::DAT_CALLBACK;
    packed.callback.CallBackProc = reinterpret_cast<void*>(&broker_host::TwainCallbackTrampoline);
    packed.callback.RefCon = index;
    callData = &packed.callback;
  } else if (data && broker_host::HasPackedArm(DAT)) {
    if (!broker_host::TwainHandlesFit(DAT, *data)) return E_INVALIDARG;
    received = broker_host::TwainReceivedHandle(DAT, *data);
    broker_host::ToPacked(DAT, *data, packed);
    callData = &packed;
    convertBack = true;
  }

  queue_.BeginCall();
  *rc = static_cast<short>(dsm_->DSM_Entry(&packedOrigin, dest ? &packedDest : nullptr, static_cast<uint32_t>(DG),
                                           callDat, message, callData));
  broker_host::EndTwainCall(TwainCallbackRegistry::Process(), queue_);

  broker_host::ToMirror(packedOrigin, *origin);
  if (dest) broker_host::ToMirror(packedDest, *dest);
  if (convertBack) {
    broker_host::ToMirror(DAT, packed, *data);
    // The marshalling layer frees the block that goes back; one the source replaced is ours.
    if (received && broker_host::TwainReceivedHandle(DAT, *data) != received) GlobalFree(received);
  }
  if (!nativeTransfer) return S_OK;  // the manager's own outcome is rc

  broker_host::TwainImageHandOver handOver;
  const HRESULT hr = broker_host::HandOverNativeImage(packed.imageNativeXfer, clientProcessId, handOver);
  data->brokerNativeXfer.size = handOver.size;
  data->brokerNativeXfer.section = handOver.section;
  return hr;
}

HRESULT CTWAIN_BrokerObject::AttachParentWindow(HWND clientWindow) {
  if (parentWindow_ && IsWindow(parentWindow_.Get())) {
    SetLastError(0);
    if (SetParent(parentWindow_.Get(), clientWindow) || GetLastError() == 0) return S_OK;  // the earlier parent may be null
    return HRESULT_FROM_WIN32(GetLastError());
  }
  parentWindow_.Reset();  // one that went with its owner
  parentWindow_ = broker_host::CreateTwainParentWindow(clientWindow, this);
  if (parentWindow_) return S_OK;
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::GetOwner(IUnknown** owner) {
  if (!owner) return E_POINTER;
  *owner = KMComRef<IUnknown>::Share(owner_.Get()).Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
  IConnectionPoint* const list[] = {&events_};
  return CreateConnectionPointEnumerator(list, 1, points);
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (riid != IID_ITWAIN_BrokerObjectEvents) return CONNECT_E_NOCONNECTION;
  events_.AddRef();
  *point = &events_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::OnDsmCallback(TwIdentity* origin, TwIdentity* dest, LONG DG,
                                                             unsigned short DAT, short msg, hyper clientData2,
                                                             hyper clientData1, short* rc) {
  for (int pass = 0; pass < callbackPasses.passes; ++pass) {
    const int answered = events_.ForEachSink<ITWAIN_BrokerObjectEvents>([&](ITWAIN_BrokerObjectEvents* sink) {
      return sink->OnDsmCallback(origin, dest, DG, DAT, msg, clientData2, clientData1, rc);
    });
    if (answered > 0) return S_OK;
    callbackPasses.pause(callbackPasses.pauseMs);
  }
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CTWAIN_BrokerObject::OnWindowMessage(MSG*) { return E_NOTIMPL; }

bool CTWAIN_BrokerObject::OnLoopMessage(MSG* msg) {
  // The hidden window's own messages reach the sinks through its window procedure when the loop
  // dispatches them; forwarding them here as well would hand each one over twice.
  if (msg->hwnd && msg->hwnd == parentWindow_.Get()) return false;
  return ForwardWindowMessage(msg);
}

bool CTWAIN_BrokerObject::OnParentWindowMessage(MSG* msg) { return ForwardWindowMessage(msg); }

bool CTWAIN_BrokerObject::ForwardWindowMessage(MSG* msg) {
  if (!IsForwardedWindowMessage(msg->message)) return false;
  return events_.ForEachSink<ITWAIN_BrokerObjectEvents>(
             [msg](ITWAIN_BrokerObjectEvents* sink) { return sink->OnWindowMessage(msg); }) > 0;
}
