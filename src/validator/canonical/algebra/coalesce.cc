/*
 * Rewrites lists of alternative leaves, where a value is admitted if one leaf admits it, into
 * shorter lists for the same values. Leaves are sorted by their constraints other than the range,
 * runs with equal constraints have their ranges merged, and the coalescing functions end by
 * dropping leaves that another one contains. Number leaves join one by one along their sorted
 * order instead, and array leaves first widen over the windows of leaves that constrain the length
 * alone. The containment tests are one-sided: false means containment was not shown, and the leaf
 * stays.
 */
#include "validator/canonical/algebra/coalesce.h"

#include <algorithm>
#include <compare>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/order.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;

// Lexicographic, a list that is a prefix of the other first.
template <class T, class Compare>
std::strong_ordering compare_lists(const std::vector<T>& a, const std::vector<T>& b,
                                   Compare compare) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto c = compare(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::strong_ordering compare_divisor_lists(const std::vector<BoundRational>& a,
                                           const std::vector<BoundRational>& b) {
  return compare_lists(a, b, compare_bound_rationals);
}

std::strong_ordering compare_texts(const Text& a, const Text& b) { return a->view() <=> b->view(); }

// Absent first, then by value.
bool minimum_less(const std::optional<BigInteger>& a, const std::optional<BigInteger>& b) {
  return compare_optional_big_integers(a, b) < 0;
}

BigInteger plus_one(const BigInteger& value) { return BigInteger::from_mpz(value.to_mpz() + 1); }

// Whether every divisor of `outer` divides some divisor of `inner`.
bool divisors_divide(const std::vector<BoundRational>& outer,
                     const std::vector<BoundRational>& inner) {
  // Whatever satisfies inner then satisfies outer: outer {2} against inner {6} holds because 6 is
  // a multiple of 2. An empty outer holds at once; a non-empty outer fails against an empty inner.
  return std::ranges::all_of(outer, [&](const BoundRational& e) {
    return std::ranges::any_of(inner,
                               [&](const BoundRational& g) { return canonical_number_is_multiple_of(e, g); });
  });
}

// Whether every excluded divisor of `outer` is a multiple of some excluded divisor of `inner`.
bool exclusions_covered(const std::vector<BoundRational>& outer,
                        const std::vector<BoundRational>& inner) {
  // The direction is the reverse of the one for required divisors. If inner excludes the multiples
  // of 2 and outer those of 4, whatever inner admits is not a multiple of 2 and so not one of 4.
  return std::ranges::all_of(outer, [&](const BoundRational& f) {
    return std::ranges::any_of(inner,
                               [&](const BoundRational& h) { return canonical_number_is_multiple_of(h, f); });
  });
}

// Removes every leaf that another kept leaf contains; `contains(j, i)` with list indexes.
template <class Leaf, class Contains>
void drop_contained(std::vector<Leaf>& leaves, Contains contains) {
  if (leaves.size() < 2) return;
  // A dropped leaf cannot drop another, so of two leaves that contain each other one survives: the
  // first goes because of the second, which then finds no kept container.
  std::vector<bool> kept(leaves.size(), true);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    for (std::size_t j = 0; j < leaves.size() && kept[i]; ++j) {
      if (j != i && kept[j] && contains(j, i)) kept[i] = false;
    }
  }
  // Moving starts after all decisions are made, because the predicates read the leaves by index.
  // Survivors keep their order.
  std::size_t out = 0;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (kept[i]) {
      if (out != i) leaves[out] = std::move(leaves[i]);
      ++out;
    }
  }
  leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(out), leaves.end());
}

// Exact numeric order of two limits.
std::strong_ordering compare_limits(const BoundNumber& a, const BoundNumber& b) {
  // Both flags are set to inclusive so that the limits alone decide the order; side_contains
  // weighs inclusiveness itself.
  return compare_number_texts(BoundNumber{a.limit, true}, BoundNumber{b.limit, true});
}

