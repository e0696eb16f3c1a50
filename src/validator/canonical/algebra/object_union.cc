#include "validator/canonical/algebra/object_union.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <string_view>
#include <utility>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/coalesce.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/sample_values.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/patterns.h"

namespace kestrova::validator::canonical {
namespace {

// The proved steps of the phase give up after this many rewrites (every rewrite keeps the union
// exact, so stopping early only keeps more leaves).
constexpr std::size_t kMaxRewrites = 1024;
// The coverage test gives up (answers not shown) after examining this many split halves.
constexpr std::size_t kMaxCoverageHalves = 65536;
// What the sampling shortcut asks for.
constexpr std::uint32_t kSampleDepth = 6;
constexpr std::int32_t kSampleSteps = 4096;
constexpr std::size_t kSampleCount = 6;

// A test that intersects only to decide: the inexact flag is saved and cleared now and restored on
// every path; exact() tells whether the test ran clean with budget left.
class Trial {
 public:
  explicit Trial(CanonicalContext& context) : context_(context), saved_(context.inexact) {
    context.inexact = false;
  }
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;
  ~Trial() { context_.inexact = saved_; }

  [[nodiscard]] bool exact() const {
    return !context_.inexact && context_.intersection_budget > 0;
  }

 private:
  CanonicalContext& context_;
  bool saved_;
};

bool has_budget(const CanonicalContext& context) { return context.intersection_budget > 0; }

// The same node or equal ones; two absent nodes count as the same.
bool same_node(const Schema& a, const Schema& b) {
  if (a.get() == b.get()) return true;
  return a && b && schemas_equal(a, b);
}

Schema node_of(ObjectLeaf leaf, CanonicalContext& context) {
  return make_object_schema(std::move(leaf), context);
}

// The node of a leaf built for a proof, leaving the inexact flag as it was: a node widened by a
// spent budget only makes the containment proofs that use it harder, and False is always proved.
// The leaf is consumed (callers hand over the copy they built for the proof).
Schema proof_node(ObjectLeaf leaf, CanonicalContext& context) {
  const Trial trial(context);
  return node_of(std::move(leaf), context);
}

// X lies in Y: their intersection (X first) is X.
bool lies_in(const Schema& x, const Schema& y, CanonicalContext& context) {
  return same_node(intersect(x, y, context), x);
}

bool names_contain(std::span<const Text> sorted, std::string_view name) {
  return std::ranges::binary_search(sorted, name, std::less<>{},
                                    [](const Text& text) { return text->view(); });
}

// Whether the sorted name list `sorted` holds every name of the sorted list `names`: each name is
// searched by halving in what is left after the previous one, and a name both lists share as one
// text is found without comparing bytes.
bool holds_all_names(std::span<const Text> sorted, std::span<const Text> names) {
  std::size_t at = 0;
  for (const Text& name : names) {
    // `at` stays on a found name: the next name may repeat it.
    if (at < sorted.size() && sorted[at].get() == name.get()) continue;
    const std::string_view key = name->view();
    std::size_t count = sorted.size() - at;
    while (count > 0) {
      const std::size_t half = count / 2;
      if (sorted[at + half]->view() < key) {
        at += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    if (at == sorted.size() || sorted[at]->view() != key) return false;
  }
  return true;
}

// Adds `name` to the sorted required list (nothing when present).
void add_required(ObjectLeaf& leaf, const Text& name) {
  const auto at = std::ranges::lower_bound(leaf.required, name->view(), std::less<>{},
                                           [](const Text& text) { return text->view(); });
  if (at != leaf.required.end() && (*at)->view() == name->view()) return;
  leaf.required.insert(at, name);
}

void remove_required(ObjectLeaf& leaf, std::string_view name) {
  std::erase_if(leaf.required, [&](const Text& text) { return text->view() == name; });
}

bool has_additional(const ObjectLeaf& leaf) { return static_cast<bool>(leaf.additional); }

bool sizes_only(const ObjectLeaf& leaf) {
  return leaf.required.empty() && !leaf.property_names && leaf.properties.empty() &&
         leaf.pattern_properties.empty() && !leaf.additional && leaf.violations.empty();
}

bool admits_empty_object(const ObjectLeaf& leaf) {
  return leaf.required.empty() && leaf.violations.empty() &&
         (!leaf.sizes.minimum || leaf.sizes.minimum->is_zero());
}

// The leaf with its sizes narrowed to `range` (the larger minimum, the smaller maximum).
ObjectLeaf narrowed_to(const ObjectLeaf& leaf, const Bounds& range) {
  ObjectLeaf narrowed = leaf;
  narrowed.sizes = Bounds{tighter_minimum(leaf.sizes.minimum, range.minimum),
                          tighter_maximum(leaf.sizes.maximum, range.maximum)};
  return narrowed;
}

enum class Step : std::uint8_t { Covered, NotCovered, Split };

// One half of the coverage test: covered by its own emptiness or by one node, or to be split on
// the first of `names`.
Step coverage_step(const ObjectLeaf& leaf, std::span<const Schema> others,
                   std::span<const Text> names, CanonicalContext& context) {
  const Schema node = node_of(leaf, context);
  if (node->is<False>()) return Step::Covered;
  const auto* object = node->as<Object>();
  bool tested = false;
  for (const Schema& other : others) {
    if (const auto* candidate = other->as<Object>(); candidate != nullptr && object != nullptr) {
      if (!holds_all_names(object->leaf->required, candidate->leaf->required)) continue;
    }
    tested = true;
    if (node_within(other, node, context) == Containment::Contained) return Step::Covered;
  }
  if (names.empty()) return Step::NotCovered;
  if (tested || leaf.additional || leaf.property_names || !leaf.pattern_properties.empty() ||
      leaf.sizes.maximum) {
    return Step::Split;
  }
  const bool named = std::ranges::any_of(
      leaf.required, [&](const Text& name) { return names_contain(names, name->view()); });
  return named ? Step::Split : Step::NotCovered;
}

// --- Steps of the phase ---------------------------------------------------------------------

// Leaves equal but for their sizes collapse; overlapping or touching sizes-only leaves take one
// range; a minimum of 1 goes where another leaf admits the empty object.
void prepare(std::vector<ObjectLeaf>& leaves) {
  leaves = group_object_windows(std::move(leaves));
  std::vector<Bounds> ranges;
  for (const ObjectLeaf& leaf : leaves) {
    if (sizes_only(leaf)) ranges.push_back(leaf.sizes);
  }
  for (ObjectLeaf& leaf : leaves) {
    if (!sizes_only(leaf)) continue;
    for (bool changed = true; changed;) {
      changed = false;
      for (const Bounds& range : ranges) {
        std::vector<Bounds> joined = merge_windows({leaf.sizes, range});
        if (joined.size() == 1 && !cardinality_bounds_equal(joined.front(), leaf.sizes)) {
          leaf.sizes = std::move(joined.front());
          changed = true;
        }
      }
    }
  }
  if (std::ranges::any_of(leaves, admits_empty_object)) {
    for (ObjectLeaf& leaf : leaves) {
      if (leaf.sizes.minimum && leaf.sizes.minimum->compare_u64(1) == 0) leaf.sizes.minimum.reset();
    }
  }
  leaves = group_object_windows(std::move(leaves));
}

bool pattern_maps_equal(const PropertyMap& a, const PropertyMap& b) {
  const auto x = a.entries();
  const auto y = b.entries();
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](const PropertyEntry& p, const PropertyEntry& q) {
           return p.key->view() == q.key->view() && same_node(p.schema, q.schema);
         });
}

bool violation_lists_equal(const std::vector<ObjectViolation>& a,
                           const std::vector<ObjectViolation>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), violations_equal);
}

