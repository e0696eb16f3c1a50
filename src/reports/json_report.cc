// Every object is written member by member in its fixed order through one small helper that puts
// the separator before every member but the first, so a left-out member never leaves a stray ",".
#include "reports/json_report.h"

#include <variant>

#include "core/overloaded.h"
#include "core/quoted_input.h"
#include "json/writer.h"
#include "openapi/model/unmatched_requests.h"
#include "text/encoding_utf8.h"

namespace kestrova::reports {
namespace {

// Writes one JSON object by scope: the constructor appends the opening brace and the destructor
// the closing one, so the object ends where the variable's scope ends. While an inner Members on
// the same buffer is alive, the outer one must not write, or its members would land inside the
// inner object.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_.push_back('{'); }
  ~Members() { out_.push_back('}'); }
  // A copy would append a second closing brace when it is destroyed.
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  // Appends the name and its colon at once and hands back the buffer, so the caller owes exactly
  // one value after each call. Counts a = 1 and b = 2 written through it end up as {"a":1,"b":2}
  // once the object is destroyed.
  std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    json::append_quoted(out_, name);
    out_.push_back(':');
    return out_;
  }
  // The argument key(name) is evaluated before append_quoted runs, which puts the name into the
  // buffer ahead of the value.
  void text(std::string_view name, std::string_view value) { json::append_quoted(key(name), value); }
  // Written as bare digits over the full 64-bit range; a reader that keeps numbers as doubles
  // loses precision above 2^53.
  void count(std::string_view name, std::uint64_t value) { key(name) += std::to_string(value); }
  // The member is written even without a value, as null, so a reader can tell "no figure" from a
  // percentage of 0.
  void percent(std::string_view name, const std::optional<double>& value) {
    std::string& out = key(name);
    if (value) {
      json::append_float(out, *value);
    } else {
      out += "null";
    }
  }

 private:
  // Not owned: nested objects append to this same string, which must outlive them.
  std::string& out_;
  bool first_ = true;
};

// "[" the elements written by `each` with "," between them "]".
template <class Range, class Each>
void append_array(std::string& out, const Range& range, Each each) {
  // `each` is not handed the buffer, so it has to append to the same `out` it captured, one value
  // per element. An empty range gives "[]".
  out.push_back('[');
  bool first = true;
  for (const auto& element : range) {
    if (!first) out.push_back(',');
    first = false;
    each(element);
  }
  out.push_back(']');
}

// The group's struct type picks the overload and with it the member set. Counts of 0 and 0 without
// a percentage give {"covered":0,"total":0,"percent":null}.
void append_group(std::string& out, const CountGroup& group) {
  Members m(out);
  m.count("covered", group.covered);
  m.count("total", group.total);
  m.percent("percent", group.percent);
}
void append_group(std::string& out, const PartialGroup& group) {
  Members m(out);
  m.count("covered", group.covered);
  m.count("partial", group.partial);
  m.count("total", group.total);
  m.percent("percent", group.percent);
}
// In the summaries built by label_coverage a violated entry is also a reached one, so "reached"
// and "violated" overlap and must not be added up.
void append_group(std::string& out, const ReachGroup& group) {
  Members m(out);
  m.count("reached", group.reached);
  m.count("violated", group.violated);
  m.count("total", group.total);
  m.percent("percent", group.percent);
}

// Serves both the whole report and each label, which keeps the two summaries in the same shape.
void append_summary(std::string& out, const CoverageSummary& summary) {
  Members m(out);
  append_group(m.key("operations"), summary.operations);
  append_group(m.key("parameters"), summary.parameters);
  append_group(m.key("keywords"), summary.keywords);
  append_group(m.key("examples"), summary.examples);
  append_group(m.key("responses"), summary.responses);
  append_group(m.key("response_keywords"), summary.response_keywords);
  if (summary.suggestion_totals.present) {
    // The name is in the buffer from here on, so both branches below have to append a value.
    std::string& value = m.key("suggestions");
    if (const auto& counts = summary.suggestion_totals.counts) {
      Members totals(value);
      totals.count("requests", counts->requests);
      totals.count("covered", counts->covered);
      totals.count("uncovered", counts->uncovered);
    } else {
      value += "null";
    }
  }
}

