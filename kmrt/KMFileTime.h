#pragma once
// Points in time as 64-bit counts of 100-ns ticks since 1601-01-01 00:00:00 UTC, and their
// calendar fields computed with integer arithmetic (no system call).
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Calendar fields of a point in time. The day of the month comes before the day of the week
// (the system's SYSTEMTIME has them the other way round, so never copy one into the other).
struct KMDateParts {
  uint16_t year;
  uint16_t month;       // 1-12
  uint16_t day;         // day of the month, 1-31
  uint16_t dayOfWeek;   // 0 Sunday to 6 Saturday
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};
static_assert(sizeof(KMDateParts) == 16);
static_assert(offsetof(KMDateParts, year) == 0 && offsetof(KMDateParts, month) == 2);
static_assert(offsetof(KMDateParts, day) == 4 && offsetof(KMDateParts, dayOfWeek) == 6);
static_assert(offsetof(KMDateParts, hour) == 8 && offsetof(KMDateParts, minute) == 10);
static_assert(offsetof(KMDateParts, second) == 12 && offsetof(KMDateParts, millisecond) == 14);

// Splits a tick count into calendar fields. Counts of 2^63 and above are refused: false, and
// `out` is left as it was.
bool KMFileTimeToParts(uint64_t ticks, KMDateParts& out) noexcept;

// A tick count with the system's FILETIME layout.
struct KMFileTime {
  uint32_t low = 0;
  uint32_t high = 0;

  uint64_t Ticks() const noexcept { return (uint64_t(high) << 32) | low; }
  void SetTicks(uint64_t ticks) noexcept {
    low = uint32_t(ticks);
    high = uint32_t(ticks >> 32);
  }

  // The current UTC time.
  KMFileTime& Now() noexcept;
  // This UTC value in the current time zone's local time. When the system cannot convert the
  // value, `out` stays as it was and the result is false.
  bool ToLocal(KMFileTime& out) const noexcept;
  bool GetParts(KMDateParts& out) const noexcept { return KMFileTimeToParts(Ticks(), out); }
};
static_assert(sizeof(KMFileTime) == sizeof(FILETIME));
static_assert(offsetof(KMFileTime, low) == offsetof(FILETIME, dwLowDateTime));
static_assert(offsetof(KMFileTime, high) == offsetof(FILETIME, dwHighDateTime));
