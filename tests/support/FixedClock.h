#pragma once
// Fixes what makes a message differ between runs: the clock (Tuesday 5 March 2019, 14:30:07.123),
// the time-zone bias and the random numbers of boundaries and Message-IDs; restored at the end.
#include <cstdint>

#include "platform/Clock.h"
#include "smtp/MimeRandom.h"

namespace qor::test {

struct FixedClock {
  explicit FixedClock(std::uint32_t seed = 42, int bias = -60) {
    SetNowForTests([] {
      TDateTime d;
      d.Year = 2019, d.Month = 3, d.Day = 5, d.Hour = 14, d.Minute = 30, d.Second = 7;
      d.MilliSecond = 123, d.DayOfWeek = 2;
      return d;
    });
    SetTimeZoneBiasForTests([bias] { return bias; });
    SetRandomSeedForTests(seed);
  }
  ~FixedClock() {
    SetNowForTests({});
    SetTimeZoneBiasForTests({});
    ResetRandomForTests();
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace qor::test
