#include "tests/helper_objects/HelperTestSupport.h"

#include <cstdio>

namespace orvn::test {

namespace {

template <class Interface, class T>
Interface* MakeNumbers(HRESULT (*create)(Interface**), std::initializer_list<T> values) {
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
    T value{};
    array->Item(i, &value);
    char buffer[40];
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

ULONG RefCountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace orvn::test
