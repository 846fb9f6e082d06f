#pragma once
// Creator of the scanner broker (CLSID_TwainBroker), called by IBrokerHost::CreateObject with
// the host's IBrokerHost as owner: the new broker's `riid` interface with one reference in *object.
#include <windows.h>
#include <unknwn.h>

namespace broker_host {

HRESULT CreateTwainBrokerObject(IUnknown* owner, REFIID riid, void** object);

}  // namespace broker_host
