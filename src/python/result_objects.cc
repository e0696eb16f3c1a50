/*
 * Turns the finished C++ report models into plain Python dicts, lists, numbers and strings. Small
 * builders for scalars, the Dict wrapper and list_of carry the whole file, and each converter
 * composes the ones above it until a complete report is one nested dict. Failure travels as a C++
 * exception: a builder whose Python call fails throws, the handles on the way out release what was
 * built, and the entry points at the end return an empty handle with the Python exception still
 * set. All of it calls the Python C API, so the caller must hold the thread state throughout.
 */
#include "python/result_objects.h"

#include <cstdint>
#include <span>
#include <utility>

#include "core/overloaded.h"
#include "core/quoted_input.h"
#include "http/methods.h"
#include "python/convert.h"
#include "reports/json_report.h"

namespace kestrova::python {

namespace {

// Thrown inside a conversion when the interpreter reported a failure; the exception is set. It never
// leaves this file: `converting` turns it into an empty handle.
struct PythonErrorSet {};

// Takes over the new reference a Python API call returned, or throws when that call returned null.
// Pass it only calls that give a new reference and set an exception on failure; a borrowed pointer
// would be released once too often.
PyHandle own(PyObject* made) {
  if (made == nullptr) throw PythonErrorSet{};
  return PyHandle::steal(made);
}

// Decodes the bytes as strict UTF-8 with an explicit length, so embedded NULs survive and no
// terminator is needed. Bytes that are not valid UTF-8 raise UnicodeDecodeError, which fails the
// whole conversion and not just this value.
PyHandle text(std::string_view value) { return own(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()))); }
// The unsigned conversion keeps counts above the signed 64-bit range positive.
PyHandle count(std::uint64_t value) { return own(PyLong_FromUnsignedLongLong(value)); }
PyHandle real(double value) { return own(PyFloat_FromDouble(value)); }
// Py_None arrives here as a pointer without a new reference, so it goes through borrow; own would
// take over a count that was not added.
PyHandle none() { return PyHandle::borrow(Py_None); }
// Keeps "no figure" apart from zero: an empty optional becomes None, while 0.0 becomes the float
// 0.0.
PyHandle optional_real(const std::optional<double>& value) { return value ? real(*value) : none(); }

// A new dict filled key by key in the order of the calls.
class Dict {
 public:
  // Creating the dict can already throw, so a Dict has to be constructed under `converting`.
  Dict() : dict_(own(PyDict_New())) {}

  // PyDict_SetItemString adds its own reference, so the handle passed in drops its own on return.
  // The value must not be empty, because the API does not accept null; converters that can yield
  // an empty handle are checked before they get here. Setting a key twice replaces the value but
  // keeps its first position.
  Dict& set(const char* key, PyHandle value) {
    if (PyDict_SetItemString(dict_.get(), key, value.get()) < 0) throw PythonErrorSet{};
    return *this;
  }
  // The qualified name is required: inside the class, plain `text` finds this member and hides the
  // free function. The same holds for `count` and `real` below.
  Dict& text(const char* key, std::string_view value) { return set(key, python::text(value)); }
  Dict& count(const char* key, std::uint64_t value) { return set(key, python::count(value)); }
  Dict& real(const char* key, double value) { return set(key, python::real(value)); }

  // A borrowed pointer for API calls that `set` does not cover, such as a key that is not a C
  // string literal. It must not be used after `take`.
  [[nodiscard]] PyObject* peek() const noexcept { return dict_.get(); }
  // Hands the dict to the caller and gives up this object's hold on it, so it has to be the last
  // call made on a Dict.
  [[nodiscard]] PyHandle take() { return std::move(dict_); }

 private:
  PyHandle dict_;
};

