// The numeric records of the canonical model and their exact arithmetic: number bounds, integer and
// count bounds, and the divisor sets of "multipleOf" and "not a multiple of".
//
// A BoundRational is a canonical number text together with its exact value (a GMP fraction in lowest
// terms) where one exists: the value is present exactly when its plain decimal rendering is the
// text, so it is missing only for magnitudes too small for the plain form (1e-2000000). A number
// beyond the double range never becomes a BoundRational. Divisors keep the divisors as written
// (`members`, sorted, unique) and an equivalent reduced list (`folded`: least common multiples
// where they stay inside the double range, shared prime factors split off otherwise, a redundant
// divisor 1 dropped); node equality, hash and order read `folded` only. ExcludedDivisors are always
// in normal form: sorted, unique, no member a multiple of an earlier one.
//
// Everything is exact; doubles only reject values beyond their range. The divisor operations assume
// positive divisors (the schema forbids others); a zero divisor never loops or divides by zero: it
// counts as dividing everything and takes no part in the prime-factor step of fold_divisors.
#pragma once

#include <compare>
#include <optional>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "validator/numbers/big_integer.h"
#include "validator/numbers/exact_number.h"

namespace kestrova::validator::canonical {

class CanonicalContext;

using ExtendedRational = numbers::ExactNumber;

// A number limit: `limit` holds canonical number text; `inclusive` false makes it strict.
struct BoundNumber {
  json::Number limit;
  bool inclusive = true;
};

// Which end of a range a bound stands at.
enum class BoundSide : std::uint8_t { Minimum, Maximum };

// Inclusive integer limits (integer bounds, and the counts of characters, items, properties and
// contained items); an absent end is unbounded. Counts are never negative.
struct Bounds {
  std::optional<numbers::BigInteger> minimum;
  std::optional<numbers::BigInteger> maximum;
};
using IntegerBounds = Bounds;
using CardinalityBounds = Bounds;

struct BoundRational {
  json::Number limit;
  std::optional<ExtendedRational> value;
};

struct Divisors {
  std::vector<BoundRational> members;
  std::vector<BoundRational> folded;
};

struct ExcludedDivisors {
  std::vector<BoundRational> members;
};

// Canonical text and exact value of a number text; nothing when the text has no finite double
// reading (1e309).
[[nodiscard]] std::optional<BoundRational> parse_canonical_number_value(std::string_view text);

// The exact value of `text` when its plain decimal rendering is exactly `text` (so a text that is
// not canonical, such as 1.50, gives nothing).
[[nodiscard]] std::optional<ExtendedRational> parse_exact_number_text(std::string_view text);

// Equal limit texts and equal values (both missing, or numerically equal).
[[nodiscard]] bool bound_rationals_equal(const BoundRational& a, const BoundRational& b);
[[nodiscard]] bool bound_rational_lists_equal(const std::vector<BoundRational>& a,
                                              const std::vector<BoundRational>& b);
// By value (missing first, then exactly), then by limit text.
[[nodiscard]] std::strong_ordering compare_bound_rationals(const BoundRational& a,
                                                           const BoundRational& b);
// Exact numeric order of the limits, ties by text, then exclusive before inclusive.
[[nodiscard]] std::strong_ordering compare_number_texts(const BoundNumber& a, const BoundNumber& b);
// Whether the number `text` lies on the admitted side of `bound` used at `side`, exactly.
[[nodiscard]] bool compare_number_with_bound(const BoundNumber& bound, std::string_view text,
                                             BoundSide side);

// x is a multiple of d: equal entries are; a missing value is a multiple of nothing else; else the
// exact quotient is an integer (signs ignored; a zero divisor divides everything).
[[nodiscard]] bool canonical_number_is_multiple_of(const BoundRational& d, const BoundRational& x);

[[nodiscard]] std::vector<BoundRational> normalize_divisor_members(std::vector<BoundRational> list);
// The normal form of two lists in normal form together, testing only the pairs of one member from
// each (every test charged to the context's step budget by the size of the numbers).
[[nodiscard]] std::vector<BoundRational> merge_divisor_members(std::vector<BoundRational> first,
                                                               std::vector<BoundRational> second,
                                                               CanonicalContext& context);
// Sorts and folds `list` (see the head of this file), charging the exact arithmetic to the
// context's step budget by the size of the numbers; out of budget, `folded` is left as far as the
// fold got (still equivalent to `members`) and the context is marked inexact.
[[nodiscard]] Divisors fold_divisors(std::vector<BoundRational> list, CanonicalContext& context);

// The multiple of `divisor` nearest to `bound` on its admitted side, inclusive; a strict bound that
// is itself a multiple steps one multiple inward. Nothing when an exact value is missing or the
// result has no exact rendering.
[[nodiscard]] std::optional<BoundNumber> round_bound_to_multiple(const BoundRational& divisor,
                                                                 const BoundNumber& bound,
                                                                 BoundSide side);

// The inclusive integer limit of one number bound (strict integer limits step inward, fractional
// ones round inward); nothing when the limit is neither a plain integer nor an exact fraction.
[[nodiscard]] std::optional<numbers::BigInteger> integer_bound_of_number_bound(
    const BoundNumber& bound, BoundSide side);
// Both ends of a number range as integer bounds; nothing when a present end gives nothing. The
// result may be empty (minimum above maximum); callers judge that.
[[nodiscard]] std::optional<IntegerBounds> number_bounds_to_integer_bounds(
    const std::optional<BoundNumber>& minimum, const std::optional<BoundNumber>& maximum);

// Every integer `inner` admits, `outer` admits (judged by the limits alone).
[[nodiscard]] bool bounds_contain(const Bounds& outer, const Bounds& inner);

[[nodiscard]] bool big_integers_equal(const std::optional<numbers::BigInteger>& a,
                                      const std::optional<numbers::BigInteger>& b);
[[nodiscard]] bool bounds_equal(const Bounds& a, const Bounds& b);
// Absent first, then by value.
[[nodiscard]] std::strong_ordering compare_optional_big_integers(
    const std::optional<numbers::BigInteger>& a, const std::optional<numbers::BigInteger>& b);
// Minimum, then maximum.
[[nodiscard]] std::strong_ordering compare_cardinality_bounds(const Bounds& a, const Bounds& b);

}  // namespace kestrova::validator::canonical
