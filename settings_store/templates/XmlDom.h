#pragma once
// The few MSXML calls the template code makes, each raising _com_error with the call's HRESULT
// when it fails. The interface and class ids are defined here: the toolchain has msxml2.h but
// no msxml6.h, and some of its ids do not link.
#include <windows.h>
#include <msxml2.h>

#include <string>

#include "kmrt/KMUnique.h"

namespace AUX::CAB {

extern const CLSID kClsidDomDocument60;
extern const CLSID kClsidDomDocument30;
extern const IID kIidXmlDomDocument2;
extern const IID kIidXmlDomNode;

using XmlNodeRef = KMComRef<IXMLDOMNode>;

// The first child node (elements, text and comments alike), or null.
XmlNodeRef XmlFirstChild(IXMLDOMNode* node);
// The next sibling node, or null.
XmlNodeRef XmlNextSibling(IXMLDOMNode* node);
bool XmlIsElement(IXMLDOMNode* node);
// The element's name as written (a prefix included), empty for other nodes.
std::wstring XmlElementName(IXMLDOMNode* node);
// The local name (without a prefix).
std::wstring XmlLocalName(IXMLDOMNode* node);

// Attribute texts read in one pass over an element's attributes: each wanted name (exact) gets
// its text unchanged; a missing attribute reads as the empty text.
template <size_t N>
struct XmlAttributes {
  std::wstring values[N];
  const std::wstring& operator[](size_t index) const { return values[index]; }
};
void XmlReadAttributes(IXMLDOMNode* element, const wchar_t* const* names, size_t count, std::wstring* values);
template <size_t N>
XmlAttributes<N> XmlRead(IXMLDOMNode* element, const wchar_t* const (&names)[N]) {
  XmlAttributes<N> out;
  XmlReadAttributes(element, names, N, out.values);
  return out;
}

// Raises _com_error for a failed call.
void XmlCheck(HRESULT hr);

}  // namespace AUX::CAB
