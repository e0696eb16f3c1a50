#include "validator/canonical/model/numeric.h"

#include <algorithm>
#include <string>
#include <utility>

#include <gmpxx.h>

#include "validator/canonical/model/canonical_json.h"
#include "validator/numbers/bounds.h"
#include "validator/numbers/multiple_of.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::canonical {

namespace {

bool exact_values_equal(const std::optional<ExtendedRational>& a,
                        const std::optional<ExtendedRational>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || numbers::exact_numbers_equal(*a, *b);
}

// Sorted by compare_bound_rationals (stable), equal neighbours removed.
void sort_unique(std::vector<BoundRational>& list) {
  std::stable_sort(list.begin(), list.end(), [](const BoundRational& a, const BoundRational& b) {
    return compare_bound_rationals(a, b) < 0;
  });
  list.erase(std::unique(list.begin(), list.end(), bound_rationals_equal), list.end());
}

std::optional<BoundRational> bound_rational_of(const mpq_class& value) {
  const std::optional<json::Number> rendering =
      render_exact_decimal(ExtendedRational::rational(value));
  if (!rendering) return std::nullopt;
  std::optional<BoundRational> result = parse_canonical_number_value(rendering->text());
  if (!result || !result->value) return std::nullopt;
  return result;
}

bool is_positive_integer(const BoundRational& entry) {
  return entry.value && entry.value->is_rational() && entry.value->value().get_den() == 1 &&
         entry.value->value() > 0;
}

// Phase A: one pair whose least common multiple stays representable is folded into one entry.
bool fold_one_pair(std::vector<BoundRational>& folded) {
  for (std::size_t i = 0; i < folded.size(); ++i) {
    for (std::size_t j = i + 1; j < folded.size(); ++j) {
      const auto& a = folded[i].value;
      const auto& b = folded[j].value;
      if (!a || !b || !a->is_rational() || !b->is_rational()) continue;
      const mpz_class p = abs(a->value().get_num());
      const mpz_class r = abs(b->value().get_num());
      mpz_class numerator = 0;
      if (p != 0 && r != 0) numerator = p / gcd(p, r) * r;
      mpq_class multiple(numerator, gcd(a->value().get_den(), b->value().get_den()));
      multiple.canonicalize();
      std::optional<BoundRational> entry = bound_rational_of(multiple);
      if (!entry) continue;
      folded[i] = std::move(*entry);
      folded.erase(folded.begin() + static_cast<std::ptrdiff_t>(j));
      sort_unique(folded);
      return true;
    }
  }
  return false;
}

// Phase B: an integer entry V that shares prime factors y with another integer entry J, where y
// divides J, is replaced by V / y (coprime to J): multiples of both stay the same.
bool split_one_shared_factor(std::vector<BoundRational>& folded) {
  for (std::size_t v = 0; v < folded.size(); ++v) {
    if (!is_positive_integer(folded[v])) continue;
    for (std::size_t j = 0; j < folded.size(); ++j) {
      if (j == v || !is_positive_integer(folded[j])) continue;
      const mpz_class other = folded[j].value->value().get_num();
      mpz_class x = folded[v].value->value().get_num();
      mpz_class y = 1;
      for (mpz_class g = gcd(x, other); g != 1; g = gcd(x, other)) {
        y *= g;
        x /= g;
      }
      if (y == 1 || other % y != 0) continue;
      std::optional<BoundRational> entry = bound_rational_of(mpq_class(x));
      if (!entry) continue;
      folded[v] = std::move(*entry);
      sort_unique(folded);
      return true;
    }
  }
  return false;
}

bool is_one(const BoundRational& entry) {
  return entry.value && entry.value->is_rational() && entry.value->value() == 1;
}

}  // namespace

std::optional<BoundRational> parse_canonical_number_value(std::string_view text) {
  json::Number limit = parse_canonical_number(text);
  const std::optional<double> reading = numbers::read_finite_f64(limit.text());
  if (!reading) return std::nullopt;
  std::optional<ExtendedRational> value = parse_exact_number_text(limit.text());
  return BoundRational{std::move(limit), std::move(value)};
}

