#pragma once
// Run-time registration of the proxy/stub code of the five broker interfaces, without any
// registry entry. Both the host and its client call RegisterProxyStubs in every apartment that
// marshals these interfaces.
#include <windows.h>

// Makes the proxy/stubs usable in the calling apartment. Once per apartment (later calls return
// S_OK at once) and again after that apartment has ended. Fails with the failing step's
// HRESULT, E_UNEXPECTED in a neutral apartment, CO_E_NOTINITIALIZED without COM. The first
// success in a process adds UnregisterProxyStubs to the exit callbacks.
HRESULT RegisterProxyStubs();

// Clears the interface-to-proxy mappings and revokes the last class object registration.
// Run once at exit; returns the result of the revocation.
HRESULT UnregisterProxyStubs();

// The class id under which this process registers its proxy/stub class object (GUID_NULL until
// the first registration).
CLSID ProxyStubClassId();
