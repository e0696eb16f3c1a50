/*
 * Decides structural equality level by level instead of by recursion. Shallow compares one pair of
 * kinds or parts and queues the child pairs it cannot settle at once, so its true means only
 * "equal so far". drain then takes pairs off the queue and compares their kinds, which may queue
 * more, until the queue is empty or a pair differs. with_pending ties the two steps together for
 * the public functions that can meet child nodes, while texts, names, formats and bounds are
 * compared directly.
 */
#include "validator/canonical/model/equality.h"

#include <utility>
#include <vector>

namespace kestrova::validator::canonical {

namespace {

using Pair = std::pair<const SchemaData*, const SchemaData*>;

// Compares everything but child nodes; child pairs that are not one object go to `pending`.
class Shallow {
 public:
  // Keeps a reference to the caller's vector, which must outlive this object; that sharing is how
  // drain sees the pairs queued here.
  explicit Shallow(std::vector<Pair>& pending) : pending_(pending) {}

  // Settles a child pair if it can and queues it otherwise. Two nulls are equal by the first test
  // and a single null fails the second, so the nodes are dereferenced only when both exist. A true
  // result after queueing is provisional: the caller must drain the list before trusting it.
  bool child(const Schema& a, const Schema& b) {
    if (a.get() == b.get()) return true;
    if (!a || !b) return false;
    if (a->hash() != b->hash() || a->table() == b->table()) return false;
    pending_.emplace_back(a.get(), b.get());
    return true;
  }
  bool children(std::span<const Schema> a, std::span<const Schema> b) {
    // Must come before the loop, which indexes b by the positions of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!child(a[i], b[i])) return false;
    }
    return true;
  }
  // An absent bound equals only an absent one, so a facet without a minimum differs from one with
  // a minimum of 1.
  bool facet(const ContainsFacet& a, const ContainsFacet& b) {
    return child(a.schema, b.schema) && big_integers_equal(a.minimum, b.minimum) &&
           big_integers_equal(a.maximum, b.maximum);
  }
  bool violation(const ObjectViolation& a, const ObjectViolation& b) {
    // With equal indexes both values hold the same alternative, so the std::get calls on b below
    // cannot throw.
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<NameFails>(&a)) return child(x->schema, std::get<NameFails>(b).schema);
    if (const auto* x = std::get_if<UndeclaredValueFails>(&a)) {
      const auto& y = std::get<UndeclaredValueFails>(b);
      return names_equal(x->names, y.names) && names_equal(x->patterns, y.patterns) &&
             child(x->additional, y.additional);
    }
    const auto& x = std::get<PatternValueFails>(a);
    const auto& y = std::get<PatternValueFails>(b);
    return texts_equal(x.pattern, y.pattern) && child(x.schema, y.schema);
  }
  // Compares the entries by position and does not consult form(); the same keys in another order
  // make the maps unequal.
  bool property_maps(const PropertyMap& a, const PropertyMap& b) {
    const auto left = a.entries();
    const auto right = b.entries();
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!texts_equal(left[i].key, right[i].key) || !child(left[i].schema, right[i].schema)) {
        return false;
      }
    }
    return true;
  }
  bool array_leaf(const ArrayLeaf& a, const ArrayLeaf& b) {
    // The size of contains is tested here so that the loop below can index both lists. Child pairs
    // may already be queued when a later test fails; that does no harm, because the whole
    // comparison is then false and the list is dropped.
    if (!cardinality_bounds_equal(a.lengths, b.lengths) || a.distinctness != b.distinctness ||
        !children(a.prefix, b.prefix) || !child(a.items, b.items) ||
        a.contains.size() != b.contains.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.contains.size(); ++i) {
      if (!facet(a.contains[i], b.contains[i])) return false;
    }
    return true;
  }
  bool object_leaf(const ObjectLeaf& a, const ObjectLeaf& b) {
    if (!cardinality_bounds_equal(a.sizes, b.sizes) || !names_equal(a.required, b.required) ||
        !child(a.property_names, b.property_names) || !property_maps(a.properties, b.properties) ||
        !property_maps(a.pattern_properties, b.pattern_properties) ||
        !child(a.additional, b.additional) || a.violations.size() != b.violations.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.violations.size(); ++i) {
      if (!violation(a.violations[i], b.violations[i])) return false;
    }
    return true;
  }

  bool kinds(const SchemaKind& a, const SchemaKind& b) {
    // Guarantees that std::get<K>(b) below finds the alternative that the visitor found in a.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&]<class K>(const K& x) -> bool {
          const K& y = std::get<K>(b);
          if constexpr (std::is_same_v<K, MultiType>) {
            return x.mask.bits() == y.mask.bits();
          } else if constexpr (std::is_same_v<K, TypedGroup>) {
            return x.ty == y.ty && child(x.body, y.body);
          } else if constexpr (std::is_same_v<K, Not>) {
            return child(x.body, y.body);
          } else if constexpr (std::is_same_v<K, String>) {
            const StringLeaf& l = *x.leaf;
            const StringLeaf& r = *y.leaf;
            return cardinality_bounds_equal(l.lengths, r.lengths) &&
                   names_equal(l.patterns, r.patterns) &&
                   names_equal(l.excluded_patterns, r.excluded_patterns) &&
                   formats_equal(l.formats, r.formats) &&
                   formats_equal(l.excluded_formats, r.excluded_formats) &&
                   names_equal(l.content_media_types, r.content_media_types) &&
                   names_equal(l.content_encodings, r.content_encodings) &&
                   names_equal(l.excluded, r.excluded);
          } else if constexpr (std::is_same_v<K, Integer>) {
            // multiple_of is compared by its folded list, because different members can mean the
            // same constraint. With fold_divisors, members 2 and 3 fold to their least common
            // multiple 6, and the single member 6 folds to itself, so both leaves count as equal
            // here.
            return bounds_equal(x.leaf->bounds, y.leaf->bounds) &&
                   divisor_members_equal(x.leaf->multiple_of.folded, y.leaf->multiple_of.folded) &&
                   divisor_members_equal(x.leaf->not_multiple_of.members,
                                         y.leaf->not_multiple_of.members);
          } else if constexpr (std::is_same_v<K, Number>) {
            // Limits are compared as text, not by numeric value. Once has_value agrees, a present
            // l implies a present r, so both can be dereferenced.
            const auto same_bound = [](const std::optional<BoundNumber>& l,
                                       const std::optional<BoundNumber>& r) {
              if (l.has_value() != r.has_value()) return false;
              return !l || (l->inclusive == r->inclusive && l->limit.text() == r->limit.text());
            };
            return x.leaf->excludes_integers == y.leaf->excludes_integers &&
                   same_bound(x.leaf->minimum, y.leaf->minimum) &&
                   same_bound(x.leaf->maximum, y.leaf->maximum) &&
                   divisor_members_equal(x.leaf->multiple_of.folded, y.leaf->multiple_of.folded) &&
                   divisor_members_equal(x.leaf->not_multiple_of.members,
                                         y.leaf->not_multiple_of.members);
          } else if constexpr (std::is_same_v<K, Array>) {
            return array_leaf(*x.leaf, *y.leaf);
          } else if constexpr (std::is_same_v<K, Object>) {
            return object_leaf(*x.leaf, *y.leaf);
          } else if constexpr (std::is_same_v<K, Const>) {
            return json_values_equal(x.value, y.value);
          } else if constexpr (std::is_same_v<K, Raw>) {
            return json_values_equal(x.json.value, y.json.value);
          } else if constexpr (std::is_same_v<K, Enum>) {
            const auto l = x.values.elements();
            const auto r = y.values.elements();
            if (l.size() != r.size()) return false;
            for (std::size_t i = 0; i < l.size(); ++i) {
              if (!json_values_equal(l[i], r[i])) return false;
            }
            return true;
          } else if constexpr (std::is_same_v<K, AllOf> || std::is_same_v<K, AnyOf>) {
            return children(x.branches.elements(), y.branches.elements());
          } else if constexpr (std::is_same_v<K, OneOf>) {
            return children(x.branches, y.branches);
          } else if constexpr (std::is_same_v<K, Reference>) {
            return texts_equal(x.name, y.name);
          } else {
            // A new kind with a payload needs its own branch above; without one it would land
            // here, and any two values of that kind would count as equal.
            return true;  // True, False
          }
        },
        a);
  }

 private:
  std::vector<Pair>& pending_;
};

