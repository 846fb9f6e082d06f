#pragma once
// The table of date-format tokens and the strftime conversions they stand for. The program
// fills it once during its static set-up (KMBuildDateTokenTable); nothing in the runtime
// reads it yet.
#include <cstdint>

struct KMDateToken {
  const wchar_t* token;
  int32_t tokenLength;
  const wchar_t* conversion;
  int32_t conversionLength;
};

constexpr int KMDateTokenCount = 20;

// Empty until KMBuildDateTokenTable has run.
extern KMDateToken KMDateTokenTable[KMDateTokenCount];

// Fills the table in place; running it again writes the same entries.
void KMBuildDateTokenTable() noexcept;
