#pragma once
// Calls as a script makes them: a member found by name (GetIDsOfNames), invoked with its kind,
// VARIANT arguments and outs by reference; and tables whose rows make the same call through the
// vtable and through IDispatch on two objects in the same starting state and compare the
// outcomes (HRESULT, outs, return value and the object's state afterwards).
//
//   const ScriptTable<IIntArray> table{
//       [] { return MakeIntArray({1, 2, 3}); },        // a fresh object per call
//       [](IIntArray* a) { return Describe(a); },        // its state, as text
//       {{"count", L"Count", DISPATCH_METHOD, S_OK,
//         [](InvokeArgs&, ScriptOuts&) {},                 // no arguments; the result comes back
//         [](IIntArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }}}};
//   RunScriptTable(table);
//
// The vtable side records its outs (the return value last) in ScriptOuts; the script side passes
// outs by reference to ScriptOuts slots too, and its result VARIANT counts as the last out.
// Outs are compared only when the call succeeded. Take the slots of a call with several outs
// in order before the call (C++ does not fix the order in which arguments are evaluated):
//   [](IDispatchArray* a, ScriptOuts& o) { LONG& i = o.Long(); IDispatch*& d = o.Dispatch();
//                                          return a->FindByKey(2, &i, &d); }
#include <gtest/gtest.h>
#include <windows.h>
#include <oaidl.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kmrt/KMUnique.h"
#include "testbeds/com_probes/InvokeArgs.h"

namespace orvn::test {

// A VARIANT as text: "vt:value"; interfaces as "object" or "null" (two runs never share them),
// so VT_UNKNOWN and VT_DISPATCH read alike.
std::string DescribeValue(const VARIANT& value);

// Out values of one call, each a VARIANT of its type kept until the outs go.
class ScriptOuts {
 public:
  ScriptOuts() = default;
  ScriptOuts(const ScriptOuts&) = delete;
  ScriptOuts& operator=(const ScriptOuts&) = delete;
  ~ScriptOuts();

  LONG& Long() { return Slot(VT_I4).lVal; }
  ULONG& ULong() { return Slot(VT_UI4).ulVal; }
  LONGLONG& LongLong() { return Slot(VT_I8).llVal; }
  double& Double() { return Slot(VT_R8).dblVal; }
  float& Float() { return Slot(VT_R4).fltVal; }
  VARIANT_BOOL& Bool() { return Slot(VT_BOOL).boolVal; }
  BSTR& Text() { return Slot(VT_BSTR).bstrVal; }
  IUnknown*& Unknown() { return Slot(VT_UNKNOWN).punkVal; }
  IDispatch*& Dispatch() { return Slot(VT_DISPATCH).pdispVal; }
  ULONG_PTR& Pointer();
  // Bytes of a record (a rectangle): described as its doubles.
  double* Doubles(size_t count);
  // Takes a result VARIANT as the last out.
  void TakeResult(VARIANT& result);

  std::string Describe() const;

 private:
  VARIANT& Slot(VARTYPE vt);

  std::deque<VARIANT> values_;
  std::deque<std::vector<double>> records_;
  std::vector<int> order_;  // >= 0: values_ index; < 0: ~records_ index
};

// One call of a table: the member's name and kind, the script's arguments, the vtable call.
template <class Interface>
struct ScriptRow {
  const char* label;
  const wchar_t* member;
  WORD kind;
  HRESULT expected;  // what both ways must answer
  std::function<void(InvokeArgs&, ScriptOuts&)> arguments;
  std::function<HRESULT(Interface*, ScriptOuts&)> vtable;
};

template <class Interface>
struct ScriptTable {
  std::function<Interface*()> make;                  // a new object (one reference) in the start state
  std::function<std::string(Interface*)> describe;   // its state as text
  std::vector<ScriptRow<Interface>> rows;
};

struct ScriptOutcome {
  HRESULT hr = E_FAIL;
  std::string outs;
  std::string state;
};

// GetIDsOfNames of the member, then Invoke with the kind (a property put names its argument
// DISPID_PROPERTYPUT); the result VARIANT is taken into outs. A member's failure that comes back
// as DISP_E_EXCEPTION is answered with the exception's HRESULT, as a script reports it.
HRESULT ScriptInvoke(IDispatch* object, const wchar_t* member, WORD kind, InvokeArgs& args, ScriptOuts& outs);

// The elements a script's for-each sees: DISPID_NEWENUM (method or property get), then Next one
// element at a time until it answers S_FALSE.
std::vector<std::string> ScriptForEach(IDispatch* collection, HRESULT* result = nullptr);

// A script sees a member's failure as it is; a success code other than S_OK may reach it as
// S_OK (the platform's ITypeInfo::Invoke answers so), or unchanged (the Invoke engine's call).
inline bool ScriptSeesTheSame(HRESULT byVtable, HRESULT byScript) {
  return byVtable == byScript || (SUCCEEDED(byVtable) && byScript == S_OK);
}

template <class Interface>
ScriptOutcome RunByVtable(const ScriptTable<Interface>& table, const ScriptRow<Interface>& row) {
  ScriptOutcome outcome;
  Interface* object = table.make();
  {
    ScriptOuts outs;
    outcome.hr = row.vtable(object, outs);
    outcome.outs = outs.Describe();
  }
  outcome.state = table.describe(object);
  object->Release();
  return outcome;
}

template <class Interface>
ScriptOutcome RunByScript(const ScriptTable<Interface>& table, const ScriptRow<Interface>& row) {
  ScriptOutcome outcome;
  Interface* object = table.make();
  IDispatch* dispatch = nullptr;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    object->Release();
    outcome.hr = E_NOINTERFACE;
    return outcome;
  }
  {
    ScriptOuts outs;
    InvokeArgs args;
    row.arguments(args, outs);
    outcome.hr = ScriptInvoke(dispatch, row.member, row.kind, args, outs);
    outcome.outs = outs.Describe();
  }
  dispatch->Release();
  outcome.state = table.describe(object);
  object->Release();
  return outcome;
}

// Every row both ways: the expected HRESULT both ways and states, equal outs where the call succeeded.
template <class Interface>
void RunScriptTable(const ScriptTable<Interface>& table) {
  for (const ScriptRow<Interface>& row : table.rows) {
    const ScriptOutcome byVtable = RunByVtable(table, row);
    const ScriptOutcome byScript = RunByScript(table, row);
    EXPECT_EQ(row.expected, byVtable.hr) << row.label;
    EXPECT_TRUE(ScriptSeesTheSame(byVtable.hr, byScript.hr))
        << row.label << ": vtable " << std::hex << byVtable.hr << ", script " << byScript.hr;
    EXPECT_EQ(byVtable.state, byScript.state) << row.label;
    if (SUCCEEDED(byVtable.hr) && SUCCEEDED(byScript.hr)) {
      EXPECT_EQ(byVtable.outs, byScript.outs) << row.label;
    }
  }
}

}  // namespace orvn::test
