// Big integers from number text.
//
// parse_big_integer declines at once (without allocating) what the 64-bit readings hold exactly.
// A plain integer text is read straight into digits: up to 64 bits through std::from_chars, longer
// ones through GMP. A text with a point or an exponent is decomposed and scaled by
// exponent - fraction_digits: a negative scale must be covered by trailing zeros of the digits
// (else the value is not an integer), a positive one multiplies by a power of ten. The two limits
// (a shift of at most 1000000 places, an exponent of at least -1000000 for a non-zero value) bound
// the work an outside document can ask for.
#include "validator/numbers/big_integer.h"

#include <charconv>
#include <cmath>
#include <string>

#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

namespace {

constexpr std::uint64_t kTwoPow53 = std::uint64_t{1} << 53;
constexpr std::int64_t kMaxShift = 1000000;

std::uint64_t magnitude_of(std::int64_t value) noexcept {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::strong_ordering compare_magnitudes(std::span<const std::uint64_t> a,
                                        std::span<const std::uint64_t> b) noexcept {
  if (a.size() != b.size()) return a.size() <=> b.size();
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  return std::strong_ordering::equal;
}

// A non-negative BigInteger from decimal digits (leading zeros allowed, at least one digit).
BigInteger from_decimal_digits(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return BigInteger();
  digits.remove_prefix(first);
  if (digits.size() <= 20) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return BigInteger::from_u64(value);
  }
  mpz_class value;
  value.set_str(std::string(digits), 10);
  return BigInteger::from_mpz(value);
}

}  // namespace

BigInteger BigInteger::from_u64(std::uint64_t value) noexcept {
  BigInteger result;
  if (value != 0) {
    result.sign_ = BigSign::Plus;
    result.inline_digit_ = value;
  }
  return result;
}

BigInteger BigInteger::from_i64(std::int64_t value) noexcept {
  BigInteger result = from_u64(magnitude_of(value));
  if (value < 0) result.sign_ = BigSign::Minus;
  return result;
}

BigInteger BigInteger::from_mpz(const mpz_class& value) {
  BigInteger result;
  const int sign = sgn(value);
  if (sign == 0) return result;
  result.sign_ = sign < 0 ? BigSign::Minus : BigSign::Plus;
  const std::size_t count = (mpz_sizeinbase(value.get_mpz_t(), 2) + 63) / 64;
  if (count == 1) {
    mpz_export(&result.inline_digit_, nullptr, -1, sizeof(std::uint64_t), 0, 0, value.get_mpz_t());
  } else {
    result.heap_.resize(count);
    std::size_t written = 0;
    mpz_export(result.heap_.data(), &written, -1, sizeof(std::uint64_t), 0, 0, value.get_mpz_t());
    result.heap_.resize(written);
  }
  return result;
}

BigInteger BigInteger::negated() const {
  BigInteger result = *this;
  if (sign_ == BigSign::Minus) result.sign_ = BigSign::Plus;
  if (sign_ == BigSign::Plus) result.sign_ = BigSign::Minus;
  return result;
}

std::span<const std::uint64_t> BigInteger::digits() const noexcept {
  if (!heap_.empty()) return heap_;
  if (sign_ == BigSign::NoSign) return {};
  return {&inline_digit_, 1};
}

mpz_class BigInteger::to_mpz() const {
  mpz_class result;
  const std::span<const std::uint64_t> magnitude = digits();
  if (!magnitude.empty()) {
    mpz_import(result.get_mpz_t(), magnitude.size(), -1, sizeof(std::uint64_t), 0, 0,
               magnitude.data());
  }
  if (sign_ == BigSign::Minus) result = -result;
  return result;
}

