#pragma once
// Every method of an interface called as a script makes it and through its vtable slot, with
// arguments made from the interface's description in the type library: numbers by value, records
// by reference with their address (filled with distinct values), outs by reference, the return
// value as the script's result. Each method runs once each way on a fresh object; the HRESULTs,
// every record and out after the call, and the object's state must agree. The vtable call goes
// through the platform's DispCallFunc at the slot the description names.
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <string>

namespace orvn::test {

struct MethodSweep {
  std::function<IUnknown*()> make;                 // a new object (one reference) in the start state
  std::function<std::string(IUnknown*)> describe;  // its state as text
};

// Calls every method the description lists both ways and checks that the outcomes agree;
// returns the number of methods called. A parameter kind the sweep cannot make is a failure.
int CallEveryMethodBothWays(ITypeInfo* vtableInfo, const MethodSweep& sweep);

}  // namespace orvn::test