// The one name in which two leaves differ (required by one only, declared by one only, or declared
// by both with different nodes); none when they differ in no name or in more than one.
std::optional<Text> single_differing_name(const ObjectLeaf& a, const ObjectLeaf& b) {
  std::optional<Text> found;
  bool several = false;
  const auto note = [&](const Text& name) {
    if (!found) {
      found = name;
    } else if ((*found)->view() != name->view()) {
      several = true;
    }
  };
  std::vector<Text> differing;
  std::ranges::set_symmetric_difference(a.required, b.required, std::back_inserter(differing),
                                        std::less<>{}, [](const Text& t) { return t->view(); },
                                        [](const Text& t) { return t->view(); });
  for (const Text& name : differing) note(name);
  const auto x = a.properties.entries();
  const auto y = b.properties.entries();
  std::size_t i = 0;
  std::size_t j = 0;
  while ((i < x.size() || j < y.size()) && !several) {
    if (j == y.size() || (i < x.size() && x[i].key->view() < y[j].key->view())) {
      note(x[i++].key);
    } else if (i == x.size() || y[j].key->view() < x[i].key->view()) {
      note(y[j++].key);
    } else {
      if (!same_node(x[i].schema, y[j].schema)) note(x[i].key);
      ++i;
      ++j;
    }
  }
  if (several) return std::nullopt;
  return found;
}

