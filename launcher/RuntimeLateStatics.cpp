// The runtime's statics that OrvnEditor sets up in the late group: the date-token table, and
// the bit-count routine, chosen by the processor features that the allocator's start-up read.
#include "kmrt/KMDateTokens.h"
#include "kmrt/KMPopCount.h"
#include "launcher/ProgramStatics.h"

namespace {

void BuildDateTokens() { KMBuildDateTokenTable(); }
void ChooseBitCountRoutine() { KMChoosePopCountRoutine(); }

ORVN_LATE_STATIC(ORVN_LATE_DATE_TOKENS, BuildDateTokens)
ORVN_LATE_STATIC(ORVN_LATE_BIT_COUNT, ChooseBitCountRoutine)

}  // namespace