// Pairs are taken from the back, and their order does not affect the answer, since every pair must
// match. For Not(A) against Not(B) from two interners, with equal hashes for A and B, kinds queues
// the pair A, B and returns true; this loop then compares the kinds of A and B.
bool drain(std::vector<Pair>& pending) {
  Shallow shallow(pending);
  while (!pending.empty()) {
    // Copies the pair before pop_back destroys it; a reference would dangle, and kinds may also
    // grow the vector.
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a == b) continue;
    if (a->hash() != b->hash() || !shallow.kinds(a->kind(), b->kind())) return false;
  }
  return true;
}

// Runs the test first, since it fills the list that drain empties. If the test fails, drain is
// skipped and the queued pairs are discarded with the vector.
template <class Test>
bool with_pending(Test test) {
  std::vector<Pair> pending;
  Shallow shallow(pending);
  return test(shallow) && drain(pending);
}

}  // namespace

bool schemas_equal(const SchemaData& a, const SchemaData& b) {
  if (&a == &b) return true;
  if (a.hash() != b.hash() || a.table() == b.table()) return false;
  return kinds_equal(a.kind(), b.kind());
}

// Two null pointers are equal and one null is unequal to any node, so both are valid when
// dereferenced for the overload above.
bool schemas_equal(const Schema& a, const Schema& b) {
  if (a.get() == b.get()) return true;
  if (!a || !b) return false;
  return schemas_equal(*a, *b);
}

