#include "settings_store/templates/MsxmlLibrary.h"

#include <comdef.h>

#include <mutex>
#include <type_traits>

#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMSystem.h"
#include "settings_store/templates/XmlDom.h"

namespace AUX::CAB {

namespace {

using GetClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

volatile LONG g_liveTemplates = 0;

// One MSXML version: its library, its export and the COM route's factory, each made once.
struct MsxmlVersion {
  const CLSID* clsid;
  const wchar_t* libraryName;
  std::once_flag libraryOnce;
  HMODULE module = nullptr;
  GetClassObjectFunction getClassObject = nullptr;
  std::once_flag comOnce;
  IClassFactory* comFactory = nullptr;
  volatile LONG route = 0;
};

MsxmlVersion g_versions[2] = {
    {&kClsidDomDocument60, L"msxml6.dll"},
    {&kClsidDomDocument30, L"msxml3.dll"},
};
// Read by the exit work of the library's place, which runs after ordinary statics are destroyed.
static_assert(std::is_trivially_destructible_v<MsxmlVersion>);

// Frees the library on a thread of its own, so the loader lock of the exiting thread is never
// needed; left loaded while a template object (and so a node) may still be alive.
template <int Index>
void UnloadMsxml() {
  MsxmlVersion& version = g_versions[Index];
  if (!version.module || LiveTemplateObjects() != 0) return;
  HMODULE module = version.module;
  version.module = nullptr;
  version.getClassObject = nullptr;
  HANDLE thread = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(&FreeLibraryAndExitThread)),
                               module, 0, nullptr);
  if (thread) CloseHandle(thread);
}

template <int Index>
void ReleaseComFactory() {
  MsxmlVersion& version = g_versions[Index];
  if (IClassFactory* factory = version.comFactory) {
    version.comFactory = nullptr;
    factory->Release();
  }
}

// The exit work of the library's place among the program's statics: per version, the COM
// route's factory goes before the library. Nothing happens for a version never used.
void ReleaseMsxml() {
  ReleaseComFactory<0>();
  UnloadMsxml<0>();
  ReleaseComFactory<1>();
  UnloadMsxml<1>();
}
KM_STATIC_AT_EXIT(XCUK, ReleaseMsxml)

template <int Index>
void LoadLibraryOnce() {
  MsxmlVersion& version = g_versions[Index];
  std::call_once(version.libraryOnce, [&version] {
    // Only the system folder: a copy beside the program or in the current folder is never taken.
    version.module = LoadLibraryExW(version.libraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!version.module) return;
    version.getClassObject = KMGetProcAs<GetClassObjectFunction>(version.module, "DllGetClassObject");
  });
}

template <int Index>
IClassFactory* ComFactoryOnce() {
  MsxmlVersion& version = g_versions[Index];
  std::call_once(version.comOnce, [&version] {
    const HRESULT init = CoInitialize(nullptr);
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(CoGetClassObject(*version.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory))))
      version.comFactory = factory;
    if (SUCCEEDED(init)) CoUninitialize();
  });
  return version.comFactory;
}

template <int Index>
HRESULT CreateDomDocument(IXMLDOMDocument2** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  MsxmlVersion& version = g_versions[Index];
  try {
    LoadLibraryOnce<Index>();
    HRESULT hr = E_FAIL;
    KMComRef<IClassFactory> factory;
    if (version.getClassObject) {
      hr = version.getClassObject(*version.clsid, IID_IClassFactory, factory.ReceiveVoid());
      if (SUCCEEDED(hr) && factory) InterlockedCompareExchange(&version.route, 1, 0);
    }
    if (!factory) {
      factory = KMComRef<IClassFactory>::Share(ComFactoryOnce<Index>());
      if (factory) InterlockedCompareExchange(&version.route, 2, 0);
    }
    if (!factory) return hr;
    return factory->CreateInstance(nullptr, kIidXmlDomDocument2, reinterpret_cast<void**>(out));
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

HRESULT CreateDomDocument60(IXMLDOMDocument2** out) noexcept { return CreateDomDocument<0>(out); }
HRESULT CreateDomDocument30(IXMLDOMDocument2** out) noexcept { return CreateDomDocument<1>(out); }

KMComRef<IXMLDOMDocument2> CreateXmlDocument() {
  KMComRef<IXMLDOMDocument2> document;
  if (SUCCEEDED(CreateDomDocument60(document.Receive())) && document) return document;
  const HRESULT hr = CreateDomDocument30(document.Receive());
  if (FAILED(hr) || !document) _com_issue_error(FAILED(hr) ? hr : E_FAIL);
  return document;
}

void NoteTemplateObjectCreated() noexcept { InterlockedIncrement(&g_liveTemplates); }
void NoteTemplateObjectDestroyed() noexcept { InterlockedDecrement(&g_liveTemplates); }
long LiveTemplateObjects() noexcept { return InterlockedCompareExchange(&g_liveTemplates, 0, 0); }

void SetMsxmlLibraryNamesForTesting(const wchar_t* name60, const wchar_t* name30) noexcept {
  g_versions[0].libraryName = name60;
  g_versions[1].libraryName = name30;
}

int MsxmlRouteForTesting(int version) noexcept {
  return version == 6 ? g_versions[0].route : version == 3 ? g_versions[1].route : 0;
}

}  // namespace AUX::CAB
