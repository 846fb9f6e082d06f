#pragma once
// The volatile "reg" registration of OrvnHost: HKEY_CURRENT_USER
// "Software\Classes\CLSID\{host class id}\LocalServer64" = "<quoted executable path>", in the
// 32-bit and the 64-bit registry view, removed again at exit or by IBrokerHost::Quit.
#include <windows.h>

#include <string>

namespace broker_host {

// Writes the registration of `classId` in both views; true only when both values were written.
// A view whose LocalServer64 exists already keeps it (and is left alone at removal): false.
// What it wrote is removed at exit by the removal's place among the program's statics
// (broker_host/HostStatics.h).
bool RegisterLocalServer(const GUID& classId);

// Removes every registration this process wrote: the LocalServer64 key, then the class id key
// when this process created it and it is empty. Failures are ignored; a second call finds
// nothing left to do.
void UnregisterLocalServer();

// The value that "reg" writes for the program `module` (null: this program): its whole path in
// quotes, however long, so that a path with blanks starts the program; empty when the path
// cannot be read.
std::wstring LocalServerCommand(HMODULE module);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\LocalServer64" of a class id.
void LocalServerKeyPath(const GUID& classId, wchar_t (&path)[64]);

}  // namespace broker_host
