#pragma once
// The type library embedded in this test program, as the holders load it.
#include <windows.h>
#include <oaidl.h>

#include "kmrt/KMUnique.h"

namespace orvn::test {

// The library of this executable file (resource 1 of type TYPELIB).
KMComRef<ITypeLib> LoadOwnTypeLibrary();

// The description of an interface's vtable (for a dual interface, the interface half of its
// dispatch description); null when the library does not describe it.
KMComRef<ITypeInfo> InterfaceTypeInfo(ITypeLib* library, REFIID iid);

// The vtable slot of a member of a C++ class (a pointer to a virtual member function, as the
// Itanium C++ ABI of the compiler represents it: 1 + the slot's byte offset).
template <class Member>
int VtableSlot(Member member) {
  static_assert(sizeof(member) == 2 * sizeof(void*), "a pointer to member function");
  uintptr_t words[2];
  __builtin_memcpy(words, &member, sizeof(words));
  return (words[0] & 1) != 0 ? static_cast<int>((words[0] - 1) / sizeof(void*)) : -1;
}

}  // namespace orvn::test
