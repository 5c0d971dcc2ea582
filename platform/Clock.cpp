/*
 * Reads the system clocks and the locale for dated output. Local time and zone bias each ask a
 * replacement function first and read the real clock only when none is set, so a changed hook
 * counts from the next call. The tick count and month names have no hook.
 */
#include "platform/Clock.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <ctime>

namespace qor {

namespace {
// A function-local static is built on first use, so the hook can be set or read even during static
// initialization.
std::function<TDateTime()>& NowHook() {
  static std::function<TDateTime()> f;
  return f;
}
std::function<int()>& BiasHook() {
  static std::function<int()> f;
  return f;
}
}  // namespace

TDateTime Now() {
  if (NowHook()) return NowHook()();
  using namespace std::chrono;
  auto tp = system_clock::now();
  std::time_t t = system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  TDateTime d;
  d.Year = tm.tm_year + 1900;
  d.Month = tm.tm_mon + 1;
  d.Day = tm.tm_mday;
  d.Hour = tm.tm_hour;
  d.Minute = tm.tm_min;
  d.Second = tm.tm_sec;
  // Taken from the same tp as the seconds; a second clock reading could fall into the next second.
  d.MilliSecond =
      static_cast<int>(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
  d.DayOfWeek = tm.tm_wday;
  return d;
}

int TimeZoneBias() {
  if (BiasHook()) return BiasHook()();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_gmtoff counts seconds east of UTC, daylight saving included: 7200 gives -120.
  return static_cast<int>(-tm.tm_gmtoff / 60);
}

std::uint64_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string LocaleShortMonthName(int month) {
  static const char* const kEnglish[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return {};
  // The user's LC_TIME without touching the process-wide locale.
  static locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) return kEnglish[month - 1];
  const char* s = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + month - 1), loc);
  return (s && *s) ? std::string(s) : std::string(kEnglish[month - 1]);
}

void SetNowForTests(std::function<TDateTime()> fn) {
  NowHook() = std::move(fn);
}
void SetTimeZoneBiasForTests(std::function<int()> fn) {
  BiasHook() = std::move(fn);
}

}  // namespace qor
