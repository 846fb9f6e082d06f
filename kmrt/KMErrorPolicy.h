#pragma once
// How each layer of both programs reports failure. One rule per layer, so that a caller knows
// what a function can do to it from the layer it lives in:
//
// - The runtime (kmrt/): never throws. A function whose failure has one meaning answers bool
//   (false: nothing changed, or `out` left empty, as its header says); one that can fail in
//   several ways answers a KMResult (kmrt/KMResult.h). Thin wrappers of one family of system
//   calls (the registry readers) answer that family's Win32 error. Allocation failure is an
//   ordinary failure, never an exception: the runtime's containers report it by their result.
// - COM surfaces (every method a client reaches through a vtable, class factories, exported
//   entry points): answer an HRESULT; no C++ exception crosses them. A failed call of our own
//   is passed on with KM_RETURN_IF_FAILED.
// - Standard containers behind a COM surface: they may throw std::bad_alloc. The surface method
//   catches once, around its whole body, and answers E_OUTOFMEMORY; the code below it is not
//   wrapped push by push.
// - Programs' own statics and entry functions: as the runtime; a failure that ends the program
//   is reported once, by the layer that decides to end it.
//
// Facility numbers, the runtime's own codes and the layout of a KMResult are defined once, in
// kmrt/KMResult.h; every subsystem takes them from there.
#include "kmrt/KMResult.h"

// Evaluates `expression` (an HRESULT or KMResult) once and returns it from the calling function
// when it failed.
#define KM_RETURN_IF_FAILED(expression)           \
  do {                                            \
    const HRESULT km_result_ = (expression);      \
    if (FAILED(km_result_)) return km_result_;    \
  } while (false)