double BigInteger::to_f64() const noexcept {
  const std::span<const std::uint64_t> magnitude = digits();
  if (magnitude.empty()) return 0.0;
  const std::uint64_t top = magnitude.back();
  const int top_bits = 64 - __builtin_clzll(top);
  // The 64 most significant bits of the magnitude, and how many bits lie below them.
  std::uint64_t leading = top;
  std::int64_t cut = static_cast<std::int64_t>(magnitude.size() - 1) * 64;
  if (magnitude.size() > 1 && top_bits < 64) {
    leading = (top << (64 - top_bits)) | (magnitude[magnitude.size() - 2] >> top_bits);
    cut -= 64 - top_bits;
  }
  const double value =
      cut > 2048 ? HUGE_VAL : std::ldexp(static_cast<double>(leading), static_cast<int>(cut));
  return sign_ == BigSign::Minus ? -value : value;
}

std::strong_ordering BigInteger::compare(const BigInteger& other) const noexcept {
  if (sign_ != other.sign_) return sign_ <=> other.sign_;
  const std::strong_ordering by_magnitude = compare_magnitudes(digits(), other.digits());
  return sign_ == BigSign::Minus ? 0 <=> by_magnitude : by_magnitude;
}

std::strong_ordering BigInteger::compare_u64(std::uint64_t value) const noexcept {
  if (sign_ == BigSign::Minus) return std::strong_ordering::less;
  if (sign_ == BigSign::NoSign) return value == 0 ? std::strong_ordering::equal : std::strong_ordering::less;
  if (!heap_.empty()) return std::strong_ordering::greater;
  return inline_digit_ <=> value;
}

std::strong_ordering BigInteger::compare_i64(std::int64_t value) const noexcept {
  if (value >= 0) return compare_u64(static_cast<std::uint64_t>(value));
  if (sign_ != BigSign::Minus) return std::strong_ordering::greater;
  if (!heap_.empty()) return std::strong_ordering::less;
  return magnitude_of(value) <=> inline_digit_;
}

bool digit_vectors_equal(std::span<const std::uint64_t> a,
                         std::span<const std::uint64_t> b) noexcept {
  return compare_magnitudes(a, b) == 0;
}

std::optional<BigInteger> parse_big_integer(std::string_view text) {
  if (const std::optional<std::int64_t> small = read_i64(text)) {
    if (magnitude_of(*small) <= kTwoPow53) return std::nullopt;
  }
  if (text.find_first_of(".eE") == std::string_view::npos) {
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    BigInteger value = from_decimal_digits(digits);
    return negative && !value.is_zero() ? value.negated() : value;
  }
  std::optional<DecomposedNumber> parts = decompose_number_text(text);
  if (!parts) return std::nullopt;
  // Wrapping arithmetic: an exponent near the 64-bit limits must not trap.
  const std::int64_t scale = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(parts->exponent) - parts->fraction_digits);
  std::string& digits = parts->digits;
  std::int64_t power = 0;
  if (scale < 0) {
    if (digits.find_first_not_of('0') == std::string::npos) {
      digits.assign(1, '0');
    } else {
      if (parts->exponent < -kMaxShift) return std::nullopt;
      const std::size_t last = digits.find_last_not_of('0');
      const std::uint64_t trailing_zeros = digits.size() - 1 - last;
      const std::uint64_t drop = 0 - static_cast<std::uint64_t>(scale);
      if (trailing_zeros < drop) return std::nullopt;
      digits.resize(digits.size() - drop);
    }
  } else if (scale > 0) {
    if (scale > kMaxShift) return std::nullopt;
    power = scale;
  }
  BigInteger value = from_decimal_digits(digits);
  if (power > 0 && !value.is_zero()) {
    mpz_class scaled = value.to_mpz();
    mpz_class ten_power;
    mpz_ui_pow_ui(ten_power.get_mpz_t(), 10, static_cast<unsigned long>(power));
    scaled *= ten_power;
    value = BigInteger::from_mpz(scaled);
  }
  return parts->negative && !value.is_zero() ? value.negated() : value;
}

}  // namespace kestrova::validator::numbers