void append_parameter(std::string& out, const ParameterReport& parameter) {
  Members m(out);
  m.text("location", openapi::parameter_location_name(parameter.location));
  // The same field goes out under one of two member names: an entry flagged as a media type has no
  // "name" member.
  m.text(parameter.is_media_type ? "media_type" : "name", parameter.name);
  m.count("hits", parameter.hits);
  append_group(m.key("coverage"), parameter.coverage);
  if (!parameter.keywords.empty()) {
    // The lambda writes to `out`, the string m.key returned; `m` stays idle until the array is
    // closed.
    append_array(m.key("keywords"), parameter.keywords, [&](const KeywordReport& keyword) {
      Members k(out);
      k.text("schema_path", keyword.schema_path);
      k.text("state", keyword_state_name(keyword.state));
      // The test is on the optional, not on the number: a count of 0 is written, a missing count
      // leaves the member out.
      if (keyword.valid) k.count("valid", *keyword.valid);
      if (keyword.invalid) k.count("invalid", *keyword.invalid);
      if (keyword.reason) k.text("reason", *keyword.reason);
    });
  }
}

// Used for the documented responses and for the unexpected ones, so both lists hold elements of
// the same form.
void append_response(std::string& out, const ResponseReport& response) {
  Members m(out);
  m.text("status", response.status);
  m.count("hits", response.hits);
  // A received response has an average, null when none of its times was counted.
  if (response.hits > 0) {
    std::string& value = m.key("avg_elapsed_ms");
    if (response.avg_elapsed_ms) {
      json::append_float(value, *response.avg_elapsed_ms);
    } else {
      value += "null";
    }
  }
  if (!response.bodies.empty()) {
    append_array(m.key("bodies"), response.bodies, [&](const BodyReport& body) {
      Members b(out);
      b.text("media_type", body.media_type);
      b.count("hits", body.hits);
      append_group(b.key("coverage"), body.coverage);
      if (!body.keywords.empty()) {
        append_array(b.key("keywords"), body.keywords, [&](const ResponseKeywordReport& keyword) {
          Members k(out);
          k.text("schema_path", keyword.schema_path);
          k.text("state", response_keyword_state_name(keyword.state));
          // Unlike the keywords of a parameter, these counts are plain numbers and appear even
          // when they are 0.
          k.count("valid", keyword.valid);
          k.count("invalid", keyword.invalid);
        });
      }
    });
  }
}

void append_operation(std::string& out, const OperationReport& operation) {
  Members m(out);
  m.text("method", operation.method);
  m.text("path", operation.path);
  if (operation.operation_id) m.text("operation_id", *operation.operation_id);
  m.count("hits", operation.hits);
  if (!operation.warnings.empty()) {
    append_array(m.key("warnings"), operation.warnings, [&](const OperationWarning& warning) {
      Members w(out);
      // The type is a fixed word and not read from the warning, so a second sort of warning would
      // need a field of its own to be told apart here.
      w.text("type", "shadowed");
      w.text("by", warning.by);
    });
  }
  {
    const OperationSummary& c = operation.coverage;
    // The enclosing block ends this object before `m` writes again. Without it the operation's
    // later members would be written inside "coverage".
    Members coverage(m.key("coverage"));
    append_group(coverage.key("parameters"), c.parameters);
    append_group(coverage.key("keywords"), c.keywords);
    append_group(coverage.key("examples"), c.examples);
    append_group(coverage.key("responses"), c.responses);
    append_group(coverage.key("response_keywords"), c.response_keywords);
  }
  if (!operation.parameters.empty()) {
    append_array(m.key("parameters"), operation.parameters, [&](const ParameterReport& p) { append_parameter(out, p); });
  }
  if (!operation.responses.empty()) {
    append_array(m.key("responses"), operation.responses, [&](const ResponseReport& r) { append_response(out, r); });
  }
  if (!operation.unexpected_responses.empty()) {
    append_array(m.key("unexpected_responses"), operation.unexpected_responses,
                 [&](const ResponseReport& r) { append_response(out, r); });
  }
  // Written even when there are none, as "errors":[], unlike the arrays above, which are left out
  // when empty.
  append_array(m.key("errors"), operation.errors, [&](std::string_view error) { json::append_quoted(out, error); });
}

