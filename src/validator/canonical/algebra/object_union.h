// The object leaves of one union, made fewer and looser without changing the objects the union
// admits: exact merges that need no proof (leaves equal but for their size windows, leaves that
// differ in one property name) and rewrites proved by intersections and by the coverage test.
//
// Every proof is a trial: the context's inexact flag is saved and cleared, the intersections run,
// the flag is read and the saved value restored. A proof counts only when the flag stayed clear and
// intersection budget is left; a failed or inexact proof changes no leaf, so the union then keeps
// more leaves than necessary and stays exact. The budget spent by trials stays spent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "validator/canonical/algebra/object_intersection.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// Whether `node` lies in the node of leaves[index] (an index outside the list is a broken
// invariant).
[[nodiscard]] bool node_within_object_leaf(const Schema& node, std::span<const ObjectLeaf> leaves,
                                           std::size_t index, CanonicalContext& context);

// Loosens one declared property of one leaf (widened to the union with another leaf's node for it,
// or dropped) when what it adds lies in that other leaf; true when a leaf changed.
[[nodiscard]] bool merge_property_maps(std::vector<ObjectLeaf>& leaves, CanonicalContext& context);
// Drops one size bound of one leaf when the objects beyond it lie in another leaf, or trades a
// maximum equal to the number of required names for another leaf's property schemas; true when a
// leaf changed.
[[nodiscard]] bool relax_object_sizes(std::vector<ObjectLeaf>& leaves, CanonicalContext& context);
// Whether every object the leaf admits is shown to be admitted by a node of `others`, splitting the
// leaf on the sorted, distinct `names` (the half that has the name first) where no single node
// contains it. The split walks an explicit stack, one level per name.
[[nodiscard]] bool object_leaf_covered(ObjectLeaf leaf, std::span<const Schema> others,
                                       std::span<const Text> names, CanonicalContext& context);
// How many times object_leaf_covered ran on this thread; the measured canonicalisation reports the
// calls one document made (the name splits can make them many).
[[nodiscard]] std::uint64_t object_leaf_covered_calls() noexcept;

// The object phase of a union: rewrites the list in place. The proved steps run only while the
// list holds at most kObjectPhaseLeafLimit leaves.
inline constexpr std::size_t kObjectPhaseLeafLimit = 256;
// From this many leaves on, a sampled object that only one leaf admits keeps that leaf without the
// coverage test.
inline constexpr std::size_t kSamplingLeafCount = 8;
void unite_object_leaves(std::vector<ObjectLeaf>& leaves, CanonicalContext& context);

}  // namespace kestrova::validator::canonical