// Whether `outer` admits every number `inner` admits on one side.
bool side_contains(const std::optional<BoundNumber>& outer, const std::optional<BoundNumber>& inner,
                   BoundSide side) {
  // An absent bound is unlimited, so an absent outer contains everything on this side, and a
  // present outer cannot contain an absent inner. At equal limits x > 3 does not contain x >= 3,
  // which admits the 3.
  if (!outer) return true;
  if (!inner) return false;
  const auto c = compare_limits(*outer, *inner);
  if (c == 0) return outer->inclusive || !inner->inclusive;
  return side == BoundSide::Minimum ? c < 0 : c > 0;
}

bool number_leaf_contains(const NumberLeaf& j, const NumberLeaf& i) {
  return side_contains(j.minimum, i.minimum, BoundSide::Minimum) &&
         side_contains(j.maximum, i.maximum, BoundSide::Maximum) &&
         divisors_divide(j.multiple_of.folded, i.multiple_of.folded) &&
         exclusions_covered(j.not_multiple_of.members, i.not_multiple_of.members) &&
         (!j.excludes_integers || i.excludes_integers);
}

// Puts leaves that may join next to one another: divisors, exclusions and the flag form the group,
// and within it an absent minimum comes first, then the smaller one, the inclusive one first on
// equal text. number_leaves_join relies on this order.
bool number_order_less(const NumberLeaf& a, const NumberLeaf& b) {
  if (const auto c = compare_divisor_lists(a.multiple_of.folded, b.multiple_of.folded); c != 0) {
    return c < 0;
  }
  if (const auto c = compare_divisor_lists(a.not_multiple_of.members, b.not_multiple_of.members);
      c != 0) {
    return c < 0;
  }
  if (a.excludes_integers != b.excludes_integers) return !a.excludes_integers;
  if (!a.minimum || !b.minimum) return !a.minimum && b.minimum;
  if (a.minimum->limit.text() == b.minimum->limit.text()) {
    return a.minimum->inclusive && !b.minimum->inclusive;
  }
  return compare_number_texts(*a.minimum, *b.minimum) < 0;
}

// Whether L (sorted after P) joins P: same divisors, and ranges that overlap or touch, or a single
// divisor with no multiple in the gap between them.
bool number_leaves_join(const NumberLeaf& p, const NumberLeaf& l) {
  if (!divisor_members_equal(p.multiple_of.folded, l.multiple_of.folded) ||
      !divisor_members_equal(p.not_multiple_of.members, l.not_multiple_of.members) ||
      p.excludes_integers != l.excludes_integers) {
    return false;
  }
  // Without a maximum p reaches past l. If l has no minimum, neither has p, as absent minimums
  // sort first within a group, so the two overlap.
  if (!p.maximum || !l.minimum) return true;
  // One inclusive end is enough to touch: x < 3 and x >= 3 leave nothing out, while x < 3 and x >
  // 3 lack the 3 and go on to the divisor test.
  const bool same_text = p.maximum->limit.text() == l.minimum->limit.text();
  if (same_text) {
    if (p.maximum->inclusive || l.minimum->inclusive) return true;
  } else if (compare_number_with_bound(*p.maximum, l.minimum->limit.text(), BoundSide::Maximum)) {
    return true;
  }
  if (p.multiple_of.folded.size() != 1) return false;
  // The gap holds the numbers between the leaves, so its ends flip inclusiveness: a limit p admits
  // is outside it. For multiples of 5 with x <= 11 and x >= 14, the gap is 11 < x < 14; its lower
  // end rounds up to 15, which fails x < 14, so the leaves join. If rounding gives no result they
  // stay apart.
  const BoundNumber gap_low{parse_canonical_number(p.maximum->limit.text()),
                            !p.maximum->inclusive};
  const BoundNumber gap_high{parse_canonical_number(l.minimum->limit.text()),
                             !l.minimum->inclusive};
  const auto least =
      round_bound_to_multiple(p.multiple_of.folded.front(), gap_low, BoundSide::Minimum);
  return least && !compare_number_with_bound(gap_high, least->limit.text(), BoundSide::Maximum);
}

