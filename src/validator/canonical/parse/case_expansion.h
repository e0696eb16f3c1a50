// Case expansion of pending conditionals (conditionals.h): the instance space of a schema object
// with "unevaluatedProperties" or "unevaluatedItems" is split into cases, each a list of extra
// schemas that, added to the object's "allOf", fixes the outcome of every conditional. The union of
// the cases is the object as written, and inside one case the unevaluated keywords can be rewritten
// into local ones (unevaluated_rewrite.h). The parser then reads the object as the "anyOf" of the
// rewritten case objects (build_case_objects).
//
// Conditionals whose "if" tests one property against a constant (a discriminator test) are split
// together per property: one case per distinct constant, one where the property matches none, one
// for non-objects, so an if/else-if chain over a tag grows linearly instead of doubling per link.
//
// Two limits keep an expansion small: a case with more than kMaxCaseParts parts and conditionals
// still pending is declined; a case beyond kMaxCases sets the context's outgrew_cases flag and is
// declined. Declined means not modelled, not an error. The expansion works on JSON (schema text),
// builds no node, and recurses once per split; every split adds a part to the case, so the part limit
// bounds its depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/conditionals.h"
#include "validator/canonical/parse/evaluated_scans.h"

namespace kestrova::validator::canonical {

inline constexpr std::size_t kMaxCaseParts = 64;
inline constexpr std::size_t kMaxCases = 128;

// A "then", "else" or dependent schema, read once and copied into every case that takes it.
struct ConditionalBranch {
  std::vector<PendingConditional> pending;  // conditionals found inside the schema
  std::optional<json::Value> schema;        // absent when the keyword was absent
};

// An "if" of the form {"properties": {P: {"const": c}}, "required": [P]} with c null, a boolean or a
// string; both borrowed from the "if".
struct DiscriminatorTest {
  std::string_view property;
  const json::Value* value = nullptr;
};

// The extra schemas of one case.
using CaseParts = std::vector<json::Value>;

enum class ExpansionStatus : std::uint8_t { Expanded, Declined };
// Expanded, Declined, or the error of a failed resolution in a branch.
using ExpansionOutcome = core::Result<ExpansionStatus, ReferenceError>;

// What every branch gathering shares: the object's scan context (its reference budget spent across
// the whole expansion), its EvaluatedSet and its IndependentParts.
struct GatheringState {
  ScanContext& scan;
  const EvaluatedSet& evaluated;
  IndependentParts& independent;
};

[[nodiscard]] std::optional<DiscriminatorTest> discriminator_test(const json::Value& if_schema);

// The branch of an optional schema: absent or boolean gives a branch without pending conditionals;
// an object is gathered in its own identifier scope; nothing (declined) for any other value or when
// the gathering answers false.
[[nodiscard]] core::Result<std::optional<ConditionalBranch>, ReferenceError> collect_branch(
    const json::Value* schema, const CanonicalContext& context, const Resolver& resolver, GatheringState& gathering);

// Appends a copy of the branch's schema (when present) to the case parts, then copies of its pending
// conditionals to the case's pending list.
void add_branch_to_case(const ConditionalBranch& branch, CaseParts& parts, std::vector<PendingConditional>& pending);

// Splits `pending` into cases appended to `cases` in depth-first order; the first call gets empty
// parts and the object's pending list.
[[nodiscard]] ExpansionOutcome expand_conditionals(CaseParts parts, std::vector<PendingConditional> pending,
                                                   CanonicalContext& context, const Resolver& resolver,
                                                   GatheringState& gathering, std::vector<CaseParts>& cases);

// One schema object per case, in case order: `base` with "allOf" set to the elements of the object's
// own "allOf" (when it is an array), the independent parts, then the case's parts.
[[nodiscard]] std::vector<json::Value> build_case_objects(std::vector<CaseParts> cases, const json::Object& base,
                                                          const json::Value* own_all_of,
                                                          const std::vector<json::Value>& independent_parts);

}  // namespace kestrova::validator::canonical
