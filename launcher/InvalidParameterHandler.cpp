// A C runtime invalid-parameter handler that does nothing, installed for the whole process
// right after the module-image record: a bad argument to a runtime function then fails that
// call instead of ending the program. The previous handler is not kept.
#include <cstdlib>
#include <cwchar>

#include "launcher/ProgramStatics.h"

namespace {

void IgnoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

void InstallInvalidParameterHandler() { _set_invalid_parameter_handler(IgnoreInvalidParameter); }
KM_STATIC_GROUP(0065B, InstallInvalidParameterHandler)

}  // namespace
