// OrvnEditor's own error facility: 5 "Codecs", without texts of its own (its codes take the
// common table's). Registered after the registry's lock is set up and removed again at exit,
// before the registry goes. Being the program's first registration, it also brings in the
// runtime's built-in facilities.
#include "kmrt/KMErrorFacilities.h"
#include "launcher/ProgramStatics.h"

namespace {

void RegisterCodecsFacility() { KMRegisterErrorFacility(KMFacilityCodecs, nullptr, 0, "Codecs"); }
void UnregisterCodecsFacility() { KMUnregisterErrorFacility(KMFacilityCodecs); }

KM_STATIC_GROUP_WITH_EXIT(0F00, RegisterCodecsFacility, UnregisterCodecsFacility)

}  // namespace