std::optional<ExtendedRational> parse_exact_number_text(std::string_view text) {
  std::optional<ExtendedRational> value = read_exact_number(text);
  if (!value) return std::nullopt;
  const std::optional<json::Number> rendering = render_exact_decimal(*value);
  if (!rendering || rendering->text() != text) return std::nullopt;
  return value;
}

bool bound_rationals_equal(const BoundRational& a, const BoundRational& b) {
  return a.limit.text() == b.limit.text() && exact_values_equal(a.value, b.value);
}

bool bound_rational_lists_equal(const std::vector<BoundRational>& a,
                                const std::vector<BoundRational>& b) {
  return std::ranges::equal(a, b, bound_rationals_equal);
}

std::strong_ordering compare_bound_rationals(const BoundRational& a, const BoundRational& b) {
  if (a.value.has_value() != b.value.has_value()) return a.value.has_value() <=> b.value.has_value();
  if (a.value) {
    if (const auto order = numbers::compare_exact_numbers(*a.value, *b.value); order != 0) {
      return order;
    }
  }
  return a.limit.text() <=> b.limit.text();
}

std::strong_ordering compare_number_texts(const BoundNumber& a, const BoundNumber& b) {
  if (a.limit.text() != b.limit.text()) {
    const bool below = number_text_within_bound(
        numbers::NumericBound::from_text(b.limit.text(), numbers::BoundOperator::Below),
        a.limit.text());
    const bool above = number_text_within_bound(
        numbers::NumericBound::from_text(b.limit.text(), numbers::BoundOperator::Above),
        a.limit.text());
    if (below && !above) return std::strong_ordering::less;
    if (above && !below) return std::strong_ordering::greater;
    if (const auto order = a.limit.text() <=> b.limit.text(); order != 0) return order;
  }
  return a.inclusive <=> b.inclusive;
}

bool compare_number_with_bound(const BoundNumber& bound, std::string_view text, BoundSide side) {
  using numbers::BoundOperator;
  BoundOperator op;
  if (side == BoundSide::Maximum) {
    op = bound.inclusive ? BoundOperator::AtMost : BoundOperator::Below;
  } else {
    op = bound.inclusive ? BoundOperator::AtLeast : BoundOperator::Above;
  }
  return numbers::number_text_within_bound(numbers::NumericBound::from_text(bound.limit.text(), op),
                                           text);
}

bool canonical_number_is_multiple_of(const BoundRational& d, const BoundRational& x) {
  if (bound_rationals_equal(d, x)) return true;
  if (!d.value || !x.value) return false;
  const std::optional<ExtendedRational> quotient = numbers::exact_divide(*x.value, *d.value);
  if (!quotient) return true;  // a zero divisor
  return quotient->is_integer();
}

std::vector<BoundRational> normalize_divisor_members(std::vector<BoundRational> list) {
  sort_unique(list);
  std::vector<BoundRational> kept;
  kept.reserve(list.size());
  for (BoundRational& member : list) {
    const bool redundant = std::ranges::any_of(kept, [&](const BoundRational& earlier) {
      return canonical_number_is_multiple_of(earlier, member);
    });
    if (!redundant) kept.push_back(std::move(member));
  }
  return kept;
}

std::vector<BoundRational> merge_divisor_members(std::vector<BoundRational> first,
                                                 std::vector<BoundRational> second) {
  for (BoundRational& member : second) first.push_back(std::move(member));
  return normalize_divisor_members(std::move(first));
}

Divisors fold_divisors(std::vector<BoundRational> list) {
  sort_unique(list);
  Divisors divisors;
  divisors.folded = list;
  divisors.members = std::move(list);
  std::vector<BoundRational>& folded = divisors.folded;
  while (fold_one_pair(folded) || split_one_shared_factor(folded)) {
  }
  const bool integral_other = std::ranges::any_of(folded, [](const BoundRational& entry) {
    return !is_one(entry) &&
           numbers::classify_integrality(entry.limit.text()) != numbers::Integrality::NotIntegral;
  });
  if (integral_other) std::erase_if(folded, is_one);
  return divisors;
}

