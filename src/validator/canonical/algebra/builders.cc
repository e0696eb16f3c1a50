/*
 * Normalises string, number and integer leaves and type masks before interning them through the
 * context's interner. The leaf builders reconcile exclusions with requirements, tighten the
 * bounds, and then collapse what is left to False or a constant where that can be decided. A
 * number leaf whose single divisor keeps its values integral is handed to the integer builder,
 * which finishes the work. A test that cannot be decided, such as one on an inexact value, leaves
 * the leaf as it is, so a kept node may still admit nothing.
 */
#include "validator/canonical/algebra/builders.h"

#include <gmpxx.h>

#include <algorithm>

#include "core/internal_error.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/patterns.h"
#include "validator/numbers/integral.h"
#include "validator/numbers/multiple_of.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;

// With no divisors the answer is true; for is_multiple_of_any below it is false, so empty lists
// neither require nor exclude anything.
bool is_multiple_of_all(const std::vector<BoundRational>& divisors, std::string_view value) {
  for (const BoundRational& divisor : divisors) {
    if (!numbers::number_text_is_multiple_of(divisor.limit.text(), value)) return false;
  }
  return true;
}

bool is_multiple_of_any(const std::vector<BoundRational>& divisors, std::string_view value) {
  for (const BoundRational& divisor : divisors) {
    if (numbers::number_text_is_multiple_of(divisor.limit.text(), value)) return true;
  }
  return false;
}

// An excluded divisor that divides a required one leaves no value.
bool excluded_divides_folded(const ExcludedDivisors& excluded, const Divisors& required) {
  // Every multiple of f is then a multiple of e too: required 6 with excluded 3 admits nothing,
  // while required 3 with excluded 6 still admits 3.
  for (const BoundRational& e : excluded.members) {
    for (const BoundRational& f : required.folded) {
      if (canonical_number_is_multiple_of(e, f)) return true;
    }
  }
  return false;
}

// Whether no multiple of `f` lies between the two limits (the minimum's inclusiveness is not
// needed: the bounds were already rounded to multiples). Nothing decided when a value is inexact.
bool no_multiple_between(const BoundRational& f, const BoundNumber& minimum,
                         const BoundNumber& maximum) {
  // A true answer proves the range empty, a false one decides nothing. Zero is turned away because
  // the division below needs a non-zero divisor.
  if (!f.value || !f.value->is_rational() || f.value->is_zero()) return false;
  const auto low = parse_exact_number_text(minimum.limit.text());
  const auto high = parse_exact_number_text(maximum.limit.text());
  if (!low || !high || !low->is_rational() || !high->is_rational()) return false;
  const auto quotient = numbers::exact_divide(*low, *f.value);
  if (!quotient || !quotient->is_rational()) return false;
  // The quotient rounded up, times f, is the least multiple at or above the minimum. For f = 3
  // between 4 and 5, 4/3 rounds up to 2 and gives 6, which is past 5. With an exclusive maximum of
  // 6 the same 6 equals the limit and is out as well.
  mpz_class ceiling;
  mpz_cdiv_q(ceiling.get_mpz_t(), quotient->value().get_num_mpz_t(),
             quotient->value().get_den_mpz_t());
  const numbers::ExactNumber least =
      numbers::ExactNumber::rational(mpq_class(ceiling) * f.value->value());
  const auto order = numbers::compare_exact_numbers(least, *high);
  return order == std::strong_ordering::greater ||
         (order == std::strong_ordering::equal && !maximum.inclusive);
}

// Two required/excluded formats name one format: the same builtin, or unknown names of equal bytes.
bool same_format(const StringFormat& a, const StringFormat& b) {
  if (a.index() != b.index()) return false;
  if (const auto* builtin = std::get_if<BuiltinFormat>(&a)) {
    return *builtin == std::get<BuiltinFormat>(b);
  }
  return std::get<Text>(a)->view() == std::get<Text>(b)->view();
}

bool lengths_empty(const std::optional<BigInteger>& minimum,
                   const std::optional<BigInteger>& maximum) {
  return minimum && maximum && minimum->compare(*maximum) == std::strong_ordering::greater;
}

// The lengths narrowed by what `format` implies (the leaf itself keeps its own lengths).
bool lengths_fit_format(std::optional<BigInteger>& minimum, std::optional<BigInteger>& maximum,
                        const StringFormat& format) {
  // Writes the narrowed range back through the references, so calls for one format after another
  // intersect their ranges. A format without implied lengths changes nothing.
  const std::optional<ImpliedLengths> implied = implied_format_lengths(format);
  if (!implied) return true;
  minimum = tighter_minimum(minimum, BigInteger::from_u64(implied->minimum));
  maximum = tighter_maximum(maximum, BigInteger::from_u64(implied->maximum));
  return !lengths_empty(minimum, maximum);
}

}  // namespace