// The larger of the two maximums of leaves that join.
std::optional<BoundNumber> larger_maximum(const std::optional<BoundNumber>& p,
                                          const std::optional<BoundNumber>& l) {
  if (!p || !l) return std::nullopt;
  if (p->limit.text() == l->limit.text()) return p->inclusive && !l->inclusive ? p : l;
  // l is larger when it admits p's limit and p does not admit l's; otherwise p's maximum stays.
  const bool l_larger = compare_number_with_bound(*l, p->limit.text(), BoundSide::Maximum) &&
                        !compare_number_with_bound(*p, l->limit.text(), BoundSide::Maximum);
  return l_larger ? l : p;
}

// Lengths are left out, since leaves that differ in length alone must fall into one run. Lists are
// compared entry by entry in their stored order.
std::strong_ordering compare_string_keys(const StringLeaf& a, const StringLeaf& b) {
  if (auto c = compare_lists(a.patterns, b.patterns, compare_texts); c != 0) return c;
  if (auto c = compare_lists(a.excluded_patterns, b.excluded_patterns, compare_texts); c != 0) {
    return c;
  }
  if (auto c = compare_lists(a.formats, b.formats, compare_formats); c != 0) return c;
  if (auto c = compare_lists(a.excluded_formats, b.excluded_formats, compare_formats); c != 0) {
    return c;
  }
  if (auto c = compare_lists(a.content_media_types, b.content_media_types, compare_texts); c != 0) {
    return c;
  }
  if (auto c = compare_lists(a.content_encodings, b.content_encodings, compare_texts); c != 0) {
    return c;
  }
  return compare_lists(a.excluded, b.excluded, compare_texts);
}

// Has to agree with compare_string_keys on equal leaves, since group_windows sorts with one and
// cuts the runs with the other.
bool string_keys_equal(const StringLeaf& a, const StringLeaf& b) {
  return names_equal(a.patterns, b.patterns) &&
         names_equal(a.excluded_patterns, b.excluded_patterns) &&
         formats_equal(a.formats, b.formats) &&
         formats_equal(a.excluded_formats, b.excluded_formats) &&
         names_equal(a.content_media_types, b.content_media_types) &&
         names_equal(a.content_encodings, b.content_encodings) && names_equal(a.excluded, b.excluded);
}

bool same_format(const StringFormat& a, const StringFormat& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<BuiltinFormat>(&a)) return *x == std::get<BuiltinFormat>(b);
  return texts_equal(std::get<Text>(a), std::get<Text>(b));
}

// Every entry of `inner` occurs in `outer`.
template <class T, class Same>
bool list_within(const std::vector<T>& inner, const std::vector<T>& outer, Same same) {
  return std::ranges::all_of(inner, [&](const T& entry) {
    return std::ranges::any_of(outer, [&](const T& other) { return same(entry, other); });
  });
}

// J's constraints are a part of K's: J admits every string K admits (lengths aside).
bool string_lists_within(const StringLeaf& j, const StringLeaf& k) {
  // Entries are matched by equality, so a pattern that merely implies another one is not noticed
  // and both leaves stay.
  return list_within(j.patterns, k.patterns, texts_equal) &&
         list_within(j.excluded_patterns, k.excluded_patterns, texts_equal) &&
         list_within(j.formats, k.formats, same_format) &&
         list_within(j.excluded_formats, k.excluded_formats, same_format) &&
         list_within(j.content_media_types, k.content_media_types, texts_equal) &&
         list_within(j.content_encodings, k.content_encodings, texts_equal) &&
         list_within(j.excluded, k.excluded, texts_equal);
}

std::size_t string_entries(const StringLeaf& leaf) {
  return leaf.patterns.size() + leaf.excluded_patterns.size() + leaf.formats.size() +
         leaf.excluded_formats.size() + leaf.content_media_types.size() +
         leaf.content_encodings.size() + leaf.excluded.size();
}

