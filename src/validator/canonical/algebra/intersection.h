// The conjunction of the canonical algebra: the node admitting exactly the values both operands
// admit. Every call spends one unit of the context's step budget (an exhausted budget answers True
// and marks the context inexact), resolves references through the settled definitions, answers
// trivial pairs at once, remembers the exact answers of computed pairs in the context's pair memo
// (either operand order hits), and otherwise dispatches on the pair of kinds to the leaf merges and
// the builders. Opaque parts (Not, OneOf, Reference, and the AllOf made of them) are kept beside
// the intersected concrete parts in an AllOf.
#pragma once

#include <span>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

[[nodiscard]] Schema intersect(Schema a, Schema b, CanonicalContext& context);
// A Raw node met inside a combinator: a broken invariant (Raw is whole-document).
[[noreturn]] void raise_raw_in_combinator();
// Follows a chain of references through the settled definitions to its end (a held-back or
// missing name stops it). A chain longer than there are definitions runs round a cycle: the name
// then counts as unresolved and `node` itself is answered.
[[nodiscard]] Schema follow_references(const Schema& node, const CanonicalContext& context);
// The union of every branch intersected with `node`, in branch order.
[[nodiscard]] Schema intersect_branches(std::span<const Schema> branches, const Schema& node,
                                        CanonicalContext& context);
// `group` when `ty` is in the mask (number admitting integers), else False.
[[nodiscard]] Schema typed_group_within_types(numbers::JsonTypeSet mask, numbers::JsonType ty,
                                              Schema group, const Interner& interner);
// The values whose type the mask admits (number admitting integers); under draft 4 an integer mask
// without number keeps its numbers in a typed group of integer.
[[nodiscard]] Schema filter_values_by_type_mask(std::vector<CanonicalJson> values,
                                                numbers::JsonTypeSet mask,
                                                CanonicalContext& context);
// The values of a Const or Enum that `other` admits.
[[nodiscard]] Schema intersect_value_set(std::vector<CanonicalJson> values, const Schema& other,
                                         CanonicalContext& context);

// Intersects the concrete parts of both operands and keeps the opaque parts beside the result.
[[nodiscard]] Schema intersect_with_opaque(Schema a, Schema b, CanonicalContext& context);
// The AllOf of the nodes, sorted without duplicates: False when a Not meets its own body, True for
// no node, the node itself for one.
[[nodiscard]] Schema make_opaque_all_of(std::vector<Schema> nodes, Interner& interner);

}  // namespace kestrova::validator::canonical
