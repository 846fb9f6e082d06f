#pragma once
// Runs a call and turns one structured exception code raised on this thread during it into a
// return: the platform's structured exceptions cannot be caught by C++ code built with g++.
// A vectored handler accepts only the awaited code while this thread is inside the guard and
// resumes in a function that jumps back to the guard's start; every other exception passes.
#include <windows.h>

// Calls `call(context)`; true when it returned, false when `code` was raised inside it.
// The code between the raise and the guard is not unwound: callers repair what it held.
bool RunGuardedAgainst(DWORD code, void (*call)(void* context), void* context);

// Calls `call(context)`; false when an exception of any kind escaped from it: a C++ exception,
// or a structured exception that no handler inside the call accepted (checked last, so that
// the call's own handlers keep working).
bool RunGuardedAgainstAny(void (*call)(void* context), void* context);
