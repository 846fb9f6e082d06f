#pragma once
// Notices when the calling thread's COM apartment ends: an initialisation spy that fires a
// callback once, after the apartment's last CoUninitialize. The spies of a thread live in that
// thread's own list and are revoked when the thread ends. A spy that has fired stays registered
// and watches the thread's next apartment, so that a thread that enters and leaves apartments
// again and again (a scanner's callback thread does so for every callback) keeps one spy, not
// one per apartment.
#include <windows.h>
#include <objbase.h>

using ApartmentEndCallback = void (*)(int apartmentType);

// Calls `callback(apartmentType)` once when the calling thread's apartment ends, through a spy of
// the thread that has fired already or else a new one. Returns the registration's HRESULT (S_OK
// when a spy was reused).
HRESULT WatchApartmentEnd(ApartmentEndCallback callback, int apartmentType);

// Number of spies in the calling thread's list (tests).
size_t ApartmentSpyCount();
