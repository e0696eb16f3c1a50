// The coalescing of same-type leaves in a union: leaves that one leaf can stand for are joined into
// it, and leaves that another leaf of the list contains are dropped. Leaves that differ only in one
// count range (their window) form a window group whose windows merge into the fewest ranges.
//
// Every coalescer rewrites its list in place and may run again on its own result without changing
// it, so the union calls them at each step that needs coalesced lists.
#pragma once

#include <span>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/numeric.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// The union of the windows as disjoint windows that do not touch, in ascending order.
[[nodiscard]] std::vector<Bounds> merge_windows(std::vector<Bounds> windows);

// Appends to `out` one leaf per merged window of a string group (the key's fields, each window).
void emit_string_group(std::vector<StringLeaf>& out, StringLeaf key, std::vector<Bounds> windows);
// Appends to `out` one leaf per merged range of an integer group that shares the key's divisors;
// with a single whole divisor s, ranges join across a gap that holds no multiple of s.
void merge_integer_leaf_ranges(std::vector<IntegerLeaf>& out, const IntegerLeaf& key,
                               std::vector<Bounds> ranges);

// Array leaves sorted by everything but their lengths, each group of equal leaves replaced by one
// leaf per merged length window.
[[nodiscard]] std::vector<ArrayLeaf> group_array_windows(std::vector<ArrayLeaf> leaves);
void emit_array_group(std::vector<ArrayLeaf>& out, ArrayLeaf key, std::vector<Bounds> windows);
// The same for object leaves, by everything but their sizes.
[[nodiscard]] std::vector<ObjectLeaf> group_object_windows(std::vector<ObjectLeaf> leaves);
void emit_object_group(std::vector<ObjectLeaf>& out, ObjectLeaf key, std::vector<Bounds> windows);

void coalesce_integer_leaves(std::vector<IntegerLeaf>& leaves);
void coalesce_number_leaves(std::vector<NumberLeaf>& leaves);
void coalesce_string_leaves(std::vector<StringLeaf>& leaves);
// Besides the window groups: bare leaves (lengths only) widen the lengths of leaves they overlap or
// touch, a minimum length 1 goes when some leaf admits the empty array, a bare leaf of at most one
// item folds into a distinct-items leaf and one of the empty array into a leaf with item schemas.
void coalesce_array_leaves(std::vector<ArrayLeaf>& leaves);

// True when no number leaf admits every integer the integer leaf admits.
[[nodiscard]] bool no_number_leaf_covers(std::span<const NumberLeaf> numbers,
                                         const IntegerLeaf& leaf, CanonicalContext& context);

}  // namespace kestrova::validator::canonical
