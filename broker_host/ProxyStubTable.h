#pragma once
/* The generated proxy files of the broker interfaces and the proxy/stub run time, seen from
   C++ through plain functions (the run time's declarations need the C form of the COM
   headers). A proxy file is opaque here. */
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BrokerProxyFile BrokerProxyFile;

/* The table collected at build time: `count` entries, some of which may be null. */
const BrokerProxyFile* const* BrokerProxyFileTable(size_t* count);
/* The interfaces of one proxy file. */
unsigned BrokerProxyInterfaceCount(const BrokerProxyFile* file);
const IID* BrokerProxyInterfaceId(const BrokerProxyFile* file, unsigned index);

/* The process's factory state of the run time (zeroed, from the process heap), made by the
   first call and published by compare-and-swap; null when it cannot be made. `published` is
   set to 1 for the call that made it. The generated stubs release through it. */
void* BrokerFactoryState(int* published);
/* Frees the factory state when the run time holds no reference on it (exit). */
void BrokerFreeFactoryState(void);

/* NdrDllGetClassObject over a null-terminated array of proxy files. */
HRESULT BrokerGetProxyStubClassObject(const CLSID* classId, REFIID riid, void** object,
                                      const BrokerProxyFile* const* files, void* factory);

#ifdef __cplusplus
}
#endif
