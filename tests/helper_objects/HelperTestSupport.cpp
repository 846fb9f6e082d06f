/*
 * Builds collections with known contents for tests and turns collections, strings and reference
 * counts back into values a test can compare. The Make functions hand the caller a new object
 * holding one reference, or null when creation fails. The text and number Describe overloads read
 * through the interface's Count and Item, while the pointer ones reach into the implementing
 * class. HRESULTs of the filling and reading calls are not looked at, so a failure there shows up
 * as unexpected text.
 */
#include "tests/helper_objects/HelperTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/helper_objects/RecordingObjects.h"

namespace orvn::test {

namespace {

template <class Interface, class T>
Interface* MakeNumbers(HRESULT (*create)(Interface**), std::initializer_list<T> values) {
  // A failed create gives null, so a caller that does not test the result would pass null on to
  // Describe, which dereferences it.
  Interface* array = nullptr;
  if (FAILED(create(&array))) return nullptr;
  for (T value : values) array->Insert(value, -1);
  return array;
}

template <class Interface, class T>
std::string DescribeNumbers(Interface* array, const char* format) {
  LONG count = 0;
  array->Count(&count);
  std::string text;
  for (LONG i = 0; i < count; ++i) {
    // Starts at zero, so an Item call that writes nothing prints as 0.
    T value{};
    array->Item(i, &value);
    char buffer[40];
    // The format must fit T, since snprintf cannot check it: %ld for LONG, %g for double. %g keeps
    // six significant digits, so 0.1234567 reads 0.123457.
    std::snprintf(buffer, sizeof(buffer), format, value);
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

}  // namespace

IIntArray* MakeIntArray(std::initializer_list<LONG> values) {
  return MakeNumbers<IIntArray, LONG>(helper_objects::CreateIntArray, values);
}
IDoubleArray* MakeDoubleArray(std::initializer_list<double> values) {
  return MakeNumbers<IDoubleArray, double>(helper_objects::CreateDoubleArray, values);
}

std::string Describe(IIntArray* array) { return DescribeNumbers<IIntArray, LONG>(array, "%ld"); }
std::string Describe(IDoubleArray* array) { return DescribeNumbers<IDoubleArray, double>(array, "%g"); }

std::string TextOf(BSTR text) {
  if (text == nullptr) return "null";
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    const wchar_t c = text[i];
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buffer[12];
      std::snprintf(buffer, sizeof(buffer), "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

namespace {

template <class Interface>
std::string DescribeTexts(Interface* texts) {
  LONG count = 0;
  texts->Count(&count);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    BSTR text = nullptr;
    texts->Item(i, &text);
    // Tests the index, not the text so far, so an empty first element still gets its separator: ""
    // and "b" give "|b".
    if (i > 0) out += '|';
    out += TextOf(text);
    SysFreeString(text);
  }
  return out;
}

// Read from the collection's own elements, so the recording objects' logs see nothing.
template <class Class, class Interface>
std::string DescribePointers(Interface* array) {
  // The downcast holds only for arrays made by Class itself; another implementation of the
  // interface would be undefined behaviour.
  auto& items = static_cast<Class*>(array)->Items();
  std::vector<IUnknown*> elements(items.begin(), items.end());
  return NamesOf(elements.data(), static_cast<uint32_t>(elements.size()));
}

}  // namespace

IStringArray* MakeStringArray(std::initializer_list<const wchar_t*> texts) {
  IStringArray* array = nullptr;
  if (FAILED(helper_objects::CreateStringArray(&array))) return nullptr;
  for (const wchar_t* text : texts) {
    // The caller keeps ownership of an input BSTR under COM rules, so it is freed here after the
    // call.
    BSTR copy = SysAllocString(text);
    array->Insert(copy, -1);
    SysFreeString(copy);
  }
  return array;
}

IStringSet* MakeStringSet(std::initializer_list<const wchar_t*> texts) {
  IStringSet* set = nullptr;
  if (FAILED(helper_objects::CreateStringSet(&set))) return nullptr;
  for (const wchar_t* text : texts) {
    BSTR copy = SysAllocString(text);
    set->Add(copy);
    SysFreeString(copy);
  }
  return set;
}

IUnknownArray* MakeUnknownArray(std::initializer_list<IUnknown*> objects) {
  IUnknownArray* array = nullptr;
  if (FAILED(helper_objects::CreateUnknownArray(&array))) return nullptr;
  for (IUnknown* object : objects) array->Insert(object, -1);
  return array;
}

IDispatchArray* MakeDispatchArray(std::initializer_list<IDispatch*> objects) {
  IDispatchArray* array = nullptr;
  if (FAILED(helper_objects::CreateDispatchArray(&array))) return nullptr;
  for (IDispatch* object : objects) array->Insert(object, -1);
  return array;
}

std::string Describe(IStringArray* array) { return DescribeTexts(array); }
std::string Describe(IStringSet* set) { return DescribeTexts(set); }
std::string Describe(IUnknownArray* array) { return DescribePointers<helper_objects::UnknownArray>(array); }
std::string Describe(IDispatchArray* array) { return DescribePointers<helper_objects::DispatchArray>(array); }

ULONG RefCountOf(IUnknown* object) {
  // Adding first keeps the object alive through Release, whose return value is the count
  // afterwards: 2 goes to 3 and back to 2.
  object->AddRef();
  return object->Release();
}

KMComRef<ICabItem> Member(ICabItem* dictionary, const wchar_t* key) {
  VARIANT name;
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(key);
  KMComRef<ICabItem> member;
  // EXPECT, because gtest's ASSERT macros cannot return from a function with a result.
  EXPECT_EQ(S_OK, dictionary->Item(name, member.Receive()));
  VariantClear(&name);
  return member;
}

}  // namespace orvn::test
