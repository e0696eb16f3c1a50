// The canonical forms of a oneOf, which admits a value that satisfies exactly one of its branches.
//
// reduce_one_of rewrites it into plain algebra: the union of the branches, intersected with the
// negation of every pairwise intersection of branches. It works on at most
// kReductionIntersections intersections of the caller's step budget (spending from it exactly what
// it used) and at most kReductionCases alternatives, and falls back to the unreduced OneOf, sorted,
// when either runs out. branches_pairwise_disjoint proves cheaply, where it can, that no value
// satisfies two branches at once, so that the oneOf admits what the union of its branches admits.
// reduce_one_of_branches is the parse step of a oneOf whose branches may hold references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

inline constexpr std::uint64_t kReductionIntersections = 10000;
inline constexpr std::size_t kReductionCases = 16;

struct SeenValueHash {
  std::size_t operator()(const CanonicalJson& value) const noexcept;
};
struct SeenValueEqual {
  bool operator()(const CanonicalJson& a, const CanonicalJson& b) const;
};
using SeenValues = std::unordered_set<CanonicalJson, SeenValueHash, SeenValueEqual>;

// True when an equal value was in the set already (which is left unchanged); else inserts it.
bool insert_seen_value(SeenValues& seen, const CanonicalJson& value);

// The values that two or more Const/Enum branches share (one value-set node, first, when there are
// any), then every non-False intersection of each other branch with each later other branch and
// with each value-set branch, in order. Value-set branches are never intersected with one another.
[[nodiscard]] std::vector<Schema> pairwise_intersections(std::span<const Schema> branches,
                                                         CanonicalContext& context);

// The oneOf as union and negated pairs; the sorted unreduced OneOf when the capped budget ran out
// or more than kReductionCases alternatives would be combined; none when a pair cannot be negated.
[[nodiscard]] std::optional<Schema> reduce_one_of(std::vector<Schema> branches,
                                                  const Definitions& definitions,
                                                  CanonicalContext& context);

// True only when the branches are proved pairwise disjoint (by type, by values, or by a required
// property that each branch, a reference to an object definition, fixes to values of its own).
[[nodiscard]] bool branches_pairwise_disjoint(std::span<const Schema> branches,
                                              const Definitions& definitions,
                                              CanonicalContext& context);

// Per node, the node its chain of references ends at (looked up in `first`, then in `second`), or
// none when some chain runs round a cycle or into a name neither map defines (then `undefined` is
// set). The answers are the nodes where they are held.
[[nodiscard]] std::optional<std::vector<Schema>> resolve_reference_chains(
    std::span<const Schema> nodes, const Definitions& first, const Definitions* second,
    bool& undefined);

// The disjointness proof on the given branches and the nodes their references resolve to. The
// proof by values spends the caller's budget directly.
[[nodiscard]] bool resolved_nodes_disjoint(std::span<const Schema> given,
                                           std::span<const Schema> resolved,
                                           CanonicalContext& context);

// The JSON types a node may admit (number implies integer: the integer bit comes with it).
[[nodiscard]] std::uint8_t node_type_mask(const Schema& node);

// The node of a parsed oneOf. Without references, reduce_one_of. Otherwise False branches go, a
// branch listed twice excludes its values (negated, when possible, against the other branches),
// and what is left is a single branch, the union of provably disjoint branches, or an opaque
// OneOf; a list whose references cannot all be resolved yet is also appended to `deferred`. Null
// for no node (a pair or a twice-listed branch that cannot be negated).
[[nodiscard]] Schema reduce_one_of_branches(std::vector<Schema> branches,
                                            const Definitions& definitions,
                                            const Definitions& second,
                                            std::vector<std::vector<Schema>>& deferred,
                                            CanonicalContext& context);

}  // namespace kestrova::validator::canonical
