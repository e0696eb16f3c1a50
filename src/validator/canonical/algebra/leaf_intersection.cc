/*
 * Merges the constraints of two leaves of one type and sieves value lists through a numeric leaf.
 * Bounds take the tighter side, required and excluded lists are joined, and divisors go through
 * shared merge and fold helpers, so the merged leaf states what both inputs demand. Array leaves
 * recurse into intersect for their item schemas and so draw on the same context and step budget. A
 * merged leaf may admit nothing: the array merge reports a clash over distinctness itself and
 * leaves other contradictions to the node builders.
 */
#include "validator/canonical/algebra/leaf_intersection.h"

#include <algorithm>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/order.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/multiple_of.h"

namespace kestrova::validator::canonical {
namespace {

// Appends `more` to `list`, sorts stably by `less` and drops each entry equal to its predecessor.
template <class T, class Less, class Equal>
void join_sorted(std::vector<T>& list, std::vector<T>&& more, Less less, Equal equal) {
  // With nothing to add, `list` is returned as it stands, unsorted if it came unsorted, so leaf
  // lists have to be kept in order wherever they are built.
  if (more.empty()) return;
  list.insert(list.end(), std::make_move_iterator(more.begin()),
              std::make_move_iterator(more.end()));
  // `less` and `equal` must agree on which entries match, because unique drops neighbours alone.
  // Stability puts the entry already in `list` ahead of its twin from `more`, so the older one
  // survives.
  std::stable_sort(list.begin(), list.end(), less);
  list.erase(std::unique(list.begin(), list.end(), equal), list.end());
}

void join_texts(std::vector<Text>& list, std::vector<Text>&& more) {
  join_sorted(
      list, std::move(more), [](const Text& a, const Text& b) { return a->view() < b->view(); },
      [](const Text& a, const Text& b) { return a->view() == b->view(); });
}

void join_formats(std::vector<StringFormat>& list, std::vector<StringFormat>&& more) {
  join_sorted(
      list, std::move(more),
      [](const StringFormat& a, const StringFormat& b) { return compare_formats(a, b) < 0; },
      [](const StringFormat& a, const StringFormat& b) {
        // The alternatives must match before std::get<BuiltinFormat>(b) is reached, since it
        // throws when `b` holds a Text.
        if (a.index() != b.index()) return false;
        if (const auto* builtin = std::get_if<BuiltinFormat>(&a)) {
          return *builtin == std::get<BuiltinFormat>(b);
        }
        return std::get<Text>(a)->view() == std::get<Text>(b)->view();
      });
}

// An empty divisor list gives true, so a leaf without multiple_of rejects no number here.
bool is_multiple_of_all(const std::vector<BoundRational>& divisors, std::string_view text) {
  return std::ranges::all_of(divisors, [&](const BoundRational& divisor) {
    return numbers::number_text_is_multiple_of(divisor.limit.text(), text);
  });
}

bool is_multiple_of_none(const std::vector<BoundRational>& divisors, std::string_view text) {
  return std::ranges::none_of(divisors, [&](const BoundRational& divisor) {
    return numbers::number_text_is_multiple_of(divisor.limit.text(), text);
  });
}

}  // namespace

std::optional<BoundNumber> tighter_number_bound(std::optional<BoundNumber> a,
                                                std::optional<BoundNumber> b, BoundSide side) {
  if (!a) return b;
  if (!b) return a;
  // For a minimum of 5 on both sides, inclusive in `a` and exclusive in `b`, `b` wins because it
  // also shuts out 5 itself.
  if (a->limit.text() == b->limit.text()) {
    return (a->inclusive && !b->inclusive) ? b : a;
  }
  // Each limit is tested against the other bound. With minimums a = 3 and b = 5, 3 fails `b`, so
  // `b` is tighter; with a = 5 and b = 3, 5 passes `b` and 3 fails `a`, so `a` stays.
  if (!compare_number_with_bound(*b, a->limit.text(), side)) return b;
  if (compare_number_with_bound(*a, b->limit.text(), side)) return b;
  return a;
}

Divisors merge_divisors(Divisors a, Divisors b, CanonicalContext& context) {
  std::vector<BoundRational> members = std::move(a.members);
  members.insert(members.end(), std::make_move_iterator(b.members.begin()),
                 std::make_move_iterator(b.members.end()));
  return fold_divisors(std::move(members), context);
}

NumberLeaf intersect_number_leaves(NumberLeaf a, NumberLeaf b, CanonicalContext& context) {
  NumberLeaf merged;
  merged.minimum =
      tighter_number_bound(std::move(a.minimum), std::move(b.minimum), BoundSide::Minimum);
  merged.maximum =
      tighter_number_bound(std::move(a.maximum), std::move(b.maximum), BoundSide::Maximum);
  merged.multiple_of = merge_divisors(std::move(a.multiple_of), std::move(b.multiple_of), context);
  // Excluded divisors are kept as separate members and not folded into one. Failing both 2 and 3
  // is stricter than failing 6: 4 is no multiple of 6, yet it is a multiple of 2.
  merged.not_multiple_of.members = merge_divisor_members(
      std::move(a.not_multiple_of.members), std::move(b.not_multiple_of.members), context);
  merged.excludes_integers = a.excludes_integers || b.excludes_integers;
  return merged;
}

IntegerLeaf intersect_integer_leaves(IntegerLeaf a, IntegerLeaf b, CanonicalContext& context) {
  IntegerLeaf merged;
  merged.bounds.minimum = tighter_minimum(a.bounds.minimum, b.bounds.minimum);
  merged.bounds.maximum = tighter_maximum(a.bounds.maximum, b.bounds.maximum);
  merged.multiple_of = merge_divisors(std::move(a.multiple_of), std::move(b.multiple_of), context);
  merged.not_multiple_of.members = merge_divisor_members(
      std::move(a.not_multiple_of.members), std::move(b.not_multiple_of.members), context);
  return merged;
}

Schema number_leaf_to_integer_schema(const NumberLeaf& leaf, CanonicalContext& context) {
  // A leaf that shuts out integers leaves no integer to describe, whatever its bounds say.
  if (leaf.excludes_integers) return shared_false(context.interner);
  std::optional<IntegerBounds> bounds = number_bounds_to_integer_bounds(leaf.minimum, leaf.maximum);
  // make_number_range_schema in the negation refuses ends that have no integer form, which helps
  // to uphold this. Code that builds number leaves by another route has to keep the same rule.
  core::check_invariant(bounds.has_value(),
                        "a number leaf admitting integers holds ends the integer bounds can "
                        "represent");
  IntegerLeaf integer;
  integer.bounds = std::move(*bounds);
  integer.multiple_of = leaf.multiple_of;
  integer.not_multiple_of = leaf.not_multiple_of;
  return make_integer_schema(std::move(integer), context);
}

// Takes the number's text through integrality, excluded divisors, bounds and required divisors in
// turn. With bounds 1 to 10, multiple_of 3 and not_multiple_of 2, 9 passes, 6 falls to the
// excluded divisor, 15 to the bounds and 7 to the required divisor.
bool integer_leaf_admits(const IntegerLeaf& leaf, const CanonicalJson& value) {
  const json::Number* number = value->value().if_number();
  if (number == nullptr) return false;
  const std::string_view text = number->text();
  const std::optional<numbers::BigInteger> integer = integer_from_number_text(text);
  if (!integer) return false;
  if (!is_multiple_of_none(leaf.not_multiple_of.members, text)) return false;
  if (!bounds_admit_count(leaf.bounds, *integer)) return false;
  return is_multiple_of_all(leaf.multiple_of.members, text);
}

std::vector<CanonicalJson> filter_values_by_integer_leaf(std::vector<CanonicalJson> values,
                                                         const IntegerLeaf& leaf) {
  std::erase_if(values,
                [&](const CanonicalJson& value) { return !integer_leaf_admits(leaf, value); });
  return values;
}

std::vector<CanonicalJson> filter_values_by_number_leaf(std::vector<CanonicalJson> values,
                                                        const NumberLeaf& leaf) {
  std::erase_if(values,
                [&](const CanonicalJson& value) { return !value_fits_number_leaf(leaf, value); });
  return values;
}

// A string must meet the required entries of both sides and avoid the excluded entries of both, so
// required and excluded lists alike are joined by union. `a` is a by-value copy and doubles as the
// result.
StringLeaf intersect_string_leaves(StringLeaf a, StringLeaf b) {
  join_texts(a.patterns, std::move(b.patterns));
  join_texts(a.excluded_patterns, std::move(b.excluded_patterns));
  join_formats(a.formats, std::move(b.formats));
  join_formats(a.excluded_formats, std::move(b.excluded_formats));
  join_texts(a.content_media_types, std::move(b.content_media_types));
  join_texts(a.content_encodings, std::move(b.content_encodings));
  join_texts(a.excluded, std::move(b.excluded));
  a.lengths.minimum = tighter_minimum(a.lengths.minimum, b.lengths.minimum);
  a.lengths.maximum = tighter_maximum(a.lengths.maximum, b.lengths.maximum);
  return a;
}

std::optional<ArrayLeaf> intersect_array_leaves(const ArrayLeaf& a, const ArrayLeaf& b,
                                                CanonicalContext& context) {
  ArrayLeaf merged;
  if (a.distinctness == Distinctness::Unconstrained) {
    merged.distinctness = b.distinctness;
  } else if (b.distinctness == Distinctness::Unconstrained || a.distinctness == b.distinctness) {
    merged.distinctness = a.distinctness;
  } else {
    // No array has all items distinct and also a repeated one.
    return std::nullopt;
  }
  const std::size_t positions = std::max(a.prefix.size(), b.prefix.size());
  merged.prefix.reserve(positions);
  // Past its own prefix a leaf is governed by `items`. If `a` has prefix [X, Y] and `b` has prefix
  // [P] with items Q, the merged prefix is [X and P, Y and Q], and Q goes on as the merged items.
  const auto at = [&](const ArrayLeaf& leaf, std::size_t i) -> Schema {
    if (i < leaf.prefix.size()) return leaf.prefix[i];
    return leaf.items ? leaf.items : shared_true(context.interner);
  };
  for (std::size_t i = 0; i < positions; ++i) {
    // A position may come out as False and is still kept: it does not empty the leaf, as arrays
    // that end before that position still fit.
    merged.prefix.push_back(intersect(at(a, i), at(b, i), context));
  }
  if (a.items && b.items) {
    merged.items = intersect(a.items, b.items, context);
  } else {
    merged.items = a.items ? a.items : b.items;
  }
  // Facets are listed side by side and not intersected, because different items of one array may
  // satisfy them.
  merged.contains.reserve(a.contains.size() + b.contains.size());
  merged.contains.insert(merged.contains.end(), a.contains.begin(), a.contains.end());
  merged.contains.insert(merged.contains.end(), b.contains.begin(), b.contains.end());
  merged.lengths.minimum = tighter_minimum(a.lengths.minimum, b.lengths.minimum);
  merged.lengths.maximum = tighter_maximum(a.lengths.maximum, b.lengths.maximum);
  return merged;
}

}  // namespace kestrova::validator::canonical
