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
// together (description_canonicalisation.h), with the registry and budget of this file.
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

namespace kestrova::validator::canonical {
struct CanonicalStats;
}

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
// "x-nullable") true beside "type" adds "null" to it, either flag false refuses null, and "format"
// asserts in every draft with OpenAPI's formats before the draft's own (openapi_format_reading,
// validator/canonical/parse/schema_object_rules.h); a parameter's schema is read so too, except
// that a flag that is false also refuses the string "null" (the loader's validator counts a
// parameter's text "null" as null).
enum class SchemaReading : std::uint8_t { JsonSchema, OpenApi, OpenApiParameter };

// The OpenAPI loader's reading, of a body's or a parameter's schema.
[[nodiscard]] constexpr bool openapi_reading(SchemaReading reading) noexcept {
  return reading != SchemaReading::JsonSchema;
}

// What the analyses of one load may still spend together, in the algebra's steps (pairwise
// intersections) and in the bytes of the nodes they build, and what one schema's analysis may
// spend at most; none of it depends on a clock. Every schema's analysis first spends a slice of its
// own that the load's budget does not pay for, so a schema whose analysis is cheap is always
// analysed, whatever else the load holds; what it spends beyond the slice, up to the bound of one
// schema, the load's budget pays while it lasts. The description's combined calls stand for many
// schemas and draw on the load's budget alone, together at most half of it, so they never leave
// the schemas' own analyses without their share. An analysis that runs out answers unsupported
// with the reason (schema_budget_reason when its own bound stopped it, load_budget_reason when the
// load's did), beside what it found in the parts of the schema it could analyse.
struct AnalysisBudget {
  static constexpr std::uint64_t kSchemaSteps = 100'000;
  static constexpr std::uint64_t kSchemaBytes = std::uint64_t{32} << 20;
  static constexpr std::uint64_t kSliceSteps = 5'000;
  static constexpr std::uint64_t kSliceBytes = std::uint64_t{4} << 20;
  static constexpr std::uint64_t kLoadSteps = 300'000;
  static constexpr std::uint64_t kLoadBytes = std::uint64_t{128} << 20;
  std::uint64_t steps = kLoadSteps;
  std::uint64_t bytes = kLoadBytes;
  // What the combined calls may still spend of `steps` and `bytes`.
  std::uint64_t combined_steps = kLoadSteps / 2;
  std::uint64_t combined_bytes = kLoadBytes / 2;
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

// The base URI and registry of one document, made once for every canonicalisation of it. The
// document is borrowed; it may change between canonicalisations only where nothing identifies a
// resource (the registry then holds nothing that points into the changed part).
class DocumentRegistry {
 public:
  DocumentRegistry(const json::Value& document, Draft draft);
  ~DocumentRegistry();
  DocumentRegistry(const DocumentRegistry&) = delete;
  DocumentRegistry& operator=(const DocumentRegistry&) = delete;

  // Who a canonicalisation speaks for: one schema (its own bound, its slice first), or the
  // description's measured schemas together (the combined calls' share of the load's budget).
  enum class Call : bool { Schema, Combined };

  // The canonicalisation of the document as it is now, within the budget of `settings` (charged
  // with what it spends beyond a schema's slice).
  [[nodiscard]] AnalysisAnswer canonicalize(validator::canonical::CanonicalStats* stats,
                                            const AnalysisSettings& settings, Call call = Call::Schema) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The failure of a meta-schema check.
[[nodiscard]] AnalysisFailure meta_schema_failure(const validator::ValidationError& error);

// `pointer` is `prefix` or lies below it.
[[nodiscard]] bool pointer_at_or_below(std::string_view pointer, std::string_view prefix) noexcept;

// The failure a reference error stands for.
[[nodiscard]] AnalysisFailure reference_failure(const validator::referencing::ReferenceError& error);
// The failure a canonicalisation error stands for.
[[nodiscard]] AnalysisFailure canonical_failure(validator::canonical::CanonicalError error);

}  // namespace kestrova::coverage