// Two leaves without `additional` that agree on everything but one name N become one leaf: the
// names both require, N's entry the union of the two nodes when both declare it, else none.
bool merge_one_pair(std::vector<ObjectLeaf>& leaves, CanonicalContext& context) {
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const ObjectLeaf& a = leaves[i];
    if (has_additional(a)) continue;
    for (std::size_t j = i + 1; j < leaves.size(); ++j) {
      const ObjectLeaf& b = leaves[j];
      if (has_additional(b) || !cardinality_bounds_equal(a.sizes, b.sizes) ||
          !same_node(a.property_names, b.property_names) ||
          !pattern_maps_equal(a.pattern_properties, b.pattern_properties) ||
          !violation_lists_equal(a.violations, b.violations)) {
        continue;
      }
      const std::optional<Text> name = single_differing_name(a, b);
      if (!name) continue;
      ObjectLeaf merged = a;
      merged.required.clear();
      std::ranges::set_intersection(a.required, b.required, std::back_inserter(merged.required),
                                    std::less<>{}, [](const Text& t) { return t->view(); },
                                    [](const Text& t) { return t->view(); });
      const Schema ours = remove_property(merged.properties, (*name)->view());
      const Schema* theirs = find_property(b.properties, (*name)->view());
      if (ours && theirs != nullptr) {
        Schema joined = same_node(ours, *theirs) ? ours : unite_all({ours, *theirs}, context);
        if (!joined->is<True>()) (void)upsert_property(merged.properties, *name, std::move(joined));
      }
      leaves[i] = std::move(merged);
      leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(j));
      return true;
    }
  }
  return false;
}

// Whether the leaf can be kept without the coverage test: its node meets no other node (proved),
// or, with enough leaves, a sampled object is admitted by it and surely rejected by every other.
bool surely_needed(std::span<const ObjectLeaf> leaves, std::span<const Schema> nodes,
                   std::size_t index, CanonicalContext& context) {
  {
    Trial trial(context);
    bool disjoint = true;
    for (std::size_t j = 0; j < nodes.size() && disjoint; ++j) {
      if (j != index) disjoint = intersect(nodes[index], nodes[j], context)->is<False>();
    }
    if (disjoint && trial.exact()) return true;
  }
  if (leaves.size() < kSamplingLeafCount) return false;
  Trial trial(context);
  std::int32_t steps = kSampleSteps;
  std::vector<json::Value> samples = sample_schema_values(
      nodes[index], context_definition_resolver(context), kSampleDepth, steps, context);
  if (samples.size() > kSampleCount) samples.resize(kSampleCount);
  for (const json::Value& sample : samples) {
    if (!sample.is_object()) continue;
    const CanonicalJson value = to_canonical_json(sample);
    const json::Object& members = value->value().as_object();
    if (object_leaf_admits_value(leaves[index], members, context) != Admission::Admitted) continue;
    bool only_here = true;
    for (std::size_t j = 0; j < leaves.size() && only_here; ++j) {
      if (j != index) {
        only_here = object_leaf_admits_value(leaves[j], members, context) == Admission::Rejected;
      }
    }
    if (only_here) return true;
  }
  return false;
}

