// The total order of canonical nodes and of the values inside them, which every sorted list of the
// model uses (combinator branches, Enum values, divisors, formats, violations), so that nodes built
// from the same constraints in any order come out equal.
//
// compare_schemas orders by kind position (MultiType first, Raw last), then by the kind's fields
// in declaration order, the first difference deciding; the structural hash is never read. Before
// every nested node comparison it tests whether the two handles are one node, so equal subgraphs
// of one interner are never walked; TypedGroup and Not bodies are followed in a loop. Canonical
// JSON values have no such shortcut beyond a shared payload. Divisors::members and a Raw node's
// reason and pointer take no part, as in equality.
#pragma once

#include <compare>

#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

[[nodiscard]] std::strong_ordering compare_schemas(const Schema& a, const Schema& b);

// By the format's keyword ("hostname" for both hostname variants; an unknown format by its name).
[[nodiscard]] std::strong_ordering compare_formats(const StringFormat& a, const StringFormat& b);
// Entries pairwise: name, then node; then the map with fewer entries first.
[[nodiscard]] std::strong_ordering compare_property_maps(const PropertyMap& a, const PropertyMap& b);
// Variant position (NameFails, UndeclaredValueFails, PatternValueFails), then the fields.
[[nodiscard]] std::strong_ordering compare_object_violations(const ObjectViolation& a,
                                                             const ObjectViolation& b);
// The order of object leaves in the algebra's lists: the Object fields without `sizes`.
[[nodiscard]] std::strong_ordering compare_object_leaves_ignoring_sizes(const ObjectLeaf& a,
                                                                        const ObjectLeaf& b);

}  // namespace kestrova::validator::canonical
