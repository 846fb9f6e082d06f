#pragma once
// The error facilities that OrvnHost adds to the runtime's registry: 11 "MailLib" with the
// mail library's message rows, and 9 "Scaner" without rows (KMFacilityMailLib and
// KMFacilityScanner).
#include <cstdint>

#include "kmrt/KMErrorFacilities.h"
#include "kmrt/KMResult.h"

namespace broker_host {

// The 73 rows of "MailLib", in their fixed order.
const KMErrorRow* MailLibRows();
int32_t MailLibRowCount();

// Registers both facilities (11 first, then 9) and, at exit, removes them again in the
// reverse order.
void RegisterHostErrorFacilities();

}  // namespace broker_host