// Bounds are not part of the order; merge_integer_leaf_ranges sorts them within each run.
bool integer_order_less(const IntegerLeaf& a, const IntegerLeaf& b) {
  if (const auto c = compare_divisor_lists(a.multiple_of.folded, b.multiple_of.folded); c != 0) {
    return c < 0;
  }
  return compare_divisor_lists(a.not_multiple_of.members, b.not_multiple_of.members) < 0;
}

bool integer_leaf_contains(const IntegerLeaf& p, const IntegerLeaf& t) {
  return bounds_contain(p.bounds, t.bounds) &&
         divisors_divide(p.multiple_of.folded, t.multiple_of.folded) &&
         exclusions_covered(p.not_multiple_of.members, t.not_multiple_of.members);
}

// Merges sorted windows; `joins_gap(p, w)` may join a window that starts beyond p's maximum + 1.
template <class JoinsGap>
std::vector<Bounds> merge_sorted_windows(std::vector<Bounds> windows, JoinsGap joins_gap) {
  if (windows.size() < 2) return windows;
  // Sorting by minimum, absent ones first, makes it enough to compare each window with the last
  // one written.
  std::ranges::stable_sort(windows, [](const Bounds& a, const Bounds& b) {
    return minimum_less(a.minimum, b.minimum);
  });
  std::vector<Bounds> out;
  out.push_back(std::move(windows.front()));
  for (std::size_t i = 1; i < windows.size(); ++i) {
    Bounds& w = windows[i];
    Bounds& p = out.back();
    // Counts are whole, so windows touch when one starts right after the other ends: 1 to 3 and 4
    // to 6 become 1 to 6. The order of the tests means joins_gap is called with p's maximum and
    // w's minimum both present, which the integer callback relies on.
    const bool joins = !w.minimum || !p.maximum ||
                       w.minimum->compare(plus_one(*p.maximum)) <= 0 || joins_gap(p, w);
    if (!joins) {
      out.push_back(std::move(w));
      continue;
    }
    if (!w.minimum) p.minimum.reset();
    // An unlimited end wins. Otherwise the larger maximum is kept, since w may lie inside p, as 2
    // to 3 does in 1 to 9.
    if (!p.maximum || !w.maximum) {
      p.maximum.reset();
    } else if (w.maximum->compare(*p.maximum) > 0) {
      p.maximum = std::move(w.maximum);
    }
  }
  return out;
}

// Appends one leaf per merged window: copies of the key for all but the last, the key itself last.
template <class Leaf>
void emit_group(std::vector<Leaf>& out, Leaf key, std::vector<Bounds> windows,
                Bounds Leaf::*window) {
  // The window that key holds on entry is overwritten, so callers may pass a key whose window was
  // already moved out.
  std::vector<Bounds> merged = merge_windows(std::move(windows));
  core::check_invariant(!merged.empty(), "a group holds at least one window");
  for (std::size_t i = 0; i + 1 < merged.size(); ++i) {
    Leaf leaf = key;
    leaf.*window = std::move(merged[i]);
    out.push_back(std::move(leaf));
  }
  key.*window = std::move(merged.back());
  out.push_back(std::move(key));
}

// Sorts the leaves by their group key and replaces each run of equal keys by its merged leaves.
template <class Leaf, class Compare, class Equal, class Emit>
std::vector<Leaf> group_windows(std::vector<Leaf> leaves, Compare compare, Equal equal,
                                Bounds Leaf::*window, Emit emit) {
  if (leaves.size() < 2) return leaves;
  std::ranges::stable_sort(leaves, [&](const Leaf& a, const Leaf& b) { return compare(a, b) < 0; });
  std::vector<Leaf> grouped;
  std::size_t start = 0;
  while (start < leaves.size()) {
    std::size_t end = start + 1;
    while (end < leaves.size() && equal(leaves[end], leaves[start])) ++end;
    std::vector<Bounds> windows;
    windows.reserve(end - start);
    // The windows are taken before the run's first leaf is moved on as the key. The other leaves
    // of the run can then be let go, as their constraints equal the key's.
    for (std::size_t i = start; i < end; ++i) windows.push_back(std::move(leaves[i].*window));
    emit(grouped, std::move(leaves[start]), std::move(windows));
    start = end;
  }
  return grouped;
}

