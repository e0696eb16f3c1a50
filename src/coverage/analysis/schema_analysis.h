// The schema analysis: which places of a schema no JSON value can satisfy, found once per schema
// before any traffic, and why the analysis could not tell when it could not.
//
// `analyse_schema` checks the shape, picks the draft, checks the document against its draft's
// meta-schema, builds the document's registry and hands it to the canonicalisation, whose cause map
// is the answer. Every other way it can end is one of the six failures of `AnalysisFailure`
// (analysis_records.h); nothing is thrown to the caller apart from the broken invariants (an
// explicitly given Unknown draft, a registry that lacks its own root).
//
// The measured schemas of one description reach the same components, so a load canonicalises them
// together (`DescriptionCanonicalisation`): one call over a document whose root names every schema
// the description holds under a "schema" member, from which each measured schema takes the causes
// under itself and under the components it reaches. A measured schema that is not such a schema
// made self-contained as the load makes it, or whose combined call cannot answer exactly as its own
// call would, is canonicalised on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "coverage/analysis/analysis_records.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"

namespace kestrova::coverage {

using Draft = validator::referencing::Draft;
// JSON Pointer of each unsatisfiable place -> the schema objects and keywords that cause it.
using UnsatisfiableMap = validator::canonical::CauseMap;
using CauseSite = validator::canonical::CauseLocation;
using CauseList = validator::canonical::UnsatisfiableCause;

// An analysis that left part of the schema unread: what it found holds, beside why the rest was
// not analysed.
struct PartialAnswer {
  UnsatisfiableMap found;
  AnalysisFailure unanalysed;
};

// What one analysis answers: the unsatisfiable places, or why there are none to tell, or both.
using AnalysisAnswer = std::variant<UnsatisfiableMap, AnalysisFailure, PartialAnswer>;

// How a schema is read: as JSON Schema, or as the OpenAPI loader compiles it, where "nullable" (else
// "x-nullable") true beside "type" adds "null" to it.
enum class SchemaReading : std::uint8_t { JsonSchema, OpenApi };

// What the analyses of one load may still spend together, in the algebra's steps (pairwise
// intersections) and in the bytes of the nodes they build, and what one schema's analysis may
// spend at most; none of it depends on a clock. An analysis that runs out answers unsupported with
// the reason (schema_budget_reason when its own bound stopped it, load_budget_reason when the
// load's did); once the load's budget is spent, later analyses answer so without running. The
// description's combined call stands for many schemas and is bounded by the load's budget alone.
struct AnalysisBudget {
  static constexpr std::uint64_t kSchemaSteps = 100'000;
  static constexpr std::uint64_t kSchemaBytes = std::uint64_t{32} << 20;
  static constexpr std::uint64_t kLoadSteps = 300'000;
  static constexpr std::uint64_t kLoadBytes = std::uint64_t{128} << 20;
  std::uint64_t steps = kLoadSteps;
  std::uint64_t bytes = kLoadBytes;
  [[nodiscard]] bool spent() const noexcept { return steps == 0 || bytes == 0; }
};

// The reasons of the unsupported answers the bounds give, each naming its bound.
[[nodiscard]] std::string schema_budget_reason();
[[nodiscard]] std::string load_budget_reason();
[[nodiscard]] std::string nesting_reason();

struct AnalysisSettings {
  SchemaReading reading = SchemaReading::JsonSchema;
  AnalysisBudget* budget = nullptr;  // none: a fresh one for each analysis
};

enum class MetaCheck : std::uint8_t {
  Run,   // every document the loader measures
  Skip,  // a document made of members of one that has just passed the check
};

// The analysis of `schema` under `draft` (none: its "$schema", else 2020-12). An explicitly given
// Unknown is a broken invariant.
[[nodiscard]] AnalysisAnswer analyse_schema(const json::Value& schema, std::optional<Draft> draft,
                                            MetaCheck meta_check = MetaCheck::Run, AnalysisSettings settings = {});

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
// is settled: each group is one call, whose answer stands for none of its members when it does not
// analyse, or answers inexactly or out of budget, or a group free of cycles was not settled
// completely (they are then analysed alone); a group's reruns share its document and registry.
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

// `pointer` is `prefix` or lies below it.
[[nodiscard]] bool pointer_at_or_below(std::string_view pointer, std::string_view prefix) noexcept;

// The failure a reference error stands for.
[[nodiscard]] AnalysisFailure reference_failure(const validator::referencing::ReferenceError& error);
// The failure a canonicalisation error stands for.
[[nodiscard]] AnalysisFailure canonical_failure(validator::canonical::CanonicalError error);

}  // namespace kestrova::coverage
