/*
 * Meets two object constraints name by name, and meets concrete object values with one such
 * constraint. The declared properties are merged first, because the pattern merge reads their
 * merged nodes to decide where the other side's `additional` may be folded in. The remaining parts
 * are then combined independently. All results are built in fresh leaves, so the operands stay
 * untouched. Loss of precision travels through the context's inexact flag, which the containment
 * test shields from its own trial intersections. Value filtering keeps decided values as values
 * and turns undecided ones into one-value object nodes.
 */
#include "validator/canonical/algebra/object_intersection.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/model/patterns.h"

namespace kestrova::validator::canonical {
namespace {

// Pointer identity is tried first, so a shared node skips the structural comparison.
bool same_node(const Schema& a, const Schema& b) {
  return a.get() == b.get() || schemas_equal(a, b);
}

bool some_pattern_matches(const PropertyMap& patterns, std::string_view name,
                          CanonicalContext& context) {
  return std::ranges::any_of(patterns.entries(), [&](const PropertyEntry& entry) {
    return expect_compiled_pattern(entry.key->view(), name, context);
  });
}

// Only the texts are compared, pairwise in map order, and differing nodes still count as the same.
// Maps of different length are unequal.
bool same_pattern_texts(const PropertyMap& a, const PropertyMap& b) {
  return std::ranges::equal(a.entries(), b.entries(),
                            [](const PropertyEntry& x, const PropertyEntry& y) {
                              return x.key->view() == y.key->view();
                            });
}

// The node of a name declared on one side only: the other side's `additional` applies to it
// unless a pattern of the other side reaches it.
Schema one_sided_property(const Schema& declared, const ObjectLeaf& other, std::string_view name,
                          CanonicalContext& context) {
  if (other.additional && !some_pattern_matches(other.pattern_properties, name, context)) {
    return intersect(declared, other.additional, context);
  }
  return declared;
}

// A two-pointer merge that relies on both entry lists being sorted by key. Names come out in
// ascending order, so appending at the end keeps the result sorted too. For example, {a, c} and
// {b, c} give a, b, c, with the two nodes of c intersected.
PropertyMap merge_properties(const ObjectLeaf& a, const ObjectLeaf& b, CanonicalContext& context) {
  const auto left = a.properties.entries();
  const auto right = b.properties.entries();
  PropertyMap merged;
  const auto append = [&](const Text& name, Schema node) {
    insert_property_at(merged, merged.size(), name, std::move(node));
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < left.size() || j < right.size()) {
    if (j == right.size() || (i < left.size() && left[i].key->view() < right[j].key->view())) {
      append(left[i].key, one_sided_property(left[i].schema, b, left[i].key->view(), context));
      ++i;
    } else if (i == left.size() || right[j].key->view() < left[i].key->view()) {
      // Mirrors one_sided_property for a name only `b` declares, but passes the node of `a` as the
      // first operand, as the other branches do.
      Schema node = a.additional && !some_pattern_matches(a.pattern_properties,
                                                          right[j].key->view(), context)
                        ? intersect(a.additional, right[j].schema, context)
                        : right[j].schema;
      append(right[j].key, std::move(node));
      ++j;
    } else {
      append(left[i].key, intersect(left[i].schema, right[j].schema, context));
      ++i;
      ++j;
    }
  }
  return merged;
}

// Whether giving the pattern `pattern` the other side's `additional` adds nothing to the names the
// other side declares: each of them that the pattern matches has a merged node inside `additional`.
bool additional_adds_nothing_to_declared(std::string_view pattern, const ObjectLeaf& other,
                                         const PropertyMap& merged_properties,
                                         CanonicalContext& context) {
  for (const PropertyEntry& entry : other.properties.entries()) {
    if (!expect_compiled_pattern(pattern, entry.key->view(), context)) continue;
    const Schema* node = find_property(merged_properties, entry.key->view());
    // A containment that is merely not shown counts as a failure, so `additional` is folded into
    // the pattern only on proof. With no declared name matching the pattern, the loop finds
    // nothing to object to and the answer is true.
    if (node == nullptr ||
        node_within(other.additional, *node, context) != Containment::Contained) {
      return false;
    }
  }
  return true;
}

struct MergedPatterns {
  PropertyMap map;
  bool exact = true;  // the merged leaf states both sides' constraints on every name exactly
};

// The patterns of both sides (one pattern text on both: its two nodes intersected). When only one
// side has patterns and the other has `additional`, that `additional` applies to the names a
// pattern matches and the other side does not declare: the pattern's node takes it, unless the
// other side declares a name the pattern matches and `additional` would add something to it (the
// merged pattern binds that name too, which its side never held to `additional`). Such a pattern
// keeps its own node, which is wider than exact for the undeclared names it matches (unless
// `additional` adds nothing to it either), so the merge is never narrower than its operands.
MergedPatterns merge_patterns(const ObjectLeaf& a, const ObjectLeaf& b,
                              const PropertyMap& merged_properties, CanonicalContext& context) {
  MergedPatterns merged{a.pattern_properties, true};
  // Starts from the patterns of `a` and folds in those of `b`. The old node is taken out before
  // the entry is written again, so a text found on both sides ends up as one entry.
  for (const PropertyEntry& entry : b.pattern_properties.entries()) {
    Schema removed = remove_property(merged.map, entry.key->view());
    Schema node = removed ? intersect(std::move(removed), entry.schema, context) : entry.schema;
    (void)upsert_property(merged.map, entry.key, std::move(node));
  }
  if (!a.pattern_properties.empty() && !b.pattern_properties.empty()) {
    // With equal texts, a name reached by one side's patterns is reached by the other's, so
    // neither `additional` applies to it. With different texts it may: if `a` has ^x and `b` has
    // ^y plus `additional` A, then `b` holds an undeclared x1 to A, but in the merged leaf x1
    // matches ^x and escapes A.
    merged.exact = same_pattern_texts(a.pattern_properties, b.pattern_properties) ||
                   (!a.additional && !b.additional);
    return merged;
  }
  // At most one side has patterns from here on, so at most one of the two assignments happens.
  // Null means there is no `additional` to push into a pattern, and the copied map is already
  // exact.
  const ObjectLeaf* other = nullptr;
  if (!a.pattern_properties.empty() && b.additional) other = &b;
  if (!b.pattern_properties.empty() && a.additional) other = &a;
  if (other == nullptr) return merged;
  PropertyMap narrowed;
  for (const PropertyEntry& entry : merged.map.entries()) {
    Schema node = entry.schema;
    // Say pattern ^x has node P and the other side declares x1 as D beside `additional` A.
    // Narrowing ^x to P and A would also hold x1 to A, which is harmless only if the merged node
    // of x1 already lies in A.
    if (additional_adds_nothing_to_declared(entry.key->view(), *other, merged_properties,
                                            context)) {
      node = intersect(entry.schema, other->additional, context);
    } else if (node_within(other->additional, entry.schema, context) != Containment::Contained) {
      // Only the flag drops here. The loop goes on, so the remaining patterns can still be
      // narrowed.
      merged.exact = false;
    }
    insert_property_at(narrowed, narrowed.size(), entry.key, std::move(node));
  }
  merged.map = std::move(narrowed);
  return merged;
}

// An absent node means no constraint, so the other one is returned as it is, and two absent nodes
// give an absent node.
Schema tighter_node(const Schema& a, const Schema& b, CanonicalContext& context) {
  if (a && b) return intersect(a, b, context);
  return a ? a : b;
}

}  // namespace

Containment node_within(const Schema& outer, const Schema& inner, CanonicalContext& context) {
  const auto outer_names = unevaluable_string_keywords(outer, context);
  if (!outer_names->empty()) {
    const auto inner_names = unevaluable_string_keywords(inner, context);
    // Comparing sizes first is a cheap refusal: two outer names can't all be among one inner name.
    // The subset test after it needs both lists sorted.
    if (inner_names->size() < outer_names->size() ||
        !std::ranges::includes(*inner_names, *outer_names)) {
      return Containment::NotShown;
    }
  }
  // Clearing the flag makes `raised` speak for this trial alone. It is restored before either of
  // the returns below, so an earlier inexact mark survives and a failed trial adds none.
  const bool saved = context.inexact;
  context.inexact = false;
  const Schema meet = intersect(outer, inner, context);
  const bool raised = context.inexact;
  context.inexact = saved;
  if (raised) return Containment::NotShown;
  return same_node(follow_references(meet, context), follow_references(inner, context))
             ? Containment::Contained
             : Containment::NotShown;
}

ObjectLeaf intersect_object_leaves(const ObjectLeaf& a, const ObjectLeaf& b,
                                   CanonicalContext& context) {
  ObjectLeaf merged;
  merged.properties = merge_properties(a, b, context);
  // Must follow the property merge, since it looks up names in `merged.properties`.
  MergedPatterns patterns = merge_patterns(a, b, merged.properties, context);
  merged.pattern_properties = std::move(patterns.map);
  // The flag is only ever raised here, so an inexact mark set by an earlier step stays.
  if (!patterns.exact) context.mark_inexact();

  merged.required = a.required;
  merged.required.insert(merged.required.end(), b.required.begin(), b.required.end());
  // Sorting brings equal names together so that unique can drop repeats: [a, c] and [b, c] become
  // [a, b, c, c], then [a, b, c]. Being stable, it keeps the text of `a` for a shared name.
  std::ranges::stable_sort(merged.required, [](const Text& x, const Text& y) {
    return x->view() < y->view();
  });
  const auto [first, last] = std::ranges::unique(
      merged.required, [](const Text& x, const Text& y) { return x->view() == y->view(); });
  merged.required.erase(first, last);

  merged.property_names = tighter_node(a.property_names, b.property_names, context);
  merged.additional = tighter_node(a.additional, b.additional, context);

  merged.violations = clone_violations(a.violations);
  for (const ObjectViolation& violation : b.violations) {
    merged.violations.push_back(clone_object_violation(violation));
  }
  // Same scheme as for the required names: unique removes only neighbours, so equal violations
  // must be sorted together first.
  std::ranges::stable_sort(merged.violations, [](const ObjectViolation& x,
                                                 const ObjectViolation& y) {
    return compare_object_violations(x, y) < 0;
  });
  const auto [vfirst, vlast] = std::ranges::unique(merged.violations, violations_equal);
  merged.violations.erase(vfirst, vlast);

  // The larger minimum and the smaller maximum win, so 2 to 5 with 3 to 9 gives 3 to 5.
  merged.sizes.minimum = tighter_minimum(a.sizes.minimum, b.sizes.minimum);
  merged.sizes.maximum = tighter_maximum(a.sizes.maximum, b.sizes.maximum);
  return merged;
}

Schema intersect_object_values(std::vector<CanonicalJson> values, const ObjectLeaf& leaf,
                               CanonicalContext& context) {
  Interner& interner = context.interner;
  std::vector<Schema> residuals;
  // Returning true takes the value out of the set, either because it is rejected or because a
  // residual node was pushed in its place. Returning false keeps it as a plain value.
  std::erase_if(values, [&](const CanonicalJson& value) {
    const json::Object* object = value->value().if_object();
    if (object == nullptr) return true;
    const auto count = numbers::BigInteger::from_u64(object->size());
    if (!bounds_admit_count(leaf.sizes, count)) return true;
    for (const Text& name : leaf.required) {
      if (!object->contains(name->view())) return true;
    }
    Schema residual_names;
    if (leaf.property_names) {
      for (const json::Member& member : *object) {
        // The inner breaks leave only the switch, so after an undecided key the later keys are
        // still tested and can reject the value.
        switch (key_constraint_admits(leaf.property_names, member.key.view(), context)) {
          case Admission::Rejected: return true;
          case Admission::Undecided: residual_names = leaf.property_names; break;
          case Admission::Admitted: break;
        }
      }
    }
    std::vector<ObjectViolation> residual_violations;
    for (const ObjectViolation& violation : leaf.violations) {
      switch (object_violation_witnessed(violation, *object, context)) {
        case Admission::Rejected: return true;
        case Admission::Undecided:
          residual_violations.push_back(clone_object_violation(violation));
          break;
        case Admission::Admitted: break;
      }
    }
    // Exact means nothing is left undecided. The member loop below can still clear it.
    bool exact = residual_violations.empty() && !residual_names;
    PropertyMap members;
    for (const json::Member& member : *object) {
      Schema single = intern_schema(interner, Const{to_canonical_json(member.value)});
      Schema node = property_schema_for(leaf, member.key.view(), context);
      // A True node constrains nothing, so the member's constant is used directly and no
      // intersection is run.
      if (!node->is<True>()) {
        node = intersect(std::move(node), single, context);
        if (node->is<False>()) return true;
        // A member is settled when its constant comes back unchanged from the intersection.
        // Anything else is kept as the member's node and forces a residual.
        if (!same_node(follow_references(node, context), single)) exact = false;
      } else {
        node = std::move(single);
      }
      (void)upsert_property(members, make_text(member.key.view()), std::move(node));
    }
    if (exact) return false;
    ObjectLeaf residual;
    residual.properties = std::move(members);
    for (const PropertyEntry& entry : residual.properties.entries()) {
      residual.required.push_back(entry.key);
    }
    residual.violations = std::move(residual_violations);
    // Together with every member being required, this maximum closes the object: for {"a":1,"b":2}
    // both names are required and the maximum is 2, so no third name fits.
    residual.sizes.maximum = count;
    residual.property_names = std::move(residual_names);
    residuals.push_back(make_object_schema(std::move(residual), context));
    return true;
  });
  // Runs after the filtering, when `values` holds just the exactly admitted ones, and puts their
  // set ahead of the residual nodes in the union.
  residuals.insert(residuals.begin(), make_value_set_schema(interner, std::move(values)));
  return unite_all(std::move(residuals), context);
}

}  // namespace kestrova::validator::canonical
