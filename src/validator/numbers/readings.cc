// Machine readings of number text.
//
// One scanner splits a text into sign, integer digits, fraction digits and exponent without
// allocating; the readings and the decomposition all go through it, so they agree on what a number
// text is. The double reading is std::from_chars; when that reports the value out of range, the
// scanner's digits tell overflow (an infinity) from underflow (a zero) by the position of the first
// significant digit. The exact order of two texts reads the same spelling: the position of the
// first significant digit (exponent included, in 128 bits, or past 36 exponent digits in a big
// integer), then the significant digits themselves.
#include "validator/numbers/readings.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include <gmpxx.h>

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

// A number's magnitude as 0.DIGITS x 10^position: its significant digits (from the first non-zero
// one to the last, possibly across the point) and the position of the point. No digit: zero.
class Magnitude {
 public:
  explicit Magnitude(const Spelling& spelling) : spelling_(spelling) {
    const std::size_t total = spelling.integer.size() + spelling.fraction.size();
    while (first_ < total && digit(first_) == '0') ++first_;
    last_ = total;
    while (last_ > first_ && digit(last_ - 1) == '0') --last_;
    exponent_ = spelling.exponent.substr(std::min(spelling.exponent.find_first_not_of('0'),
                                                  spelling.exponent.size()));
  }

  [[nodiscard]] bool zero() const noexcept { return first_ == last_; }

  // The exponent plus the number of places the first significant digit stands left of the point;
  // nothing when the exponent has more digits than 128 bits hold surely.
  [[nodiscard]] std::optional<__int128> small_position() const noexcept {
    if (exponent_.size() > 36) return std::nullopt;
    __int128 exponent = 0;
    for (const char c : exponent_) exponent = exponent * 10 + (c - '0');
    if (spelling_.exponent_negative) exponent = -exponent;
    return exponent + offset();
  }

  [[nodiscard]] mpz_class big_position() const {
    mpz_class exponent;
    if (!exponent_.empty()) exponent.set_str(std::string(exponent_), 10);
    if (spelling_.exponent_negative) exponent = -exponent;
    return exponent + mpz_class(static_cast<long>(offset()));
  }

  // The significant digits of both, compared as decimal fractions 0.DIGITS.
  [[nodiscard]] std::strong_ordering compare_digits(const Magnitude& other) const noexcept {
    const std::size_t mine = last_ - first_;
    const std::size_t theirs = other.last_ - other.first_;
    for (std::size_t i = 0; i < std::min(mine, theirs); ++i) {
      const char a = digit(first_ + i);
      const char b = other.digit(other.first_ + i);
      if (a != b) return a <=> b;
    }
    return mine <=> theirs;  // the longer one has a non-zero digit past the other's last
  }

 private:
  [[nodiscard]] char digit(std::size_t at) const noexcept {
    return at < spelling_.integer.size() ? spelling_.integer[at]
                                         : spelling_.fraction[at - spelling_.integer.size()];
  }
  [[nodiscard]] std::int64_t offset() const noexcept {
    return static_cast<std::int64_t>(spelling_.integer.size()) - static_cast<std::int64_t>(first_);
  }

  const Spelling& spelling_;
  std::string_view exponent_;  // the exponent's digits without leading zeros
  std::size_t first_ = 0;
  std::size_t last_ = 0;
};

// The order of two non-zero magnitudes: the point's position first, then the digits.
std::strong_ordering compare_magnitudes(const Magnitude& a, const Magnitude& b) {
  const std::optional<__int128> x = a.small_position();
  const std::optional<__int128> y = b.small_position();
  if (x && y && *x != *y) return *x < *y ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!x || !y) {
    if (const int order = cmp(a.big_position(), b.big_position()); order != 0) {
      return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  return a.compare_digits(b);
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

std::optional<std::strong_ordering> compare_number_texts(std::string_view a, std::string_view b) {
  const std::optional<Spelling> x = scan(a, /*allow_plus=*/true);
  const std::optional<Spelling> y = scan(b, /*allow_plus=*/true);
  if (!x || !y) return std::nullopt;
  const Magnitude p(*x);
  const Magnitude q(*y);
  const int sign_a = p.zero() ? 0 : (x->negative ? -1 : 1);
  const int sign_b = q.zero() ? 0 : (y->negative ? -1 : 1);
  if (sign_a != sign_b || sign_a == 0) return sign_a <=> sign_b;
  const std::strong_ordering order = compare_magnitudes(p, q);
  return sign_a > 0 ? order : 0 <=> order;
}

std::optional<int> number_text_sign(std::string_view text) noexcept {
  const std::optional<Spelling> spelling = scan(text, /*allow_plus=*/true);
  if (!spelling) return std::nullopt;
  if (all_zeros(spelling->integer) && all_zeros(spelling->fraction)) return 0;
  return spelling->negative ? -1 : 1;
}

}  // namespace kestrova::validator::numbers
