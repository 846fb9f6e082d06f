#pragma once
// The broker classes that IBrokerHost::CreateObject knows, sorted by class id in memory byte
// order and found by binary search.
#include <windows.h>
#include <unknwn.h>

namespace broker_host {

using BrokerCreator = HRESULT (*)(IUnknown* owner, REFIID riid, void** object);

struct BrokerClassRow {
  const CLSID* classId;
  const char* name;
  BrokerCreator create;
};

// The row of a broker class id, or null when the host has no such broker.
const BrokerClassRow* FindBrokerClass(REFCLSID classId);

}  // namespace broker_host