std::optional<BigInteger> tighter_minimum(const std::optional<BigInteger>& a,
                                          const std::optional<BigInteger>& b) {
  if (!a) return b;
  if (!b) return a;
  return a->compare(*b) == std::strong_ordering::less ? b : a;
}

std::optional<BigInteger> tighter_maximum(const std::optional<BigInteger>& a,
                                          const std::optional<BigInteger>& b) {
  if (!a) return b;
  if (!b) return a;
  return b->compare(*a) == std::strong_ordering::less ? b : a;
}

bool format_fits_lengths(const Bounds& lengths, const StringFormat& format) {
  std::optional<BigInteger> minimum = lengths.minimum;
  std::optional<BigInteger> maximum = lengths.maximum;
  return lengths_fit_format(minimum, maximum, format);
}

Schema make_string_schema(StringLeaf leaf, CanonicalContext& context) {
  Interner& interner = context.interner;
  for (const StringFormat& excluded : leaf.excluded_formats) {
    for (const StringFormat& required : leaf.formats) {
      if (same_format(excluded, required)) return shared_false(interner);
    }
  }
  {
    // The copies carry the narrowing from one required format to the next, so two formats whose
    // ranges do not meet are caught even if each fits the leaf's own lengths.
    std::optional<BigInteger> minimum = leaf.lengths.minimum;
    std::optional<BigInteger> maximum = leaf.lengths.maximum;
    for (const StringFormat& format : leaf.formats) {
      if (!lengths_fit_format(minimum, maximum, format)) return shared_false(interner);
    }
  }
  for (const Text& excluded : leaf.excluded_patterns) {
    for (const Text& required : leaf.patterns) {
      if (excluded->view() == required->view()) return shared_false(interner);
    }
  }
  // When a minimum is already present, an excluded empty string is left to the filter further
  // down.
  if (!leaf.lengths.minimum) {
    const auto empty =
        std::ranges::find_if(leaf.excluded, [](const Text& t) { return t->view().empty(); });
    if (empty != leaf.excluded.end()) {
      leaf.excluded.erase(empty);
      leaf.lengths.minimum = BigInteger::from_u64(1);
    }
  }
  // Runs after the minimum may have become 1. Excluding a format that no remaining length can have
  // excludes nothing, so it goes.
  std::erase_if(leaf.excluded_formats, [&](const StringFormat& format) {
    return !format_fits_lengths(leaf.lengths, format);
  });
  if (!leaf.excluded.empty()) {
    const CompiledStringPatterns patterns = compile_string_patterns(leaf, context);
    // The list is taken out of the leaf before testing, otherwise each value would be judged by a
    // leaf that excludes it. A value the other constraints reject needs no exclusion; an undecided
    // one stays.
    std::vector<Text> excluded = std::move(leaf.excluded);
    leaf.excluded.clear();
    std::erase_if(excluded, [&](const Text& value) {
      return value_fits_string_leaf(leaf, patterns, value->view(), true, context) ==
             Admission::Rejected;
    });
    leaf.excluded = std::move(excluded);
  }
  // The format check above tests nothing when no format is required, and it ran before the minimum
  // could become 1. An excluded empty string with a maximum of 0 ends here, since 1 > 0.
  if (lengths_empty(leaf.lengths.minimum, leaf.lengths.maximum)) return shared_false(interner);
  // Length 0 leaves the empty string as the one candidate. An undecided answer keeps the String
  // node.
  if (leaf.lengths.maximum && leaf.lengths.maximum->is_zero()) {
    const CompiledStringPatterns patterns = compile_string_patterns(leaf, context);
    switch (value_fits_string_leaf(leaf, patterns, "", false, context)) {
      case Admission::Admitted:
        return make_const_schema(interner, json::Value::string(""));
      case Admission::Rejected: return shared_false(interner);
      case Admission::Undecided: break;
    }
  }
  return intern_schema(interner, String{std::move(leaf)});
}

Schema make_const_schema(Interner& interner, const json::Value& value) {
  return intern_schema(interner, Const{to_canonical_json(value)});
}

Schema make_multi_type(Interner& interner, std::uint8_t mask) {
  // Number covers integer, so 0x0c and 0x08 become one mask. The test for every type has to use
  // the widened mask, because 0x7f has turned into 0x7b by then.
  if ((mask & kNumberBit) != 0) mask &= static_cast<std::uint8_t>(~kIntegerBit);
  const std::uint8_t covered = widened_mask(mask);
  if (covered == kAllTypes) return shared_true(interner);
  if (mask == kNullBit) return make_const_schema(interner, json::Value::null());
  if (mask == kBooleanBit) {
    return make_value_set_schema(interner, {to_canonical_json(json::Value::boolean(false)),
                                            to_canonical_json(json::Value::boolean(true))});
  }
  return intern_schema(interner, MultiType{numbers::JsonTypeSet(mask)});
}

