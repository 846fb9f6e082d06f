#pragma once
// The integrity level decision behind the temporary folder: a process whose token carries a
// mandatory label of low integrity or below writes its temporary files under LocalLow.
#include <windows.h>

#include "kmrt/KMString.h"

// True for a mandatory label SID whose level is at most SECURITY_MANDATORY_LOW_RID.
bool KMIsLowIntegrityLabel(PSID label) noexcept;
// The calling thread's (else the process's) token, decided once per process.
bool KMIsLowIntegrityProcess() noexcept;
// The temporary folder of a low-integrity process: LocalLow + "\Temp\", else the local
// application data folder + "\Temp\Low\".
bool KMGetLowIntegrityTempDir(KMString& out) noexcept;