// The same node, or equal ones (both absent counts as the same).
bool same_node(const Schema& a, const Schema& b) { return schemas_equal(a, b); }

std::strong_ordering compare_nodes(const Schema& a, const Schema& b) {
  // This also covers two absent nodes, so at most one side is null on the next line and
  // compare_schemas sees two present nodes.
  if (a.get() == b.get()) return std::strong_ordering::equal;
  if (!a || !b) return !a ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_schemas(a, b);
}

std::strong_ordering compare_facets(const ContainsFacet& a, const ContainsFacet& b) {
  if (const auto c = compare_nodes(a.schema, b.schema); c != 0) return c;
  if (const auto c = compare_optional_big_integers(a.minimum, b.minimum); c != 0) return c;
  return compare_optional_big_integers(a.maximum, b.maximum);
}

std::strong_ordering compare_array_keys(const ArrayLeaf& a, const ArrayLeaf& b) {
  if (a.distinctness != b.distinctness) return a.distinctness <=> b.distinctness;
  if (const auto c = compare_lists(a.prefix, b.prefix, compare_nodes); c != 0) return c;
  if (const auto c = compare_nodes(a.items, b.items); c != 0) return c;
  return compare_lists(a.contains, b.contains, compare_facets);
}

bool same_prefix(const std::vector<Schema>& a, const std::vector<Schema>& b) {
  return a.size() == b.size() && std::ranges::equal(a, b, same_node);
}

bool same_contains(const std::vector<ContainsFacet>& a, const std::vector<ContainsFacet>& b) {
  return a.size() == b.size() && std::ranges::equal(a, b, contains_facets_equal);
}

bool array_keys_equal(const ArrayLeaf& a, const ArrayLeaf& b) {
  return a.distinctness == b.distinctness && same_prefix(a.prefix, b.prefix) &&
         same_node(a.items, b.items) && same_contains(a.contains, b.contains);
}

// Constrains only the length.
bool bare(const ArrayLeaf& leaf) {
  return leaf.distinctness == Distinctness::Unconstrained && leaf.prefix.empty() && !leaf.items &&
         leaf.contains.empty();
}

bool admits_empty_array(const ArrayLeaf& leaf) {
  // A facet without a minimum counts as needing a match, so it has to state zero for the empty
  // array to pass.
  return (!leaf.lengths.minimum || leaf.lengths.minimum->is_zero()) &&
         std::ranges::all_of(leaf.contains, [](const ContainsFacet& facet) {
           return facet.minimum && facet.minimum->is_zero();
         });
}

bool at_most_one(const std::optional<BigInteger>& maximum) {
  return maximum && maximum->compare_u64(1) <= 0;
}

// The single window two windows merge into, when they overlap or touch.
std::optional<Bounds> joined_window(const Bounds& a, const Bounds& b) {
  // Up to 1 and from 2 on merge into one window; up to 1 and from 3 on stay two and give no
  // result.
  std::vector<Bounds> merged = merge_windows({a, b});
  if (merged.size() != 1) return std::nullopt;
  return std::move(merged.front());
}

bool distinctness_admits(const ArrayLeaf& j, const ArrayLeaf& i) {
  switch (j.distinctness) {
    case Distinctness::Unconstrained:
      return true;
    case Distinctness::AllDistinct:
      // An array of at most one item has nothing to repeat, so it is distinct even if leaf i does
      // not ask for that.
      return i.distinctness == Distinctness::AllDistinct || at_most_one(i.lengths.maximum);
    case Distinctness::SomeRepeated:
      return i.distinctness == Distinctness::SomeRepeated;
  }
  return false;
}