bool covered_by_others(const ObjectLeaf& leaf, std::span<const Schema> others,
                       std::span<const Text> names, CanonicalContext& context) {
  Trial trial(context);
  const bool covered = object_leaf_covered(leaf, others, names, context);
  return covered && trial.exact();
}

// The leaf split by the size bounds of each other leaf E in turn: the parts outside E's bounds and
// the part inside them must all be covered. (Proving only the parts outside E's bounds would drop
// objects inside them that no other leaf admits.)
bool covered_by_size_split(std::span<const ObjectLeaf> leaves, std::size_t index,
                           std::span<const Schema> others, std::span<const Text> names,
                           CanonicalContext& context) {
  const ObjectLeaf& leaf = leaves[index];
  for (std::size_t e = 0; e < leaves.size(); ++e) {
    if (e == index) continue;
    std::vector<Bounds> parts = complement_cardinality_bounds(leaves[e].sizes);
    if (parts.empty()) continue;
    parts.push_back(leaves[e].sizes);
    bool covered = true;
    for (const Bounds& range : parts) {
      ObjectLeaf part = narrowed_to(leaf, range);
      // A part equal to the whole leaf was refused by the whole test already.
      if (cardinality_bounds_equal(part.sizes, leaf.sizes) ||
          !covered_by_others(part, others, names, context)) {
        covered = false;
        break;
      }
    }
    if (covered) return true;
  }
  return false;
}

// Whether building the node of the leaf (or of the leaf with required names, sizes or declared
// properties changed) runs no intersection, so spends no budget: the object builder intersects only
// for a key constraint, for an `additionalProperties` false (which becomes one) and for pattern
// properties.
bool builds_without_intersections(const ObjectLeaf& leaf) {
  return !leaf.property_names && leaf.pattern_properties.empty() && !(leaf.additional && leaf.additional->is<False>());
}

// The nodes of the leaves (intersect_each_object_leaf) for the steps of one round of rewrites, which
// all read the same leaves until one changes them: built once when building them spends no budget,
// else again at every step that asks, so that budgets run out where they did.
class LeafNodes {
 public:
  explicit LeafNodes(const std::vector<ObjectLeaf>& leaves)
      : leaves_(leaves), free_(std::ranges::all_of(leaves, builds_without_intersections)) {}
  const std::vector<Schema>& get(CanonicalContext& context) {
    if (!built_ || !free_) {
      nodes_ = intersect_each_object_leaf(leaves_, context);
      built_ = true;
    }
    return nodes_;
  }

 private:
  const std::vector<ObjectLeaf>& leaves_;
  bool free_;
  bool built_ = false;
  std::vector<Schema> nodes_;
};

