/*
 * Turns template attribute texts into type codes, booleans and numbers without an error path: null
 * is read as the empty text, and a text that does not fit gives a fallback value. The integer
 * readers share one 64-bit conversion; the two floating-point readers differ only in what overflow
 * gives.
 */
#include "settings_store/templates/TemplateText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace AUX::CAB {

namespace {

struct TypeName {
  const wchar_t* plain;
  const wchar_t* prefixed;
  int32_t type;
};

constexpr TypeName kTypeNames[] = {
    {L"Bool", L"dt_Bool", ItemTypeBool},
    {L"Int", L"dt_Int", ItemTypeInt},
    {L"Int64", L"dt_Int64", ItemTypeInt64},
    {L"Double", L"dt_Double", ItemTypeDouble},
    {L"String", L"dt_String", ItemTypeString},
    {L"Stream", L"dt_Stream", ItemTypeStream},
    {L"Array", L"dt_Array", ItemTypeArray},
    {L"Dictionary", L"dt_Dictionary", ItemTypeDictionary},
    {L"IUnknown", L"dt_IUnknown", ItemTypeUnknown},
    {L"Container", L"dt_Container", ItemTypeContainer},
};

const wchar_t* OrEmpty(const wchar_t* text) noexcept { return text ? text : L""; }

}  // namespace

int32_t ParseTypeName(const wchar_t* text) noexcept {
  text = OrEmpty(text);
  for (const TypeName& name : kTypeNames)
    if (std::wcscmp(text, name.plain) == 0 || std::wcscmp(text, name.prefixed) == 0) return name.type;
  return 0;
}

int ParseBoolText(const wchar_t* text) noexcept {
  text = OrEmpty(text);
  if (std::wcscmp(text, L"1") == 0 || std::wcscmp(text, L"true") == 0) return 1;
  if (std::wcscmp(text, L"0") == 0 || std::wcscmp(text, L"false") == 0) return 0;
  return -1;
}

int32_t ParseIntText(const wchar_t* text) noexcept {
  // Read at 64 bits, so the int32 range is checked the same on every target.
  const int64_t value = ParseInt64Text(text);
  // 4294967297 is a good 64-bit value, so it reaches this test and gives 0 instead of being cut
  // down to 1.
  return value < INT32_MIN || value > INT32_MAX ? 0 : (int32_t)value;
}

int64_t ParseInt64Text(const wchar_t* text) noexcept {
  // wcstoll never clears errno, so a stale ERANGE would turn a good value into 0.
  errno = 0;
  // With no end pointer, trailing text is ignored: "12px" gives 12.
  const long long value = std::wcstoll(OrEmpty(text), nullptr, 10);
  return errno == ERANGE ? 0 : (int64_t)value;
}

double ParseDoubleText(const wchar_t* text) noexcept {
  errno = 0;
  const double value = std::wcstod(OrEmpty(text), nullptr);
  // ERANGE can also report underflow; testing for infinity keeps a tiny result and replaces only
  // an overflow.
  if (errno == ERANGE && std::isinf(value)) return 0.0;
  return value;
}

double ParseBoundText(const wchar_t* text) noexcept { return std::wcstod(OrEmpty(text), nullptr); }

}  // namespace AUX::CAB
