// The collector walks the operation table once. Load diagnostics are grouped by path text first (an
// insertion-ordered index), so each path item takes its own group in constant time and the groups
// no path item claims follow at the end in first-recorded order. Keys whose templates put
// parameters side by side are gathered into one set before the walk; a key that also has an
// expansion without touching parameters is taken out of it.
#include "reports/reported_diagnostics.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <tsl/ordered_map.h>

#include "core/overloaded.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/operation_iteration.h"
#include "text/uri.h"
#include "validator/node/explanations.h"
#include "validator/node/validation_context.h"
#include "validator/referencing/meta_schemas.h"
#include "validator/referencing/pointer.h"
#include "validator/regex/engines.h"
#include "validator/regex/translate.h"

namespace kestrova::reports {

namespace {

using openapi::DiagnosticKindCode;
using validator::referencing::Draft;
using validator::referencing::ReferenceError;

// Places a finding by the most specific thing known about it. The checks go in order: without a
// method it belongs to the path item, whatever its subject; with a method but no subject it
// belongs to the operation; otherwise the subject decides.
DiagnosticLocation load_location(const openapi::LocatedDiagnostic& entry) {
  DiagnosticLocation location;
  location.path = entry.path;
  location.method = entry.method;
  if (entry.method == http::Method::None) {
    location.place = DiagnosticPlace::PathItem;
    return location;
  }
  if (!entry.diagnostic.subject) {
    location.place = DiagnosticPlace::Operation;
    return location;
  }
  std::visit(core::Overloaded{
                 [&](const openapi::RequestBodySubject&) { location.place = DiagnosticPlace::RequestBody; },
                 [&](const openapi::RequestBodyMediaTypeSubject& subject) {
                   // One media type of a request body is reported as a parameter: its location is
                   // Body and its name is the media type. Only a finding about the body as a whole
                   // gets the RequestBody place.
                   location.place = DiagnosticPlace::Parameter;
                   location.parameter_location = ParameterLocation::Body;
                   location.name_or_status = subject.media_type;
                 },
                 [&](const openapi::ParameterSubject& subject) {
                   location.place = DiagnosticPlace::Parameter;
                   location.parameter_location = subject.location;
                   location.name_or_status = subject.name;
                 },
                 [&](const openapi::ResponseSubject& subject) {
                   location.place = DiagnosticPlace::Response;
                   location.name_or_status = subject.status;
                 },
                 [&](const openapi::ResponseBodySubject& subject) {
                   location.place = DiagnosticPlace::ResponseBody;
                   location.name_or_status = subject.status;
                   location.media_type = subject.media_type;
                 },
             },
             *entry.diagnostic.subject);
  return location;
}

// A schema error goes by the kind the loader's own table gives it, with the text it names.
DiagnosticKind schema_error_kind(const openapi::SchemaError& detail) {
  // The error must be present; load_kind tests for that before it calls this function.
  const validator::SchemaFailure& error = *detail.error;
  // Only reference errors keep a kind of their own. Any other payload becomes InvalidSchema with a
  // place and an explanation.
  const auto* reference = std::get_if<ReferenceError>(&error.kind().payload());
  if (reference == nullptr) {
    // The place in the user's schema: where the meta-schema check found the fault, or where the
    // compile found the value it refused; the keyword only when the compile knows no such place.
    const bool placed = error.check_error() != nullptr || !error.schema_location().text().empty();
    const validator::Location& at = placed ? error.schema_location() : error.keyword_location();
    return kinds::InvalidSchema{at.text(), validator::explain_error(error)};
  }
  const std::string_view subject = openapi::reference_error_subject(*reference);
  // The loader's table chooses the kind, and this switch only carries the subject over. A code
  // outside the four reference kinds ends as Unsupported without a reason.
  switch (openapi::reported_kind(detail)) {
    case DiagnosticKindCode::UnsupportedReference: return kinds::UnsupportedReference{subject};
    case DiagnosticKindCode::UnresolvableReference: return kinds::UnresolvableReference{subject};
    case DiagnosticKindCode::UnresolvablePointer: return kinds::UnresolvablePointer{subject};
    case DiagnosticKindCode::UnresolvableAnchor: return kinds::UnresolvableAnchor{subject};
    default: return kinds::Unsupported{};
  }
}

// Maps each alternative of the loader's detail to a reported kind. Several share one: a reference
// that cannot be resolved is reported alike whether the loader met it in the description or in a
// schema, and a reference that is not a string becomes an UnexpectedType for "$ref".
DiagnosticKind load_kind(const openapi::DiagnosticDetail& detail) {
  return std::visit(
      core::Overloaded{
          [](const openapi::MissingField& d) -> DiagnosticKind { return kinds::MissingField{d.field}; },
          [](const openapi::UnexpectedType& d) -> DiagnosticKind {
            // The report has room for one expected type even when the set holds several, so the
            // first that next_json_type gives is named. If it gives none, the text is empty.
            validator::numbers::JsonTypeSet types = d.expected;
            const auto lowest = validator::numbers::next_json_type(types);
            return kinds::UnexpectedType{d.field,
                                         lowest ? validator::numbers::json_type_name(*lowest) : std::string_view()};
          },
          [](const openapi::UnexpectedValue& d) -> DiagnosticKind {
            return kinds::UnexpectedValue{d.field, d.value, d.expected};
          },
          [](const openapi::QuerystringConflict& d) -> DiagnosticKind {
            return kinds::QuerystringConflict{d.location};
          },
          [](const openapi::ReferenceLoop& d) -> DiagnosticKind { return kinds::ReferenceLoop{d.reference}; },
          [](const openapi::UnresolvableReference& d) -> DiagnosticKind {
            return kinds::UnresolvableReference{d.reference};
          },
          [](const openapi::NonStringReference&) -> DiagnosticKind { return kinds::UnexpectedType{"$ref", "string"}; },
          [](const openapi::UnsupportedReference& d) -> DiagnosticKind {
            return kinds::UnsupportedReference{d.reference};
          },
          [](const openapi::InvalidStatusCode& d) -> DiagnosticKind { return kinds::InvalidStatusCode{d.key}; },
          [](const openapi::InvalidStatusCodeCharacter& d) -> DiagnosticKind {
            return kinds::InvalidStatusCodeCharacter{d.key, d.character};
          },
          [](const openapi::StatusCodeOutOfRange& d) -> DiagnosticKind { return kinds::StatusCodeOutOfRange{d.key}; },
          [](const openapi::SchemaError& d) -> DiagnosticKind {
            // Without an error object there is nothing to explain, and schema_error_kind would
            // dereference a null pointer.
            if (!d.error) return kinds::Unsupported{};
            return schema_error_kind(d);
          },
          [](const openapi::InvalidPercentEncoding& d) -> DiagnosticKind {
            return kinds::InvalidPercentEncoding{d.reference};
          },
          [](const openapi::UnresolvableSchemaReference& d) -> DiagnosticKind {
            return kinds::UnresolvableReference{d.reference};
          },
          [](const openapi::UnsupportedSchemaReference& d) -> DiagnosticKind {
            return kinds::UnsupportedReference{d.reference};
          },
          [](const openapi::UnreadableReference& d) -> DiagnosticKind {
            return kinds::UnreadableReference{d.path, d.reference, d.reason};
          },
          [](const openapi::UnreachableOperation& d) -> DiagnosticKind { return kinds::UnreachableOperation{d.by}; },
      },
      detail);
}

// Findings are errors unless one of the cases below makes them warnings. The same detail can weigh
// differently by place, so the whole entry is looked at and not just the detail.
Severity load_severity(const openapi::LocatedDiagnostic& entry) {
  const openapi::DiagnosticDetail& detail = entry.diagnostic.detail;
  if (std::holds_alternative<openapi::QuerystringConflict>(detail) ||
      std::holds_alternative<openapi::UnreachableOperation>(detail)) {
    return Severity::Warning;
  }
  const bool has_method = entry.method != http::Method::None;
  // A "deprecated" of the wrong type is a warning only on the operation itself. With a subject,
  // such as a parameter, or without a method, it stays an error.
  if (const auto* wrong = std::get_if<openapi::UnexpectedType>(&detail);
      wrong != nullptr && wrong->field == "deprecated" && has_method && !entry.diagnostic.subject) {
    return Severity::Warning;
  }
  // The counterpart for path items: an unexpected value of "additionalOperations" is a warning
  // only while no method is attached.
  if (const auto* value = std::get_if<openapi::UnexpectedValue>(&detail);
      value != nullptr && value->field == "additionalOperations" && !has_method) {
    return Severity::Warning;
  }
  return Severity::Error;
}

// True as soon as one segment made of pieces holds a piece marked as adjacent parameters. Segments
// of another kind are passed over, and an empty list gives false.
bool has_adjacent_parameters(const std::vector<openapi::TemplateSegment>& segments) {
  for (const openapi::TemplateSegment& segment : segments) {
    if (segment.kind != openapi::TemplateSegment::Kind::Pieces) continue;
    for (const openapi::TemplatePiece& piece : segment.pieces) {
      if (piece.kind == openapi::TemplatePiece::Kind::AdjacentParams) return true;
    }
  }
  return false;
}

// Keys of kept templates with touching parameters, less those that also have an expansion without.
std::unordered_set<std::string_view> adjacent_parameter_keys(const openapi::CoverageState& state) {
  // Several templates can carry the same key text, so one key may land in both sets. The sets hold
  // views of the template texts in the state and must not outlive it.
  std::unordered_set<std::string_view> adjacent;
  std::unordered_set<std::string_view> separated;
  const auto file = [&](const std::vector<openapi::TemplateSegment>& segments, std::string_view key) {
    (has_adjacent_parameters(segments) ? adjacent : separated).insert(key);
  };
  for (const openapi::PathTemplate& kept : state.fallback_templates) file(kept.segments, kept.text);
  for (const openapi::QueryTemplate& kept : state.query_templates) file(kept.segments, kept.text);
  // Subtracting must wait until both lists are filed: an expansion without touching parameters may
  // come after one that has them, and would otherwise fail to clear the key.
  for (std::string_view key : separated) adjacent.erase(key);
  return adjacent;
}

// The entry of the root pointer: the map of one entry answers with that entry when its key is
// empty; larger maps look the key up.
std::optional<coverage::CoverageEntry> root_entry(const coverage::KeywordCoverageMap& map) {
  if (map.entry_count() == 1) return map.key(0).empty() ? std::optional(map.entry(0)) : std::nullopt;
  const auto index = map.find_entry("");
  return index ? std::optional(map.entry(*index)) : std::nullopt;
}

// Gives every kind the same location and the severity Warning, and moves the kinds out of the
// list, keeping their order.
void append_kinds(std::vector<ReportedDiagnostic>& out, std::vector<DiagnosticKind>&& found,
                  const DiagnosticLocation& location) {
  for (DiagnosticKind& kind : found) out.push_back(ReportedDiagnostic{std::move(kind), location, Severity::Warning});
}

}  // namespace

std::string_view severity_name(Severity severity) noexcept {
  return severity == Severity::Error ? "error" : "warning";
}

std::string_view unroutable_reason_name(kinds::UnroutableReason reason) noexcept {
  return reason == kinds::UnroutableReason::TooManyParameters ? "too_many_params" : "invalid_param";
}

std::string_view place_name(DiagnosticPlace place) noexcept {
  switch (place) {
    case DiagnosticPlace::PathItem: return "path_item";
    case DiagnosticPlace::Operation: return "operation";
    case DiagnosticPlace::RequestBody: return "request_body";
    case DiagnosticPlace::Parameter: return "parameter";
    case DiagnosticPlace::Response: return "response";
    case DiagnosticPlace::ResponseBody: return "response_body";
    case DiagnosticPlace::Recording: return "recording";
    // Leaves the switch for the return below, which also gives a value outside the enumerators a
    // name.
    case DiagnosticPlace::Document: break;
  }
  return "document";
}

std::string_view meta_schema_uri(Draft draft) noexcept {
  // Rows of the registry's table: drafts 4, 6 and 7 first, then 2019-09 (row 3) and 2020-12 (row 10).
  const auto uris = validator::referencing::meta_schema_uris();
  switch (draft) {
    case Draft::Draft4: return uris[0];
    case Draft::Draft6: return uris[1];
    case Draft::Draft7: return uris[2];
    case Draft::Draft201909: return uris[3];
    // Takes 2020-12 and any draft value not listed above, so the function has an answer for every
    // input.
    default: return uris[10];
  }
}

// Appends one finding per entry in the order given. The pointers must not be null.
// collect_diagnostics uses it both for the groups of known path items and for those left over at
// the end.
void convert_load_diagnostics(std::vector<ReportedDiagnostic>& out,
                              const std::vector<const openapi::LocatedDiagnostic*>& entries) {
  for (const openapi::LocatedDiagnostic* entry : entries) {
    out.push_back(ReportedDiagnostic{load_kind(entry->diagnostic.detail), load_location(*entry), load_severity(*entry)});
  }
}

std::vector<DiagnosticKind> collect_dialect_diagnostics(bool ignores_schema_dialect,
                                                        const coverage::KeywordCoverageMap& map) {
  std::vector<DiagnosticKind> found;
  // A declared dialect is worth a finding only when the description's version ignores it; the
  // finding names the declared text and the meta-schema used in its place.
  if (ignores_schema_dialect && map.declared_dialect) {
    found.emplace_back(kinds::IgnoredDialect{*map.declared_dialect, meta_schema_uri(map.draft)});
  }
  for (const coverage::DialectRecord& note : map.dialect_records) {
    const std::string_view assumed = meta_schema_uri(note.draft);
    // With the flag set, a record at the root (empty pointer) is an ignored dialect, while one at
    // "/properties/a" is still an unknown dialect reported with its pointer. With the flag off,
    // both are unknown dialects.
    if (ignores_schema_dialect && note.pointer.empty()) {
      found.emplace_back(kinds::IgnoredDialect{note.schema_uri, assumed});
    } else {
      found.emplace_back(kinds::UnknownDialect{note.schema_uri, assumed, note.pointer});
    }
  }
  return found;
}

namespace {

// The key of the "patternProperties" entry `pointer` names, as the schema holds it; none when the
// pointer names something else.
std::optional<std::string_view> pattern_properties_key(const json::Value& schema, std::string_view pointer) {
  constexpr std::string_view kMap = "/patternProperties";
  // A slash inside a key is written ~1 in a pointer, so the last slash marks where the final token
  // starts. For "/patternProperties/^a~1b" the parent is "/patternProperties" and the token
  // "^a~1b", which unescapes to "^a/b".
  const std::size_t slash = pointer.rfind('/');
  if (slash == std::string_view::npos || !pointer.substr(0, slash).ends_with(kMap)) return std::nullopt;
  const json::Value* entries = validator::referencing::resolve_pointer(schema, pointer.substr(0, slash));
  // The path's spelling is not enough: the schema must really hold an object there, or there is no
  // key to return.
  if (entries == nullptr || !entries->is_object()) return std::nullopt;
  const validator::referencing::UnescapedToken name = validator::referencing::unescape_pointer_token(pointer.substr(slash + 1));
  for (const json::Member& entry : entries->as_object()) {
    // Returns a view of the schema's own key, not of the unescaped token, which is local and gone
    // after the return.
    if (entry.key == name.view()) return std::string_view(entry.key);
  }
  return std::nullopt;
}

// Whether an entry below `pointer` was noted as not evaluated.
bool not_evaluated_below(const coverage::KeywordCoverageMap& map, std::string_view pointer) {
  // The slash test keeps siblings apart: "/a/b" lies below "/a", but "/ab" does not. An entry does
  // not count as below itself, because its key must be longer.
  return std::any_of(map.not_evaluated.begin(), map.not_evaluated.end(), [&](std::uint32_t index) {
    const std::string_view key = map.key(index);
    return key.size() > pointer.size() && key.starts_with(pointer) && key[pointer.size()] == '/';
  });
}

// One pattern_not_evaluated per pattern text among the entries the map noted as not evaluated: a
// "pattern" keyword, or a "patternProperties" entry whose name match was given up (an entry noted
// for a given-up match inside its subschema has that match noted below it instead).
void add_not_evaluated(std::vector<DiagnosticKind>& found, const json::Value& schema,
                       const coverage::KeywordCoverageMap& map) {
  // Findings already in the list may hold other kinds, and std::get would throw on them. The
  // search for repeats below therefore starts at the first finding this call adds.
  const std::size_t first = found.size();
  for (const std::uint32_t index : map.not_evaluated) {
    const json::Value* pattern = validator::referencing::resolve_pointer(schema, map.key(index));
    std::string_view text;
    // A string at the entry is taken as the pattern itself; otherwise the key of a
    // "patternProperties" entry is tried. Entries that give neither, the root among them unless
    // the schema is a string, are skipped.
    if (pattern != nullptr && pattern->is_string()) {
      text = pattern->as_string();
    } else if (const std::optional<std::string_view> key = pattern_properties_key(schema, map.key(index));
               key && !not_evaluated_below(map, map.key(index))) {
      text = *key;
    } else {
      continue;
    }
    const bool said = std::any_of(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(), [&](const DiagnosticKind& kind) {
      return std::get<kinds::PatternNotEvaluated>(kind).pattern == text;
    });
    // Only the first entry with a given text is reported, so its pointer is the one shown. If two
    // properties share the pattern "^a+$", the second adds nothing.
    if (!said) found.emplace_back(kinds::PatternNotEvaluated{text, map.key(index)});
  }
  // The root is noted only for a value that ran past the budget of steps (coverage::trace_value).
  const bool root_noted = std::any_of(map.not_evaluated.begin(), map.not_evaluated.end(),
                                      [&](std::uint32_t index) { return map.key(index).empty(); });
  // One finding is enough however often the root was noted. It comes after the pattern findings,
  // whose search for repeats expects nothing but PatternNotEvaluated in its range.
  if (root_noted) {
    found.emplace_back(kinds::EvaluationGivenUp{validator::kEvaluationStepsBase, validator::kEvaluationStepsPerByte});
  }
}

// Why the pattern engine refuses a pattern that is valid ECMA-262, or empty when the pattern does
// not translate (it is no ECMA-262 pattern: nothing to add) or the engine takes it. The engine's
// default settings compile as the loader's (regex/engines.h), so the refusal is the loader's.
std::string engine_refusal(std::string_view pattern) {
  namespace regex = validator::regex;
  std::optional<regex::TranslatedPattern> translated = regex::translate_ecma_pattern(pattern);
  if (!translated) return {};
  auto built = regex::build_backtracking_regex(translated->text(), regex::BacktrackingSettings{});
  // Only a compile error counts as a refusal. Other failures to build give the same empty text as
  // success.
  if (built || built.error().kind != regex::PatternEngineError::Kind::Compile) return {};
  return std::move(built.error().detail);
}

}  // namespace

// Works in three steps whose order matters: first the patterns whose entries could not be
// measured, then the failure that ended the analysis unless the first step already told it, and
// last the patterns given up while values were checked.
std::vector<DiagnosticKind> collect_analysis_diagnostics(const json::Value& schema,
                                                         const coverage::KeywordCoverageMap& map,
                                                         PatternRefusals* refusals) {
  // A caller without a cache gets one for this call alone. The pointer is redirected, so the code
  // below need not test for null again.
  PatternRefusals own;
  if (refusals == nullptr) refusals = &own;
  std::vector<DiagnosticKind> found;
  const auto add_uncompilable = [&](std::string_view pattern, std::string_view schema_path) {
    auto known = refusals->find(pattern);
    // The answer is stored even when it is empty, so a pattern is translated and compiled once per
    // cache. Each place that uses the pattern still gets its own finding.
    if (known == refusals->end()) known = refusals->emplace(pattern, engine_refusal(pattern)).first;
    found.emplace_back(kinds::UncompilablePattern{pattern, schema_path, known->second});
  };
  for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
    const coverage::CoverageEntry& entry = map.entry(index);
    // Only entries that are not measured although they need both outcomes are candidates. An
    // unmeasured entry that needs fewer sides is passed over.
    if (entry.status != coverage::TargetStatus::NotMeasured || entry.needs != coverage::NeededSides::Both) continue;
    const json::Value* pattern = validator::referencing::resolve_pointer(schema, map.key(index));
    if (pattern != nullptr && pattern->is_string()) {
      add_uncompilable(pattern->as_string(), map.key(index));
    } else if (const std::optional<std::string_view> key = pattern_properties_key(schema, map.key(index))) {
      add_uncompilable(*key, map.key(index));
    }
  }
  // Marks the end of the first step's findings. All of them are UncompilablePattern, so the
  // std::get below cannot throw; the count is fixed before the failure adds another kind.
  const std::size_t uncompilable = found.size();
  const auto covered_by_step_one = [&](auto&& same) {
    for (std::size_t i = 0; i < uncompilable; ++i) {
      if (same(std::get<kinds::UncompilablePattern>(found[i]))) return true;
    }
    return false;
  };
  if (map.analysis_outcome.failure) {
    std::visit(core::Overloaded{
                   [&](const coverage::AnalysisInvalidPattern& failure) {
                     // The analysis may have failed on a pattern the first step has reported, so
                     // the text is compared to avoid telling it twice. The return leaves this
                     // handler only, and the last step still runs.
                     if (covered_by_step_one(
                             [&](const kinds::UncompilablePattern& p) { return p.pattern == failure.pattern; })) {
                       return;
                     }
                     found.emplace_back(kinds::InvalidPattern{failure.pattern});
                   },
                   [&](const coverage::AnalysisReference& failure) {
                     // A reference with a scheme, such as "urn:a:b", is reported as unsupported;
                     // one without, such as "other.json", as unresolvable.
                     if (text::has_uri_scheme(failure.reference)) {
                       found.emplace_back(kinds::UnsupportedReference{failure.reference});
                     } else {
                       found.emplace_back(kinds::UnresolvableReference{failure.reference});
                     }
                   },
                   [&](const coverage::AnalysisPointer& failure) {
                     found.emplace_back(kinds::UnresolvablePointer{failure.pointer});
                   },
                   [&](const coverage::AnalysisAnchor& failure) {
                     found.emplace_back(kinds::UnresolvableAnchor{failure.anchor});
                   },
                   [&](const coverage::AnalysisInvalidSchema& failure) {
                     // This failure carries a place and not a pattern, so it is matched by schema
                     // path against the first step's findings.
                     if (covered_by_step_one(
                             [&](const kinds::UncompilablePattern& p) { return p.schema_path == failure.schema_location; })) {
                       return;
                     }
                     found.emplace_back(kinds::InvalidSchema{failure.schema_location, failure.message});
                   },
                   [&](const coverage::AnalysisUnsupported& failure) {
                     found.emplace_back(kinds::Unsupported{failure.reason});
                   },
               },
               *map.analysis_outcome.failure);
  }
  // Runs even after a failed analysis: what was noted during recording is independent of the
  // failure handled above.
  add_not_evaluated(found, schema, map);
  return found;
}