// A list made at its full length and filled in order; a list dropped half filled releases only the
// items it holds.
template <class Range, class Convert>
PyHandle list_of(const Range& items, Convert convert) {
  // The slots of a new list start as null and must all be filled before Python code sees it, so
  // the size of the range has to match the number of items its iteration yields. An empty range
  // gives an empty list, not None.
  PyHandle list = own(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  Py_ssize_t index = 0;
  // PyList_SET_ITEM steals the reference and checks nothing, hence `release`. A converter must
  // therefore throw on failure and not return an empty handle, which would leave a null slot in a
  // list that looks complete.
  for (const auto& item : items) PyList_SET_ITEM(list.get(), index++, convert(item).release());
  return list;
}

// The boundary between the throwing builders and callers that test for an empty handle. Only
// PythonErrorSet is caught, so other C++ exceptions, such as std::bad_alloc from a container, pass
// through to the caller.
template <class Build>
PyHandle converting(Build build) {
  try {
    return build();
  } catch (const PythonErrorSet&) {
    return {};
  }
}

PyHandle method_text(std::uint8_t code) { return text(http::reported_method_name(code)); }
// The cast lets enum values share the name lookup of the raw codes, so both spellings of a method
// give the same text.
PyHandle method_text(http::Method method) { return method_text(static_cast<std::uint8_t>(method)); }
PyHandle location_name(openapi::ParameterLocation location) { return text(openapi::parameter_location_name(location)); }

// The switch has no default, which lets a compiler warn when an enumerator is added without a
// name. Both leaves the switch and shares the final return, giving "Normal".
std::string_view satisfiability_name(coverage::NeededSides needs) noexcept {
  switch (needs) {
    case coverage::NeededSides::ValidOnly: return "Positive";
    case coverage::NeededSides::InvalidOnly: return "Negative";
    case coverage::NeededSides::Both: break;
  }
  return "Normal";
}

// All three keys are present in each group; "percent" is None when the model has no figure, so
// readers need not test for the key.
PyHandle count_group(const reports::CountGroup& group) {
  Dict dict;
  dict.count("covered", group.covered).count("total", group.total).set("percent", optional_real(group.percent));
  return dict.take();
}

// Counts "partial" apart from "covered", so a reader can tell items that are half done from items
// not touched at all.
PyHandle partial_group(const reports::PartialGroup& group) {
  Dict dict;
  dict.count("covered", group.covered).count("partial", group.partial).count("total", group.total);
  dict.set("percent", optional_real(group.percent));
  return dict.take();
}

PyHandle reach_group(const reports::ReachGroup& group) {
  Dict dict;
  dict.count("reached", group.reached).count("violated", group.violated).count("total", group.total);
  dict.set("percent", optional_real(group.percent));
  return dict.take();
}

// ---- Statistics.

PyHandle timeline(const std::vector<reports::TimelinePoint>& points) {
  // Each point becomes a (time, count) tuple in the order of the model. PyTuple_Pack adds its own
  // references, so the two named handles release theirs when the lambda returns, also when packing
  // fails.
  return list_of(points, [](const reports::TimelinePoint& point) {
    PyHandle time = real(point.time);
    PyHandle number = count(point.count);
    return own(PyTuple_Pack(2, time.get(), number.get()));
  });
}

PyHandle seen_statistics(const reports::SeenStatistics& figures) {
  Dict dict;
  dict.count("seen", figures.seen).count("total", figures.total).set("timeline", timeline(figures.timeline));
  return dict.take();
}

// Passes the counters through as they stand: nothing here checks or derives "total" from the other
// figures.
PyHandle graded_statistics(const reports::GradedStatistics& figures) {
  Dict dict;
  dict.count("positive", figures.positive).count("negative", figures.negative).count("partial", figures.partial);
  dict.count("full", figures.full).count("total", figures.total).set("timeline", timeline(figures.timeline));
  return dict.take();
}

// ---- Diagnostics.

// One dict per cause group, in the order the JSON report lists them; a `false` schema, which names
// no keyword, is the one dict saying where it stands, as in the JSON report.
PyHandle causes_list(const coverage::CauseExplanation& explanation) {
  // The variant holds a single cause here, so a span of length one lets it go through list_of and
  // gives callers a list in both cases. A pointer of "/not" gives [{"pointer": "/not", "keywords":
  // [], "false_schema": True}].
  if (const auto* false_schema = std::get_if<coverage::FalseSchemaCause>(&explanation.causes)) {
    return list_of(std::span(false_schema, 1), [](const coverage::FalseSchemaCause& cause) {
      Dict dict;
      dict.text("pointer", cause.pointer).set("keywords", own(PyList_New(0)));
      dict.set("false_schema", PyHandle::borrow(Py_True));
      return dict.take();
    });
  }
  // The empty "keywords" list above keeps the shape equal to this branch, where each cause adds
  // its keyword. Repeated keywords stay repeated, and "false_schema" is absent, so readers should
  // test for the key.
  return list_of(reports::flatten_cause_groups(explanation), [](const coverage::CauseGroup* group) {
    Dict dict;
    dict.text("pointer", group->pointer);
    dict.set("keywords", list_of(group->causes, [](const coverage::Cause& cause) { return text(cause.keyword); }));
    return dict.take();
  });
}

PyHandle character(char32_t code_point) {
  // A record holds a Unicode scalar value; anything else shows as the replacement character.
  if (code_point > 0x10FFFF) code_point = 0xFFFD;
  // PyUnicode_FromOrdinal raises ValueError above 0x10FFFF, which would fail the complete
  // diagnostics list over one character. After the clamp, 0x110000 arrives as U+FFFD.
  return own(PyUnicode_FromOrdinal(static_cast<int>(code_point)));
}

// Adds the keys specific to one kind to a dict the caller has already started. std::visit needs a
// lambda for each alternative, so a new kind does not compile until it is handled here. The keys
// must stay clear of "severity", "kind" and "at", since a clash would overwrite one value with the
// other.
void diagnostic_fields(Dict& dict, const reports::DiagnosticKind& kind) {
  namespace k = reports::kinds;
  std::visit(core::Overloaded{
                 [&](const k::InvalidPattern& d) { dict.text("pattern", core::quoted_input(d.pattern).view()); },
                 [&](const k::UnresolvableReference& d) { dict.text("reference", d.reference); },
                 [&](const k::UnresolvablePointer& d) { dict.text("pointer", d.pointer); },
                 [&](const k::UnresolvableAnchor& d) { dict.text("anchor", d.anchor); },
                 [&](const k::InvalidSchema& d) { dict.text("schema_path", d.schema_path).text("message", d.message); },
                 [&](const k::UnsupportedReference& d) { dict.text("reference", d.reference); },
                 [&](const k::ReferenceLoop& d) { dict.text("reference", d.reference); },
                 [&](const k::UncompilablePattern& d) {
                   // The temporary made by quoted_input lives until the end of the full
                   // expression, so its view is still valid while Python copies the text. Storing
                   // the view in a variable first would lose that.
                   dict.text("pattern", core::quoted_input(d.pattern).view()).text("schema_path", d.schema_path);
                   if (!d.refusal.empty()) dict.text("message", d.refusal);
                 },
                 [&](const k::UnexpectedType& d) { dict.text("field", d.field).text("expected", d.expected); },
                 [&](const k::UnexpectedValue& d) { dict.text("field", d.field).text("value", d.value); },
                 [&](const k::InvalidPercentEncoding& d) { dict.text("reference", d.reference); },
                 [&](const k::UnreadableReference& d) {
                   dict.text("reference", d.reference).text("file", d.file).text("message", d.message);
                 },
                 [&](const k::MissingField& d) { dict.text("field", d.field); },
                 [&](const k::QuerystringConflict& d) { dict.set("beside", location_name(d.beside)); },
                 [&](const k::InvalidStatusCode& d) { dict.text("key", d.key); },
                 [&](const k::InvalidStatusCodeCharacter& d) {
                   dict.text("key", d.key).set("character", character(d.character));
                 },
                 [&](const k::StatusCodeOutOfRange& d) { dict.text("key", d.key); },
                 [&](const k::UnknownDialect& d) {
                   dict.text("dialect", d.dialect).text("assumed", d.assumed).text("schema_path", d.schema_path);
                 },
                 [&](const k::UnknownDocumentDialect& d) { dict.text("dialect", d.dialect).text("assumed", d.assumed); },
                 [&](const k::IgnoredDialect& d) { dict.text("dialect", d.dialect).text("assumed", d.assumed); },
                 [&](const k::Unsatisfiable& d) {
                   // Without an explanation the "causes" key is left out, which a reader can tell
                   // apart from an explanation that lists nothing.
                   if (d.causes != nullptr) dict.set("causes", causes_list(*d.causes));
                 },
                 [&](const k::Unsupported& d) {
                   if (!d.reason.empty()) dict.text("reason", d.reason);
                 },
                 [&](const k::Unroutable& d) { dict.text("reason", reports::unroutable_reason_name(d.reason)); },
                 [&](const k::AdjacentPathParameters&) {},
                 [&](const k::UnreachableOperation& d) { dict.text("by", d.by); },
                 [&](const k::PatternNotEvaluated& d) {
                   dict.text("pattern", core::quoted_input(d.pattern).view()).text("schema_path", d.schema_path);
                 },
                 [&](const k::ElapsedNotCounted& d) { dict.count("count", d.count); },
                 [&](const k::EvaluationGivenUp& d) {
                   dict.set("steps", own(PyLong_FromUnsignedLongLong(d.steps)));
                   dict.set("steps_per_byte", own(PyLong_FromUnsignedLongLong(d.steps_per_byte)));
                 },
             },
             kind);
}

// Builds the location from the outside in and stops as soon as the place has no finer part:
// pathless places give only "in", a path item adds "path", and the rest add "method" before their
// own details. A response, for instance, ends up with path, in, method and status.
PyHandle diagnostic_at(const reports::DiagnosticLocation& at) {
  using reports::DiagnosticPlace;
  Dict dict;
  if (reports::is_pathless(at.place)) {
    dict.text("in", reports::place_name(at.place));
    return dict.take();
  }
  dict.text("path", at.path).text("in", reports::place_name(at.place));
  // This return must come before the method is read, since a path item is reported without one.
  if (at.place == DiagnosticPlace::PathItem) return dict.take();
  dict.set("method", method_text(at.method));
  // The field name_or_status serves two purposes, and the place decides whether it is written as
  // "name" or as "status". Places not listed here keep just path, in and method.
  switch (at.place) {
    case DiagnosticPlace::Parameter:
      dict.set("location", location_name(at.parameter_location)).text("name", at.name_or_status);
      break;
    case DiagnosticPlace::Response: dict.text("status", at.name_or_status); break;
    case DiagnosticPlace::ResponseBody: dict.text("status", at.name_or_status).text("media_type", at.media_type); break;
    default: break;
  }
  return dict.take();
}

// The order of the calls is the order of the keys: severity and kind first, the details of the
// kind next, the location last.
PyHandle diagnostic(const reports::ReportedDiagnostic& record) {
  Dict dict;
  dict.text("severity", reports::severity_name(record.severity)).text("kind", openapi::diagnostic_kind_name(reports::kind_code(record.kind)));
  diagnostic_fields(dict, record.kind);
  dict.set("at", diagnostic_at(record.location));
  return dict.take();
}

// ---- Operation reports.

PyHandle widened(float value) { return real(static_cast<double>(value)); }

PyHandle keyword_report(const reports::KeywordReport& keyword) {
  Dict dict;
  dict.text("schema_path", keyword.schema_path).text("state", reports::keyword_state_name(keyword.state));
  // Each count appears only if the model recorded one, so "valid": 0 means counted and none found,
  // while a missing key means there is no count.
  if (keyword.valid) dict.count("valid", *keyword.valid);
  if (keyword.invalid) dict.count("invalid", *keyword.invalid);
  if (keyword.reason) dict.text("reason", *keyword.reason);
  return dict.take();
}

PyHandle parameter_report(const reports::ParameterReport& parameter) {
  Dict dict;
  dict.set("location", location_name(parameter.location));
  // The key itself tells the two sorts of entry apart: a body entry has "media_type" and no
  // "name", any other parameter the reverse.
  dict.text(parameter.is_media_type ? "media_type" : "name", parameter.name);
  dict.count("hits", parameter.hits).set("coverage", partial_group(parameter.coverage));
  if (!parameter.keywords.empty()) dict.set("keywords", list_of(parameter.keywords, keyword_report));
  return dict.take();
}

// Unlike keyword_report, both counts are plain numbers here, so the keys are present even at zero.
PyHandle response_keyword_report(const reports::ResponseKeywordReport& keyword) {
  Dict dict;
  dict.text("schema_path", keyword.schema_path).text("state", reports::response_keyword_state_name(keyword.state));
  dict.count("valid", keyword.valid).count("invalid", keyword.invalid);
  return dict.take();
}

PyHandle body_report(const reports::BodyReport& body) {
  Dict dict;
  dict.text("media_type", body.media_type).count("hits", body.hits).set("coverage", reach_group(body.coverage));
  if (!body.keywords.empty()) dict.set("keywords", list_of(body.keywords, response_keyword_report));
  return dict.take();
}

PyHandle response_report(const reports::ResponseReport& response) {
  Dict dict;
  dict.text("status", response.status).count("hits", response.hits);
  // As in the JSON report: present once the response was received, None when no time was counted.
  if (response.hits > 0) {
    // The test is on the optional, not on its value, so a measured average of 0 ms is written as
    // 0.0 and not as None.
    dict.set("avg_elapsed_ms", response.avg_elapsed_ms ? widened(*response.avg_elapsed_ms) : none());
  }
  if (!response.bodies.empty()) dict.set("bodies", list_of(response.bodies, body_report));
  return dict.take();
}

PyHandle operation_summary(const reports::OperationSummary& summary) {
  Dict dict;
  dict.set("parameters", partial_group(summary.parameters)).set("keywords", partial_group(summary.keywords));
  dict.set("examples", count_group(summary.examples)).set("responses", count_group(summary.responses));
  dict.set("response_keywords", reach_group(summary.response_keywords));
  return dict.take();
}

// Empty lists are left out to keep the dict small, with one exception: "errors" is set even when
// empty, so readers may index it directly.
PyHandle operation_report(const reports::OperationReport& report) {
  Dict dict;
  dict.text("method", report.method).text("path", report.path);
  if (report.operation_id) dict.text("operation_id", *report.operation_id);
  dict.count("hits", report.hits);
  if (!report.warnings.empty()) {
    dict.set("warnings", list_of(report.warnings, [](const reports::OperationWarning& warning) {
      Dict entry;
      entry.text("type", warning.kind).text("by", warning.by);
      return entry.take();
    }));
  }
  dict.set("coverage", operation_summary(report.coverage));
  if (!report.parameters.empty()) dict.set("parameters", list_of(report.parameters, parameter_report));
  if (!report.responses.empty()) dict.set("responses", list_of(report.responses, response_report));
  // These entries go through the same converter as the documented responses, so both lists can be
  // read by the same code.
  if (!report.unexpected_responses.empty()) {
    dict.set("unexpected_responses", list_of(report.unexpected_responses, response_report));
  }
  dict.set("errors", list_of(report.errors, [](std::string_view error) { return text(error); }));
  return dict.take();
}

// ---- Gap lists.

PyHandle coverage_gap(const reports::CoverageGap& gap) {
  using Kind = reports::CoverageGapKind;
  Dict dict;
  dict.text("kind", reports::coverage_gap_kind_name(gap.kind)).set("method", method_text(gap.method)).text("path", gap.path);
  // Kind, method and path are shared by all gaps; the switch adds what the kind needs to be
  // located. The three keyword kinds share one shape and differ only in "kind", and an unseen
  // operation needs nothing more.
  switch (gap.kind) {
    case Kind::OperationUnseen: break;
    case Kind::ResponseUncovered: dict.text("status_code", gap.status_code); break;
    case Kind::ParameterUncovered:
      dict.set("location", location_name(gap.location)).text("parameter", gap.parameter);
      break;
    case Kind::KeywordMiss:
    case Kind::KeywordNeedsValid:
    case Kind::KeywordNeedsInvalid:
      dict.set("location", location_name(gap.location)).text("parameter", gap.parameter);
      dict.text("schema_path", gap.schema_path).text("satisfiability", satisfiability_name(gap.needs));
      break;
    case Kind::ExampleUnseen: {
      dict.set("location", location_name(gap.location)).text("parameter", gap.parameter);
      // json_to_python reports failure with an empty handle instead of throwing, so the check
      // below turns it into the exception the rest of the file expects. A gap without an example
      // gets None and passes the check.
      PyHandle example = gap.example ? json_to_python(*gap.example) : none();
      if (!example) throw PythonErrorSet{};
      dict.set("example", std::move(example));
      break;
    }
  }
  return dict.take();
}

// Miss leaves the switch to reach the final return, so a value outside the enumeration also reads
// as "miss".
std::string_view uncovered_state_name(reports::UncoveredState state) noexcept {
  switch (state) {
    case reports::UncoveredState::NeedsInvalid: return "needs_invalid";
    case reports::UncoveredState::NeedsValid: return "needs_valid";
    case reports::UncoveredState::Miss: break;
  }
  return "miss";
}

// Here method is already text in the model, whereas coverage_gap has to look its method up from a
// code.
PyHandle uncovered_keyword(const reports::UncoveredKeyword& keyword) {
  Dict dict;
  dict.text("method", keyword.method).text("path", keyword.path).set("location", location_name(keyword.location));
  dict.text("parameter", keyword.parameter).text("schema_path", keyword.schema_path);
  dict.text("state", uncovered_state_name(keyword.state)).text("satisfiability", satisfiability_name(keyword.needs));
  return dict.take();
}

// ---- The whole report.

PyHandle summary_dict(const reports::CoverageSummary& summary) {
  Dict dict;
  dict.set("operations", count_group(summary.operations)).set("parameters", partial_group(summary.parameters));
  dict.set("keywords", partial_group(summary.keywords)).set("examples", count_group(summary.examples));
  dict.set("responses", count_group(summary.responses));
  dict.set("response_keywords", reach_group(summary.response_keywords));
  return dict.take();
}

std::string_view polarity_name(reports::SuggestionPolarity polarity) noexcept {
  return polarity == reports::SuggestionPolarity::Invalid ? "invalid" : "valid";
}

std::string_view uncovered_reason_name(reports::UncoveredReason reason) noexcept {
  switch (reason) {
    case reports::UncoveredReason::Unsatisfiable: return "unsatisfiable";
    case reports::UncoveredReason::Exhausted: return "exhausted";
    case reports::UncoveredReason::Heavy: return "heavy";
    case reports::UncoveredReason::Unsupported: break;
  }
  return "unsupported";
}

PyHandle suggestion(const reports::Suggestion& record) {
  Dict dict;
  dict.text("method", record.method).text("path", record.path).set("location", location_name(record.location));
  if (record.media_type) dict.text("media_type", *record.media_type);
  // Gaps keep the order of the model, as do the requests and uncovered entries that follow.
  dict.set("gaps", list_of(record.gaps, [](const reports::SuggestionGap& gap) {
    Dict entry;
    entry.text("parameter", gap.parameter).text("pointer", gap.pointer).text("polarity", polarity_name(gap.polarity));
    return entry.take();
  }));
  dict.set("requests", list_of(record.requests, [](const reports::SuggestedRequest& request) {
    Dict entry;
    entry.text("polarity", polarity_name(request.polarity));
    // The same check as for a gap's example: without it, a failed conversion would hand a null
    // value to the dict.
    PyHandle value = json_to_python(request.value);
    if (!value) throw PythonErrorSet{};
    entry.set("value", std::move(value));
    entry.set("covers", list_of(request.covers, [](std::uint64_t gap) { return count(gap); }));
    return entry.take();
  }));
  dict.count("hidden", record.hidden);
  dict.set("uncovered", list_of(record.uncovered, [](const reports::UncoveredGap& gap) {
    Dict entry;
    entry.count("gap", gap.gap).text("reason", uncovered_reason_name(gap.reason));
    return entry.take();
  }));
  return dict.take();
}

// Every key is set for each entry, whatever the reason, so consumers can read them without
// testing.
PyHandle unmatched_entry(const openapi::UnmatchedRequest& entry) {
  Dict dict;
  dict.set("method", method_text(entry.method)).text("host", entry.host).text("path", entry.path);
  dict.text("reason", openapi::unmatched_reason_name(entry.reason)).count("count", entry.count);
  dict.real("first_seen_at", entry.first_seen_at);
  return dict.take();
}

// Assembles the complete report, with keys in the order of the calls. Optional sections are left
// out when empty and the two overflow counters when zero, so a missing "dropped_requests" means 0;
// "summary" and "operations" are always there.
PyHandle report(const reports::CoverageReport& model) {
  Dict dict;
  dict.text("$schema", model.schema_uri).text("version", model.version).text("kestrova_version", model.kestrova_version);
  if (model.schema_location) dict.text("schema_location", *model.schema_location);
  dict.text("generated_at", model.generated_at).set("summary", summary_dict(model.summary));
  if (!model.labels.empty()) {
    Dict labels;
    // Label names are data, not literals, so each key is built as a Python string from its text
    // and set with PyDict_SetItem. That call adds its own references, and the key and value
    // handles release theirs at the end of each pass.
    for (const auto& [name, summary] : model.labels) {
      PyHandle key = text(name);
      PyHandle value = summary_dict(summary);
      if (PyDict_SetItem(labels.peek(), key.get(), value.get()) < 0) throw PythonErrorSet{};
    }
    dict.set("labels", labels.take());
  }
  if (!model.diagnostics.empty()) dict.set("diagnostics", list_of(model.diagnostics, diagnostic));
  dict.set("operations", list_of(model.operations, operation_report));
  if (!model.unmatched.empty()) dict.set("unmatched", list_of(model.unmatched, unmatched_entry));
  if (model.unmatched_overflow != 0) dict.count("unmatched_overflow", model.unmatched_overflow);
  if (model.dropped_requests != 0) dict.count("dropped_requests", model.dropped_requests);
  // The test is for presence, not for emptiness: a model with suggestions that found none gives an
  // empty list, a model without them gives no key.
  if (model.suggestions) dict.set("suggestions", list_of(*model.suggestions, suggestion));
  return dict.take();
}

}  // namespace

