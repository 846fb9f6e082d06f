#pragma once
// Runs a call and turns a structured exception raised on this thread during it into a return:
// code built with g++ cannot catch the platform's structured exceptions (there is no __try, and
// catch (...) does not see them). Guards nest: an exception goes to the innermost guard of the
// thread that accepts it, and resumes in a function that jumps back to that guard's start; a
// guard that accepts everything takes an exception only after the handlers inside its call had
// their turn. Every other exception passes on to the handlers that would have seen it anyway.
//
// The frames between the raise and the guard are not unwound: the guarded call must keep no
// object with a destructor alive across a possible fault, and callers repair what it held. The
// platform's own record of those frames (the exception-registration chain of i686) is put back
// as it was at the guard's start.
#include <windows.h>

#include <cstddef>

// Calls `call(context)`; true when it returned, false when `code` was raised inside it.
bool KMRunGuardedAgainst(DWORD code, void (*call)(void* context), void* context) noexcept;

// Calls `call(context)`; false when an exception of any kind escaped from it: a C++ exception,
// or a structured exception that no handler inside the call accepted (checked last, so that
// the call's own handlers keep working).
bool KMRunGuardedAgainstAny(void (*call)(void* context), void* context) noexcept;

// An access fault that a range guard accepted.
struct KMAccessFault {
  DWORD code = 0;                 // EXCEPTION_ACCESS_VIOLATION or EXCEPTION_IN_PAGE_ERROR
  bool write = false;             // the faulting access was a write
  const void* address = nullptr;  // the address that could not be accessed
};

// Calls `call(context)`; false when an access violation or an in-page error at an address
// inside [begin, begin + size) was raised inside it: a copy from or into a mapped view whose
// file was cut short or whose medium went away. `fault`, when given, receives what happened.
// Faults at other addresses pass on. (A truncated file under Wine raises an access violation
// where Windows raises an in-page error: both are accepted.)
bool KMRunGuardedInRange(const void* begin, size_t size, void (*call)(void* context), void* context,
                         KMAccessFault* fault = nullptr) noexcept;
