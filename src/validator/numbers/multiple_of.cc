// multipleOf arithmetic.
//
// The fast route writes both doubles as their shortest decimal digits (a 128-bit mantissa and a
// power of ten), brings them to one power of ten and takes the integer remainder; it never
// allocates and declines (Undecided) when the digits do not fit. Texts beyond the machine forms,
// and the cases the fast route declines, divide as exact fractions. Every exact or big division
// first rules out a zero divisor: the schema rules keep divisors above zero, but these functions
// also serve code that reads divisors it has not checked, and GMP aborts on a zero divisor.
#include "validator/numbers/multiple_of.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "validator/numbers/big_integer.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;

// 10^(2^i) for i = 0..5; a scale difference below 64 is a product of some of them.
constexpr __int128 power_factor(int i) noexcept {
  __int128 value = 10;
  for (int k = 0; k < i; ++k) value *= value;
  return value;
}

std::optional<__int128> power_of_ten(int exponent) noexcept {
  if (exponent < 0 || exponent >= 64) return std::nullopt;
  __int128 result = 1;
  for (int i = 0; i < 6; ++i) {
    if ((exponent >> i) & 1) {
      if (__builtin_mul_overflow(result, power_factor(i), &result)) return std::nullopt;
    }
  }
  return result;
}

// Zero by its spelling: no non-zero digit before any exponent. A non-zero text that underflows to
// a zero double is not a true zero.
bool is_true_zero_text(std::string_view text) noexcept {
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  return mantissa.find_first_of("123456789") == std::string_view::npos;
}

bool big_divides(const BigInteger& dividend, const BigInteger& divisor) {
  if (divisor.is_zero()) return dividend.is_zero();
  return mpz_divisible_p(dividend.to_mpz().get_mpz_t(), divisor.to_mpz().get_mpz_t()) != 0;
}

}  // namespace

