// Integrality of number text.
//
// `is_integer_text` is the draft-4 spelling rule and is complete here. `number_text_is_integral` is
// a stand-in until the exact-number readers (big integers, exact fractions) land: it decides
// integrality from the digits and the exponent alone, which gives the same answers as those readers
// for every text within their limits; beyond a decimal shift of 1000000 places a non-zero value
// counts as not integral, as it has no exact reading there and an infinite double reading.
#include "validator/numbers/integral.h"

#include <charconv>
#include <cstdint>

namespace kestrova::validator::numbers {

namespace {

bool reads_as_u64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool reads_as_i64(std::string_view text) noexcept {
  if (text.empty()) return false;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr std::int64_t kMaxDecimalShift = 1000000;

}  // namespace

bool is_integer_text(std::string_view text) noexcept {
  if (reads_as_u64(text) || reads_as_i64(text)) return true;
  return text.find_first_of(".eE") == std::string_view::npos;
}

bool number_text_is_integral(std::string_view text) noexcept {
  if (reads_as_i64(text) || reads_as_u64(text)) return true;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // Significant digits: the integer part, then the fraction part.
  bool nonzero = false;
  std::int64_t fraction_digits = 0;
  std::int64_t trailing_zeros = 0;  // zeros at the end of all the digits written
  bool seen_digit = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    seen_digit = true;
    if (text[i] != '0') {
      nonzero = true;
      trailing_zeros = 0;
    } else {
      ++trailing_zeros;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      seen_digit = true;
      ++fraction_digits;
      if (text[i] != '0') {
        nonzero = true;
        trailing_zeros = 0;
      } else {
        ++trailing_zeros;
      }
    }
  }
  if (!seen_digit) return false;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Saturate: any exponent this large already decides the answer.
      if (exponent < 10 * kMaxDecimalShift) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  if (!nonzero) return true;
  if (exponent - fraction_digits > kMaxDecimalShift) return false;
  // value = digits * 10^(exponent - fraction_digits); integral when the negative part of that
  // shift is covered by the zeros the digits end in.
  const std::int64_t shift = exponent - fraction_digits;
  return shift >= 0 || trailing_zeros >= -shift;
}

}  // namespace kestrova::validator::numbers