void append_unmatched(std::string& out, const openapi::UnmatchedRequest& request) {
  Members m(out);
  m.text("method", http::reported_method_name(request.method));
  m.text("host", request.host);
  m.text("path", request.path);
  m.text("reason", openapi::unmatched_reason_name(request.reason));
  m.count("count", request.count);
  // Goes out as a JSON number, not as formatted text like the report's "generated_at".
  json::append_float(m.key("first_seen_at"), request.first_seen_at);
}

// Any value other than Invalid reads as "valid".
std::string_view polarity_name(SuggestionPolarity polarity) noexcept {
  return polarity == SuggestionPolarity::Invalid ? "invalid" : "valid";
}

std::string_view uncovered_reason_name(UncoveredReason reason) noexcept {
  // There is no default label, so a compiler that checks enum switches can point out a new reason.
  // Until it has a case, such a value would come out as "heavy".
  switch (reason) {
    case UncoveredReason::Unsupported: return "unsupported";
    case UncoveredReason::Unsatisfiable: return "unsatisfiable";
    case UncoveredReason::Exhausted: return "exhausted";
    case UncoveredReason::Heavy: break;
  }
  return "heavy";
}

// "gaps", "requests" and "uncovered" are present even when empty; "media_type" is the one member
// here that can be left out.
void append_suggestion(std::string& out, const Suggestion& suggestion) {
  Members m(out);
  m.text("method", suggestion.method);
  m.text("path", suggestion.path);
  m.text("location", openapi::parameter_location_name(suggestion.location));
  if (suggestion.media_type) m.text("media_type", *suggestion.media_type);
  append_array(m.key("gaps"), suggestion.gaps, [&](const SuggestionGap& gap) {
    Members g(out);
    g.text("parameter", gap.parameter);
    g.text("pointer", gap.pointer);
    g.text("polarity", polarity_name(gap.polarity));
  });
  append_array(m.key("requests"), suggestion.requests, [&](const SuggestedRequest& request) {
    Members r(out);
    r.text("polarity", polarity_name(request.polarity));
    json::append_compact(r.key("value"), request.value);
    append_array(r.key("covers"), request.covers, [&](std::uint64_t gap) { out += std::to_string(gap); });
  });
  m.count("hidden", suggestion.hidden);
  append_array(m.key("uncovered"), suggestion.uncovered, [&](const UncoveredGap& gap) {
    Members u(out);
    u.count("gap", gap.gap);
    u.text("reason", uncovered_reason_name(gap.reason));
  });
}

