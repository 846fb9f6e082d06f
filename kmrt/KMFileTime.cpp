#include "kmrt/KMFileTime.h"

bool KMFileTimeToParts(uint64_t ticks, KMDateParts& out) noexcept {
  if (ticks >> 63) return false;
  const uint64_t seconds = ticks / 10000000;
  const uint64_t days = seconds / 86400;
  const uint32_t rest = uint32_t(seconds % 86400);

  // Proleptic Gregorian date from the day number, in the integer form of the Julian-day
  // method; every quantity is non-negative, so the divisions round down.
  const int64_t d = int64_t(days);
  const int64_t g = (4 * d + 1227) / 146097;
  const int64_t b = d + (3 * g + 3) / 4 + 28188;
  const int64_t c = (20 * b - 2442) / 7305;
  const int64_t dd = b - (1461 * c) / 4;
  const int64_t e = (64 * dd) / 1959;

  KMDateParts parts;
  parts.day = uint16_t(dd - (1959 * e) / 64);
  if (e > 13) {
    parts.month = uint16_t(e - 13);
    parts.year = uint16_t(c + 1525);
  } else {
    parts.month = uint16_t(e - 1);
    parts.year = uint16_t(c + 1524);
  }
  parts.dayOfWeek = uint16_t((days + 1) % 7);  // 1601-01-01 was a Monday
  parts.hour = uint16_t(rest / 3600);
  parts.minute = uint16_t(rest % 3600 / 60);
  parts.second = uint16_t(rest % 60);
  parts.millisecond = uint16_t(ticks % 10000000 / 10000);
  out = parts;
  return true;
}

KMFileTime& KMFileTime::Now() noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  low = now.dwLowDateTime;
  high = now.dwHighDateTime;
  return *this;
}

bool KMFileTime::ToLocal(KMFileTime& out) const noexcept {
  const FILETIME utc{low, high};
  SYSTEMTIME utcParts, localParts;
  FILETIME local;
  if (!FileTimeToSystemTime(&utc, &utcParts)) return false;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &localParts)) return false;
  if (!SystemTimeToFileTime(&localParts, &local)) return false;
  out.low = local.dwLowDateTime;
  out.high = local.dwHighDateTime;
  return true;
}
