// The program's table of statics in the program itself: one reference to the anchor of every
// placed static, so that the linker takes each one into OrvnEditor.exe (a static that nothing
// calls would otherwise stay in its library), and a place that nothing fills fails the link.
#include "launcher/ProgramStatics.h"

#define ORVN_DECLARE_ANCHOR(label, what) extern "C" const char KM_STATIC_ANCHOR_NAME(label);
#define ORVN_ANCHOR_ADDRESS(label, what) &KM_STATIC_ANCHOR_NAME(label),
#define ORVN_NOT_YET(label, what)

ORVN_PROGRAM_STATICS(ORVN_DECLARE_ANCHOR, ORVN_NOT_YET)

namespace {
__attribute__((used)) const char* const kPlacedStatics[] = {ORVN_PROGRAM_STATICS(ORVN_ANCHOR_ADDRESS, ORVN_NOT_YET)};
}  // namespace
