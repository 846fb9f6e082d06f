#pragma once
// Small helpers of the helper-object tests: collections made with given contents and their
// contents as text, and a member of a settings store's dictionary item.
#include <windows.h>
#include <oaidl.h>

#include <initializer_list>
#include <string>

#include "helper_objects/HelperTypeInfo.h"
#include "helper_objects/NumberArrays.h"
#include "helper_objects/PointerArrays.h"
#include "helper_objects/TextCollections.h"
#include "kmrt/KMUnique.h"

namespace orvn::test {

// A new IntArray (one reference) holding the values.
IIntArray* MakeIntArray(std::initializer_list<LONG> values);
IDoubleArray* MakeDoubleArray(std::initializer_list<double> values);

// New text collections (one reference) holding the texts, each put with Insert(-1) or Add.
IStringArray* MakeStringArray(std::initializer_list<const wchar_t*> texts);
IStringSet* MakeStringSet(std::initializer_list<const wchar_t*> texts);
// New pointer collections holding the objects.
IUnknownArray* MakeUnknownArray(std::initializer_list<IUnknown*> objects);
IDispatchArray* MakeDispatchArray(std::initializer_list<IDispatch*> objects);

// "1 2 3" (empty: ""); texts as "a|b" with characters outside ASCII as \uXXXX; recording
// objects by name.
std::string Describe(IIntArray* array);
std::string Describe(IDoubleArray* array);
std::string Describe(IStringArray* array);
std::string Describe(IStringSet* set);
std::string Describe(IUnknownArray* array);
std::string Describe(IDispatchArray* array);
// A BSTR's text, characters outside ASCII as \uXXXX ("null" for null).
std::string TextOf(BSTR text);

// The object's current reference count (AddRef then Release).
ULONG RefCountOf(IUnknown* object);

// The dictionary's member named `key` (Item with the name as a BSTR), expected to be there.
KMComRef<ICabItem> Member(ICabItem* dictionary, const wchar_t* key);

}  // namespace orvn::test
