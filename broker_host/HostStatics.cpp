// OrvnHost's one runtime static that nothing calls: the named-object registry (place XCL0410),
// built at start-up and released at exit as in OrvnEditor. The reference to its anchor makes
// the linker take it from the runtime's library.
#include "kmrt/KMStaticGroup.h"

extern "C" const char KM_STATIC_ANCHOR_NAME(XCL0410);

namespace {
__attribute__((used)) const char* const kHostStatics[] = {&KM_STATIC_ANCHOR_NAME(XCL0410)};
}  // namespace