bool array_leaf_contains(const ArrayLeaf& j, const ArrayLeaf& i) {
  if (!distinctness_admits(j, i) || !bounds_contain(j.lengths, i.lengths)) return false;
  // The first way to contain: all of j's facets occur in i, j does not constrain items, and j's
  // prefix begins i's. The size test keeps std::equal inside i's prefix. The last line asks i to
  // carry something extra, so leaves with equal constraints do not contain each other this way.
  const bool weaker =
      std::ranges::all_of(j.contains,
                          [&](const ContainsFacet& facet) {
                            return std::ranges::any_of(i.contains, [&](const ContainsFacet& other) {
                              return contains_facets_equal(facet, other);
                            });
                          }) &&
      !j.items && j.prefix.size() <= i.prefix.size() &&
      std::equal(j.prefix.begin(), j.prefix.end(), i.prefix.begin(), same_node) &&
      (i.items || i.prefix.size() > j.prefix.size() || i.contains.size() > j.contains.size());
  if (weaker) return true;
  // The second way: with all else equal, a leaf without a distinctness rule admits whatever a leaf
  // with one admits.
  return j.distinctness == Distinctness::Unconstrained &&
         i.distinctness != Distinctness::Unconstrained && same_prefix(j.prefix, i.prefix) &&
         same_node(j.items, i.items) && same_contains(j.contains, i.contains);
}

// Folds the first bare leaf whose maximum qualifies into the first leaf `fits` accepts whose
// lengths join it; at most one fold.
template <class Qualifies, class Fits>
void fold_bare_leaf(std::vector<ArrayLeaf>& leaves, Qualifies qualifies, Fits fits) {
  const auto b = std::ranges::find_if(
      leaves, [&](const ArrayLeaf& leaf) { return bare(leaf) && qualifies(leaf.lengths.maximum); });
  if (b == leaves.end()) return;
  for (ArrayLeaf& leaf : leaves) {
    if (&leaf == &*b || !fits(leaf)) continue;
    if (std::optional<Bounds> joined = joined_window(leaf.lengths, b->lengths)) {
      leaf.lengths = std::move(*joined);
      // Erasing invalidates b and possibly the leaf reference, so the joined lengths are stored
      // first and the function returns at once.
      leaves.erase(b);
      return;
    }
  }
}

}  // namespace

std::vector<ArrayLeaf> group_array_windows(std::vector<ArrayLeaf> leaves) {
  return group_windows(std::move(leaves), compare_array_keys, array_keys_equal, &ArrayLeaf::lengths,
                       emit_array_group);
}

void emit_array_group(std::vector<ArrayLeaf>& out, ArrayLeaf key, std::vector<Bounds> windows) {
  emit_group(out, std::move(key), std::move(windows), &ArrayLeaf::lengths);
}

std::vector<ObjectLeaf> group_object_windows(std::vector<ObjectLeaf> leaves) {
  // Equality is taken from the ordering itself, so sorting and cutting runs agree.
  return group_windows(
      std::move(leaves), compare_object_leaves_ignoring_sizes,
      [](const ObjectLeaf& a, const ObjectLeaf& b) {
        return compare_object_leaves_ignoring_sizes(a, b) == 0;
      },
      &ObjectLeaf::sizes, emit_object_group);
}

void emit_object_group(std::vector<ObjectLeaf>& out, ObjectLeaf key, std::vector<Bounds> windows) {
  emit_group(out, std::move(key), std::move(windows), &ObjectLeaf::sizes);
}

