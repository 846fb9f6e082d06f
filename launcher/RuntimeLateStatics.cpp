// The runtime's and the class library's statics that OrvnEditor sets up in the late places:
// the module object's lock, the date-token table, the bit-count routine (chosen by the
// processor features that the allocator's start-up read) and the thread slot of per-thread
// records.
#include "kmrt/KMDateTokens.h"
#include "kmrt/KMPopCount.h"
#include "kmrt/KMThreadRecordSlot.h"
#include "launcher/ProgramStatics.h"
#include "platform/appmodule/AppModule.h"

namespace {

// The module object itself is constant-initialised; its lock is made ready here, in its place,
// rather than by whichever static first asks for it.
void PrepareModuleObject() { AppModuleLockScope ready; }
void BuildDateTokens() { KMBuildDateTokenTable(); }
void ChooseBitCountRoutine() { KMChoosePopCountRoutine(); }

ORVN_LATE_STATIC(ORVN_LATE_MODULE_OBJECT, PrepareModuleObject)
ORVN_LATE_STATIC(ORVN_LATE_DATE_TOKENS, BuildDateTokens)
ORVN_LATE_STATIC(ORVN_LATE_BIT_COUNT, ChooseBitCountRoutine)
ORVN_LATE_STATIC_WITH_EXIT(ORVN_LATE_THREAD_SLOT_OBJECT, KMAllocThreadRecordSlot, KMFreeThreadRecordSlot)

}  // namespace
