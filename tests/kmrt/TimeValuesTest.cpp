// Time values: calendar fields by integer arithmetic against the system's conversion, the
// local time, and the date-token table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "kmrt/KMDateTokens.h"
#include "kmrt/KMFileTime.h"

namespace {

constexpr uint64_t kTicksPerDay = 864000000000ull;
constexpr uint64_t kLastTick = 0x7FFFFFFFFFFFFFFFull;

uint64_t TicksOf(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

uint64_t TicksOfDate(WORD year, WORD month, WORD day) {
  SYSTEMTIME parts{};
  parts.wYear = year;
  parts.wMonth = month;
  parts.wDay = day;
  FILETIME time{};
  EXPECT_TRUE(SystemTimeToFileTime(&parts, &time));
  return TicksOf(time);
}

bool SameFields(const KMDateParts& ours, const SYSTEMTIME& system) {
  return ours.year == system.wYear && ours.month == system.wMonth && ours.day == system.wDay &&
         ours.dayOfWeek == system.wDayOfWeek && ours.hour == system.wHour && ours.minute == system.wMinute &&
         ours.second == system.wSecond && ours.millisecond == system.wMilliseconds;
}

TEST(KMFileTimeToParts, EveryDayMatchesTheSystemConversion) {
  // Each day gets its own time of day, so hours, minutes, seconds and milliseconds all vary
  // over the sweep.
  uint64_t mismatches = 0, days = 0;
  uint64_t firstMismatch = 0;
  for (uint64_t day = 0;; ++day) {
    const uint64_t start = day * kTicksPerDay;
    if (start > kLastTick) break;
    const uint64_t timeOfDay = (day * 0x9E3779B97F4A7C15ull >> 11) % kTicksPerDay;
    const uint64_t ticks = kLastTick - start < timeOfDay ? kLastTick : start + timeOfDay;
    KMDateParts ours;
    SYSTEMTIME system;
    const FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    const bool converted = KMFileTimeToParts(ticks, ours) && FileTimeToSystemTime(&time, &system);
    if (!converted || !SameFields(ours, system)) {
      if (mismatches++ == 0) firstMismatch = ticks;
    }
    ++days;
  }
  EXPECT_EQ(days, kLastTick / kTicksPerDay + 1);
  EXPECT_EQ(mismatches, 0u) << "first mismatch at tick " << firstMismatch;
}

struct PartsCase {
  const char* what;
  uint64_t ticks;
  KMDateParts expected;
};

TEST(KMFileTimeToParts, EdgeCases) {
  const uint64_t feb28of1700 = TicksOfDate(1700, 2, 28);
  const uint64_t feb28of2000 = TicksOfDate(2000, 2, 28);
  const PartsCase cases[] = {
      {"the first tick, a Monday", 0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {"sub-millisecond ticks are dropped", 9999, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {"one millisecond", 10000, {1601, 1, 1, 1, 0, 0, 0, 1}},
      {"the last accepted tick", kLastTick, {30828, 9, 14, 4, 2, 48, 5, 477}},
      {"1700 is no leap year", feb28of1700 + kTicksPerDay, {1700, 3, 1, 1, 0, 0, 0, 0}},
      {"2000 is a leap year", feb28of2000 + kTicksPerDay, {2000, 2, 29, 2, 0, 0, 0, 0}},
      {"the last millisecond of a day", feb28of2000 - 1, {2000, 2, 27, 0, 23, 59, 59, 999}},
  };
  for (const PartsCase& c : cases) {
    KMDateParts parts{};
    ASSERT_TRUE(KMFileTimeToParts(c.ticks, parts)) << c.what;
    EXPECT_EQ(std::memcmp(&parts, &c.expected, sizeof parts), 0)
        << c.what << ": " << parts.year << "-" << parts.month << "-" << parts.day << " (" << parts.dayOfWeek << ") "
        << parts.hour << ":" << parts.minute << ":" << parts.second << "." << parts.millisecond;
  }
}

TEST(KMFileTimeToParts, RefusesTicksFromTwoToTheSixtyThreeAndLeavesTheRecord) {
  for (const uint64_t ticks : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    KMDateParts parts;
    std::memset(&parts, 0xA5, sizeof parts);
    EXPECT_FALSE(KMFileTimeToParts(ticks, parts));
    for (size_t i = 0; i < sizeof parts; ++i) EXPECT_EQ(reinterpret_cast<const uint8_t*>(&parts)[i], 0xA5);
  }
}

TEST(KMFileTime, HasTheSystemLayoutAndGivesParts) {
  KMFileTime time;
  time.SetTicks(0x0123456789ABCDEFull);
  FILETIME system;
  std::memcpy(&system, &time, sizeof system);
  EXPECT_EQ(system.dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(system.dwHighDateTime, 0x01234567u);
  KMDateParts fromTime{}, direct{};
  ASSERT_TRUE(time.GetParts(fromTime));
  ASSERT_TRUE(KMFileTimeToParts(time.Ticks(), direct));
  EXPECT_EQ(std::memcmp(&fromTime, &direct, sizeof direct), 0);
}

TEST(KMFileTime, NowIsTheSystemTime) {
  FILETIME before, after;
  GetSystemTimeAsFileTime(&before);
  KMFileTime now;
  EXPECT_EQ(&now.Now(), &now);
  GetSystemTimeAsFileTime(&after);
  EXPECT_GE(now.Ticks(), TicksOf(before));
  EXPECT_LE(now.Ticks(), TicksOf(after));
}

TEST(KMFileTime, LocalTimeOfNowMatchesGetLocalTime) {
  KMFileTime now, local;
  ASSERT_TRUE(now.Now().ToLocal(local));
  SYSTEMTIME systemLocal;
  GetLocalTime(&systemLocal);
  FILETIME systemTicks;
  ASSERT_TRUE(SystemTimeToFileTime(&systemLocal, &systemTicks));
  // GetLocalTime drops the sub-millisecond ticks that our value keeps.
  const int64_t difference = int64_t(TicksOf(systemTicks) - local.Ticks());
  EXPECT_GT(difference, -10000);
  EXPECT_LT(difference, 20000000) << "more than two seconds apart";
  KMDateParts parts{};
  ASSERT_TRUE(local.GetParts(parts));
  EXPECT_EQ(parts.year, systemLocal.wYear);
}

TEST(KMFileTime, LocalTimeOfARefusedValueLeavesTheResult) {
  KMFileTime refused, out;
  refused.SetTicks(0x8000000000000000ull);
  out.SetTicks(12345);
  EXPECT_FALSE(refused.ToLocal(out));
  EXPECT_EQ(out.Ticks(), 12345u);
}

TEST(KMDateTokenTable, HoldsTheTwentyTokensAndTheirConversions) {
  struct Expected {
    const wchar_t* token;
    const wchar_t* conversion;
  };
  const Expected expected[KMDateTokenCount] = {
      {L"yyyy", L"%Y"}, {L"yy", L"%y"}, {L"mmmm", L"%B"}, {L"mmm", L"%b"}, {L"mm", L"%m"},
      {L"m", L"%m"},    {L"dddd", L"%A"}, {L"ddd", L"%a"}, {L"dd", L"%d"}, {L"d", L"%e"},
      {L"HH", L"%H"},   {L"H", L"%H"},  {L"hh", L"%H"},  {L"h", L"%H"},  {L"MM", L"%M"},
      {L"M", L"%M"},    {L"SS", L"%S"}, {L"S", L"%S"},   {L"ss", L"%S"}, {L"s", L"%S"},
  };
  KMBuildDateTokenTable();
  for (int i = 0; i < KMDateTokenCount; ++i) {
    const KMDateToken& entry = KMDateTokenTable[i];
    ASSERT_NE(entry.token, nullptr) << i;
    EXPECT_STREQ(entry.token, expected[i].token) << i;
    EXPECT_EQ(entry.tokenLength, (int32_t)wcslen(expected[i].token)) << i;
    EXPECT_STREQ(entry.conversion, expected[i].conversion) << i;
    EXPECT_EQ(entry.conversionLength, 2) << i;
  }
}

}  // namespace
