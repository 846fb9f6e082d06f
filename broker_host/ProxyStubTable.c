/*
 * Gives C++ callers plain functions over the generated proxy files and the RPC proxy/stub run
 * time, casting the opaque file type back to the real one. One factory state serves the whole
 * process: the caller obtains it from BrokerFactoryState and hands it to
 * BrokerGetProxyStubClassObject, while the stub release entries read the same pointer directly.
 */
#include "broker_host/ProxyStubTable.h"

#include <objbase.h>
#include <rpcproxy.h>

extern const ExtendedProxyFileInfo BrokerHost_ProxyFileInfo;
extern const ExtendedProxyFileInfo MapiBroker_ProxyFileInfo;
extern const ExtendedProxyFileInfo TwainBroker_ProxyFileInfo;

/* The host's proxy files: the host's interfaces, the mail broker's, the scanner broker's. */
static const ProxyFileInfo* const kProxyFiles[] = {
    &BrokerHost_ProxyFileInfo,
    &MapiBroker_ProxyFileInfo,
    &TwainBroker_ProxyFileInfo,
};

const BrokerProxyFile* const* BrokerProxyFileTable(size_t* count) {
  *count = sizeof(kProxyFiles) / sizeof(kProxyFiles[0]);
  return (const BrokerProxyFile* const*)kProxyFiles;
}

unsigned BrokerProxyInterfaceCount(const BrokerProxyFile* file) {
  return ((const ProxyFileInfo*)file)->TableSize;
}

const IID* BrokerProxyInterfaceId(const BrokerProxyFile* file, unsigned index) {
  /* The index must be below BrokerProxyInterfaceCount of the same file, the size of this table. */
  return ((const ProxyFileInfo*)file)->pStubVtblList[index]->header.piid;
}

static CStdPSFactoryBuffer* volatile s_factory = NULL;

void* BrokerFactoryState(int* published) {
  CStdPSFactoryBuffer* made;
  *published = 0;
  if (s_factory != NULL) return s_factory;
  made = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CStdPSFactoryBuffer));
  if (made == NULL) return NULL;
  /* Publishes only if the pointer is still null. When two threads both allocate, the later one
     frees its own block and returns the winner's with published left at 0. */
  if (InterlockedCompareExchangePointer((void* volatile*)&s_factory, made, NULL) != NULL) {
    HeapFree(GetProcessHeap(), 0, made); /* another thread published first */
  } else {
    *published = 1;
  }
  return s_factory;
}

void BrokerFreeFactoryState(void) {
  CStdPSFactoryBuffer* factory = s_factory;
  /* A nonzero count means the run time still refers to the block, so it stays allocated. */
  if (factory != NULL && factory->RefCount == 0) {
    s_factory = NULL;
    HeapFree(GetProcessHeap(), 0, factory);
  }
}

/* The stub release entries that the generated stub vtables name (a proxy DLL would take them
   from its dlldata code). */
ULONG STDMETHODCALLTYPE CStdStubBuffer_Release(IRpcStubBuffer* This) {
  return NdrCStdStubBuffer_Release(This, (IPSFactoryBuffer*)s_factory);
}

ULONG STDMETHODCALLTYPE CStdStubBuffer2_Release(IRpcStubBuffer* This) {
  return NdrCStdStubBuffer2_Release(This, (IPSFactoryBuffer*)s_factory);
}

HRESULT BrokerGetProxyStubClassObject(const CLSID* classId, REFIID riid, void** object,
                                      const BrokerProxyFile* const* files, void* factory) {
  /* The same id is passed as the class asked for and as the class these proxy files serve, so the
     two match. */
  return NdrDllGetClassObject(classId, riid, object, (const ProxyFileInfo**)files, classId,
                              (CStdPSFactoryBuffer*)factory);
}
