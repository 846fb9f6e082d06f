/*
 * Wraps raw MSXML node calls so that callers get owned references and std::wstring copies, while a
 * failed HRESULT leaves as an exception through XmlCheck. A call that succeeds without a result
 * gives a null reference or an empty string, which is how a walk over children and siblings finds
 * its end.
 */
#include "settings_store/templates/XmlDom.h"

#include <comdef.h>

namespace AUX::CAB {

const CLSID kClsidDomDocument60 = {0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
const CLSID kClsidDomDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
const IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

void XmlCheck(HRESULT hr) {
  // S_FALSE passes: MSXML returns it with a null pointer when there is no such node.
  if (FAILED(hr)) _com_issue_error(hr);
}

namespace {

std::wstring Take(BSTR text) {
  // Owned before the copy is made, so the BSTR is not lost if the string's allocation throws.
  KMUniqueBstr owned(text);
  return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

}  // namespace

XmlNodeRef XmlFirstChild(IXMLDOMNode* node) {
  XmlNodeRef child;
  XmlCheck(node->get_firstChild(child.Receive()));
  return child;
}

XmlNodeRef XmlNextSibling(IXMLDOMNode* node) {
  XmlNodeRef next;
  XmlCheck(node->get_nextSibling(next.Receive()));
  return next;
}

bool XmlIsElement(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  XmlCheck(node->get_nodeType(&type));
  return type == NODE_ELEMENT;
}

std::wstring XmlElementName(IXMLDOMNode* node) {
  // Text and comment nodes have names too, such as "#text", which must not be taken for elements.
  if (!XmlIsElement(node)) return {};
  BSTR name = nullptr;
  XmlCheck(node->get_nodeName(&name));
  return Take(name);
}

std::wstring XmlLocalName(IXMLDOMNode* node) {
  BSTR name = nullptr;
  XmlCheck(node->get_baseName(&name));
  return Take(name);
}

void XmlReadAttributes(IXMLDOMNode* element, const wchar_t* const* names, size_t count, std::wstring* values) {
  bool found[16] = {};
  // The found flags have 16 slots, so a longer list is refused before any is indexed.
  if (count > 16) _com_issue_error(E_INVALIDARG);
  KMComRef<IXMLDOMNamedNodeMap> map;
  XmlCheck(element->get_attributes(map.Receive()));
  if (!map) return;
  long length = 0;
  XmlCheck(map->get_length(&length));
  for (long i = 0; i < length; ++i) {
    XmlNodeRef attribute;
    XmlCheck(map->get_item(i, attribute.Receive()));
    if (!attribute) continue;
    BSTR nameText = nullptr;
    XmlCheck(attribute->get_nodeName(&nameText));
    const std::wstring name = Take(nameText);
    for (size_t k = 0; k < count; ++k) {
      // One attribute fills one slot at most, so a name listed twice would leave its second slot
      // untouched.
      if (found[k] || name != names[k]) continue;
      VARIANT value;
      VariantInit(&value);
      XmlCheck(attribute->get_nodeValue(&value));
      // Copied by length, before VariantClear frees the BSTR.
      if (V_VT(&value) == VT_BSTR && V_BSTR(&value)) values[k].assign(V_BSTR(&value), SysStringLen(V_BSTR(&value)));
      VariantClear(&value);
      found[k] = true;
      break;
    }
  }
}

}  // namespace AUX::CAB
