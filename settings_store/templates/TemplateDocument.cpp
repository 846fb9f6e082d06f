#include "settings_store/templates/TemplateDocument.h"

#include <comdef.h>

#include "settings_store/templates/MsxmlLibrary.h"

namespace AUX::CAB {

namespace {

KMComRef<IXMLDOMDocument2> NewConfiguredDocument() {
  KMComRef<IXMLDOMDocument2> document = CreateXmlDocument();
  XmlCheck(document->put_async(VARIANT_FALSE));
  XmlCheck(document->put_validateOnParse(VARIANT_TRUE));
  VARIANT prohibit;
  VariantInit(&prohibit);
  V_VT(&prohibit) = VT_BOOL;
  V_BOOL(&prohibit) = VARIANT_TRUE;
  KMUniqueBstr name(SysAllocString(L"ProhibitDTD"));
  if (!name) _com_issue_error(E_OUTOFMEMORY);
  XmlCheck(document->setProperty(name.Get(), prohibit));
  return document;
}

// A failed load raises the parse error's code.
void CheckLoaded(IXMLDOMDocument2* document, VARIANT_BOOL loaded) {
  if (loaded == VARIANT_TRUE) return;
  KMComRef<IXMLDOMParseError> error;
  long code = 0;
  if (SUCCEEDED(document->get_parseError(error.Receive())) && error) error->get_errorCode(&code);
  _com_issue_error(FAILED(code) ? (HRESULT)code : E_FAIL);
}

// Some parsers ignore ProhibitDTD: a document that kept a document type declaration is refused
// here, before anything of it is used.
void RefuseDocumentType(IXMLDOMDocument2* document) {
  KMComRef<IXMLDOMDocumentType> type;
  XmlCheck(document->get_doctype(type.Receive()));
  if (type) _com_issue_error(E_FAIL);
}

XmlNodeRef CabTemplateElement(IXMLDOMDocument2* document) {
  RefuseDocumentType(document);
  KMUniqueBstr query(SysAllocString(L"/CabTemplate"));
  if (!query) _com_issue_error(E_OUTOFMEMORY);
  XmlNodeRef element;
  const HRESULT hr = document->selectSingleNode(query.Get(), element.Receive());
  XmlCheck(hr);
  if (hr == S_FALSE || !element) _com_issue_error(E_INVALIDARG);
  return element;
}

}  // namespace

XmlNodeRef LoadTemplateText(BSTR text) {
  KMComRef<IXMLDOMDocument2> document = NewConfiguredDocument();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  XmlCheck(document->loadXML(text, &loaded));
  CheckLoaded(document.Get(), loaded);
  return CabTemplateElement(document.Get());
}

XmlNodeRef LoadTemplateStream(IStream* stream) {
  KMComRef<IXMLDOMDocument2> document = NewConfiguredDocument();
  VARIANT source;
  VariantInit(&source);
  V_VT(&source) = VT_UNKNOWN;
  V_UNKNOWN(&source) = stream;  // borrowed for the call
  VARIANT_BOOL loaded = VARIANT_FALSE;
  XmlCheck(document->load(source, &loaded));
  CheckLoaded(document.Get(), loaded);
  return CabTemplateElement(document.Get());
}

void MergeTemplateElement(IXMLDOMNode* kept, IXMLDOMNode* added) {
  // Moving a node changes the live child list, so the first child is taken each time, as many
  // times as there were children (a parser that copied instead of moving cannot loop for ever).
  size_t count = 0;
  for (XmlNodeRef child = XmlFirstChild(added); child; child = XmlNextSibling(child.Get())) ++count;
  for (; count > 0; --count) {
    XmlNodeRef child = XmlFirstChild(added);
    if (!child) break;
    XmlNodeRef appended;
    XmlCheck(kept->appendChild(child.Get(), appended.Receive()));
  }
}

}  // namespace AUX::CAB