// Gathers everything in one fixed order: the document's dialect, its general findings, each path
// item in table order, the unclaimed load findings, and last the recording. Within a path item,
// routing findings come before load findings, and those before the operations, where request
// targets precede responses.
std::vector<ReportedDiagnostic> collect_diagnostics(const openapi::CoverageState& state) {
  std::vector<ReportedDiagnostic> out;
  // One cache for the whole table, so a pattern repeated across operations is tried against the
  // engine once.
  PatternRefusals refusals;

  // A path item's group is marked taken rather than erased, so that taking one costs no shifting.
  struct PathGroup {
    std::vector<const openapi::LocatedDiagnostic*> entries;
    bool taken = false;
  };
  // Keys and entry pointers refer into the state's list of diagnostics, which stays unchanged
  // during this function. Entries of one path keep their recorded order within the group.
  tsl::ordered_map<std::string_view, PathGroup> by_path;
  for (const openapi::LocatedDiagnostic& entry : state.diagnostics) by_path[entry.path].entries.push_back(&entry);

  const std::unordered_set<std::string_view> adjacent = adjacent_parameter_keys(state);

  if (state.unknown_dialect) {
    out.push_back(ReportedDiagnostic{
        kinds::UnknownDocumentDialect{state.unknown_dialect->dialect, meta_schema_uri(state.unknown_dialect->assumed)},
        DiagnosticLocation{}, Severity::Warning});
  }
  // Findings about the document as a whole: a document that measures nothing says so.
  for (const openapi::DiagnosticDetail& detail : state.document_diagnostics) {
    // These carry no location for load_severity to judge, so they are errors outright.
    out.push_back(ReportedDiagnostic{load_kind(detail), DiagnosticLocation{}, Severity::Error});
  }
  for (const auto& [key, item] : state.operations) {
    const std::string_view path = key;
    // The two routing findings exclude each other: a key in both sets gets only the error about
    // its template, not the warning about the number of parameters.
    if (state.unreadable_templates.contains(key)) {
      out.push_back(ReportedDiagnostic{kinds::Unroutable{}, DiagnosticLocation{DiagnosticPlace::PathItem, {}, {}, {}, {}, path},
                                       Severity::Error});
    } else if (state.parameter_limit_keys.contains(key)) {
      out.push_back(ReportedDiagnostic{kinds::Unroutable{kinds::UnroutableReason::TooManyParameters},
                                       DiagnosticLocation{DiagnosticPlace::PathItem, {}, {}, {}, {}, path},
                                       Severity::Warning});
    }
    // Independent of the routing findings above, so a path item can get both.
    if (adjacent.contains(path)) {
      out.push_back(ReportedDiagnostic{kinds::AdjacentPathParameters{},
                                       DiagnosticLocation{DiagnosticPlace::PathItem, {}, {}, {}, {}, path},
                                       Severity::Warning});
    }
    if (auto group = by_path.find(path); group != by_path.end() && !group->second.taken) {
      convert_load_diagnostics(out, group->second.entries);
      // The map's iterators give read-only access through second, so the flag is set through
      // value(). Without it the final loop would report this group a second time.
      group.value().taken = true;
    }
    openapi::ConstOperationCursor cursor(item);
    while (const auto step = cursor.next_operation()) {
      const http::Method method = step->method;
      const openapi::OperationCoverage& operation = step->operation;
      for (const openapi::RequestPartCoverage& target : operation.targets) {
        const coverage::KeywordCoverageMap& map = target.coverage.map.get();
        DiagnosticLocation location{DiagnosticPlace::Parameter, method, target.location, target.name, {}, path};
        append_kinds(out, collect_dialect_diagnostics(state.legacy_dialect, map), location);
        // A target without a schema still gets its dialect findings, but has nothing to resolve
        // the map's pointers against.
        if (target.schema) append_kinds(out, collect_analysis_diagnostics(target.schema->value(), map, &refusals), location);
        const std::optional<coverage::CoverageEntry> root = root_entry(map);
        // The whole schema counts as unsatisfiable when its root subschema entry needs the invalid
        // side alone, meaning no valid outcome is expected of it. Other root entries, or a map
        // without one, add nothing.
        if (root && root->status == coverage::TargetStatus::Subschema &&
            root->needs == coverage::NeededSides::InvalidOnly) {
          // The causes are passed as a pointer into the state's map, null when none were recorded,
          // so the finding must not outlive the state.
          out.push_back(ReportedDiagnostic{
              kinds::Unsatisfiable{map.unsatisfiable_causes ? &*map.unsatisfiable_causes : nullptr}, location,
              Severity::Warning});
        }
      }
      for (const openapi::ResponseCoverage& response : operation.responses) {
        for (const openapi::ResponseBodyCoverage& body : response.bodies) {
          const coverage::KeywordCoverageMap& map = body.coverage.map.get();
          // A response body has no parameter location; Path merely fills the field, and the place
          // tells readers to use the status and media type.
          DiagnosticLocation location{DiagnosticPlace::ResponseBody, method, ParameterLocation::Path,
                                      openapi::status_pattern_text(response.status), body.media_type.essence(),
                                      path};
          append_kinds(out, collect_dialect_diagnostics(state.legacy_dialect, map), location);
          if (body.prepared_schema) {
            append_kinds(out, collect_analysis_diagnostics(body.prepared_schema->value(), map, &refusals), location);
          }
        }
      }
    }
  }

  // What is left belongs to paths missing from the operation table. Skipping these groups would
  // lose their findings without a trace.
  for (const auto& [path, group] : by_path) {
    if (!group.taken) convert_load_diagnostics(out, group.entries);
  }
  // About the recording, not the description: said once however many times were left out.
  if (state.uncounted_elapsed != 0) {
    // The number left out travels inside the one finding, so nothing is lost by reporting it once.
    out.push_back(ReportedDiagnostic{kinds::ElapsedNotCounted{state.uncounted_elapsed},
                                     DiagnosticLocation{DiagnosticPlace::Recording, {}, {}, {}, {}, {}},
                                     Severity::Warning});
  }
  return out;
}

// Splits the list in two by place, since findings about the recording say nothing of the
// description. Both parts keep the incoming order. The list is taken by value, so its elements can
// be moved rather than copied.
FiledDiagnostics file_diagnostics(std::vector<ReportedDiagnostic> diagnostics) {
  FiledDiagnostics filed;
  for (ReportedDiagnostic& diagnostic : diagnostics) {
    (diagnostic.location.place == DiagnosticPlace::Recording ? filed.recording : filed.description)
        .push_back(std::move(diagnostic));
  }
  return filed;
}

}  // namespace kestrova::reports