void coalesce_array_leaves(std::vector<ArrayLeaf>& leaves) {
  if (leaves.size() < 2) return;
  leaves = group_array_windows(std::move(leaves));
  std::vector<Bounds> bare_windows;
  for (const ArrayLeaf& leaf : leaves) {
    if (bare(leaf)) bare_windows.push_back(leaf.lengths);
  }
  for (ArrayLeaf& leaf : leaves) {
    if (bare(leaf)) continue;
    // A bare leaf admits every array whose length is in its window, so a leaf whose window joins
    // it can be widened over it without changing the union: an items leaf of 3 to 5 beside a bare
    // 0 to 2 becomes 0 to 5. A change only lengthens the window, and the loop stops after a pass
    // without one.
    for (bool changed = !bare_windows.empty(); changed;) {
      changed = false;
      for (const Bounds& w : bare_windows) {
        std::optional<Bounds> joined = joined_window(leaf.lengths, w);
        if (joined && !bounds_equal(*joined, leaf.lengths)) {
          leaf.lengths = std::move(*joined);
          changed = true;
        }
      }
    }
  }
  // Lowering a minimum of 1 adds at most the empty array, which some leaf already admits, so the
  // union stays the same.
  if (std::ranges::any_of(leaves, admits_empty_array)) {
    for (ArrayLeaf& leaf : leaves) {
      if (leaf.lengths.minimum && leaf.lengths.minimum->compare_u64(1) == 0) {
        leaf.lengths.minimum.reset();
      }
    }
  }
  // Widening can make windows of one key meet: 0 to 1 and 5 to 6 beside a bare 2 to 4 become 0 to
  // 4 and 2 to 6, which now merge.
  leaves = group_array_windows(std::move(leaves));
  // Arrays of at most one item are distinct anyway, so a bare leaf up to 1 beside distinct arrays
  // from 2 on becomes distinct arrays of any length. Other constraints on the leaf could reject
  // such arrays, so they rule the fold out.
  fold_bare_leaf(leaves, at_most_one, [](const ArrayLeaf& leaf) {
    return leaf.distinctness == Distinctness::AllDistinct && !leaf.items && leaf.prefix.empty() &&
           leaf.contains.empty();
  });
  // The empty array has no item that items or a prefix could reject, so a bare leaf of length 0
  // can be absorbed. A contains facet might demand a match, so leaves with one are passed over.
  fold_bare_leaf(
      leaves,
      [](const std::optional<BigInteger>& maximum) { return maximum && maximum->is_zero(); },
      [](const ArrayLeaf& leaf) {
        return (leaf.items || !leaf.prefix.empty()) && leaf.contains.empty();
      });
  drop_contained(leaves, [&](std::size_t j, std::size_t i) {
    return array_leaf_contains(leaves[j], leaves[i]);
  });
}

std::vector<Bounds> merge_windows(std::vector<Bounds> windows) {
  return merge_sorted_windows(std::move(windows), [](const Bounds&, const Bounds&) { return false; });
}

void emit_string_group(std::vector<StringLeaf>& out, StringLeaf key, std::vector<Bounds> windows) {
  emit_group(out, std::move(key), std::move(windows), &StringLeaf::lengths);
}

void merge_integer_leaf_ranges(std::vector<IntegerLeaf>& out, const IntegerLeaf& key,
                               std::vector<Bounds> ranges) {
  // A step is set for a single whole divisor other than 1; for 1, adjacent integers join already.
  // The key's bounds are not read, so the caller may have moved them out.
  std::optional<mpz_class> step;
  if (key.multiple_of.folded.size() == 1) {
    IntegerDivisorForm form = integer_divisor_form(key.multiple_of.folded.front());
    if (form.kind == IntegerDivisorKind::Whole) step = abs(form.value.to_mpz());
  }
  auto joins_gap = [&](const Bounds& p, const Bounds& w) {
    if (!step || *step == 0) return false;
    // The least multiple of the step at or above p's maximum + 1 lies at or beyond w's minimum.
    const mpz_class from = p.maximum->to_mpz() + 1;
    // With step 5, take a range up to 10 and one from 14 on: 11 / 5 rounds up to 3, so the next
    // multiple is 15, which is past 14, and the ranges join. Had the second started at 16, the 15
    // would lie in the gap and they would stay apart.
    mpz_class quotient;
    mpz_cdiv_q(quotient.get_mpz_t(), from.get_mpz_t(), step->get_mpz_t());
    const mpz_class least = quotient * *step;
    return least >= w.minimum->to_mpz();
  };
  for (Bounds& range : merge_sorted_windows(std::move(ranges), joins_gap)) {
    IntegerLeaf leaf{std::move(range), key.multiple_of, key.not_multiple_of};
    out.push_back(std::move(leaf));
  }
}

