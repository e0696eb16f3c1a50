// The array node builder: folds what the contains facets, items, prefix and distinctness imply into
// the lengths, drops what never applies, and answers False for a leaf no array meets.
#include <algorithm>
#include <limits>

#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/model/references.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;

// Brings the constraints on an array to one canonical, interned node, or to False when they
// contradict each other. make_array_schema works on its own copy of the leaf in a fixed order:
// contains facets first, then items and prefix, then the counting arguments, then distinctness,
// and finally the length check. Each stage relies on the lengths and lists the earlier ones have
// tightened. The helpers supply the counts, the resolved references and the disjointness tests
// those arguments need.
BigInteger facet_minimum(const ContainsFacet& facet) {
  return facet.minimum ? *facet.minimum : BigInteger::from_u64(1);
}

// A count as a number of list positions: beyond 64 bits is more than any list holds.
std::uint64_t as_positions(const BigInteger& count) {
  if (count.sign() == numbers::BigSign::Minus) return 0;
  const mpz_class value = count.to_mpz();
  if (value > mpz_class(std::numeric_limits<unsigned long>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return value.get_ui();
}

// Resolves a chain of references to the node behind it. Without definitions, or when a name is not
// found, the reference itself comes back, so callers must cope with a node that is still a
// Reference.
Schema follow(Schema node, const CanonicalContext& context) {
  // Bounded by the number of definitions: a cycle of references gives up at the repeat.
  std::size_t steps = context.definitions_handle ? context.definitions_handle->size() : 0;
  while (const auto* reference = node->as<Reference>()) {
    if (steps-- == 0) break;
    Schema target = lookup_definition(context, reference->name->view());
    if (!target) break;
    node = std::move(target);
  }
  return node;
}

// True only when the intersection reduces to False. Any other result counts as a possible overlap,
// which makes the callers keep an array rather than reject it.
bool disjoint(const Schema& a, const Schema& b, CanonicalContext& context) {
  return intersect(a, b, context)->is<False>();
}

}  // namespace

// Clearing `items` fits only when n is at most the prefix length, as in both calls below: no
// position governed by `items` can then exist. The prefix is cut to the tightened maximum, which
// may be lower than n.
void limit_array_length(ArrayLeaf& leaf, std::uint64_t n) {
  leaf.lengths.maximum = tighter_maximum(leaf.lengths.maximum, BigInteger::from_u64(n));
  const std::uint64_t keep = as_positions(*leaf.lengths.maximum);
  if (leaf.prefix.size() > keep) leaf.prefix.resize(keep);
  leaf.items = Schema{};
}

// Gives an upper limit on the number of distinct values a node admits, or a default result when
// none is known. Callers use it only as a ceiling.
FiniteCount finite_value_count(const Schema& node) {
  if (const auto* multi = node->as<MultiType>()) {
    const std::uint8_t bits = multi->mask.bits();
    // With only the two lowest bits in use, the mask's own value serves as the count: 1, 2 or 3.
    // Any other bit leaves the count unknown.
    if (bits != 0 && (bits & ~0x03) == 0) return {true, bits};
    return {};
  }
  if (const auto* integer = node->as<Integer>()) {
    const IntegerBounds& bounds = integer->leaf->bounds;
    if (!bounds.minimum || !bounds.maximum) return {};
    // Both bounds are inclusive, so 3 to 7 gives 5 values. The arithmetic is arbitrary-precision,
    // and the range test comes before the narrowing to a machine integer.
    const mpz_class count = bounds.maximum->to_mpz() - bounds.minimum->to_mpz() + 1;
    if (count < 0 || count > mpz_class(std::numeric_limits<unsigned long>::max())) return {};
    return {true, count.get_ui()};
  }
  if (node->is<Const>()) return {true, 1};
  if (node->is<Enum>()) return {true, value_set_members(node->kind()).size()};
  return {};
}

Schema make_array_schema(ArrayLeaf leaf, CanonicalContext& context) {
  Interner& interner = context.interner;
  // Contains facets: merged per schema, folded into the lengths where they say only that.
  if (!leaf.contains.empty()) {
    // Sorting puts equal schemas side by side, which the merge below depends on as it compares
    // only with the last kept facet. It also makes the result independent of the order the facets
    // came in.
    std::ranges::stable_sort(leaf.contains, [](const ContainsFacet& a, const ContainsFacet& b) {
      return compare_schemas(a.schema, b.schema) < 0;
    });
    std::vector<ContainsFacet> merged;
    for (ContainsFacet& facet : leaf.contains) {
      if (!merged.empty() && schemas_equal(merged.back().schema, facet.schema)) {
        ContainsFacet& kept = merged.back();
        // An absent minimum stands for 1, so both are made explicit before comparing: absent
        // merged with 0 must give 1, not 0.
        kept.minimum = tighter_minimum(facet_minimum(kept), facet_minimum(facet));
        kept.maximum = tighter_maximum(kept.maximum, facet.maximum);
        continue;
      }
      merged.push_back(std::move(facet));
    }
    leaf.contains.clear();
    for (ContainsFacet& facet : merged) {
      const BigInteger m = facet_minimum(facet);
      if (facet.maximum && m.compare(*facet.maximum) > 0) return shared_false(interner);
      // Every item matches True, so the number of matches is the length itself: a facet of 2 to 5
      // becomes lengths 2 to 5 and disappears.
      if (facet.schema->is<True>()) {
        if (!m.is_zero()) leaf.lengths.minimum = tighter_minimum(leaf.lengths.minimum, m);
        if (facet.maximum) {
          leaf.lengths.maximum = tighter_maximum(leaf.lengths.maximum, facet.maximum);
        }
        continue;
      }
      // Nothing matches False, so a minimum above zero cannot be met, while with a minimum of zero
      // any maximum holds by itself.
      if (facet.schema->is<False>()) {
        if (!m.is_zero()) return shared_false(interner);
        continue;
      }
      if (m.is_zero() && !facet.maximum) continue;
      // An explicit 1 and an absent minimum mean the same, so only the absent form is kept and
      // equal arrays get equal nodes.
      if (m.compare_u64(1) == 0) facet.minimum.reset();
      leaf.contains.push_back(std::move(facet));
    }
  }
  // Items and prefix entries that admit nothing end the array.
  if (leaf.items && leaf.items->is<False>()) {
    limit_array_length(leaf, leaf.prefix.size());
  } else if (leaf.items && leaf.items->is<True>()) {
    leaf.items = Schema{};
  }
  // An array has to stop before the first entry that admits nothing: with the prefix A, False, B
  // the maximum becomes 1 and only A remains.
  const auto first_false =
      std::ranges::find_if(leaf.prefix, [](const Schema& p) { return p->is<False>(); });
  if (first_false != leaf.prefix.end()) {
    limit_array_length(leaf, static_cast<std::uint64_t>(first_false - leaf.prefix.begin()));
  }
  if (leaf.lengths.maximum) {
    const std::uint64_t keep = as_positions(*leaf.lengths.maximum);
    if (leaf.prefix.size() > keep) leaf.prefix.resize(keep);
    // When the prefix already covers every allowed position, `items` never applies.
    if (leaf.items && keep <= leaf.prefix.size()) leaf.items = Schema{};
  }
  // A last entry equal to what the tail demands anyway adds nothing; without `items` the tail
  // admits everything, so True is dropped. This follows the cuts above, which can expose new last
  // entries.
  while (!leaf.prefix.empty() && (leaf.items ? schemas_equal(leaf.prefix.back(), leaf.items)
                                             : leaf.prefix.back()->is<True>())) {
    leaf.prefix.pop_back();
  }
  // A lower bound from facets whose schemas no item meets together.
  if (!leaf.contains.empty()) {
    std::vector<const ContainsFacet*> order;
    for (const ContainsFacet& facet : leaf.contains) order.push_back(&facet);
    // Larger minimums are tried first so that the greedy choice below tends to a higher sum. The
    // sum is a valid lower bound whichever facets are chosen.
    std::ranges::stable_sort(order, [](const ContainsFacet* a, const ContainsFacet* b) {
      return facet_minimum(*a).compare(facet_minimum(*b)) > 0;
    });
    std::vector<const ContainsFacet*> chosen;
    mpz_class sum = 0;
    for (const ContainsFacet* facet : order) {
      if (facet_minimum(*facet).is_zero()) continue;
      // One item cannot match two disjoint schemas, so the minimums of pairwise disjoint facets
      // add up: 2 strings and 3 numbers need 5 items, and a maximum of 4 is a contradiction.
      if (std::ranges::all_of(chosen, [&](const ContainsFacet* c) {
            return disjoint(c->schema, facet->schema, context);
          })) {
        chosen.push_back(facet);
        sum += facet_minimum(*facet).to_mpz();
      }
    }
    if (!chosen.empty()) {
      const BigInteger total = BigInteger::from_mpz(sum);
      if (leaf.lengths.maximum && total.compare(*leaf.lengths.maximum) > 0) {
        return shared_false(interner);
      }
      // A minimum that the facets already imply is removed, not raised, so that one constraint has
      // one form.
      if (leaf.lengths.minimum && leaf.lengths.minimum->compare(total) <= 0) {
        leaf.lengths.minimum.reset();
      }
    }
  }
  // Room for each facet's matches.
  for (const ContainsFacet& facet : leaf.contains) {
    const BigInteger m = facet_minimum(facet);
    if (m.is_zero()) continue;
    const bool tail_closed =
        leaf.lengths.maximum && as_positions(*leaf.lengths.maximum) <= leaf.prefix.size();
    const Schema tail = leaf.items ? leaf.items : shared_true(interner);
    // If positions after the prefix exist and may match, they can supply the matches and no limit
    // follows. Otherwise only the k prefix entries that may match count: a facet needing 2 strings
    // fails when just one entry admits a string.
    if (!tail_closed && !disjoint(tail, facet.schema, context)) continue;
    const auto k = static_cast<std::uint64_t>(std::ranges::count_if(
        leaf.prefix, [&](const Schema& p) { return !disjoint(p, facet.schema, context); }));
    if (m.compare_u64(k) > 0) return shared_false(interner);
  }
  // Distinctness.
  if (leaf.distinctness == Distinctness::SomeRepeated) {
    leaf.lengths.minimum = tighter_minimum(leaf.lengths.minimum, BigInteger::from_u64(2));
  } else if (leaf.distinctness == Distinctness::AllDistinct) {
    for (const ContainsFacet& facet : leaf.contains) {
      const FiniteCount count = finite_value_count(follow(facet.schema, context));
      // Matching items must all differ, so a facet cannot ask for more of them than its schema has
      // values: 3 matches among the integers 0 to 1 is impossible.
      if (count.finite && facet_minimum(facet).compare_u64(count.count) > 0) {
        return shared_false(interner);
      }
    }
    if (leaf.items) {
      const Schema items = follow(leaf.items, context);
      const FiniteCount count = finite_value_count(items);
      if (count.finite) {
        // Counts the prefix entries that may hold a value outside `items`; the others draw on the
        // same pool of values. With items 1 to 3, a string entry raises the room to 4, while an
        // entry fixed to 2 leaves it at 3. Overcounting only loosens the limit.
        const auto x = static_cast<std::uint64_t>(std::ranges::count_if(leaf.prefix, [&](const Schema& p) {
          const Schema meet = intersect(p, items, context);
          return !schemas_equal(meet, p);
        }));
        const std::uint64_t room = count.count > std::numeric_limits<std::uint64_t>::max() - x
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : count.count + x;
        leaf.lengths.maximum = tighter_maximum(leaf.lengths.maximum, BigInteger::from_u64(room));
      }
    }
  }
  // At most one item can never repeat, so distinctness says nothing. Tested after the room
  // computation, which may have lowered the maximum.
  if (leaf.distinctness == Distinctness::AllDistinct && leaf.lengths.maximum &&
      leaf.lengths.maximum->compare_u64(1) <= 0) {
    leaf.distinctness = Distinctness::Unconstrained;
  }
  // Placed after the distinctness step because that one can raise the minimum to 2 and lower the
  // maximum.
  if (leaf.lengths.minimum && leaf.lengths.maximum &&
      leaf.lengths.minimum->compare(*leaf.lengths.maximum) > 0) {
    return shared_false(interner);
  }
  // The check above has ruled out a positive minimum here, so the empty array is the one value
  // left and is stored as a constant.
  if (leaf.lengths.maximum && leaf.lengths.maximum->is_zero()) {
    return intern_schema(interner, Const{to_canonical_json(json::Value(json::Array{}))});
  }
  return intern_schema(interner, Array{std::move(leaf)});
}

}  // namespace kestrova::validator::canonical
