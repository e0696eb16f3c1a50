// Tests of one concrete value against a typed leaf. The three-way tests answer Undecided where the
// canonical form cannot tell (a format, media type or encoding the system does not check); with
// `strict` clear they take such a check as passed instead, and never answer Undecided.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

enum class Admission : std::uint8_t { Admitted = 0, Rejected = 1, Undecided = 2 };

// The `patterns` and `excluded_patterns` of one string leaf, compiled once for many tests.
struct CompiledStringPatterns {
  std::vector<CompiledPattern> required;
  std::vector<CompiledPattern> excluded;
};
[[nodiscard]] CompiledStringPatterns compile_string_patterns(const StringLeaf& leaf,
                                                             CanonicalContext& context);

// Lengths in code points, required and excluded patterns, excluded values, formats, excluded
// formats, media types, then encodings; the first failing check rejects.
[[nodiscard]] Admission value_fits_string_leaf(const StringLeaf& leaf,
                                               const CompiledStringPatterns& patterns,
                                               std::string_view text, bool strict,
                                               CanonicalContext& context);

// A number inside both bounds, a multiple of every required divisor and of no excluded one, and
// not integral when the leaf excludes integers; any other value fails.
[[nodiscard]] bool value_fits_number_leaf(const NumberLeaf& leaf, const CanonicalJson& value);

// AllDistinct: no two values equal; SomeRepeated: some two equal; Unconstrained: always.
[[nodiscard]] bool values_meet_distinctness(Distinctness distinctness,
                                            std::span<const CanonicalJson> values);
// Whether the elements meet every contains facet: Rejected as soon as a facet surely fails,
// Undecided when a facet's count cannot be told.
[[nodiscard]] Admission values_meet_contains(std::span<const ContainsFacet> facets,
                                             std::span<const CanonicalJson> elements, bool strict,
                                             CanonicalContext& context);
// Whether the node admits the value, by an exact trial intersection with the value's Const: False
// rejects, the Const (or a typed group over it) admits, any other remainder cannot tell; so cannot a
// node reaching an undefined reference, or an inexact trial. The value stands for every spelling of
// its numbers: under draft 4 an integer group over it (1 admitted, 1.0 not) cannot tell. With
// `strict` set, a node with formats, media types or encodings the system cannot check cannot tell
// either.
[[nodiscard]] Admission node_admits_value(const Schema& node, const CanonicalJson& value,
                                          bool strict, CanonicalContext& context);
// Whether some member of the object exhibits the violation (its name fails the NameFails node, its
// value surely fails the node the violation names): Admitted for such a witness, Rejected when
// surely none is, Undecided when a member could not be told.
[[nodiscard]] Admission object_violation_witnessed(const ObjectViolation& violation,
                                                   const json::Object& members,
                                                   CanonicalContext& context);
// Whether the object of `members` meets the leaf: sizes, required names, the key constraint, a
// witness for every violation, then each member against its declared (or additional) node and every
// matching pattern's node. Rejected as soon as a step surely fails; Undecided when a step cannot
// tell (strictly: a node with checks the system cannot make cannot tell) and none rejects.
[[nodiscard]] Admission object_leaf_admits_value(const ObjectLeaf& leaf,
                                                 const json::Object& members,
                                                 CanonicalContext& context);
// The names of the formats, media types and encodings under the node (through its definitions) that
// cannot be checked; remembered per node in the context.
[[nodiscard]] std::shared_ptr<const std::set<std::string, std::less<>>> unevaluable_string_keywords(
    const Schema& node, CanonicalContext& context);

}  // namespace kestrova::validator::canonical
