// Exact numeric bounds.
//
// Each limit form tries the text's readings in a fixed order and answers from the first that
// applies. Machine integers come first so the common case allocates nothing; a double limit meets
// a machine integer through its truncated integer part and its fraction, never through an exact
// form. Against a BigInteger limit the exact readings (big integer, then fraction) come before the
// double approximation, which serves only texts no exact reader takes. Texts beyond every reading
// count as infinities of their sign (double and BigInteger limits) or as satisfying the bound
// (exact limits).
#include "validator/numbers/bounds.h"

#include <cmath>

#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

bool satisfies(std::strong_ordering instance_vs_limit, BoundOperator op) noexcept {
  switch (op) {
    case BoundOperator::Below:
      return instance_vs_limit < 0;
    case BoundOperator::AtMost:
      return instance_vs_limit <= 0;
    case BoundOperator::Above:
      return instance_vs_limit > 0;
    case BoundOperator::AtLeast:
      return instance_vs_limit >= 0;
  }
  return false;
}

// Partial order of two doubles that are never NaN here.
std::strong_ordering order_doubles(double a, double b) noexcept {
  return a < b ? std::strong_ordering::less
               : a > b ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// A text with no reading left counts as an infinity of its sign.
bool infinity_rule(std::string_view text, BoundOperator op) noexcept {
  const bool negative = !text.empty() && text.front() == '-';
  return satisfies(negative ? std::strong_ordering::less : std::strong_ordering::greater, op);
}

std::strong_ordering order_u64_with_f64(std::uint64_t value, double limit) noexcept {
  if (limit < 0) return std::strong_ordering::greater;
  if (limit >= kTwoPow64) return std::strong_ordering::less;
  const double whole = std::trunc(limit);
  const std::uint64_t truncated = static_cast<std::uint64_t>(whole);
  if (value != truncated) return value <=> truncated;
  return limit > whole ? std::strong_ordering::less : std::strong_ordering::equal;
}

std::strong_ordering order_i64_with_f64(std::int64_t value, double limit) noexcept {
  if (limit < -kTwoPow63) return std::strong_ordering::greater;
  if (limit >= kTwoPow63) return std::strong_ordering::less;
  const double whole = std::trunc(limit);
  const std::int64_t truncated = static_cast<std::int64_t>(whole);
  if (value != truncated) return value <=> truncated;
  return order_doubles(whole, limit);
}

// The limit's order relative to a machine integer instance, without building an ExactNumber.
std::strong_ordering order_exact_with_u64(const ExactNumber& limit, std::uint64_t instance) noexcept {
  if (limit.is_nan()) return std::strong_ordering::less;
  if (limit.is_infinite()) return limit.is_negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  const int c = mpq_cmp_ui(limit.value().get_mpq_t(), static_cast<unsigned long>(instance), 1);
  return c <=> 0;
}

std::strong_ordering order_exact_with_i64(const ExactNumber& limit, std::int64_t instance) noexcept {
  if (limit.is_nan()) return std::strong_ordering::less;
  if (limit.is_infinite()) return limit.is_negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  const int c = mpq_cmp_si(limit.value().get_mpq_t(), static_cast<long>(instance), 1);
  return c <=> 0;
}

std::strong_ordering order_exact_with_f64(const ExactNumber& limit, double instance) {
  return compare_exact_numbers(limit, exact_from_f64(instance));
}

std::strong_ordering order_fraction_with_big(const mpq_class& value, const BigInteger& limit) {
  return cmp(value, mpq_class(limit.to_mpz())) <=> 0;
}

bool within_double_limit(double limit, std::string_view text, BoundOperator op) {
  if (const std::optional<std::uint64_t> u = read_u64(text)) {
    return satisfies(order_u64_with_f64(*u, limit), op);
  }
  if (const std::optional<std::int64_t> v = read_i64(text)) {
    return satisfies(order_i64_with_f64(*v, limit), op);
  }
  if (const std::optional<double> x = read_finite_f64(text)) {
    const std::optional<std::strong_ordering> exact = compare_text_with_f64(text, *x, limit);
    return satisfies(exact ? *exact : order_doubles(*x, limit), op);
  }
  if (const std::optional<ExactNumber> q = parse_exact_fraction(text)) {
    return satisfies(compare_exact_numbers(*q, exact_from_f64(limit)), op);
  }
  return infinity_rule(text, op);
}

bool within_big_limit(const BigInteger& limit, std::string_view text, BoundOperator op) {
  if (const std::optional<BigInteger> n = parse_big_integer(text)) {
    return satisfies(n->compare(limit), op);
  }
  if (const std::optional<std::uint64_t> u = read_u64(text)) {
    return satisfies(0 <=> limit.compare_u64(*u), op);
  }
  if (const std::optional<std::int64_t> v = read_i64(text)) {
    return satisfies(0 <=> limit.compare_i64(*v), op);
  }
  // The exact fraction before the double: a fraction next to a huge limit can round onto it.
  if (const std::optional<ExactNumber> q = parse_exact_fraction(text)) {
    return satisfies(order_fraction_with_big(q->value(), limit), op);
  }
  if (const std::optional<double> x = read_finite_f64(text)) {
    switch (op) {
      case BoundOperator::Below:
        return f64_below_big_integer(*x, limit);
      case BoundOperator::AtMost:
        return f64_at_most_big_integer(*x, limit);
      case BoundOperator::Above:
        return f64_above_big_integer(*x, limit);
      case BoundOperator::AtLeast:
        return f64_at_least_big_integer(*x, limit);
    }
  }
  return infinity_rule(text, op);
}

bool within_exact_limit(const ExactNumber& limit, std::string_view text, BoundOperator op) {
  if (const std::optional<ExactNumber> q = parse_exact_fraction(text)) {
    return satisfies(compare_exact_numbers(*q, limit), op);
  }
  if (const std::optional<std::uint64_t> u = read_u64(text)) {
    return satisfies(0 <=> order_exact_with_u64(limit, *u), op);
  }
  if (const std::optional<std::int64_t> v = read_i64(text)) {
    return satisfies(0 <=> order_exact_with_i64(limit, *v), op);
  }
  if (const std::optional<BigInteger> n = parse_big_integer(text)) {
    return satisfies(compare_exact_numbers(ExactNumber::from_integer(*n), limit), op);
  }
  if (const std::optional<double> x = read_finite_f64(text)) {
    switch (op) {
      case BoundOperator::Below:
        return exact_above_f64(*x, limit);
      case BoundOperator::AtMost:
        return exact_at_least_f64(*x, limit);
      case BoundOperator::Above:
        return exact_below_f64(*x, limit);
      case BoundOperator::AtLeast:
        return exact_at_most_f64(*x, limit);
    }
  }
  return true;
}

}  // namespace

