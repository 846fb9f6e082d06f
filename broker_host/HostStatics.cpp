// OrvnHost's table of statics in the program itself: one reference to the anchor of every
// placed static (broker_host/HostStatics.h), so that the linker takes each one into
// OrvnHost.exe (a static that nothing calls would otherwise stay in its library), and a place
// that nothing fills fails the link.
#include "broker_host/HostStatics.h"

#define ORVN_HOST_DECLARE_ANCHOR(label, what) extern "C" const char KM_STATIC_ANCHOR_NAME(label);
#define ORVN_HOST_ANCHOR_ADDRESS(label, what) &KM_STATIC_ANCHOR_NAME(label),

ORVN_HOST_STATICS(ORVN_HOST_DECLARE_ANCHOR)

namespace {
__attribute__((used)) const char* const kHostStatics[] = {ORVN_HOST_STATICS(ORVN_HOST_ANCHOR_ADDRESS)};
}  // namespace
