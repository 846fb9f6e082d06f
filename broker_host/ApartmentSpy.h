#pragma once
// Notices when the calling thread's COM apartment ends: an initialisation spy that fires a
// callback once, after the apartment's last CoUninitialize. The spies of a thread live in that
// thread's own list and are revoked when the thread ends.
#include <windows.h>
#include <objbase.h>

using ApartmentEndCallback = void (*)(int apartmentType);

// Registers a spy on the calling thread that calls `callback(apartmentType)` once when the
// apartment ends. Returns the registration's HRESULT.
HRESULT WatchApartmentEnd(ApartmentEndCallback callback, int apartmentType);

// Number of spies in the calling thread's list (tests).
size_t ApartmentSpyCount();