std::optional<BoundNumber> round_bound_to_multiple(const BoundRational& divisor,
                                                   const BoundNumber& bound, BoundSide side) {
  if (!divisor.value || !divisor.value->is_rational() || divisor.value->is_zero()) {
    return std::nullopt;
  }
  const std::optional<ExtendedRational> limit = parse_exact_number_text(bound.limit.text());
  if (!limit || !limit->is_rational()) return std::nullopt;
  const mpq_class& step = divisor.value->value();
  const mpq_class ratio = limit->value() / step;
  mpz_class count;
  if (side == BoundSide::Minimum) {
    mpz_cdiv_q(count.get_mpz_t(), ratio.get_num_mpz_t(), ratio.get_den_mpz_t());
  } else {
    mpz_fdiv_q(count.get_mpz_t(), ratio.get_num_mpz_t(), ratio.get_den_mpz_t());
  }
  mpq_class multiple = mpq_class(count) * step;
  if (!bound.inclusive && multiple == limit->value()) {
    count += side == BoundSide::Minimum ? 1 : -1;
    multiple = mpq_class(count) * step;
  }
  const std::optional<json::Number> rendering =
      render_exact_decimal(ExtendedRational::rational(multiple));
  if (!rendering) return std::nullopt;
  const std::optional<ExtendedRational> read_back = read_exact_number(rendering->text());
  if (!read_back || !read_back->is_rational() || read_back->value() != multiple) return std::nullopt;
  return BoundNumber{parse_canonical_number(rendering->text()), true};
}

std::optional<numbers::BigInteger> integer_bound_of_number_bound(const BoundNumber& bound,
                                                                 BoundSide side) {
  if (const std::optional<numbers::BigInteger> integer =
          integer_from_number_text(bound.limit.text())) {
    if (bound.inclusive) return integer;
    mpz_class stepped = integer->to_mpz();
    stepped += side == BoundSide::Minimum ? 1 : -1;
    return numbers::BigInteger::from_mpz(stepped);
  }
  if (const std::optional<ExtendedRational> fraction =
          numbers::parse_exact_fraction(bound.limit.text())) {
    if (!fraction->is_rational()) return std::nullopt;
    const mpq_class& value = fraction->value();
    mpz_class rounded;
    if (side == BoundSide::Minimum) {
      mpz_cdiv_q(rounded.get_mpz_t(), value.get_num_mpz_t(), value.get_den_mpz_t());
    } else {
      mpz_fdiv_q(rounded.get_mpz_t(), value.get_num_mpz_t(), value.get_den_mpz_t());
    }
    return numbers::BigInteger::from_mpz(rounded);
  }
  return std::nullopt;
}

std::optional<IntegerBounds> number_bounds_to_integer_bounds(
    const std::optional<BoundNumber>& minimum, const std::optional<BoundNumber>& maximum) {
  IntegerBounds bounds;
  if (minimum) {
    bounds.minimum = integer_bound_of_number_bound(*minimum, BoundSide::Minimum);
    if (!bounds.minimum) return std::nullopt;
  }
  if (maximum) {
    bounds.maximum = integer_bound_of_number_bound(*maximum, BoundSide::Maximum);
    if (!bounds.maximum) return std::nullopt;
  }
  return bounds;
}

bool bounds_contain(const Bounds& outer, const Bounds& inner) {
  const bool low = !outer.minimum || (inner.minimum && outer.minimum->compare(*inner.minimum) <= 0);
  const bool high =
      !outer.maximum || (inner.maximum && outer.maximum->compare(*inner.maximum) >= 0);
  return low && high;
}

bool big_integers_equal(const std::optional<numbers::BigInteger>& a,
                        const std::optional<numbers::BigInteger>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

bool bounds_equal(const Bounds& a, const Bounds& b) {
  return big_integers_equal(a.minimum, b.minimum) && big_integers_equal(a.maximum, b.maximum);
}

std::strong_ordering compare_optional_big_integers(const std::optional<numbers::BigInteger>& a,
                                                   const std::optional<numbers::BigInteger>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
  return a ? a->compare(*b) : std::strong_ordering::equal;
}

std::strong_ordering compare_cardinality_bounds(const Bounds& a, const Bounds& b) {
  if (const auto order = compare_optional_big_integers(a.minimum, b.minimum); order != 0) {
    return order;
  }
  return compare_optional_big_integers(a.maximum, b.maximum);
}

}  // namespace kestrova::validator::canonical