bool bounds_admit_count(const Bounds& bounds, const BigInteger& count) {
  if (bounds.minimum && bounds.minimum->compare(count) == std::strong_ordering::greater) {
    return false;
  }
  return !(bounds.maximum && count.compare(*bounds.maximum) == std::strong_ordering::greater);
}

std::vector<Bounds> complement_cardinality_bounds(const Bounds& bounds) {
  std::vector<Bounds> ranges;
  // A minimum of 0 leaves no count below it, so it gives no range and the subtraction cannot reach
  // -1. Bounds 2 to 5 give "at most 1" and "at least 6"; unlimited bounds give an empty list.
  if (bounds.minimum && !bounds.minimum->is_zero()) {
    ranges.push_back({std::nullopt, BigInteger::from_mpz(bounds.minimum->to_mpz() - 1)});
  }
  if (bounds.maximum) {
    ranges.push_back({BigInteger::from_mpz(bounds.maximum->to_mpz() + 1), std::nullopt});
  }
  return ranges;
}

IntegerDivisorForm integer_divisor_form(const BoundRational& value) {
  if (!value.value || !value.value->is_rational() || !value.value->is_integer()) return {};
  const mpq_class& exact = value.value->value();
  if (exact == 1) return {IntegerDivisorKind::Unit, BigInteger::from_u64(1)};
  if (numbers::classify_integrality(value.limit.text()) != numbers::Integrality::Integral) return {};
  return {IntegerDivisorKind::Whole, BigInteger::from_mpz(exact.get_num())};
}

Divisors drop_unit_divisors(Divisors divisors, CanonicalContext& context) {
  const auto is_unit = [](const BoundRational& member) {
    return integer_divisor_form(member).kind == IntegerDivisorKind::Unit;
  };
  if (std::ranges::none_of(divisors.members, is_unit)) return divisors;
  std::vector<BoundRational> kept;
  kept.reserve(divisors.members.size());
  for (BoundRational& member : divisors.members) {
    if (!is_unit(member)) kept.push_back(std::move(member));
  }
  // The folded list is derived from the members, so it is rebuilt once the units are gone.
  return fold_divisors(std::move(kept), context);
}

Schema make_number_schema(NumberLeaf leaf, CanonicalContext& context) {
  Interner& interner = context.interner;
  const bool by_value = context.draft != Draft::Draft4;
  // The integers are exactly the multiples of 1, so excluding divisor 1 says the same and lets the
  // divisor checks below see it. Under Draft 4 the flag stays, because there 2.0 is not an integer
  // although its value is whole.
  if (leaf.excludes_integers && by_value) {
    auto one = parse_canonical_number_value("1");
    core::check_invariant(one.has_value(), "one is a representable divisor");
    std::vector<BoundRational> units;
    units.push_back(std::move(*one));
    leaf.not_multiple_of.members = merge_divisor_members(
        std::move(leaf.not_multiple_of.members), normalize_divisor_members(std::move(units)),
        context);
    leaf.excludes_integers = false;
  }

  // With divisor 3 a minimum of 4 can move up to 6 without losing a value. A bound that cannot be
  // rounded stays.
  if (leaf.multiple_of.folded.size() == 1) {
    const BoundRational& f = leaf.multiple_of.folded.front();
    if (leaf.minimum) {
      if (auto rounded = round_bound_to_multiple(f, *leaf.minimum, BoundSide::Minimum)) {
        leaf.minimum = std::move(*rounded);
      }
    }
    if (leaf.maximum) {
      if (auto rounded = round_bound_to_multiple(f, *leaf.maximum, BoundSide::Maximum)) {
        leaf.maximum = std::move(*rounded);
      }
    }
    // The excludes_integers flag is already false on this path, so nothing is lost by passing on
    // just the bounds and the divisors.
    if (by_value &&
        numbers::classify_integrality(f.limit.text()) != numbers::Integrality::NotIntegral) {
      if (auto bounds = number_bounds_to_integer_bounds(leaf.minimum, leaf.maximum)) {
        return make_integer_schema(IntegerLeaf{std::move(*bounds), std::move(leaf.multiple_of),
                                               std::move(leaf.not_multiple_of)},
                                   context);
      }
    }
  }

  if (excluded_divides_folded(leaf.not_multiple_of, leaf.multiple_of)) return shared_false(interner);

  if (leaf.minimum && leaf.maximum) {
    for (const BoundRational& f : leaf.multiple_of.folded) {
      if (no_multiple_between(f, *leaf.minimum, *leaf.maximum)) return shared_false(interner);
    }
    // Both limits are tested because either bound may be the exclusive one: in 3 < x <= 3 the
    // maximum's 3 fails the minimum, in 3 <= x < 3 the minimum's 3 fails the maximum.
    if (!compare_number_with_bound(*leaf.minimum, leaf.maximum->limit.text(), BoundSide::Minimum) ||
        !compare_number_with_bound(*leaf.maximum, leaf.minimum->limit.text(), BoundSide::Maximum)) {
      return shared_false(interner);
    }
    if (leaf.minimum->inclusive && leaf.maximum->inclusive &&
        leaf.minimum->limit.text() == leaf.maximum->limit.text()) {
      const json::Number value = leaf.minimum->limit;
      // The flag is still set here only under Draft 4, where a whole value does not tell the
      // number's type, so no constant is made.
      if (leaf.excludes_integers && numbers::number_is_integral(value)) {
        return intern_schema(interner, Number{std::move(leaf)});
      }
      if (is_multiple_of_all(leaf.multiple_of.members, value.text()) &&
          !is_multiple_of_any(leaf.not_multiple_of.members, value.text())) {
        return make_const_schema(interner, json::Value(value));
      }
      return shared_false(interner);
    }
  }
  return intern_schema(interner, Number{std::move(leaf)});
}

