// The conditional applicators that decide, instance by instance, what "unevaluatedProperties" and
// "unevaluatedItems" of a schema object see as evaluated: the object's own "dependentSchemas" and
// "if"/"then"/"else", and those of the subschemas it reaches in place through "allOf" and "$ref".
//
// The gathering measures each conditional against the EvaluatedSet the parser computed for the
// object (evaluated_scans.h) and sorts it into one of two groups:
//
// - independent: none of its subschemas evaluates anything beyond the set, so whether it applies
//   cannot change what the unevaluated keywords see. The object's own ones come back as standalone
//   schema objects (IndependentParts::parts), which the case objects of an expansion carry as
//   "allOf" parts; those met deeper stay where they are and only set `found`;
// - pending: some subschema evaluates more. These come back as PendingConditional records, which the
//   case expansion (case_expansion.h) splits into cases.
//
// A conditional that cannot be moved out of its place (it declares an identifier or an anchor, or,
// where asked, holds a reference), a reference that cannot be followed (budget, cycle, another draft)
// or an applicator element that is no schema answers false: the object is not modelled. A resolution
// failure answers its ReferenceError. The gathering reads JSON only and copies what it hands back;
// the document is never changed. The walk keeps its own stack: neither nested "allOf" nor chains of
// references reach the call stack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/evaluated_scans.h"

namespace kestrova::validator::canonical {

// Independent conditionals of one object.
struct IndependentParts {
  // Schema objects, each {"dependentSchemas": {P: S}} or the present members among "if", "then" and
  // "else"; only the object's own conditionals are added.
  std::vector<json::Value> parts;
  // At least one independent conditional was met, at any depth (also where no part was added).
  bool found = false;
};

// "if" with its optional branches ("if" and "else" are reserved words, hence the suffix).
struct IfThenElse {
  json::Value if_schema;
  std::optional<json::Value> then_schema;
  std::optional<json::Value> else_schema;
};

// One entry of "dependentSchemas".
struct DependentSchema {
  std::string property;
  json::Value schema;
};

// A conditional whose subschemas evaluate more than the object's EvaluatedSet; copies of the
// document's values.
using PendingConditional = std::variant<IfThenElse, DependentSchema>;

// True: every conditional was classified. False: not modelled. Or the error of a failed resolution.
using ConditionalAnswer = core::Result<bool, ReferenceError>;

// Gathers the conditionals of `object` and, in place, of what it reaches through "allOf" and "$ref",
// appending to `independent` and `pending` in discovery order. With `forbid_references`, a
// conditional subschema holding a reference is refused as one holding an identifier is. With
// `add_parts`, the object's own independent conditionals are added to `independent.parts`. Entries
// added before a false answer or an error stay; the caller decides about them.
[[nodiscard]] ConditionalAnswer collect_conditionals(const json::Object& object, const CanonicalContext& context,
                                                     const Resolver& resolver, ScanContext& scan,
                                                     bool forbid_references, const EvaluatedSet& evaluated,
                                                     bool add_parts, IndependentParts& independent,
                                                     std::vector<PendingConditional>& pending);

// The same for one applicator element: a boolean holds nothing; an object is gathered inside its own
// identifier scope (references forbidden when it declares "$id"), adding no parts; anything else
// answers false.
[[nodiscard]] ConditionalAnswer collect_conditionals_in_subschema(
    const json::Value& value, const CanonicalContext& context, const Resolver& resolver, ScanContext& scan,
    bool forbid_references, const EvaluatedSet& evaluated, IndependentParts& independent,
    std::vector<PendingConditional>& pending);

// The same for the target of one "$ref" (the caller keeps the reference's budget unit and its place
// among the active references): a target of another draft answers false, a boolean holds nothing,
// an object is gathered (references forbidden when its base URI differs from the referring one),
// adding no parts; anything else answers false.
[[nodiscard]] ConditionalAnswer collect_conditionals_at_reference(
    std::string_view reference, const Resolver& resolver, const CanonicalContext& context, ScanContext& scan,
    bool forbid_references, const EvaluatedSet& evaluated, IndependentParts& independent,
    std::vector<PendingConditional>& pending);

// Whether no schema object inside `value`, as `draft` lays out subschemas, declares "$id",
// "$anchor", "$dynamicAnchor" or "$recursiveAnchor" (with `forbid_references`, nor "$ref",
// "$dynamicRef" or "$recursiveRef"). Walks with its own stack.
[[nodiscard]] bool free_of_identifiers(const json::Value& value, bool forbid_references, Draft draft);

// Whether `subschema` evaluates nothing beyond `evaluated`: its properties (names and patterns by
// exact text) and array positions, read by the scans with conditionals inside it counting as
// undetermined. False when the scans cannot tell. The scan's conditionals flag is restored.
[[nodiscard]] ConditionalAnswer adds_no_evaluation(const json::Value& subschema, const EvaluatedSet& evaluated,
                                                   const CanonicalContext& context, const Resolver& resolver,
                                                   ScanContext& scan);

}  // namespace kestrova::validator::canonical
