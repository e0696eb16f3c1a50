// Machine readings of number text.
//
// One scanner splits a text into sign, integer digits, fraction digits and exponent without
// allocating; the readings and the decomposition all go through it, so they agree on what a number
// text is. The double reading is std::from_chars; when that reports the value out of range, the
// scanner's digits tell overflow (an infinity) from underflow (a zero) by the position of the first
// significant digit.
#include "validator/numbers/readings.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "core/ascii.h"

namespace kestrova::validator::numbers {

namespace {

// The pieces of a number text as offsets into it.
struct Spelling {
  bool negative = false;
  std::string_view integer;   // one or more digits
  std::string_view fraction;  // empty without a point
  bool exponent_negative = false;
  std::string_view exponent;  // digits, empty without an exponent
};

// Scans -?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?, with a leading "+" only when `allow_plus`.
std::optional<Spelling> scan(std::string_view text, bool allow_plus) noexcept {
  Spelling spelling;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '-' || (allow_plus && text[i] == '+'))) {
    spelling.negative = text[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < n && core::is_ascii_digit(text[i])) ++i;
  if (i == start) return std::nullopt;
  spelling.integer = text.substr(start, i - start);
  if (i < n && text[i] == '.') {
    start = ++i;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
    if (i == start) return std::nullopt;
    spelling.fraction = text.substr(start, i - start);
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      spelling.exponent_negative = text[i] == '-';
      ++i;
    }
    start = i;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
    if (i == start) return std::nullopt;
    spelling.exponent = text.substr(start, i - start);
  }
  if (i != n) return std::nullopt;
  return spelling;
}

bool all_zeros(std::string_view digits) noexcept {
  return digits.find_first_not_of('0') == std::string_view::npos;
}

// Whether an out-of-range double reading overflowed (rather than underflowed): the decimal
// position of the first significant digit is far above zero. A text with an exponent too long to
// read is decided by the exponent's sign.
bool overflows(const Spelling& spelling) noexcept {
  std::int64_t exponent = 0;
  const auto [end, ec] = std::from_chars(spelling.exponent.data(),
                                         spelling.exponent.data() + spelling.exponent.size(),
                                         exponent);
  if (!spelling.exponent.empty() && ec != std::errc()) return !spelling.exponent_negative;
  (void)end;
  if (spelling.exponent_negative) exponent = -exponent;
  // Position of the first non-zero digit relative to the point: positive inside the integer part.
  std::int64_t position = 0;
  const std::size_t first_integer = spelling.integer.find_first_not_of('0');
  if (first_integer != std::string_view::npos) {
    position = static_cast<std::int64_t>(spelling.integer.size() - first_integer);
  } else {
    const std::size_t first_fraction = spelling.fraction.find_first_not_of('0');
    position = -static_cast<std::int64_t>(first_fraction);
  }
  // Either term may be huge; a saturating sum keeps the sign right.
  if (exponent > 0 && position > std::numeric_limits<std::int64_t>::max() - exponent) return true;
  if (exponent < 0 && position < std::numeric_limits<std::int64_t>::min() - exponent) return false;
  return position + exponent > 0;
}

}  // namespace

std::optional<std::uint64_t> read_u64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !core::is_ascii_digit(text.front())) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> read_i64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || !core::is_ascii_digit(text.front())) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> read_f64(std::string_view text) noexcept {
  const std::optional<Spelling> spelling = scan(text, /*allow_plus=*/true);
  if (!spelling) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  const double magnitude = overflows(*spelling) ? std::numeric_limits<double>::infinity() : 0.0;
  return spelling->negative ? -magnitude : magnitude;
}

std::optional<double> read_finite_f64(std::string_view text) noexcept {
  const std::optional<double> value = read_f64(text);
  if (!value || *value - *value != 0) return std::nullopt;
  return value;
}

std::optional<DecomposedNumber> decompose_number_text(std::string_view text) {
  const std::optional<Spelling> spelling = scan(text, /*allow_plus=*/false);
  if (!spelling) return std::nullopt;
  DecomposedNumber result;
  result.negative = spelling->negative;
  if (!spelling->exponent.empty()) {
    std::int64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(spelling->exponent.data(),
                                           spelling->exponent.data() + spelling->exponent.size(),
                                           magnitude);
    (void)end;
    if (ec != std::errc()) return std::nullopt;
    result.exponent = spelling->exponent_negative ? -magnitude : magnitude;
  }
  result.digits.reserve(spelling->integer.size() + spelling->fraction.size());
  result.digits.append(spelling->integer);
  result.digits.append(spelling->fraction);
  result.fraction_digits = spelling->fraction.size();
  return result;
}

std::optional<int> number_text_sign(std::string_view text) noexcept {
  const std::optional<Spelling> spelling = scan(text, /*allow_plus=*/true);
  if (!spelling) return std::nullopt;
  if (all_zeros(spelling->integer) && all_zeros(spelling->fraction)) return 0;
  return spelling->negative ? -1 : 1;
}

}  // namespace kestrova::validator::numbers
