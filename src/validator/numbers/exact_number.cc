// Exact numbers: readers, conversions, order and the text-against-limit comparisons.
//
// parse_exact_fraction builds numerator and denominator straight from the decomposed digits (the
// denominator a power of ten) and lets GMP reduce the fraction. exact_from_f64 scales the double by
// powers of ten in double arithmetic until the product is integral (within 2^-52); only a tiny
// double whose product overflows first goes through its shortest round-trip text.
//
// The text comparisons take machine readings before exact ones, and compare a single-digit
// BigInteger with a machine limit without GMP. Every GMP division is guarded against a zero
// divisor (GMP aborts on one).
#include "validator/numbers/exact_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/internal_error.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;
constexpr std::int64_t kMinExponent = -1000000;
constexpr std::uint64_t kMaxDenominatorPower = 4294967295u;

std::strong_ordering ordering_of(int comparison) noexcept {
  return comparison < 0 ? std::strong_ordering::less
                        : comparison > 0 ? std::strong_ordering::greater
                                         : std::strong_ordering::equal;
}

mpz_class ten_to(std::uint64_t power) {
  mpz_class result;
  mpz_ui_pow_ui(result.get_mpz_t(), 10, static_cast<unsigned long>(power));
  return result;
}

// digits / 10^power with the sign, reduced. The digits are ASCII digits (leading zeros allowed).
ExactNumber fraction_from_digits(const std::string& digits, std::uint64_t power, bool negative) {
  mpq_class value;
  mpz_set_str(value.get_num_mpz_t(), digits.c_str(), 10);
  value.get_den() = ten_to(power);
  value.canonicalize();
  if (negative) value = -value;
  return ExactNumber::rational(std::move(value));
}

// The exact value of any decimal text the grammar accepts, without the readers' limits; for texts
// this code writes itself (shortest double texts), whose exponents are small.
ExactNumber exact_from_decimal_text(std::string_view text) {
  std::optional<DecomposedNumber> parts = decompose_number_text(text);
  if (!parts) return ExactNumber::nan();
  const std::int64_t scale = parts->exponent - static_cast<std::int64_t>(parts->fraction_digits);
  if (scale >= 0) {
    parts->digits.append(static_cast<std::size_t>(scale), '0');
    return fraction_from_digits(parts->digits, 0, parts->negative);
  }
  return fraction_from_digits(parts->digits, static_cast<std::uint64_t>(-scale), parts->negative);
}

bool is_integral(double value) noexcept { return std::isfinite(value) && std::trunc(value) == value; }

// Order of a BigInteger against an integral double; small cases without GMP.
std::strong_ordering compare_big_with_integral_f64(const BigInteger& n, double limit) {
  if (limit >= -kTwoPow63 && limit < kTwoPow63) return n.compare_i64(static_cast<std::int64_t>(limit));
  if (limit >= 0 && limit < kTwoPow64) return n.compare_u64(static_cast<std::uint64_t>(limit));
  mpz_class exact_limit;
  mpz_set_d(exact_limit.get_mpz_t(), limit);
  return ordering_of(cmp(n.to_mpz(), exact_limit));
}

std::strong_ordering compare_rational_with_integral_f64(const mpq_class& value, double limit) {
  if (limit >= -kTwoPow63 && limit < kTwoPow63) {
    return ordering_of(mpq_cmp_si(value.get_mpq_t(), static_cast<long>(limit), 1));
  }
  if (limit >= 0 && limit < kTwoPow64) {
    return ordering_of(mpq_cmp_ui(value.get_mpq_t(), static_cast<unsigned long>(limit), 1));
  }
  mpq_class exact_limit;
  mpq_set_d(exact_limit.get_mpq_t(), limit);
  return ordering_of(cmp(value, exact_limit));
}

// The exact readings of a text that the machine readings do not take, against an integer limit.
template <class CompareBig, class CompareFraction>
std::optional<std::strong_ordering> compare_exact_readings(std::string_view text,
                                                           CompareBig compare_big,
                                                           CompareFraction compare_fraction) {
  if (const std::optional<BigInteger> n = parse_big_integer(text)) return compare_big(*n);
  if (const std::optional<ExactNumber> f = parse_exact_fraction(text)) {
    return compare_fraction(f->value());
  }
  return std::nullopt;
}

}  // namespace

ExactNumber ExactNumber::rational(mpq_class value) {
  ExactNumber result(Form::Rational, false);
  result.rational_.emplace(std::move(value));
  return result;
}

