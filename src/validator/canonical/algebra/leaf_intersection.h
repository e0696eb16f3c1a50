// Merging two leaves of one type into the leaf that states both sets of constraints (numbers,
// integers, strings, arrays), and filtering value lists by a numeric leaf. Nothing here decides
// emptiness: the node builders normalise the merged leaf afterwards.
#pragma once

#include <optional>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// The tighter of two optional number bounds at one side; at one limit the exclusive bound wins,
// and of two equal bounds the first.
[[nodiscard]] std::optional<BoundNumber> tighter_number_bound(std::optional<BoundNumber> a,
                                                              std::optional<BoundNumber> b,
                                                              BoundSide side);
// The members of both, folded again (the inputs' folded lists do not survive).
[[nodiscard]] Divisors merge_divisors(Divisors a, Divisors b, CanonicalContext& context);

[[nodiscard]] NumberLeaf intersect_number_leaves(NumberLeaf a, NumberLeaf b,
                                                 CanonicalContext& context);
[[nodiscard]] IntegerLeaf intersect_integer_leaves(IntegerLeaf a, IntegerLeaf b,
                                                   CanonicalContext& context);
// The node of the integers a number leaf admits.
[[nodiscard]] Schema number_leaf_to_integer_schema(const NumberLeaf& leaf,
                                                   CanonicalContext& context);

// An integral number inside the bounds, a multiple of every required divisor and of no excluded
// one.
[[nodiscard]] bool integer_leaf_admits(const IntegerLeaf& leaf, const CanonicalJson& value);
// The values the leaf admits, in their order.
[[nodiscard]] std::vector<CanonicalJson> filter_values_by_integer_leaf(
    std::vector<CanonicalJson> values, const IntegerLeaf& leaf);
[[nodiscard]] std::vector<CanonicalJson> filter_values_by_number_leaf(
    std::vector<CanonicalJson> values, const NumberLeaf& leaf);

// Every list joined (sorted, without duplicates), the tighter lengths.
[[nodiscard]] StringLeaf intersect_string_leaves(StringLeaf a, StringLeaf b);
// None when one demands distinct items and the other a repeat. Prefix positions and items are
// intersected (a missing position reads as the other side's items, or True), contains facets
// joined, the tighter lengths.
[[nodiscard]] std::optional<ArrayLeaf> intersect_array_leaves(const ArrayLeaf& a,
                                                              const ArrayLeaf& b,
                                                              CanonicalContext& context);

}  // namespace kestrova::validator::canonical
