/*
 * Checks the date, time, date-time and duration formats against tables of accepted and refused
 * texts. The tests share expect_cases, which runs one checker over one table. The date-time table
 * covers mainly the separator and the joining of both parts, since the date and time rules have
 * tables of their own.
 */
#include "validator/formats/date_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::validator::formats {
namespace {

struct Case {
  std::string text;
  bool valid;
};

// Takes a noexcept function pointer, so a checker that may throw does not compile here. The quotes
// in the message make a trailing blank visible.
void expect_cases(bool (*check)(std::string_view) noexcept, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.valid) << '"' << c.text << '"';
}

// Years divisible by 100 are leap years only when 400 divides them too: 2000 and 0000 have a
// February 29, 1900 has none.
TEST(FormatDate, LeapYearsMonthLengthsAndShape) {
  expect_cases(is_valid_date, {
      {"2024-02-29", true}, {"2000-02-29", true}, {"0000-02-29", true}, {"2023-02-28", true},
      {"2023-02-29", false}, {"1900-02-29", false}, {"2024-12-31", true}, {"2024-04-30", true},
      {"2024-04-31", false}, {"2024-06-31", false}, {"2024-01-31", true}, {"2024-08-31", true},
      {"2024-13-01", false}, {"2024-00-10", false}, {"2024-01-00", false}, {"2024-1-01", false},
      {"+2024-01-01", false}, {"2024/01/01", false}, {"2024-0a-01", false}, {"a024-01-01", false},
      {"2024-01-0\xd9\xa3", false}, {"", false}, {"20240-01-01", false}, {"2024-01-01 ", false},
  });
}

// Second 60 is accepted only where the time, taken back to UTC, is 23:59. 15:59:60-08:00 gives
// 23:59, and 00:00:60+00:01 wraps back past midnight to 23:59, but 22:59:60+01:00 gives 21:59 and
// fails. An offset or Z is required.
TEST(FormatTime, OffsetsFractionsAndLeapSeconds) {
  expect_cases(is_valid_time, {
      {"23:59:60Z", true}, {"23:59:60z", true}, {"23:59:60+00:00", true},
      {"23:59:60-00:00", true}, {"22:59:60-01:00", true}, {"00:00:60+00:01", true},
      {"23:58:60-00:01", true}, {"00:59:60+01:00", true}, {"15:59:60-08:00", true},
      {"12:00:60Z", false}, {"23:59:60+01:00", false}, {"22:59:60+01:00", false},
      {"23:59:59", false}, {"23:59:59.Z", false}, {"12:00:00 Z", false}, {"12:00:00Zz", false},
      {"23:59:59+0100", false}, {"23:59:59+24:00", false}, {"12:00:00+01:60", false},
      {"24:00:00Z", false}, {"12:60:00Z", false}, {"12:00:61Z", false},
      {"23:59:59.123z", true}, {"08:30:00.5+05:30", true}, {"08:30:00.123456789012Z", true},
      {"08:30:00.5", false}, {"08:30:00.", false}, {"08:30:00+05:30:00", false},
      {"08:30:00+5:30", false}, {"8:30:00Z", false}, {"08:3a:00Z", false}, {"", false},
  });
}

TEST(FormatDateTime, SeparatorAndParts) {
  expect_cases(is_valid_date_time, {
      {"2024-01-01T00:00:00Z", true}, {"2024-01-01t00:00:00z", true},
      {"1990-12-31T15:59:60-08:00", true}, {"2024-01-01 00:00:00Z", false},
      {"T00:00:00Z", false}, {"2024-01-01T", false}, {"2024-02-30T00:00:00Z", false},
      {"2024-01-01T00:00:00", false}, {"12024-01-01T00:00:00Z", false},
  });
}

// Within the date or the time part, a unit may be followed only by the next smaller one: P1Y1M
// passes, P1Y1D skips months and fails. Weeks stand alone, and T needs a time unit after it. The
// count of twenty digits passes although it exceeds a signed 64-bit integer.
TEST(FormatDuration, GrammarOrderAndGaps) {
  expect_cases(is_valid_duration, {
      {"P1Y2M3DT4H5M6S", true}, {"P1W", true}, {"PT0S", true}, {"P0D", true}, {"PT1H", true},
      {"P1Y1M", true}, {"P1DT1H1M1S", true}, {"P12345678901234567890D", true}, {"PT1M1S", true},
      {"P1M1D", true}, {"PT1H1M", true}, {"P1Y", true},
      {"P", false}, {"PT", false}, {"P1DT", false}, {"P1", false}, {"PD", false}, {"p1d", false},
      {"P1.5D", false}, {"P1M2Y", false}, {"PT1M1H", false}, {"P1D1D", false}, {"P1Y1D", false},
      {"PT1H1S", false}, {"P1DT1H1S", false}, {"P1W2D", false}, {"P2D1W", false},
      {"PTT1H", false}, {"P1DT1HT1M", false}, {"P1DT1D", false}, {"PT1W", false},
      {"P1WT1H", false}, {"P-1D", false}, {"P1D ", false}, {"", false},
  });
}

}  // namespace
}  // namespace kestrova::validator::formats
