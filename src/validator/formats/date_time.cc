// Fixed-position checks of RFC 3339 dates and times, and a one-pass reader of durations.
//
// Dates and times are read at fixed byte positions after a length test, so no read can run past
// the text. A leap second (second 60) is accepted only when the time, brought to UTC through its
// offset, is 23:59. Durations follow the Appendix A grammar: designators in increasing rank, each
// at most once, a week form that stands alone, and no gap where the grammar has none (a day only
// after a month when years are given, a second only after a minute when hours are given). Digit
// runs are never converted, so components of any length are accepted.
#include "validator/formats/date_time.h"

#include <cstdint>

#include "core/ascii.h"

namespace kestrova::validator::formats {
namespace {

// The two digits at `at` as a number, or -1 when either is no digit.
[[nodiscard]] int two_digits(std::string_view text, std::size_t at) noexcept {
  const char high = text[at];
  const char low = text[at + 1];
  if (!core::is_ascii_digit(high) || !core::is_ascii_digit(low)) return -1;
  return (high - '0') * 10 + (low - '0');
}

[[nodiscard]] bool is_leap_year(int year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Bit m set: month m has 31 days / 30 days.
constexpr std::uint16_t kMonths31 = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 8) |
                                    (1u << 10) | (1u << 12);
constexpr std::uint16_t kMonths30 = (1u << 4) | (1u << 6) | (1u << 9) | (1u << 11);

}  // namespace

bool is_valid_date(std::string_view text) noexcept {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const int century = two_digits(text, 0);
  const int year_low = two_digits(text, 2);
  if (century < 0 || year_low < 0) return false;
  const int month = two_digits(text, 5);
  if (month < 1 || month > 12) return false;
  const int day = two_digits(text, 8);
  if (day < 1) return false;
  if ((kMonths31 >> month) & 1u) return day <= 31;
  if ((kMonths30 >> month) & 1u) return day <= 30;
  return day <= (is_leap_year(century * 100 + year_low) ? 29 : 28);
}

bool is_valid_time(std::string_view text) noexcept {
  if (text.size() < 9 || text[2] != ':' || text[5] != ':') return false;
  const int hour = two_digits(text, 0);
  const int minute = two_digits(text, 3);
  const int second = two_digits(text, 6);
  if (hour < 0 || minute < 0 || second < 0) return false;
  if (hour > 23 || minute > 59 || second > 60) return false;

  std::size_t at = 8;
  if (text[at] == '.') {
    if (text.size() <= 10 || !core::is_ascii_digit(text[9])) return false;
    at = 10;
    while (at < text.size() && core::is_ascii_digit(text[at])) ++at;
    if (at == text.size()) return false;  // the offset is mandatory
  }

  int utc_hour = hour;
  int utc_minute = minute;
  const char sign = text[at];
  if (sign == 'Z' || sign == 'z') {
    if (at + 1 != text.size()) return false;
  } else if (sign == '+' || sign == '-') {
    if (text.size() - at != 6 || text[at + 3] != ':') return false;
    const int offset_hour = two_digits(text, at + 1);
    const int offset_minute = two_digits(text, at + 4);
    if (offset_hour < 0 || offset_minute < 0 || offset_hour > 23 || offset_minute > 59) {
      return false;
    }
    // Local time minus a positive offset (plus a negative one) is UTC.
    const int direction = sign == '+' ? -1 : 1;
    int total = hour * 60 + minute + direction * (offset_hour * 60 + offset_minute);
    total = ((total % (24 * 60)) + 24 * 60) % (24 * 60);
    utc_hour = total / 60;
    utc_minute = total % 60;
  } else {
    return false;
  }
  return second < 60 || (utc_hour == 23 && utc_minute == 59);
}

bool is_valid_date_time(std::string_view text) noexcept {
  const std::size_t separator = text.find_first_of("Tt");
  if (separator == std::string_view::npos || separator == 0) return false;
  return is_valid_date(text.substr(0, separator)) && is_valid_time(text.substr(separator + 1));
}

bool is_valid_duration(std::string_view text) noexcept {
  if (text.size() < 2 || text[0] != 'P') return false;

  constexpr int kNone = -1;
  int last_date_rank = kNone;  // Y 0, M 1, W 2, D 3
  int last_time_rank = kNone;  // H 0, M 1, S 2
  bool has_years = false;
  bool has_months = false;
  bool has_hours = false;
  bool has_minutes = false;
  bool any_component = false;
  bool in_time = false;
  bool week = false;

  std::size_t at = 1;
  while (at < text.size()) {
    const char c = text[at];
    if (c == 'T') {
      if (in_time || week) return false;
      in_time = true;
      ++at;
      if (at == text.size()) return false;
      continue;
    }
    const std::size_t digits_start = at;
    while (at < text.size() && core::is_ascii_digit(text[at])) ++at;
    if (at == digits_start || at == text.size()) return false;
    const char designator = text[at++];
    if (week) return false;  // nothing follows a week component
    if (!in_time) {
      int rank;
      switch (designator) {
        case 'Y': rank = 0; has_years = true; break;
        case 'M': rank = 1; has_months = true; break;
        case 'W': rank = 2; break;
        case 'D': rank = 3; break;
        default: return false;
      }
      if (rank <= last_date_rank) return false;
      if (rank == 2) {
        if (any_component) return false;
        week = true;
      }
      if (rank == 3 && has_years && !has_months) return false;
      last_date_rank = rank;
    } else {
      int rank;
      switch (designator) {
        case 'H': rank = 0; has_hours = true; break;
        case 'M': rank = 1; has_minutes = true; break;
        case 'S': rank = 2; break;
        default: return false;
      }
      if (rank <= last_time_rank) return false;
      if (rank == 2 && has_hours && !has_minutes) return false;
      last_time_rank = rank;
    }
    any_component = true;
  }
  if (in_time && last_time_rank == kNone) return false;
  return any_component;
}

}  // namespace kestrova::validator::formats