ExactNumber ExactNumber::infinity(bool negative) noexcept { return ExactNumber(Form::Infinity, negative); }

ExactNumber ExactNumber::nan() noexcept { return ExactNumber(Form::NaN, false); }

ExactNumber ExactNumber::from_integer(const BigInteger& value) {
  mpq_class q;
  q.get_num() = value.to_mpz();
  return rational(std::move(q));
}

bool ExactNumber::is_negative() const noexcept {
  if (form_ == Form::Infinity) return negative_infinity_;
  return form_ == Form::Rational && sgn(*rational_) < 0;
}

bool ExactNumber::is_zero() const noexcept { return form_ == Form::Rational && sgn(*rational_) == 0; }

bool ExactNumber::is_integer() const noexcept {
  return form_ == Form::Rational && rational_->get_den() == 1;
}

const mpq_class& ExactNumber::value() const {
  core::check_invariant(form_ == Form::Rational, "the value of an ExactNumber that is not rational");
  return *rational_;
}

double ExactNumber::to_f64() const noexcept {
  switch (form_) {
    case Form::NaN:
      return std::numeric_limits<double>::quiet_NaN();
    case Form::Infinity:
      return negative_infinity_ ? -HUGE_VAL : HUGE_VAL;
    case Form::Rational:
      break;
  }
  // Each part as mantissa and binary exponent, so that parts beyond the double range still divide
  // to the right finite quotient.
  long numerator_exponent = 0;
  long denominator_exponent = 0;
  const double numerator = mpz_get_d_2exp(&numerator_exponent, rational_->get_num_mpz_t());
  const double denominator = mpz_get_d_2exp(&denominator_exponent, rational_->get_den_mpz_t());
  const long exponent = numerator_exponent - denominator_exponent;
  if (exponent > 4096) return numerator < 0 ? -HUGE_VAL : HUGE_VAL;
  if (exponent < -4096) return numerator < 0 ? -0.0 : 0.0;
  return std::ldexp(numerator / denominator, static_cast<int>(exponent));
}

std::strong_ordering compare_exact_numbers(const ExactNumber& a, const ExactNumber& b) noexcept {
  if (a.is_nan() || b.is_nan()) return !a.is_nan() <=> !b.is_nan();
  if (a.is_infinite() && b.is_infinite()) return !a.is_negative() <=> !b.is_negative();
  if (a.is_infinite()) return a.is_negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (b.is_infinite()) return b.is_negative() ? std::strong_ordering::greater : std::strong_ordering::less;
  return ordering_of(cmp(a.value(), b.value()));
}

bool exact_numbers_equal(const ExactNumber& a, const ExactNumber& b) noexcept {
  return compare_exact_numbers(a, b) == 0;
}

ExactNumber exact_from_f64(double value) {
  if (std::isnan(value)) return ExactNumber::nan();
  if (std::isinf(value)) return ExactNumber::infinity(value < 0);
  constexpr double kEpsilon = 2.220446049250313e-16;
  for (int power = 0;; ++power) {
    const double scaled = power == 0 ? value : std::pow(10.0, power) * value;
    if (!std::isfinite(scaled)) break;
    if (std::fabs(std::floor(scaled) - scaled) < kEpsilon) {
      mpq_class result;
      mpz_set_d(result.get_num_mpz_t(), std::trunc(std::fabs(scaled)));
      result.get_den() = ten_to(static_cast<std::uint64_t>(power));
      result.canonicalize();
      if (value < 0) result = -result;
      return ExactNumber::rational(std::move(result));
    }
  }
  // Only tiny doubles get here: their product overflows before it becomes integral.
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return ExactNumber::nan();
  return exact_from_decimal_text(std::string_view(text, static_cast<std::size_t>(end - text)));
}

ExactNumber exact_from_i64(std::int64_t value) {
  mpq_class result;
  mpz_set_si(result.get_num_mpz_t(), static_cast<long>(value));
  return ExactNumber::rational(std::move(result));
}

ExactNumber exact_from_u64(std::uint64_t value) {
  mpq_class result;
  mpz_set_ui(result.get_num_mpz_t(), static_cast<unsigned long>(value));
  return ExactNumber::rational(std::move(result));
}

std::optional<ExactNumber> exact_divide(const ExactNumber& a, const ExactNumber& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_nan() || b.is_nan()) return ExactNumber::nan();
  if (a.is_infinite() && b.is_infinite()) return ExactNumber::nan();
  if (b.is_infinite()) return ExactNumber();
  if (a.is_infinite()) return ExactNumber::infinity(a.is_negative() != b.is_negative());
  return ExactNumber::rational(mpq_class(a.value() / b.value()));
}

