/*
 * Makes late-bound calls through IDispatch and renders their outcomes as text that can be
 * compared. ScriptInvoke turns a name into a DISPID, invokes it and moves the result into
 * ScriptOuts, which describes its slots in the order they were taken. ScriptForEach walks an
 * enumerator and renders its elements with the same DescribeValue. ScriptOuts owns the values in
 * its slots and clears them when destroyed, so Describe has to run before that.
 */
#include "tests/helper_objects/ScriptCall.h"

#include <cstdio>

#include "kmrt/KMErrorPolicy.h"

namespace orvn::test {

std::string DescribeValue(const VARIANT& value) {
  char buffer[96];
  const VARTYPE vt = value.vt;
  if (vt == VT_EMPTY) return "empty";
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return value.punkVal != nullptr ? "object" : "null";
  if (vt == VT_BSTR) {
    // Keeps a null BSTR apart from an empty one, which reads 8:"".
    if (value.bstrVal == nullptr) return "8:null";
    std::string text = "8:\"";
    for (UINT i = 0; i < SysStringLen(value.bstrVal); ++i) {
      const wchar_t c = value.bstrVal[i];
      if (c >= 32 && c < 127) {
        text += static_cast<char>(c);
      } else {
        std::snprintf(buffer, sizeof(buffer), "\\u%04X", static_cast<unsigned>(c));
        text += buffer;
      }
    }
    return text + "\"";
  }
  VARIANT copy;
  VariantInit(&copy);
  VARIANT text;
  VariantInit(&text);
  std::string result;
  // Converts a copy, leaving the caller's value untouched. A VT_I4 of 5 gives "3:5" and a true
  // VT_BOOL "11:True"; VT_NULL has no text form and gives "1:?".
  if (SUCCEEDED(VariantCopy(&copy, const_cast<VARIANT*>(&value))) && SUCCEEDED(VariantChangeType(&text, &copy, VARIANT_ALPHABOOL, VT_BSTR))) {
    std::snprintf(buffer, sizeof(buffer), "%d:%ls", vt, text.bstrVal);
    result = buffer;
  } else {
    std::snprintf(buffer, sizeof(buffer), "%d:?", vt);
    result = buffer;
  }
  VariantClear(&text);
  VariantClear(&copy);
  return result;
}

ScriptOuts::~ScriptOuts() {
  for (VARIANT& value : values_) VariantClear(&value);
}

VARIANT& ScriptOuts::Slot(VARTYPE vt) {
  // Appending to a deque leaves references to earlier elements valid, so slots already handed out
  // survive later ones.
  VARIANT& value = values_.emplace_back();
  VariantInit(&value);
  value.vt = vt;
  order_.push_back(static_cast<int>(values_.size()) - 1);
  return value;
}

ULONG_PTR& ScriptOuts::Pointer() {
#ifdef _WIN64
  return Slot(VT_UI8).ullVal;
#else
  return Slot(VT_UI4).ulVal;
#endif
}

double* ScriptOuts::Doubles(size_t count) {
  records_.emplace_back(count, 0.0);
  // The complement marks a record even at index 0: record 0 is stored as -1, record 1 as -2.
  order_.push_back(~static_cast<int>(records_.size() - 1));
  return records_.back().data();
}

void ScriptOuts::TakeResult(VARIANT& result) {
  // A call that returns no value adds no out.
  if (result.vt == VT_EMPTY) return;
  VARIANT& value = values_.emplace_back(result);  // takes the content over
  // The content was copied bitwise, so the source is reset without clearing; otherwise both
  // VARIANTs would free the same string or interface.
  VariantInit(&result);
  order_.push_back(static_cast<int>(values_.size()) - 1);
  (void)value;
}

std::string ScriptOuts::Describe() const {
  std::string text;
  for (int index : order_) {
    if (!text.empty()) text += ", ";
    if (index >= 0) {
      text += DescribeValue(values_[static_cast<size_t>(index)]);
      continue;
    }
    text += "{";
    for (double d : records_[static_cast<size_t>(~index)]) {
      char buffer[32];
      std::snprintf(buffer, sizeof(buffer), " %g", d);
      text += buffer;
    }
    text += " }";
  }
  return text;
}

HRESULT ScriptInvoke(IDispatch* object, const wchar_t* member, WORD kind, InvokeArgs& args, ScriptOuts& outs) {
  DISPID dispid = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  KM_RETURN_IF_FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid));
  if (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) args.AsPut();
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  UINT argErr = 0;
  HRESULT hr = object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, kind, args.Params(), &result, &exception, &argErr);
  // A member's failure reaches a script as an exception carrying the member's HRESULT.
  if (hr == DISP_E_EXCEPTION && FAILED(exception.scode)) hr = exception.scode;
  // The caller of Invoke frees these strings; the zeroed struct makes them null when unset, which
  // SysFreeString accepts.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  outs.TakeResult(result);
  VariantClear(&result);
  return hr;
}

std::vector<std::string> ScriptForEach(IDispatch* collection, HRESULT* outcome) {
  std::vector<std::string> seen;
  VARIANT enumerator;
  VariantInit(&enumerator);
  DISPPARAMS none = {};
  HRESULT hr = collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                  &none, &enumerator, nullptr, nullptr);
  KMComRef<IEnumVARIANT> items;
  if (SUCCEEDED(hr)) {
    hr = (enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH) && enumerator.punkVal != nullptr
             ? enumerator.punkVal->QueryInterface(IID_IEnumVARIANT, items.ReceiveVoid())
             : E_UNEXPECTED;
  }
  // Drops the VARIANT's own reference; items holds a separate one from QueryInterface.
  VariantClear(&enumerator);
  while (SUCCEEDED(hr)) {
    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 0;
    hr = items->Next(1, &element, &fetched);
    // Goes by the fetched count, so an element delivered along with S_FALSE is still recorded.
    if (fetched == 1) seen.push_back(DescribeValue(element));
    VariantClear(&element);
    if (hr != S_OK) break;
  }
  // A walk that reached the end reports S_FALSE, not S_OK.
  if (outcome != nullptr) *outcome = hr;
  return seen;
}

}  // namespace orvn::test
