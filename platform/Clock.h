#pragma once
// Local date and time, the time-zone bias and a monotonic tick count. Each can be fixed by tests
// so that dated output (log lines, Date headers, Message-IDs) is checkable.
#include <cstdint>
#include <functional>
#include <string>

namespace qor {

struct TDateTime {
  int Year = 0, Month = 0, Day = 0;  // Month 1..12
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  int DayOfWeek = 0;  // 0 = Sunday
};

TDateTime Now();
// Minutes to add to local time to get UTC (minus the UTC offset), as the Windows bias.
int TimeZoneBias();
// Milliseconds from a monotonic clock.
std::uint64_t GetTickCount();

// Month name abbreviation (1..12) in the user's LC_TIME locale.
std::string LocaleShortMonthName(int month);

// Test hooks: a fixed clock or bias; pass {} to restore the real one.
void SetNowForTests(std::function<TDateTime()> fn);
void SetTimeZoneBiasForTests(std::function<int()> fn);

}  // namespace qor
