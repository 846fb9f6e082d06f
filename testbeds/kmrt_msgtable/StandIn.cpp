// A library that carries nothing but a message table: it stands in for a system module whose
// messages the runtime's error texts consult when that module is loaded.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
