// The description-wide canonicalisation: the measured schemas of one description reach the same
// components, so a load canonicalises them together: one call over a document whose root names
// every schema the description holds under a "schema" member, from which each measured schema
// takes the causes under itself and under the components it reaches. A measured schema that is not
// such a schema made self-contained as the load makes it, or whose combined call cannot answer
// exactly as its own call would, is canonicalised on its own (analyse_schema, schema_analysis.h);
// what is answered here is what that call would answer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "coverage/analysis/schema_analysis.h"
#include "json/value.h"

namespace kestrova::coverage {

class DescriptionCanonicalisation;

// The analysis of `schema` under `draft` (never Unknown) as `analyse_schema` gives it, when the
// description's combined calls answer for the schema or its meta check fails; nothing otherwise,
// and then the schema has passed its meta check (or is no object: a boolean passes it, anything
// else fails the shape check before it), so its own analysis may skip the check.
[[nodiscard]] std::optional<AnalysisAnswer> analyse_schema_combined(const json::Value& schema, Draft draft,
                                                                    DescriptionCanonicalisation& shared);

// The causes of the measured schemas of one description under one draft, canonicalised together.
// Schemas that are measured take part when they are the value of a "schema" member of the
// description (outside "components"/"schemas", the top-level "definitions" and the values of
// examples, defaults, enumerations and extensions) whose closure over local references holds no
// identifiers, anchors, dynamic references or references to the root. Such schemas are split into
// those that reach a reference cycle and those that do not, since only a document free of cycles
// is settled; those that reach a cycle are split further into groups that reach no place in
// common, since a cycle one schema reaches can keep the call from finding what another's own call
// finds (a "patternProperties" cycle beside an unrelated one was seen to): each group is one call,
// whose answer stands for none of its members when it does not
// analyse, or answers inexactly or out of budget, or a group free of cycles was not settled
// completely (they are then analysed alone); a group's reruns share its document and registry.
// A cyclic group's call is not settled, while the call of a member whose node reaches no cycle (the
// references that make it cyclic lie in parts that do not matter to it) would be: such members
// are answered by one settled call of their own, on the group's document.
// What the checks of the measured schemas find in the load's shared copies (json::Value::
// share_subtree) is remembered by the copies' addresses, their owners kept alive while the object
// lives. Nothing runs before the first question; the description must outlive the object.
//
// With `leave_plain_out`, schemas that plainly_satisfiable (plain_satisfiable.h) proves where they
// stand in the description take no part: a caller that answers such schemas without asking
// (analyse_for_map) keeps them from making the calls larger. Asked after all, one is not answered.
class DescriptionCanonicalisation {
 public:
  enum class Plain : bool { TakePart, LeaveOut };
  DescriptionCanonicalisation(const json::Value& description, Draft draft, Plain plain = Plain::TakePart,
                              AnalysisSettings settings = {});
  ~DescriptionCanonicalisation();
  DescriptionCanonicalisation(const DescriptionCanonicalisation&) = delete;
  DescriptionCanonicalisation& operator=(const DescriptionCanonicalisation&) = delete;

  // The cause map `canonicalize` gives for `schema` (a measured schema of the description made
  // self-contained: its own members beside copies of the description's places it references, at
  // their pointers), or nothing when only a call of its own can tell. A schema that identifies a
  // resource or names a dialect anywhere outside examples and extensions is never answered, so that
  // the registry it is not given cannot fail.
  [[nodiscard]] std::optional<UnsatisfiableMap> causes_of(const json::Value& schema);

  // Questions answered from a combined call, and combined calls run.
  [[nodiscard]] std::size_t answered() const noexcept;
  [[nodiscard]] std::size_t calls() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrova::coverage
