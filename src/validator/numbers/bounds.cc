// Exact numeric bounds: the sign tests of a number text go by its spelling; an ExactNumber limit
// meets a machine integer through GMP's comparisons with machine words (no ExactNumber is built) and
// a double through its exact decimal value; a BigInteger limit meets a double through the limit's
// double approximation.
#include "validator/numbers/bounds.h"

#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

namespace {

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

}  // namespace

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
