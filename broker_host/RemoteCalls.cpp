// The methods whose wire form differs from their form in the process: the caller's side turns a
// call into its wire form, the receiver's side refuses a request that a record's routine refused
// and otherwise calls the object with the method's own parameters.
#include <objbase.h>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/MapiWireRecords.h"
#include "broker_host/TwainWireRecords.h"
#include "broker_host/WireCodec.h"

namespace {

// The answer for a missing out pointer, worded as an RPC failure since the call never leaves the
// caller's process.
constexpr HRESULT kNullOutPointer = HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER);

}  // namespace

extern "C" HRESULT STDMETHODCALLTYPE ITWAIN_BrokerObject_DSM_Entry_Proxy(ITWAIN_BrokerObject* This,
                                                                         TwIdentity* origin, TwIdentity* dest,
                                                                         LONG DG, unsigned short DAT, short msg,
                                                                         TwainData* data, short* rc) {
  // The call keeps its parameters here; what differs on the wire is TwainData, whose counted
  // records pass through the marshalling routines of their own.
  return ITWAIN_BrokerObject_RemoteDSM_Entry_Proxy(This, origin, dest, DG, DAT, msg, data, rc);
}

extern "C" HRESULT __RPC_STUB ITWAIN_BrokerObject_DSM_Entry_Stub(ITWAIN_BrokerObject* This, TwIdentity* origin,
                                                                 TwIdentity* dest, LONG DG, unsigned short DAT,
                                                                 short msg, TwainData* data, short* rc) {
  // A malformed record was only marked while it was unmarshalled, so this test has to come before
  // the object is called. It also clears the mark, which leaves the stub's later freeing nothing
  // of the refused record to act on.
  if (data && broker_host::wire::TakeRefusedTwainRecords(DAT, *data)) return broker_host::wire::kRefusedOnTheWire;
  return This->DSM_Entry(origin, dest, DG, DAT, msg, data, rc);
}

extern "C" HRESULT STDMETHODCALLTYPE IMAPI_BrokerObject_MAPIAddress_Proxy(
    IMAPI_BrokerObject* This, ULONG_PTR session, ULONG_PTR uiParam, char* caption, LONG editFields, char* labels,
    LONG recipCount, MapiRecipDesc* recips, LONG flags, LONG reserved, LONG* newRecipCount, MapiRecipDesc** newRecips,
    LONG* rc) {
  // All three are checked before anything is sent, because the list that comes back is unpacked
  // through two of them after the call.
  if (!newRecipCount || !newRecips || !rc) return kNullOutPointer;
  // A null array or a negative count travels as 0 recipients: recipCount 3 with null recips gives
  // Count 0, and so does recipCount -1.
  MapiRecipList given{recips && recipCount > 0 ? recipCount : 0, recips};
  // Starts empty, so that a call that fails before anything is returned gives the caller the count
  // 0 and a null array.
  MapiRecipList chosen{};
  const HRESULT hr = IMAPI_BrokerObject_RemoteMAPIAddress_Proxy(This, session, uiParam, caption, editFields, labels,
                                                                flags, reserved, &given, &chosen, rc);
  *newRecipCount = chosen.Count > 0 ? chosen.Count : 0;
  *newRecips = chosen.Records;
  return hr;
}

extern "C" HRESULT __RPC_STUB IMAPI_BrokerObject_MAPIAddress_Stub(IMAPI_BrokerObject* This, ULONG_PTR session,
                                                                  ULONG_PTR uiParam, char* caption, LONG editFields,
                                                                  char* labels, LONG flags, LONG reserved,
                                                                  MapiRecipList* recips, MapiRecipList* newRecips,
                                                                  LONG* rc) {
  if (!recips || recips->Count == broker_host::wire::kRefusedRecipientCount) {
    // The marking count is no real number of records, so the list is emptied before the stub goes
    // on to free or return it.
    if (recips) *recips = MapiRecipList{};
    return broker_host::wire::kRefusedOnTheWire;
  }
  *newRecips = MapiRecipList{};
  // The object writes its count and array straight into the list that the stub sends back, so no
  // copy is needed here.
  return This->MAPIAddress(session, uiParam, caption, editFields, labels, recips->Count, recips->Records, flags,
                           reserved, &newRecips->Count, &newRecips->Records, rc);
}
