#include "json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/ascii.h"
#include "json/writer.h"

namespace kestrova::json {

bool is_number_text(std::string_view text, NumberGrammar grammar) noexcept {
  const bool json = grammar == NumberGrammar::Json;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '-' || (!json && text[i] == '+'))) ++i;
  const std::size_t integer_start = i;
  while (i < n && core::is_ascii_digit(text[i])) ++i;
  const std::size_t integer_digits = i - integer_start;
  // JSON: at least one integer digit, and no leading zero before another digit.
  if (json && (integer_digits == 0 || (integer_digits > 1 && text[integer_start] == '0'))) return false;
  std::size_t fraction_digits = 0;
  if (i < n && text[i] == '.') {
    ++i;
    const std::size_t fraction_start = i;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
    fraction_digits = i - fraction_start;
    // JSON: digits after the point.
    if (json && fraction_digits == 0) return false;
  }
  if (integer_digits + fraction_digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !core::is_ascii_digit(text[i])) return false;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
  }
  return i == n;
}

std::string stored_number_text(std::string_view text) {
  std::string stored(text);
  std::replace(stored.begin(), stored.end(), 'E', 'e');
  return stored;
}

bool append_double_text(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  append_float(out, value);
  return true;
}

std::optional<std::string> double_text(double value) {
  std::string text;
  if (!append_double_text(text, value)) return std::nullopt;
  return text;
}

namespace {

// Whether a number text without its sign, whose double is out of range, lies beyond the largest
// double (rather than below the smallest): the decimal exponent of its first non-zero digit, from
// the digits and the exponent, is positive. The digits alone can say so (a 400-digit integer).
bool magnitude_overflows(std::string_view digits) noexcept {
  std::size_t i = 0;
  // The place of the first non-zero digit relative to the decimal point.
  std::int64_t magnitude = 0;
  bool seen_nonzero = false;
  bool after_point = false;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    if (digits[i] == '.') {
      after_point = true;
    } else if (!seen_nonzero) {
      if (digits[i] != '0') {
        seen_nonzero = true;
        if (!after_point) magnitude = 1;
      } else if (after_point) {
        --magnitude;
      }
    } else if (!after_point) {
      ++magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    for (; i < digits.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (digits[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

std::optional<DoubleReading> read_double(std::string_view text, NumberGrammar grammar) noexcept {
  if (!is_number_text(text, grammar)) return std::nullopt;
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  DoubleReading reading;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, reading.value);
  if (error == std::errc::result_out_of_range) {
    reading.overflow = magnitude_overflows(text);
    reading.value = reading.overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  if (negative) reading.value = -reading.value;
  return reading;
}

}  // namespace kestrova::json