bool remove_covered_leaf(std::vector<ObjectLeaf>& leaves, LeafNodes& leaf_nodes, CanonicalContext& context) {
  const std::vector<Schema>& nodes = leaf_nodes.get(context);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (surely_needed(leaves, nodes, i, context)) continue;
    const std::vector<Text> names = collect_other_property_names(leaves, i);
    const std::vector<Schema> others = schemas_except_index(nodes, i);
    if (covered_by_others(leaves[i], others, names, context) ||
        covered_by_size_split(leaves, i, others, names, context)) {
      leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// A required name dropped (case 1 keeps the count as a minimum size) when the objects that lack it
// lie in another leaf.
bool relax_required_name(std::vector<ObjectLeaf>& leaves, LeafNodes& leaf_nodes, CanonicalContext& context) {
  const std::vector<Schema>& nodes = leaf_nodes.get(context);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const ObjectLeaf& leaf = leaves[i];
    if (has_additional(leaf)) continue;
    // The other leaves the relaxed leaf may lie in: they require the leaf's names but `name`.
    const auto may_hold = [&](std::size_t o, const Text& name) {
      const std::vector<Text>& other = leaves[o].required;
      return o != i && holds_all_names(leaf.required, other) && !names_contain(other, name->view());
    };
    const bool free_proof = builds_without_intersections(leaf);
    for (const Text& name : leaf.required) {
      // With no leaf to hold it the proof node could change nothing; it is built only when building
      // it spends budget, as it always was, so that budgets run out where they did.
      if (free_proof && std::ranges::none_of(std::views::iota(std::size_t{0}, leaves.size()),
                                             [&](std::size_t o) { return may_hold(o, name); })) {
        continue;
      }
      for (int with_minimum = 0; with_minimum < 2; ++with_minimum) {
        if (with_minimum == 1 && leaf.sizes.minimum) break;
        // The leaf without `name` required (on the second round with the count of its names as the
        // minimum size).
        const auto relaxed = [&] {
          ObjectLeaf candidate = leaf;
          remove_required(candidate, name->view());
          if (with_minimum == 1) {
            candidate.sizes.minimum = numbers::BigInteger::from_u64(leaf.required.size());
          }
          return candidate;
        };
        ObjectLeaf lacking = relaxed();
        (void)upsert_property(lacking.properties, name, shared_false(context.interner));
        const Schema missing = proof_node(std::move(lacking), context);
        if (missing->is<False>()) continue;
        for (std::size_t o = 0; o < leaves.size(); ++o) {
          if (!may_hold(o, name)) continue;
          Trial trial(context);
          if (lies_in(missing, nodes[o], context) && trial.exact()) {
            leaves[i] = relaxed();
            return true;
          }
        }
      }
    }
  }
  return false;
}

// The whole list becomes the unconstrained leaf when the leaves together are shown to admit every
// object.
bool cover_everything(std::vector<ObjectLeaf>& leaves, LeafNodes& leaf_nodes, CanonicalContext& context) {
  if (leaves.size() < 2) return false;
  const auto zero = numbers::BigInteger::from_u64(0);
  const bool empty_admitted = std::ranges::any_of(leaves, [&](const ObjectLeaf& leaf) {
    return leaf.required.empty() && leaf.violations.empty() && bounds_admit_count(leaf.sizes, zero);
  });
  if (!empty_admitted) return false;
  std::vector<Text> names;
  for (const ObjectLeaf& leaf : leaves) {
    names.insert(names.end(), leaf.required.begin(), leaf.required.end());
    for (const PropertyEntry& entry : leaf.properties.entries()) names.push_back(entry.key);
  }
  std::ranges::stable_sort(names, std::less<>{}, [](const Text& t) { return t->view(); });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const Text& a, const Text& b) { return a->view() == b->view(); }),
              names.end());
  const std::vector<Schema>& nodes = leaf_nodes.get(context);
  if (!covered_by_others(ObjectLeaf{}, nodes, names, context)) return false;
  leaves.clear();
  leaves.emplace_back();
  return true;
}

