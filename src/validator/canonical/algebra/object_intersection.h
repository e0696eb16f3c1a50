// The conjunction of object constraints: two object leaves merged into the leaf that states both
// (make_object_schema normalises it afterwards), object values met with an object leaf, the
// containment test by intersection that both rest on, and the copies of violation lists and count
// bounds that steps working on leaves they do not own start from.
#pragma once

#include <cstdint>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

enum class Containment : std::uint8_t { Contained = 0, NotShown = 2 };

// Whether `inner` is shown to lie inside `outer`: their exact intersection, references followed on
// both sides, is `inner` itself. NotShown when the trial was inexact, and when `outer` carries
// checks the system cannot make that `inner` does not carry too. Leaves the inexact flag as it
// found it; does not test the budget (callers do).
[[nodiscard]] Containment node_within(const Schema& outer, const Schema& inner,
                                      CanonicalContext& context);

// The leaf stating the constraints of both (nodes and names shared). When patterns of one side
// meet `additional` of the other in a way the merged leaf cannot state, the leaf admits more than
// both (never less) and the context is marked inexact. Contradictions are left for
// make_object_schema to find.
[[nodiscard]] ObjectLeaf intersect_object_leaves(const ObjectLeaf& a, const ObjectLeaf& b,
                                                 CanonicalContext& context);

// The object values among `values` that the leaf admits. A value whose admission hangs on parts
// the algebra cannot decide exactly stays as the node of a leaf describing that one value within
// the leaf; the answer is the value set united with those nodes.
[[nodiscard]] Schema intersect_object_values(std::vector<CanonicalJson> values,
                                             const ObjectLeaf& leaf, CanonicalContext& context);

// Copies sharing the nodes and names (the copies of a leaf's parts that another leaf starts from).
[[nodiscard]] inline ObjectViolation clone_object_violation(const ObjectViolation& violation) {
  return violation;
}
[[nodiscard]] inline std::vector<ObjectViolation> clone_violations(
    const std::vector<ObjectViolation>& violations) {
  return violations;
}
[[nodiscard]] inline Bounds clone_cardinality_bounds(const Bounds& bounds) { return bounds; }

}  // namespace kestrova::validator::canonical