std::optional<ExactNumber> parse_exact_fraction(std::string_view text) {
  if (text.empty() || read_i64(text)) return std::nullopt;
  const std::size_t marker = text.find_first_of("eE");
  if (marker == std::string_view::npos) {
    if (text.find('.') == std::string_view::npos) return std::nullopt;
    // The decimal reader takes an optional sign of either kind.
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
      negative = text.front() == '-';
      text.remove_prefix(1);
      if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::optional<DecomposedNumber> parts = decompose_number_text(text);
    if (!parts) return std::nullopt;
    return fraction_from_digits(parts->digits, parts->fraction_digits, negative);
  }
  std::optional<DecomposedNumber> parts = decompose_number_text(text);
  if (!parts) return std::nullopt;
  const std::int64_t scale = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(parts->exponent) - parts->fraction_digits);
  if (scale >= 0) return std::nullopt;
  if (parts->exponent < kMinExponent) return std::nullopt;
  const std::uint64_t power = 0 - static_cast<std::uint64_t>(scale);
  if (power > kMaxDenominatorPower) return std::nullopt;
  return fraction_from_digits(parts->digits, power, parts->negative);
}

std::optional<std::strong_ordering> compare_text_with_int(std::string_view text,
                                                          std::uint64_t limit) {
  if (const std::optional<std::uint64_t> u = read_u64(text)) return *u <=> limit;
  if (const std::optional<std::int64_t> v = read_i64(text)) {
    // Only negative values are left, since non-negative ones read as unsigned.
    return *v < 0 ? std::strong_ordering::less : static_cast<std::uint64_t>(*v) <=> limit;
  }
  // Against 0 the spelling knows the order, also for texts beyond the exact readers (1e-2000000).
  if (limit == 0) {
    if (const std::optional<int> sign = number_text_sign(text)) return *sign <=> 0;
  }
  return compare_exact_readings(
      text, [&](const BigInteger& n) { return n.compare_u64(limit); },
      [&](const mpq_class& f) {
        return ordering_of(mpq_cmp_ui(f.get_mpq_t(), static_cast<unsigned long>(limit), 1));
      });
}

std::optional<std::strong_ordering> compare_text_with_u64(std::string_view text, double x,
                                                          std::uint64_t limit) {
  if (std::fabs(x) < kTwoPow53 && x != static_cast<double>(limit)) return std::nullopt;
  return compare_text_with_int(text, limit);
}

std::optional<std::strong_ordering> compare_text_with_i64(std::string_view text, double x,
                                                          std::int64_t limit) {
  // Below 2^53 every integer limit that x could straddle is itself a double, so x is on the right
  // side of it unless the two are equal.
  if (std::fabs(x) < kTwoPow53 && x != static_cast<double>(limit)) return std::nullopt;
  if (const std::optional<std::int64_t> v = read_i64(text)) return *v <=> limit;
  if (const std::optional<std::uint64_t> u = read_u64(text)) {
    return limit < 0 ? std::strong_ordering::greater : *u <=> static_cast<std::uint64_t>(limit);
  }
  if (limit == 0) {
    if (const std::optional<int> sign = number_text_sign(text)) return *sign <=> 0;
  }
  return compare_exact_readings(
      text, [&](const BigInteger& n) { return n.compare_i64(limit); },
      [&](const mpq_class& f) {
        return ordering_of(mpq_cmp_si(f.get_mpq_t(), static_cast<long>(limit), 1));
      });
}

std::optional<std::strong_ordering> compare_text_with_f64(std::string_view text, double x,
                                                          double limit) {
  if (x > -kTwoPow63 && x < kTwoPow64 && x != limit) return std::nullopt;
  if (limit == 0) {
    // A zero double can stand for a non-zero text too small for it (1e-2000000); the spelling
    // knows the sign.
    if (const std::optional<int> sign = number_text_sign(text)) return *sign <=> 0;
    return std::nullopt;
  }
  if (const std::optional<BigInteger> n = parse_big_integer(text)) {
    if (std::isinf(limit)) return limit > 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!is_integral(limit)) return std::nullopt;
    return compare_big_with_integral_f64(*n, limit);
  }
  if (const std::optional<ExactNumber> f = parse_exact_fraction(text)) {
    if (!is_integral(limit)) return std::nullopt;
    return compare_rational_with_integral_f64(f->value(), limit);
  }
  return std::nullopt;
}

}  // namespace kestrova::validator::numbers