// A size bound of a leaf dropped when the leaf's objects beyond it are covered by the others.
bool relax_size_bounds(std::vector<ObjectLeaf>& leaves, LeafNodes& leaf_nodes, CanonicalContext& context) {
  const std::vector<Schema>& nodes = leaf_nodes.get(context);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const std::vector<Bounds> ranges = complement_cardinality_bounds(leaves[i].sizes);
    if (ranges.empty()) continue;
    const std::vector<Schema> others = schemas_except_index(nodes, i);
    const std::vector<Text> names = collect_other_property_names(leaves, i);
    for (const Bounds& range : ranges) {
      ObjectLeaf beyond = leaves[i];
      beyond.sizes = range;
      if (!covered_by_others(beyond, others, names, context)) continue;
      if (range.minimum) {
        leaves[i].sizes.maximum.reset();
      } else {
        leaves[i].sizes.minimum.reset();
      }
      return true;
    }
  }
  return false;
}

}  // namespace

bool node_within_object_leaf(const Schema& node, std::span<const ObjectLeaf> leaves,
                             std::size_t index, CanonicalContext& context) {
  core::check_invariant(index < leaves.size(), "leaf index inside the list");
  return lies_in(node, node_of(leaves[index], context), context);
}

namespace {
thread_local std::uint64_t covered_calls = 0;
}  // namespace

std::uint64_t object_leaf_covered_calls() noexcept { return covered_calls; }

bool object_leaf_covered(ObjectLeaf leaf, std::span<const Schema> others,
                         std::span<const Text> names, CanonicalContext& context) {
  ++covered_calls;
  struct Half {
    ObjectLeaf leaf;
    std::size_t next;  // the first name of `names` it may still be split on
  };
  std::vector<Half> stack;
  stack.push_back({std::move(leaf), 0});
  std::size_t examined = 0;
  while (!stack.empty()) {
    if (++examined > kMaxCoverageHalves) return false;
    Half half = std::move(stack.back());
    stack.pop_back();
    const std::span<const Text> rest = names.subspan(half.next);
    switch (coverage_step(half.leaf, others, rest, context)) {
      case Step::Covered: break;
      case Step::NotCovered: return false;
      case Step::Split: {
        const Text& name = rest.front();
        ObjectLeaf with = half.leaf;
        add_required(with, name);
        ObjectLeaf without = std::move(half.leaf);
        (void)upsert_property(without.properties, name, shared_false(context.interner));
        stack.push_back({std::move(without), half.next + 1});
        stack.push_back({std::move(with), half.next + 1});
        break;
      }
    }
  }
  return true;
}

bool merge_property_maps(std::vector<ObjectLeaf>& leaves, CanonicalContext& context) {
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (has_additional(leaves[i])) continue;
    std::vector<Text> names;
    for (const PropertyEntry& entry : leaves[i].properties.entries()) names.push_back(entry.key);
    for (const Text& name : names) {
      for (std::size_t j = 0; j < leaves.size(); ++j) {
        const ObjectLeaf& li = leaves[i];
        const ObjectLeaf& lj = leaves[j];
        if (j == i || has_additional(lj)) continue;
        if (!std::ranges::all_of(lj.required, [&](const Text& r) {
              return r->view() == name->view() || names_contain(li.required, r->view());
            })) {
          continue;
        }
        const Schema* own = find_property(li.properties, name->view());
        core::check_invariant(own != nullptr, "the key came from this leaf");
        const Schema ni = *own;
        const Schema* theirs = find_property(lj.properties, name->view());
        ObjectLeaf widened = li;
        if (theirs != nullptr) {
          const Schema nj = *theirs;
          if (same_node(nj, ni)) continue;
          {
            Trial trial(context);
            (void)upsert_property(widened.properties, name, unite_all({ni, nj}, context));
            fold_matching_patterns(widened.properties, li.pattern_properties, name, context);
            if (!trial.exact()) continue;
          }
          const Schema* written = find_property(widened.properties, name->view());
          core::check_invariant(written != nullptr, "the entry was just written");
          if (same_node(*written, ni)) continue;
          if ((*written)->is<True>()) (void)remove_property(widened.properties, name->view());
        } else {
          (void)remove_property(widened.properties, name->view());
        }
        ObjectLeaf test = widened;
        if (theirs != nullptr) {
          (void)upsert_property(test.properties, name, *theirs);
        } else {
          (void)remove_property(test.properties, name->view());
        }
        add_required(test, name);
        const Schema added = proof_node(std::move(test), context);
        bool passed = added->is<False>();
        if (!passed) {
          Trial trial(context);
          const Schema other = node_of(lj, context);
          passed = lies_in(added, other, context) && trial.exact();
        }
        if (passed && has_budget(context)) {
          leaves[i] = std::move(widened);
          return true;
        }
      }
    }
  }
  return false;
}