// The kind's own members, in their fixed order.
void append_kind_fields(Members& m, const DiagnosticKind& kind) {
  namespace k = kinds;
  // None of the lambdas is a catch-all, so a kind added to the variant does not compile until it
  // gets a lambda here. A kind with nothing to add takes an empty one, as AdjacentPathParameters
  // does.
  std::visit(
      core::Overloaded{
          [&](const k::InvalidPattern& d) { m.text("pattern", core::quoted_input(d.pattern).view()); },
          [&](const k::UnresolvableReference& d) { m.text("reference", d.reference); },
          [&](const k::UnresolvablePointer& d) { m.text("pointer", d.pointer); },
          [&](const k::UnresolvableAnchor& d) { m.text("anchor", d.anchor); },
          [&](const k::InvalidSchema& d) {
            m.text("schema_path", d.schema_path);
            m.text("message", d.message);
          },
          [&](const k::UnsupportedReference& d) { m.text("reference", d.reference); },
          [&](const k::ReferenceLoop& d) { m.text("reference", d.reference); },
          [&](const k::UncompilablePattern& d) {
            // The object quoted_input returns lives until the end of this statement; a view of it
            // kept in a variable could outlast it.
            m.text("pattern", core::quoted_input(d.pattern).view());
            m.text("schema_path", d.schema_path);
            if (!d.refusal.empty()) m.text("message", d.refusal);
          },
          [&](const k::UnexpectedType& d) {
            m.text("field", d.field);
            m.text("expected", d.expected);
          },
          [&](const k::UnexpectedValue& d) {
            m.text("field", d.field);
            m.text("value", d.value);
          },
          [&](const k::InvalidPercentEncoding& d) { m.text("reference", d.reference); },
          [&](const k::UnreadableReference& d) {
            m.text("reference", d.reference);
            m.text("file", d.file);
            m.text("message", d.message);
          },
          [&](const k::MissingField& d) { m.text("field", d.field); },
          [&](const k::QuerystringConflict& d) { m.text("beside", openapi::parameter_location_name(d.beside)); },
          [&](const k::InvalidStatusCode& d) { m.text("key", d.key); },
          [&](const k::InvalidStatusCodeCharacter& d) {
            m.text("key", d.key);
            // The field is a code point, not text, so it is encoded first: 0xE9 becomes the two
            // bytes C3 A9.
            std::string character;
            text::append_code_point(character, d.character);
            m.text("character", character);
          },
          [&](const k::StatusCodeOutOfRange& d) { m.text("key", d.key); },
          [&](const k::UnknownDialect& d) {
            m.text("dialect", d.dialect);
            m.text("assumed", d.assumed);
            m.text("schema_path", d.schema_path);
          },
          [&](const k::UnknownDocumentDialect& d) {
            m.text("dialect", d.dialect);
            m.text("assumed", d.assumed);
          },
          [&](const k::IgnoredDialect& d) {
            m.text("dialect", d.dialect);
            m.text("assumed", d.assumed);
          },
          [&](const k::Unsatisfiable& d) {
            // This test has to come before m.key, which writes the name at once and could not be
            // taken back.
            if (d.causes == nullptr) return;
            std::string& out = m.key("causes");
            // Handled apart because flatten_cause_groups returns no group for it; the general path
            // would write an empty array and lose the pointer.
            if (const auto* false_schema = std::get_if<coverage::FalseSchemaCause>(&d.causes->causes)) {
              // No keyword to name: the one cause object says where the `false` schema stands.
              out.push_back('[');
              {
                // The inner block makes the destructor append the closing brace before the closing
                // bracket follows.
                Members cause(out);
                cause.text("pointer", false_schema->pointer);
                // Raw JSON is appended after the name, so these two values are an empty array and
                // a boolean, not quoted strings.
                cause.key("keywords") += "[]";
                cause.key("false_schema") += "true";
              }
              out.push_back(']');
              return;
            }
            // The flattened list holds pointers into *d.causes, which the diagnostic keeps alive
            // while the array is written.
            append_array(out, flatten_cause_groups(*d.causes), [&](const coverage::CauseGroup* group) {
              Members cause(out);
              cause.text("pointer", group->pointer);
              append_array(cause.key("keywords"), group->causes,
                           [&](const coverage::Cause& c) { json::append_quoted(out, c.keyword); });
            });
          },
          [&](const k::Unsupported& d) {
            if (!d.reason.empty()) m.text("reason", d.reason);
          },
          [&](const k::Unroutable& d) { m.text("reason", unroutable_reason_name(d.reason)); },
          [&](const k::AdjacentPathParameters&) {},
          [&](const k::UnreachableOperation& d) { m.text("by", d.by); },
          [&](const k::PatternNotEvaluated& d) {
            m.text("pattern", core::quoted_input(d.pattern).view());
            m.text("schema_path", d.schema_path);
          },
          [&](const k::ElapsedNotCounted& d) { m.count("count", d.count); },
          [&](const k::EvaluationGivenUp& d) {
            m.count("steps", d.steps);
            m.count("steps_per_byte", d.steps_per_byte);
          },
      },
      kind);
}

// The object grows with the depth of the place: a pathless place has "in" alone, a path item adds
// "path", and the others add "method" and whatever names the part.
void append_location(std::string& out, const DiagnosticLocation& location) {
  Members m(out);
  if (is_pathless(location.place)) {
    m.text("in", place_name(location.place));
    // Leaving early still gives a complete object, since the closing brace comes from the
    // destructor of `m`.
    return;
  }
  m.text("path", location.path);
  m.text("in", place_name(location.place));
  if (location.place == DiagnosticPlace::PathItem) return;
  m.text("method", http::reported_method_name(static_cast<std::uint8_t>(location.method)));
  // name_or_status is one field with two meanings, and the place decides which: a parameter's
  // name, or the status of a response or response body. Other places need nothing beyond the
  // method.
  switch (location.place) {
    case DiagnosticPlace::Parameter:
      m.text("location", openapi::parameter_location_name(location.parameter_location));
      m.text("name", location.name_or_status);
      break;
    case DiagnosticPlace::Response: m.text("status", location.name_or_status); break;
    case DiagnosticPlace::ResponseBody:
      m.text("status", location.name_or_status);
      m.text("media_type", location.media_type);
      break;
    default: break;
  }
}

}  // namespace

