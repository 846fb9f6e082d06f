#pragma once
// The XML documents of templates: MSXML 6.0, else MSXML 3.0, each library loaded once per
// process from the system folder and asked through its DllGetClassObject, else once through
// COM. At exit a loaded library is freed on a short-lived thread, but only when no template
// object is alive any more (otherwise it stays until the process ends, so no node outlives it).
#include <windows.h>
#include <msxml2.h>

#include "kmrt/KMUnique.h"

namespace AUX::CAB {

// A new document through IXMLDOMDocument2; the 6.0 attempt first, then the 3.0 one.
// Raises _com_error with the HRESULT of the 3.0 attempt when neither gives a document.
KMComRef<IXMLDOMDocument2> CreateXmlDocument();
HRESULT CreateDomDocument60(IXMLDOMDocument2** out) noexcept;
HRESULT CreateDomDocument30(IXMLDOMDocument2** out) noexcept;

// Template objects count themselves here, so the exit routines know whether nodes may still
// be alive.
void NoteTemplateObjectCreated() noexcept;
void NoteTemplateObjectDestroyed() noexcept;
long LiveTemplateObjects() noexcept;

// Test seam: the library file names tried for 6.0 and 3.0 (before the first document is made).
void SetMsxmlLibraryNamesForTesting(const wchar_t* name60, const wchar_t* name30) noexcept;
// Which route gave the version's class factory: 0 none yet, 1 the library's export, 2 COM.
int MsxmlRouteForTesting(int version) noexcept;

}  // namespace AUX::CAB