void coalesce_integer_leaves(std::vector<IntegerLeaf>& leaves) {
  if (leaves.size() > 1) {
    std::ranges::stable_sort(leaves, integer_order_less);
    std::vector<IntegerLeaf> merged;
    std::size_t start = 0;
    while (start < leaves.size()) {
      std::size_t end = start + 1;
      while (end < leaves.size() &&
             bound_rational_lists_equal(leaves[end].multiple_of.folded,
                                        leaves[start].multiple_of.folded) &&
             bound_rational_lists_equal(leaves[end].not_multiple_of.members,
                                        leaves[start].not_multiple_of.members)) {
        ++end;
      }
      std::vector<Bounds> ranges;
      ranges.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) ranges.push_back(std::move(leaves[i].bounds));
      merge_integer_leaf_ranges(merged, leaves[start], std::move(ranges));
      start = end;
    }
    leaves = std::move(merged);
  }
  // This works across different divisors: multiples of 6 from 0 to 10 lie within multiples of 3
  // from 0 to 20 and are dropped.
  drop_contained(leaves, [&](std::size_t p, std::size_t t) {
    return integer_leaf_contains(leaves[p], leaves[t]);
  });
}

void coalesce_number_leaves(std::vector<NumberLeaf>& leaves) {
  if (leaves.size() < 2) return;
  std::ranges::stable_sort(leaves, number_order_less);
  std::vector<NumberLeaf> joined;
  for (NumberLeaf& leaf : leaves) {
    // Thanks to the sort, comparing with the last joined leaf is enough. It starts no later than
    // the new one, so its minimum stays and its maximum alone may grow.
    if (!joined.empty() && number_leaves_join(joined.back(), leaf)) {
      NumberLeaf& p = joined.back();
      p.maximum = larger_maximum(p.maximum, leaf.maximum);
      continue;
    }
    joined.push_back(std::move(leaf));
  }
  leaves = std::move(joined);
  drop_contained(leaves, [&](std::size_t j, std::size_t i) {
    return number_leaf_contains(leaves[j], leaves[i]);
  });
}

void coalesce_string_leaves(std::vector<StringLeaf>& leaves) {
  if (leaves.size() < 2) return;
  leaves = group_windows(std::move(leaves), compare_string_keys, string_keys_equal,
                         &StringLeaf::lengths, emit_string_group);
  drop_contained(leaves, [&](std::size_t j, std::size_t k) {
    const StringLeaf& jl = leaves[j];
    const StringLeaf& kl = leaves[k];
    // Of two leaves with the same number of entries only the earlier one may contain the other, so
    // if both hold the same constraints the first stays and they do not compete.
    return bounds_contain(jl.lengths, kl.lengths) && string_lists_within(jl, kl) &&
           (j < k || string_entries(jl) < string_entries(kl));
  });
}

bool no_number_leaf_covers(std::span<const NumberLeaf> numbers, const IntegerLeaf& leaf,
                           CanonicalContext& context) {
  // Looks for one number leaf that covers the integer leaf by itself. Two leaves that cover it
  // only together are not noticed, so true means that no single cover was shown.
  for (const NumberLeaf& number : numbers) {
    if (number.excludes_integers) continue;
    const std::optional<IntegerBounds> bounds =
        number_bounds_to_integer_bounds(number.minimum, number.maximum);
    if (!bounds) continue;
    // Integers are multiples of 1 already. Left in, a divisor of 1 would find nothing to divide in
    // an integer leaf without divisors, and the cover would be missed.
    const Divisors divisors = drop_unit_divisors(number.multiple_of, context);
    if (bounds_contain(*bounds, leaf.bounds) &&
        divisors_divide(divisors.folded, leaf.multiple_of.folded) &&
        exclusions_covered(number.not_multiple_of.members, leaf.not_multiple_of.members)) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrova::validator::canonical
