#pragma once
// The JSON form's one error policy: the conversion runs, and an exception ends it as false
// with *failure (when given) E_OUTOFMEMORY for lack of memory, else E_FAIL.
#include <windows.h>

#include <new>

namespace AUX::CAB {

template <class Work>
bool RunJsonConversion(Work&& work, HRESULT* failure) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    if (failure) *failure = E_OUTOFMEMORY;
  } catch (...) {
    if (failure) *failure = E_FAIL;
  }
  return false;
}

}  // namespace AUX::CAB
