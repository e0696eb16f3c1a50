// Diagnostics of a description as the reports show them: what is wrong (a DiagnosticKind with its
// own fields), where (a DiagnosticLocation) and how bad (a Severity).
//
// This file's external interface is the records and `collect_diagnostics`, which gathers the
// complete ordered list of one CoverageState: the load diagnostics the loader kept, converted, and
// what the collector finds itself (the document dialect, paths the router refused or whose
// parameters touch, and per measured schema its dialect notes, analysis gaps and whether any value
// satisfies it). Nothing is cached; the list borrows its texts from the state (two owned texts
// aside), so it must be dropped before the state changes or the map's lock is released.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "json/value.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/state.h"
#include "validator/referencing/draft.h"

namespace kestrova::reports {

using openapi::ParameterLocation;

enum class Severity : std::uint8_t { Error = 0, Warning = 1 };

// "error" or "warning".
[[nodiscard]] std::string_view severity_name(Severity severity) noexcept;

// The kinds, in the order of their numbers (the variant index is the kind's DiagnosticKindCode).
namespace kinds {
struct InvalidPattern { std::string_view pattern; };
struct UnresolvableReference { std::string_view reference; };
struct UnresolvablePointer { std::string_view pointer; };
struct UnresolvableAnchor { std::string_view anchor; };
struct InvalidSchema {
  std::string_view schema_path;
  std::string message;  // owned: an explanation written for the report
};
struct UnsupportedReference { std::string_view reference; };
struct ReferenceLoop { std::string_view reference; };
struct UncompilablePattern {
  std::string_view pattern;
  std::string_view schema_path;
  // owned: why the pattern engine refuses a pattern that is valid ECMA-262 (its error, such as
  // "pattern too long: … bytes (at most 2097152)"); empty for a pattern that is no ECMA-262 pattern
  std::string refusal;
};
struct UnexpectedType {
  std::string_view field;
  std::string_view expected;  // a JSON type name
};
struct UnexpectedValue {
  std::string_view field;
  std::string_view value;
  std::vector<std::string_view> allowed;
};
struct InvalidPercentEncoding { std::string_view reference; };
struct UnreadableReference {
  std::string file;  // owned
  std::string_view reference;
  std::string_view message;
};
struct MissingField { std::string_view field; };
struct QuerystringConflict { ParameterLocation beside = ParameterLocation::Querystring; };
struct InvalidStatusCode { std::string_view key; };
struct InvalidStatusCodeCharacter {
  std::string_view key;
  char32_t character = 0;
};
struct StatusCodeOutOfRange { std::string_view key; };
struct UnknownDialect {
  std::string_view dialect;
  std::string_view assumed;
  std::string_view schema_path;
};
struct UnknownDocumentDialect {
  std::string_view dialect;
  std::string_view assumed;
};
struct IgnoredDialect {
  std::string_view dialect;
  std::string_view assumed;
};
struct Unsatisfiable { const coverage::CauseExplanation* causes = nullptr; };
struct Unsupported { std::string_view reason; };  // reason: the bound the analysis met, or empty
// Why the router refused the path: a parameter it cannot read (an unclosed '{': the path is never
// matched, an error), or more parameters than it numbers (the path is matched by its template where
// no routed path matches, a warning).
enum class UnroutableReason : std::uint8_t { InvalidParam = 0, TooManyParameters = 1 };
struct Unroutable { UnroutableReason reason = UnroutableReason::InvalidParam; };
struct AdjacentPathParameters {};
struct UnreachableOperation { std::string_view by; };
// A "pattern" whose match the engine gave up on some recorded value (its limits): that value was
// not evaluated against it.
struct PatternNotEvaluated {
  std::string_view pattern;
  std::string_view schema_path;
};
// Recorded elapsed times left out of the response times: not a finite number of seconds, or below 0.
struct ElapsedNotCounted { std::uint64_t count = 0; };
// A recorded value whose evaluation against the schema took more steps than the budget of one
// value allows (validator::EvaluationBudget: `steps`, plus `steps_per_byte` per byte of the
// value): that value was not evaluated, none of its keywords counted.
struct EvaluationGivenUp {
  std::uint64_t steps = 0;
  std::uint64_t steps_per_byte = 0;
};
}  // namespace kinds

using DiagnosticKind =
    std::variant<kinds::InvalidPattern, kinds::UnresolvableReference, kinds::UnresolvablePointer,
                 kinds::UnresolvableAnchor, kinds::InvalidSchema, kinds::UnsupportedReference, kinds::ReferenceLoop,
                 kinds::UncompilablePattern, kinds::UnexpectedType, kinds::UnexpectedValue,
                 kinds::InvalidPercentEncoding, kinds::UnreadableReference, kinds::MissingField,
                 kinds::QuerystringConflict, kinds::InvalidStatusCode, kinds::InvalidStatusCodeCharacter,
                 kinds::StatusCodeOutOfRange, kinds::UnknownDialect, kinds::UnknownDocumentDialect,
                 kinds::IgnoredDialect, kinds::Unsatisfiable, kinds::Unsupported, kinds::Unroutable,
                 kinds::AdjacentPathParameters, kinds::UnreachableOperation, kinds::PatternNotEvaluated,
                 kinds::ElapsedNotCounted, kinds::EvaluationGivenUp>;

[[nodiscard]] inline openapi::DiagnosticKindCode kind_code(const DiagnosticKind& kind) noexcept {
  return static_cast<openapi::DiagnosticKindCode>(kind.index());
}

// "invalid_param" or "too_many_params": the `reason` the reports write for an unroutable path.
[[nodiscard]] std::string_view unroutable_reason_name(kinds::UnroutableReason reason) noexcept;

enum class DiagnosticPlace : std::uint8_t {
  PathItem = 0,
  Operation = 1,
  RequestBody = 2,
  Parameter = 3,
  Response = 4,
  ResponseBody = 5,
  // What was recorded rather than the description: the reports file its diagnostics with the
  // recording's problems (FiledDiagnostics below).
  Recording = 254,
  Document = 255,
};

// "document", "path_item", "operation", "request_body", "parameter", "response", "response_body",
// "recording".
[[nodiscard]] std::string_view place_name(DiagnosticPlace place) noexcept;

// Whether the place is no path of the description: the document as a whole or the recording.
[[nodiscard]] constexpr bool is_pathless(DiagnosticPlace place) noexcept {
  return place == DiagnosticPlace::Document || place == DiagnosticPlace::Recording;
}

struct DiagnosticLocation {
  DiagnosticPlace place = DiagnosticPlace::Document;
  http::Method method = http::Method::None;
  ParameterLocation parameter_location = ParameterLocation::Path;  // place parameter only
  std::string_view name_or_status;  // a parameter's name, a request body's media type, a status key
  std::string_view media_type;      // place response_body only: the essence
  std::string_view path;            // empty at place document
};

struct ReportedDiagnostic {
  DiagnosticKind kind;
  DiagnosticLocation location;
  Severity severity = Severity::Error;
};

// The identifier the JSON Schema standard publishes for the draft's meta-schema (2020-12's for
// Unknown).
[[nodiscard]] std::string_view meta_schema_uri(validator::referencing::Draft draft) noexcept;

// Every diagnostic of the state, in report order: the description's, then the recording's.
[[nodiscard]] std::vector<ReportedDiagnostic> collect_diagnostics(const openapi::CoverageState& state);

// The diagnostics as the reports with sections file them: the description's problems, and the
// recording's (at DiagnosticPlace::Recording), each in report order.
struct FiledDiagnostics {
  std::vector<ReportedDiagnostic> description;
  std::vector<ReportedDiagnostic> recording;
};
[[nodiscard]] FiledDiagnostics file_diagnostics(std::vector<ReportedDiagnostic> diagnostics);

// Appends one reported diagnostic per load diagnostic, in the given order.
void convert_load_diagnostics(std::vector<ReportedDiagnostic>& out,
                              const std::vector<const openapi::LocatedDiagnostic*>& entries);

// The dialect kinds of one measured schema.
[[nodiscard]] std::vector<DiagnosticKind> collect_dialect_diagnostics(bool ignores_schema_dialect,
                                                                      const coverage::KeywordCoverageMap& map);

// Why the pattern engine refuses each pattern text asked about, found once per text; the texts are
// borrowed from the state the diagnostics are collected from.
using PatternRefusals = std::unordered_map<std::string_view, std::string>;

// The analysis kinds of one measured schema (its prepared value and its map), then one
// pattern_not_evaluated per pattern text whose match was given up on some recorded value, and
// evaluation_given_up when some recorded value ran past the budget of steps. `refusals`: the
// engine's refusals found so far by the caller's other schemas (none: found here).
[[nodiscard]] std::vector<DiagnosticKind> collect_analysis_diagnostics(const json::Value& schema,
                                                                       const coverage::KeywordCoverageMap& map,
                                                                       PatternRefusals* refusals = nullptr);

}  // namespace kestrova::reports
