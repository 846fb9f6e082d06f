#pragma once
// One template document: created, configured (synchronous, validating, no document type
// declaration), loaded from text or a stream, and reduced to its CabTemplate element; and the
// merge of a later document's element into the first one's.
#include <windows.h>
#include <msxml2.h>

#include "settings_store/templates/XmlDom.h"

namespace AUX::CAB {

// Loads the document and returns its CabTemplate element. Raises _com_error: the parser's
// error code for a document that does not parse, E_FAIL (or the parser's code) for a document
// with a document type declaration, E_INVALIDARG when the document element is not CabTemplate.
XmlNodeRef LoadTemplateText(BSTR text);
XmlNodeRef LoadTemplateStream(IStream* stream);

// Appends every child node of `added` (elements, text and comments), in document order, to
// `kept`.
void MergeTemplateElement(IXMLDOMNode* kept, IXMLDOMNode* added);

}  // namespace AUX::CAB