// The pointers refer to groups inside `causes` and are good only while it lives unchanged. Sides
// holding group A and the alternatives B and C give A, B, C; a side with an empty list of
// alternatives adds nothing.
std::vector<const coverage::CauseGroup*> flatten_cause_groups(const coverage::CauseExplanation& causes) {
  std::vector<const coverage::CauseGroup*> groups;
  std::visit(core::Overloaded{
                 [](const coverage::FalseSchemaCause&) {},
                 [&](const coverage::CauseGroup& group) { groups.push_back(&group); },
                 [&](const coverage::CauseSides& sides) {
                   for (const coverage::CauseSide& side : sides.sides) {
                     if (const auto* group = std::get_if<coverage::CauseGroup>(&side)) {
                       groups.push_back(group);
                     } else {
                       // Reached when the side is not a single group, so it is taken to hold the
                       // vector; a third type in CauseSide would make std::get throw here.
                       for (const coverage::CauseGroup& alternative : std::get<std::vector<coverage::CauseGroup>>(side)) {
                         groups.push_back(&alternative);
                       }
                     }
                   }
                 },
             },
             causes.causes);
  return groups;
}

void append_diagnostic_object(std::string& out, const ReportedDiagnostic& diagnostic) {
  Members m(out);
  // Any severity other than Warning is written as "error".
  m.text("severity", diagnostic.severity == Severity::Warning ? "warning" : "error");
  m.text("kind", openapi::diagnostic_kind_name(kind_code(diagnostic.kind)));
  // Takes `m` itself rather than the buffer, so the kind's members stand beside "severity" and
  // "kind" in one object and the separators carry on correctly.
  append_kind_fields(m, diagnostic.kind);
  append_location(m.key("at"), diagnostic.location);
}

void append_report_document(std::string& out, const CoverageReport& report) {
  Members m(out);
  m.text("$schema", report.schema_uri);
  m.text("version", report.version);
  m.text("kestrova_version", report.kestrova_version);
  if (report.schema_location) m.text("schema_location", *report.schema_location);
  m.text("generated_at", report.generated_at);
  append_summary(m.key("summary"), report.summary);
  if (!report.labels.empty()) {
    // An object keyed by label name, not an array. It closes with the end of this block, before
    // the next member of the document.
    Members labels(m.key("labels"));
    for (const auto& [name, summary] : report.labels) append_summary(labels.key(name), summary);
  }
  if (!report.diagnostics.empty()) {
    append_array(m.key("diagnostics"), report.diagnostics,
                 [&](const ReportedDiagnostic& d) { append_diagnostic_object(out, d); });
  }
  // Always present, as "[]" when there are no operations.
  append_array(m.key("operations"), report.operations, [&](const OperationReport& o) { append_operation(out, o); });
  if (!report.unmatched.empty()) {
    append_array(m.key("unmatched"), report.unmatched,
                 [&](const openapi::UnmatchedRequest& r) { append_unmatched(out, r); });
  }
  // This count and the next are written only when above 0, so a reader has to take their absence
  // as 0.
  if (report.unmatched_overflow != 0) m.count("unmatched_overflow", report.unmatched_overflow);
  if (report.dropped_requests != 0) m.count("dropped_requests", report.dropped_requests);
  // The optional decides here, not emptiness: a list that is present but empty is written as
  // "suggestions":[].
  if (report.suggestions) {
    append_array(m.key("suggestions"), *report.suggestions, [&](const Suggestion& s) { append_suggestion(out, s); });
  }
}

std::string write_json_report(openapi::CoverageState& state) {
  // The model is finished before any text is written; from here on the writers read the model
  // alone and leave the state untouched.
  const CoverageReport report = build_report_model(state);
  std::string out;
  append_report_document(out, report);
  return out;
}

}  // namespace kestrova::reports