// The first of the entry points. They return an empty handle when a Python call failed, and the
// caller must then pass the pending exception on and not set a new one over it.
PyHandle statistics_object(const reports::CoverageStatistics& statistics) {
  return converting([&] {
    Dict dict;
    dict.set("operations", seen_statistics(statistics.operations));
    dict.set("parameters", graded_statistics(statistics.parameters));
    dict.set("keywords", graded_statistics(statistics.keywords));
    dict.set("examples", seen_statistics(statistics.examples));
    // Responses are built by hand because they carry an elapsed total between the counts and the
    // timeline, which seen_statistics has no place for.
    Dict responses;
    responses.count("seen", statistics.responses.seen).count("total", statistics.responses.total);
    // The figure passes through single precision before it becomes a Python float, so 0.1 shows up
    // as 0.10000000149011612. Tests should compare it with a tolerance.
    responses.set("elapsed_total_seconds", widened(statistics.responses.elapsed_total_seconds));
    responses.set("timeline", timeline(statistics.responses.timeline));
    dict.set("responses", responses.take());
    // Response keywords have counts but no timeline, so this dict is shorter than the graded ones.
    Dict response_keywords;
    response_keywords.count("reached", statistics.response_keywords.reached);
    response_keywords.count("violated", statistics.response_keywords.violated);
    response_keywords.count("total", statistics.response_keywords.total);
    dict.set("response_keywords", response_keywords.take());
    return dict.take();
  });
}