// The two kinds at the top are compared without a hash test, as they carry none here; their child
// nodes still use their stored hashes.
bool kinds_equal(const SchemaKind& a, const SchemaKind& b) {
  return with_pending([&](Shallow& shallow) { return shallow.kinds(a, b); });
}

// A shared object is settled by its address, otherwise the views decide. Unless both are the same
// pointer, neither may be null.
bool texts_equal(const Text& a, const Text& b) noexcept {
  return a.get() == b.get() || a->view() == b->view();
}

bool names_equal(std::span<const Text> a, std::span<const Text> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!texts_equal(a[i], b[i])) return false;
  }
  return true;
}

bool formats_equal(std::span<const StringFormat> a, std::span<const StringFormat> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Must precede std::get on b. It also makes a builtin format differ from a Text, even one that
    // spells the builtin's name.
    if (a[i].index() != b[i].index()) return false;
    if (const auto* builtin = std::get_if<BuiltinFormat>(&a[i])) {
      if (*builtin != std::get<BuiltinFormat>(b[i])) return false;
    } else if (!texts_equal(std::get<Text>(a[i]), std::get<Text>(b[i]))) {
      return false;
    }
  }
  return true;
}

// An absent minimum and a minimum of 0 are different here, because big_integers_equal first
// compares whether the values are present.
bool cardinality_bounds_equal(const Bounds& a, const Bounds& b) { return bounds_equal(a, b); }

// Entries must agree position by position in both their limit text and their exact value.
bool divisor_members_equal(const std::vector<BoundRational>& a,
                           const std::vector<BoundRational>& b) {
  return bound_rational_lists_equal(a, b);
}

// A facet is not a node and has no hash to reject it early, so its parts are compared directly and
// only its schema can enter the pending list. The violation and leaf functions below work the same
// way.
bool contains_facets_equal(const ContainsFacet& a, const ContainsFacet& b) {
  return with_pending([&](Shallow& shallow) { return shallow.facet(a, b); });
}

bool violations_equal(const ObjectViolation& a, const ObjectViolation& b) {
  return with_pending([&](Shallow& shallow) { return shallow.violation(a, b); });
}

bool array_leaves_equal(const ArrayLeaf& a, const ArrayLeaf& b) {
  return with_pending([&](Shallow& shallow) { return shallow.array_leaf(a, b); });
}

bool object_leaves_equal(const ObjectLeaf& a, const ObjectLeaf& b) {
  return with_pending([&](Shallow& shallow) { return shallow.object_leaf(a, b); });
}

}  // namespace kestrova::validator::canonical
