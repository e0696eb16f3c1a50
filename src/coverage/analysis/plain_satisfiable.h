// A quick proof that a schema has no unsatisfiable place, without the canonical algebra.
//
// Most measured schemas are made of plain keywords (types, bounds, lengths, properties, references
// between components) whose every place plainly admits some value: for them the schema analysis
// answers "analysed, nothing unsatisfiable" after parsing the schema and every definition it
// reaches. `plainly_satisfiable` tells that answer from one walk over the places the analysis reads.
//
// It answers true only when it can prove it; anything it does not reason about makes it answer
// false ("cannot tell"), and the caller then runs the analysis. What it proves, per place: some JSON
// value satisfies the place, found as a least fixed point over the places reached through
// references (a place is proven only from places already proven, so a required property that leads
// back to its own object is never assumed satisfiable). What it refuses: boolean false anywhere it
// looks, keywords outside the plain set (patterns, "not", "oneOf", conditionals, tuples,
// dependencies, contains, unevaluated keywords, property names), conjuncts of "allOf" that constrain
// the same thing, identifiers, anchors, dialects and references other than local JSON Pointers that
// resolve in the document.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "json/value.h"
#include "validator/referencing/draft.h"

namespace kestrova::coverage {

// What the walks of one load's schemas found in the shared subtrees they hold (json::Value::
// share_subtree: the load's copies of the places its schemas reach), remembered by the subtrees'
// addresses, their owners kept alive while the memo lives. A place inside such a subtree is taken
// as proven (or as failed) only while every reference of its closure still leads to the same
// subtrees, so the memo serves any document of the load.
class PlainProofMemo {
 public:
  PlainProofMemo();
  ~PlainProofMemo();
  PlainProofMemo(const PlainProofMemo&) = delete;
  PlainProofMemo& operator=(const PlainProofMemo&) = delete;

  // Places answered from the memo so far.
  [[nodiscard]] std::size_t answers() const noexcept;

  struct State;
  [[nodiscard]] State& state() noexcept { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// True only when every place of `schema` that the analysis reads under `draft` (the root, each
// subschema it evaluates, each reference target) provably admits some value and nothing in the
// document can make the registry or the parse fail: the analysis of a schema that passes its
// meta-schema check then answers the empty map. False when it cannot tell. The meta-schema check is
// the caller's. `draft` must not be Unknown.
[[nodiscard]] bool plainly_satisfiable(const json::Value& schema, validator::referencing::Draft draft,
                                       PlainProofMemo* memo = nullptr);

// What proofs of places of one document found, by the places' addresses: whether each place and
// every place it reaches provably admits some value. Valid only while the document does not change.
struct PlainPlaceFacts {
  std::unordered_map<const json::Value*, bool> known;
};

// As plainly_satisfiable, for the place `place` of `document` (its references resolved in
// `document`, which is not scanned beyond the place). It tells which of a description's schemas will
// be answered without the algebra when a map asks for them, so that the description's combined
// analysis can leave them out; remembered in `facts`.
[[nodiscard]] bool plainly_satisfiable_within(const json::Value& document, const json::Value& place,
                                              validator::referencing::Draft draft, PlainPlaceFacts& facts);

}  // namespace kestrova::coverage
