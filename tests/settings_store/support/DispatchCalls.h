#pragma once
// Calls by name through IDispatch for the tests of programs that embed the store's type
// library: the dispatch id of a name, and Invoke with arguments in their natural order whose
// failure codes come back as the method's own (DISP_E_EXCEPTION unwrapped).
#include <gtest/gtest.h>
#include <oaidl.h>

#include <cwchar>
#include <vector>

namespace orvn::test {

inline DISPID DispatchId(IDispatch* dispatch, const wchar_t* name) {
  LPOLESTR names = const_cast<LPOLESTR>(name);
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names, 1, 0, &id), S_OK) << (int)std::wcslen(name);
  return id;
}

inline HRESULT DispatchCall(IDispatch* dispatch, const wchar_t* name, std::vector<VARIANT> args,
                            VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, (UINT)reversed.size(), put ? 1u : 0u};
  EXCEPINFO exception{};
  const HRESULT hr = dispatch->Invoke(DispatchId(dispatch, name), IID_NULL, 0, flags, &params, result, &exception,
                                      nullptr);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr == DISP_E_EXCEPTION ? exception.scode : hr;
}

// A VARIANT of the given type whose value `fill` sets; it owns nothing beyond what fill puts in.
template <class Fill>
VARIANT VariantWith(VARTYPE type, Fill fill) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  fill(v);
  return v;
}

inline VARIANT VariantOf(LONG value) {
  return VariantWith(VT_I4, [&](VARIANT& v) { v.lVal = value; });
}

}  // namespace orvn::test
