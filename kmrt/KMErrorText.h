#pragma once
// Turns any KMResult or system HRESULT into one line of English text:
//   "<severity> [<facility>]: <message>."      e.g. "Error [IO subsystem]: Invalid argument."
// The bare form is the message alone. Texts come from the facility's rows, the common table,
// the system's message table, then the message tables of "wininet.dll" ("WinINet") and
// "quartz.dll" ("DirectShow") when those modules are already loaded. A code nobody knows
// gives "Unknown error: 0x%08X." (failure) or "Unknown code: 0x%08X.".
#include <cstdint>

#include "kmrt/KMErrorFacilities.h"
#include "kmrt/KMResult.h"
#include "kmrt/KMString.h"

// Replaces `out` with the text of `code`; always true.
bool KMGetErrorText(KMResult code, KMString& out, bool bare = false) noexcept;
bool KMGetErrorText(KMErrorRegistry& registry, KMResult code, KMString& out, bool bare = false) noexcept;

// The message of a code, copied with truncation into `buffer` (room for size + 1 characters);
// returns the full length (0: no message). With no buffer or size 0 it only measures.
int32_t KMGetErrorMessage(uint32_t facility, KMResult code, wchar_t* buffer, int32_t size) noexcept;
int32_t KMGetErrorMessage(KMErrorRegistry& registry, uint32_t facility, KMResult code, wchar_t* buffer,
                          int32_t size) noexcept;

// The facility name of a code ("System" when nothing better is known), same copy rules.
int32_t KMGetErrorFacilityName(uint32_t facility, KMResult code, wchar_t* buffer, int32_t size) noexcept;
int32_t KMGetErrorFacilityName(uint32_t facility, KMResult code, char* buffer, int32_t size) noexcept;
int32_t KMGetErrorFacilityName(KMErrorRegistry& registry, uint32_t facility, KMResult code, wchar_t* buffer,
                               int32_t size) noexcept;