std::optional<DecimalDigits> decimal_digits_of_f64(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return std::nullopt;
  __int128 mantissa = 0;
  bool negative = false;
  bool in_fraction = false;
  std::int64_t fraction_digits = 0;
  std::int64_t exponent = 0;
  const char* p = text;
  for (; p != end && *p != 'e'; ++p) {
    if (*p == '-') {
      negative = true;
    } else if (*p == '.') {
      in_fraction = true;
    } else {
      if (__builtin_mul_overflow(mantissa, 10, &mantissa) ||
          __builtin_add_overflow(mantissa, *p - '0', &mantissa)) {
        return std::nullopt;
      }
      if (in_fraction) ++fraction_digits;
    }
  }
  if (p != end) {
    ++p;  // the "e"
    bool exponent_negative = false;
    if (p != end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    std::int32_t magnitude = 0;
    for (; p != end; ++p) {
      if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
          __builtin_add_overflow(magnitude, *p - '0', &magnitude)) {
        return std::nullopt;
      }
    }
    exponent = exponent_negative ? -magnitude : magnitude;
  }
  const std::int64_t scale = fraction_digits - exponent;
  if (scale < std::numeric_limits<std::int32_t>::min() || scale > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return DecimalDigits{negative ? -mantissa : mantissa, static_cast<std::int32_t>(scale)};
}

Divisibility f64_is_multiple_of(double dividend, double divisor) noexcept {
  std::optional<DecimalDigits> x = decimal_digits_of_f64(dividend);
  if (!x) return Divisibility::Undecided;
  std::optional<DecimalDigits> d = decimal_digits_of_f64(divisor);
  if (!d || d->mantissa == 0) return Divisibility::Undecided;
  DecimalDigits& smaller = x->scale < d->scale ? *x : *d;
  const std::int64_t difference = static_cast<std::int64_t>(x->scale) - d->scale;
  const std::optional<__int128> factor =
      power_of_ten(static_cast<int>(std::min<std::int64_t>(std::abs(difference), 64)));
  if (!factor) return Divisibility::Undecided;
  if (__builtin_mul_overflow(smaller.mantissa, *factor, &smaller.mantissa)) {
    return Divisibility::Undecided;
  }
  return x->mantissa % d->mantissa == 0 ? Divisibility::Multiple : Divisibility::NotMultiple;
}

bool number_text_is_multiple_of_f64(std::string_view text, double divisor) {
  const std::optional<double> value = read_finite_f64(text);
  if (!value) return false;
  if (*value == 0) return is_true_zero_text(text);
  if (divisor > std::fabs(*value)) return false;
  switch (f64_is_multiple_of(*value, divisor)) {
    case Divisibility::Multiple:
      return true;
    case Divisibility::NotMultiple:
      return false;
    case Divisibility::Undecided:
      break;
  }
  const std::optional<ExactNumber> quotient = exact_divide(exact_from_f64(*value), exact_from_f64(divisor));
  if (!quotient) return false;  // a non-zero value over a zero divisor
  return !quotient->is_rational() || quotient->is_integer();
}

bool exact_is_multiple_of(const ExactNumber& dividend, const ExactNumber& divisor) {
  if (dividend.is_zero()) return true;
  if (divisor.is_zero()) return false;
  if (!dividend.is_rational() || !divisor.is_rational()) return true;
  const std::optional<ExactNumber> quotient = exact_divide(dividend, divisor);
  return quotient && quotient->is_integer();
}

bool number_text_is_multiple_of(std::string_view divisor_text, std::string_view dividend_text) {
  if (const std::optional<BigInteger> divisor = parse_big_integer(divisor_text)) {
    if (const std::optional<BigInteger> n = parse_big_integer(dividend_text)) return big_divides(*n, *divisor);
    if (const std::optional<std::uint64_t> u = read_u64(dividend_text)) {
      return big_divides(BigInteger::from_u64(*u), *divisor);
    }
    if (const std::optional<std::int64_t> v = read_i64(dividend_text)) {
      return big_divides(BigInteger::from_i64(*v), *divisor);
    }
    return false;
  }
  if (const std::optional<ExactNumber> divisor = parse_exact_fraction(divisor_text)) {
    if (const std::optional<ExactNumber> q = parse_exact_fraction(dividend_text)) {
      return exact_is_multiple_of(*q, *divisor);
    }
    if (const std::optional<BigInteger> n = parse_big_integer(dividend_text)) {
      return exact_is_multiple_of(ExactNumber::from_integer(*n), *divisor);
    }
    if (const std::optional<std::uint64_t> u = read_u64(dividend_text)) {
      return exact_is_multiple_of(exact_from_u64(*u), *divisor);
    }
    if (const std::optional<std::int64_t> v = read_i64(dividend_text)) {
      return exact_is_multiple_of(exact_from_i64(*v), *divisor);
    }
    return number_text_is_multiple_of_f64(dividend_text, divisor->to_f64());
  }
  const std::optional<double> divisor = read_finite_f64(divisor_text);
  if (!divisor) return true;
  const double g = *divisor;
  if (std::trunc(g) != g) return number_text_is_multiple_of_f64(dividend_text, g);
  if (g > 0 && g <= kTwoPow53) {
    if (const std::optional<std::uint64_t> u = read_u64(dividend_text)) {
      return *u % static_cast<std::uint64_t>(g) == 0;
    }
    if (const std::optional<std::int64_t> v = read_i64(dividend_text)) {
      return *v % static_cast<std::int64_t>(g) == 0;
    }
    if (const std::optional<BigInteger> n = parse_big_integer(dividend_text)) {
      return big_divides(*n, BigInteger::from_u64(static_cast<std::uint64_t>(g)));
    }
  }
  // A fraction near or beyond 2^53 can round to an integral double that divides; its exact
  // value cannot be a multiple of an integer unless it is one.
  if (const std::optional<ExactNumber> q = parse_exact_fraction(dividend_text)) {
    return exact_is_multiple_of(*q, exact_from_f64(g));
  }
  if (const std::optional<double> l = read_finite_f64(dividend_text)) {
    if (*l == 0) return is_true_zero_text(dividend_text);
    if (std::trunc(*l) != *l) return false;
    return std::fmod(*l, g) == 0;
  }
  if (const std::optional<BigInteger> n = parse_big_integer(dividend_text)) {
    mpz_class exact_divisor;
    mpz_set_d(exact_divisor.get_mpz_t(), g);
    return big_divides(*n, BigInteger::from_mpz(exact_divisor));
  }
  return false;
}

Integrality classify_integrality(std::string_view text) {
  if (parse_big_integer(text)) return Integrality::Integral;
  if (parse_exact_fraction(text)) return Integrality::NotIntegral;
  const std::optional<double> value = read_finite_f64(text);
  if (!value) return Integrality::Undetermined;
  if (std::trunc(*value) != *value) return Integrality::NotIntegral;
  return std::fabs(*value) <= kTwoPow53 ? Integrality::Integral : Integrality::Undetermined;
}

}  // namespace kestrova::validator::numbers
