// The one way a host reaches the helper library: OrvnEditor exports the accessor of the static
// helper root, and the editor core finds it with GetProcAddress on the program's module. The
// root is static, so the caller neither adds nor releases a reference.
#include "helper_objects/HelperRoot.h"

extern "C" __declspec(dllexport) IHelperRoot* OrvnGetHelperRoot() { return helper_objects::GetHelperRoot(); }
