// The disjunction of the canonical algebra: unite_all normalises a list of nodes into one node
// (nested unions flattened, leaves and values absorbed by the type mask, single-value leaves turned
// into values, values dropped that a leaf admits, a node next to its negation giving True), and the
// tests that prove a part redundant. A part is dropped only when a test proves it redundant.
#pragma once

#include <span>
#include <vector>

#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

[[nodiscard]] Schema unite_all(std::vector<Schema> nodes, CanonicalContext& context);

// Sorted by the node order without duplicates (same node or equal).
[[nodiscard]] std::vector<Schema> branches_from_list(std::vector<Schema> nodes);

// The JSON type bit of a canonical value (an integral number is integer, any other number number).
[[nodiscard]] std::uint8_t value_type_bit(const CanonicalJson& value);

// Whether an integer typed group still adds values that no number leaf admits.
[[nodiscard]] bool integer_group_needed(std::span<const NumberLeaf> numbers, numbers::JsonType ty,
                                        std::span<const CanonicalJson> values);
// The null and boolean values the mask does not cover, and every value of another type.
[[nodiscard]] std::vector<CanonicalJson> values_outside_mask(std::span<const CanonicalJson> values,
                                                             std::uint8_t mask);
// Whether a walk from `node` through its children and the definitions meets a reference that has
// no definition (each definition entered once); remembered per node until the definitions change.
[[nodiscard]] bool reaches_undefined_reference(const Schema& node, CanonicalContext& context);
// Whether the node surely rejects the value: it reaches no undefined reference and its intersection
// with the value's Const is False.
[[nodiscard]] bool node_rejects_value(const Schema& node, const json::Value& value,
                                      CanonicalContext& context);

// The final pass over the members of a union.
[[nodiscard]] bool has_negated_member(std::span<const Schema> members);
void drop_absorbed_conjunctions(std::vector<Schema>& members);
void drop_subsumed_conjunctions(std::vector<Schema>& members, CanonicalContext& context);
// Narrows, in each AllOf member, at most one AnyOf property per object branch to the alternatives
// no other member covers (an exact trial proves coverage).
void prune_conjunction_alternatives(std::vector<Schema>& members, CanonicalContext& context);
// Whether member `f` with that property of branch `m` replaced by `alternative` is covered by
// another member.
[[nodiscard]] bool alternative_is_covered(std::span<const Schema> members, std::size_t f,
                                          std::size_t m, const Text& name,
                                          const Schema& alternative, CanonicalContext& context);

}  // namespace kestrova::validator::canonical
