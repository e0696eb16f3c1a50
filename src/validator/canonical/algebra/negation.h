// Negation of canonical nodes: a node admitting exactly the values the given node rejects.
//
// A negation is exact (an ordinary node of leaves and combinators) or opaque (a Not holding the
// negated node, which the rest of the algebra treats as a black box). With `exact_only` set, a part
// that cannot be negated exactly makes the whole answer none; otherwise it becomes opaque. A typed
// leaf is negated as the union of the other JSON types and, per constraint of the leaf, the values
// of its type that break that one constraint. Nothing is memoised: a sub-node met twice is negated
// twice. Intersections spend the context's step budget; reference expansions spend the state's own
// expansion budget, so recursive definitions cannot recurse without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

struct NegationState {
  static constexpr std::uint64_t kInitialExpansionBudget = 1024;

  // Definitions whose negation is being expanded right now, innermost last.
  std::vector<Text> expanding;
  // The document's definitions, looked up by exact name; null for none.
  const Definitions* definitions = nullptr;
  // Names on a cycle of unguarded references: an AnyOf reaching one is not negated exactly.
  std::set<std::string, std::less<>> unguarded_cycle_names;
  // When set, unguarded_cycle_names is still to be found (for this node and `definitions`) by the
  // first AnyOf that asks: many negations meet none, and a node reaching many definitions has a
  // large graph.
  const Schema* cycles_pending = nullptr;
  std::uint64_t expansion_budget = kInitialExpansionBudget;
  bool exact_only = true;
  // Set when a reference named a definition that `definitions` does not hold (yet: a parse files a
  // definition only once the definition's own parse is over).
  bool missing_definition = false;
};

// The negation of `node` knowing the document's definitions: a strict first attempt that may expand
// every definition except those on a cycle of unguarded references (references not under an array
// or object child), then, when that gives nothing, an attempt without definitions that answers
// opaque Not nodes for what it cannot negate. None when even that fails. The context's inexact flag
// is raised only by the attempt whose answer is taken.
//
// A parse negates while some of the definitions a node reaches are still being parsed, so that
// whether a negation comes out exact would depend on the order the document is read in. When the
// strict attempt meets a name that `definitions` lacks, it is tried again with the definitions of
// an `earlier` parse of the same document under the names the current one lacks (each exact for
// its name, as every definition is); `missing`, when given, is set when even that meets a name
// neither holds, so that the caller can parse again with this parse's definitions at hand.
[[nodiscard]] std::optional<Schema> negate_with_definitions(const Schema& node,
                                                            const Definitions& definitions,
                                                            CanonicalContext& context,
                                                            const Definitions* earlier = nullptr,
                                                            bool* missing = nullptr);
// The definitions on a cycle of references that enters no array or object child, for the graph of
// `node` (as "#") and the definitions it reaches (all of them when one is named "#").
[[nodiscard]] std::set<std::string, std::less<>> unguarded_cycle_names(
    const Schema& node, const Definitions& definitions);

// The negation of `node`, or none when it cannot be negated under `state`.
[[nodiscard]] std::optional<Schema> negate(const Schema& node, NegationState& state,
                                           CanonicalContext& context);
void push_expanding(NegationState& state, Text name);

// Every value whose type the mask does not admit (number implies integer).
[[nodiscard]] Schema negate_type_mask(std::uint8_t mask, CanonicalContext& context);
// None for a leaf with content media types or encodings.
[[nodiscard]] std::optional<Schema> negate_string_leaf(const StringLeaf& leaf,
                                                       CanonicalContext& context);
[[nodiscard]] Schema negate_integer_leaf(const IntegerLeaf& leaf, CanonicalContext& context);
// None when a bound cannot be rounded to integer bounds.
[[nodiscard]] std::optional<Schema> negate_number_leaf(const NumberLeaf& leaf,
                                                       CanonicalContext& context);
// None for a prefix together with items, a contains facet with a maximum or with a minimum other
// than 1, or a child that cannot be negated.
[[nodiscard]] std::optional<Schema> negate_array_leaf(const ArrayLeaf& leaf, NegationState& state,
                                                      CanonicalContext& context);
// None when a property schema cannot be negated.
[[nodiscard]] std::optional<Schema> negate_object_leaf(const ObjectLeaf& leaf, NegationState& state,
                                                       CanonicalContext& context);
// None when the set holds a non-empty array or object.
[[nodiscard]] std::optional<Schema> negate_value_set(std::span<const CanonicalJson> values,
                                                     CanonicalContext& context);
// The numbers between the optional bounds, integers admitted; none when the bounds cannot be
// rounded to integer bounds.
[[nodiscard]] std::optional<Schema> make_number_range_schema(std::optional<BoundNumber> minimum,
                                                             std::optional<BoundNumber> maximum,
                                                             CanonicalContext& context);

}  // namespace kestrova::validator::canonical