NumericBound NumericBound::from_text(std::string_view limit_text, BoundOperator op) {
  if (std::optional<BigInteger> n = parse_big_integer(limit_text)) return {std::move(*n), op};
  if (std::optional<ExactNumber> q = parse_exact_fraction(limit_text)) return {std::move(*q), op};
  if (const std::optional<double> x = read_finite_f64(limit_text)) return {*x, op};
  const bool negative = !limit_text.empty() && limit_text.front() == '-';
  return {negative ? -HUGE_VAL : HUGE_VAL, op};
}

bool number_text_within_bound(const NumericBound& bound, std::string_view text) {
  if (const double* limit = std::get_if<double>(&bound.limit)) {
    return within_double_limit(*limit, text, bound.op);
  }
  if (const BigInteger* limit = std::get_if<BigInteger>(&bound.limit)) {
    return within_big_limit(*limit, text, bound.op);
  }
  return within_exact_limit(std::get<ExactNumber>(bound.limit), text, bound.op);
}

bool number_text_is_positive(std::string_view text) noexcept {
  const std::optional<int> sign = number_text_sign(text);
  return sign && *sign > 0;
}

bool number_text_is_non_negative(std::string_view text) noexcept {
  const std::optional<int> sign = number_text_sign(text);
  return sign && *sign >= 0;
}

bool exact_above_f64(double instance, const ExactNumber& limit) {
  return order_exact_with_f64(limit, instance) > 0;
}
bool exact_at_least_f64(double instance, const ExactNumber& limit) {
  return order_exact_with_f64(limit, instance) >= 0;
}
bool exact_below_f64(double instance, const ExactNumber& limit) {
  return order_exact_with_f64(limit, instance) < 0;
}
bool exact_at_most_f64(double instance, const ExactNumber& limit) {
  return order_exact_with_f64(limit, instance) <= 0;
}

bool exact_at_most_i64(std::int64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_i64(limit, instance) <= 0;
}
bool exact_below_i64(std::int64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_i64(limit, instance) < 0;
}
bool exact_at_least_i64(std::int64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_i64(limit, instance) >= 0;
}
bool exact_above_i64(std::int64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_i64(limit, instance) > 0;
}

bool exact_at_most_u64(std::uint64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_u64(limit, instance) <= 0;
}
bool exact_below_u64(std::uint64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_u64(limit, instance) < 0;
}
bool exact_at_least_u64(std::uint64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_u64(limit, instance) >= 0;
}
bool exact_above_u64(std::uint64_t instance, const ExactNumber& limit) noexcept {
  return order_exact_with_u64(limit, instance) > 0;
}

bool f64_below_big_integer(double instance, const BigInteger& limit) noexcept {
  return instance < limit.to_f64();
}
bool f64_at_most_big_integer(double instance, const BigInteger& limit) noexcept {
  return instance <= limit.to_f64();
}
bool f64_above_big_integer(double instance, const BigInteger& limit) noexcept {
  return instance > limit.to_f64();
}
bool f64_at_least_big_integer(double instance, const BigInteger& limit) noexcept {
  return instance >= limit.to_f64();
}

}  // namespace kestrova::validator::numbers