bool relax_object_sizes(std::vector<ObjectLeaf>& leaves, CanonicalContext& context) {
  // The objects of `beyond` (not False) lie in some other leaf.
  const auto beyond_covered = [&](std::size_t i, const ObjectLeaf& beyond) {
    Schema node;
    {
      Trial trial(context);
      node = node_of(beyond, context);
      if (!trial.exact() || node->is<False>()) return false;
    }
    for (std::size_t j = 0; j < leaves.size(); ++j) {
      if (j == i) continue;
      Trial trial(context);
      if (node_within_object_leaf(node, leaves, j, context) && trial.exact()) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const ObjectLeaf& leaf = leaves[i];
    if (leaf.sizes.minimum && !leaf.sizes.minimum->is_zero()) {
      ObjectLeaf below = leaf;
      below.sizes = complement_cardinality_bounds(Bounds{leaf.sizes.minimum, {}}).front();
      if (beyond_covered(i, below)) {
        leaves[i].sizes.minimum.reset();
        return true;
      }
    }
    if (!leaf.sizes.maximum) continue;
    const numbers::BigInteger maximum = *leaf.sizes.maximum;
    ObjectLeaf above = leaf;
    above.sizes = complement_cardinality_bounds(Bounds{{}, maximum}).front();
    if (beyond_covered(i, above)) {
      leaves[i].sizes.maximum.reset();
      return true;
    }
    if (maximum.compare_u64(leaf.required.size()) != 0) continue;
    for (std::size_t j = 0; j < leaves.size(); ++j) {
      if (j == i) continue;
      ObjectLeaf traded = leaves[i];
      traded.sizes.maximum.reset();
      for (const PropertyEntry& entry : leaves[j].properties.entries()) {
        if (names_contain(traded.required, entry.key->view())) continue;
        const PropertySlot slot = search_property(traded.properties, entry.key->view());
        if (!slot.found) insert_property_at(traded.properties, slot.index, entry.key, entry.schema);
      }
      ObjectLeaf larger = traded;
      larger.sizes.minimum = complement_cardinality_bounds(Bounds{{}, maximum}).front().minimum;
      const Schema x = proof_node(std::move(larger), context);
      if (x->is<False>()) {
        leaves[i] = std::move(traded);
        return true;
      }
      Trial trial(context);
      const Schema y = node_of(leaves[j], context);
      if (same_node(intersect(x, y, context), x) && trial.exact()) {
        leaves[i] = std::move(traded);
        return true;
      }
    }
  }
  return false;
}

void unite_object_leaves(std::vector<ObjectLeaf>& leaves, CanonicalContext& context) {
  if (leaves.empty()) return;
  prepare(leaves);
  for (std::size_t rewrites = 0;
       rewrites < kMaxRewrites && leaves.size() <= kObjectPhaseLeafLimit; ++rewrites) {
    while (merge_one_pair(leaves, context)) {
    }
    LeafNodes nodes(leaves);
    if (remove_covered_leaf(leaves, nodes, context) || relax_required_name(leaves, nodes, context) ||
        relax_object_sizes(leaves, context) || cover_everything(leaves, nodes, context) ||
        relax_size_bounds(leaves, nodes, context) || merge_property_maps(leaves, context)) {
      continue;
    }
    break;
  }
}

}  // namespace kestrova::validator::canonical