// The span is only read during the call: the returned list holds Python copies, so the records may
// change or go away afterwards.
PyHandle diagnostics_list(std::span<const reports::ReportedDiagnostic> diagnostics) {
  return converting([&] { return list_of(diagnostics, diagnostic); });
}

PyHandle unmatched_list(std::span<const openapi::UnmatchedRequest> entries) {
  return converting([&] { return list_of(entries, unmatched_entry); });
}

PyHandle report_object(const reports::CoverageReport& model) {
  return converting([&] { return report(model); });
}

PyHandle operation_report_object(const reports::OperationReport& report) {
  return converting([&] { return operation_report(report); });
}

// Each item has the same shape as the dict operation_report_object returns for a single operation.
PyHandle operation_reports_list(std::span<const reports::OperationReport> reports) {
  return converting([&] { return list_of(reports, operation_report); });
}

PyHandle coverage_gaps_list(std::span<const reports::CoverageGap> gaps) {
  return converting([&] { return list_of(gaps, coverage_gap); });
}

PyHandle uncovered_keywords_list(std::span<const reports::UncoveredKeyword> keywords) {
  return converting([&] { return list_of(keywords, uncovered_keyword); });
}

// Converts the results exactly as given, without comparing "actual" with "minimum", so choosing
// the misses is up to the caller. "actual" is None when the dimension has no figure; "minimum" is
// a float in each entry.
PyHandle threshold_misses_list(std::span<const reports::ThresholdResult> misses) {
  return converting([&] {
    return list_of(misses, [](const reports::ThresholdResult& miss) {
      Dict dict;
      dict.text("dimension", reports::coverage_dimension_name(miss.dimension));
      dict.set("actual", optional_real(miss.actual)).real("minimum", miss.minimum);
      return dict.take();
    });
  });
}

}  // namespace kestrova::python
