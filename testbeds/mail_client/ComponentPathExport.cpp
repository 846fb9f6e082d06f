// The stand-in component-path library: FGetComponentPath answers from the control file
// ("FGetComponentPath.<qualifier>=<path>", "null" naming the call without qualifier; a present
// key returns TRUE with that path, even an empty one) and logs every call.
#include <windows.h>

#include <cstring>
#include <string>

#include "testbeds/mail_client/MailStandInProtocol.h"
#include "testbeds/mail_client/StandInFiles.h"
#include "testbeds/mail_client/StandInText.h"

using namespace orvn::mailstandin;

extern "C" {

BOOL WINAPI FGetComponentPath(LPCSTR component, LPSTR qualifier, LPSTR path, DWORD size, BOOL install) {
  Control control = Control::Read();
  std::string key = std::string(kComponentPathPrefix) + (qualifier ? qualifier : "null");
  BOOL found = control.Has(key) ? TRUE : FALSE;
  std::string answer = control.Text(key);
  if (found && path && size > 0) {
    size_t n = answer.size() < size - 1 ? answer.size() : size - 1;
    std::memcpy(path, answer.data(), n);
    path[n] = '\0';
  }
  LogCall("FGetComponentPath(component=" + Quote(component) + ", qualifier=" + Quote(qualifier) +
          ", size=" + std::to_string(size) + ", install=" + std::to_string(install) + ") -> " +
          std::to_string(found) + (found ? " " + Quote(answer.c_str()) : std::string()));
  return found;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) LogAttach();
  if (reason == DLL_PROCESS_DETACH) LogCall("detach");
  return TRUE;
}

}  // extern "C"