Schema make_integer_schema(IntegerLeaf leaf, CanonicalContext& context) {
  Interner& interner = context.interner;
  leaf.multiple_of = drop_unit_divisors(std::move(leaf.multiple_of), context);
  if (!leaf.bounds.minimum && !leaf.bounds.maximum && leaf.multiple_of.members.empty() &&
      leaf.not_multiple_of.members.empty()) {
    return make_multi_type(interner, kIntegerBit);
  }

  if (leaf.multiple_of.folded.size() == 1) {
    const IntegerDivisorForm form = integer_divisor_form(leaf.multiple_of.folded.front());
    if (form.kind == IntegerDivisorKind::Whole && !form.value.is_zero()) {
      // The minimum rounds up and the maximum down, so no multiple is lost: 4 to 11 with divisor 3
      // becomes 6 to 9. Zero was ruled out above because the divisions would fail on it.
      const mpz_class d = abs(form.value.to_mpz());
      if (leaf.bounds.minimum) {
        mpz_class q;
        mpz_cdiv_q(q.get_mpz_t(), leaf.bounds.minimum->to_mpz().get_mpz_t(), d.get_mpz_t());
        leaf.bounds.minimum = BigInteger::from_mpz(q * d);
      }
      if (leaf.bounds.maximum) {
        mpz_class q;
        mpz_fdiv_q(q.get_mpz_t(), leaf.bounds.maximum->to_mpz().get_mpz_t(), d.get_mpz_t());
        leaf.bounds.maximum = BigInteger::from_mpz(q * d);
      }
    }
  }

  // Must follow the rounding, which can make the bounds cross: 7 to 8 with divisor 3 becomes 9 to
  // 6.
  if (leaf.bounds.minimum && leaf.bounds.maximum &&
      leaf.bounds.minimum->compare(*leaf.bounds.maximum) == std::strong_ordering::greater) {
    return shared_false(interner);
  }
  if (excluded_divides_folded(leaf.not_multiple_of, leaf.multiple_of)) return shared_false(interner);
  // Excluding the multiples of 1 excludes every integer. The check above misses this when no
  // divisor is required.
  for (const BoundRational& e : leaf.not_multiple_of.members) {
    if (integer_divisor_form(e).kind == IntegerDivisorKind::Unit) return shared_false(interner);
  }

  // Rounding is skipped when several folded divisors remain, so the lone integer may still miss
  // one and is tested against all members.
  if (leaf.bounds.minimum && leaf.bounds.maximum &&
      leaf.bounds.minimum->compare(*leaf.bounds.maximum) == std::strong_ordering::equal) {
    const std::string text = leaf.bounds.minimum->to_mpz().get_str();
    if (!is_multiple_of_all(leaf.multiple_of.members, text) ||
        is_multiple_of_any(leaf.not_multiple_of.members, text)) {
      return shared_false(interner);
    }
    Schema value = make_const_schema(interner, json::Value(json::Number(text)));
    // Under Draft 4 a number can equal this one in value without being an integer, so the type is
    // kept around the constant.
    if (context.draft == Draft::Draft4) {
      return make_typed_group(interner, numbers::JsonType::Integer, std::move(value));
    }
    return value;
  }
  return intern_schema(interner, Integer{std::move(leaf)});
}

}  // namespace kestrova::validator::canonical
