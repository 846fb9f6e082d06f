// OrvnHost's entry point and its process statics, in their set-up order (torn down in the
// reverse order after wWinMain has returned). The placed statics (broker_host/HostStatics.h)
// come first; they are set up in their ordered places before any of these, and so torn down
// after them.
#include <windows.h>

#include "broker_host/ExitCallbackList.h"
#include "broker_host/GenericProcessHostImpl.h"
#include "broker_host/HostErrorFacilities.h"
#include "broker_host/HostModule.h"
#include "broker_host/LibrarySearch.h"

namespace {

// The library search without the current folder (the client chooses it), the error
// facilities 11 and 9, then the exit callbacks (which run before the facilities go).
struct ProcessServices {
  ProcessServices() {
    broker_host::LeaveCurrentFolderOutOfLibrarySearch();
    broker_host::RegisterHostErrorFacilities();
    ExitCallbackList::Instance();
  }
} g_services;

BrokerHostModule g_module(&GetHostClassObject);

// Module termination: the singleton factory's host object goes before the module.
struct ModuleTermination {
  ~ModuleTermination() { ReleaseCachedHostObject(); }
} g_termination;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  return g_module.WinMain();
}
