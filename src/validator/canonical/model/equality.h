// Structural equality of canonical nodes and of their parts.
//
// Two nodes are equal when they are one object. Two nodes of one interner that are not one object
// are unequal (interning keeps one live node per kind), so only nodes of different interners are
// compared by structure. schemas_equal rejects nodes with
// different stored hashes at once, and walks the remaining pairs with a list of pending pairs
// instead of recursion. Divisors::members, and a Raw node's reason and pointer, are not compared
// (the hash leaves them out too). Lists compare in stored order, so two AnyOf nodes with the same
// branches in another order are unequal (the builders sort them).
#pragma once

#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

[[nodiscard]] bool schemas_equal(const SchemaData& a, const SchemaData& b);
[[nodiscard]] bool schemas_equal(const Schema& a, const Schema& b);
// The same for two kinds that need not be nodes yet (the interner's test).
[[nodiscard]] bool kinds_equal(const SchemaKind& a, const SchemaKind& b);

[[nodiscard]] bool texts_equal(const Text& a, const Text& b) noexcept;
[[nodiscard]] bool names_equal(std::span<const Text> a, std::span<const Text> b) noexcept;
[[nodiscard]] bool formats_equal(std::span<const StringFormat> a, std::span<const StringFormat> b);
[[nodiscard]] bool cardinality_bounds_equal(const Bounds& a, const Bounds& b);
[[nodiscard]] bool divisor_members_equal(const std::vector<BoundRational>& a,
                                         const std::vector<BoundRational>& b);
[[nodiscard]] bool contains_facets_equal(const ContainsFacet& a, const ContainsFacet& b);
[[nodiscard]] bool violations_equal(const ObjectViolation& a, const ObjectViolation& b);
[[nodiscard]] bool array_leaves_equal(const ArrayLeaf& a, const ArrayLeaf& b);
[[nodiscard]] bool object_leaves_equal(const ObjectLeaf& a, const ObjectLeaf& b);

}  // namespace kestrova::validator::canonical
