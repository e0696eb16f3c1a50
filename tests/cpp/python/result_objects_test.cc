// The record conversions checked through the repr() of what they make, inside an embedded
// interpreter: every diagnostic kind and place, cause groups, and the suggestion dicts.
#include "python/result_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "reports/report_model.h"

namespace kestrova::python {
namespace {

namespace k = reports::kinds;
using reports::DiagnosticLocation;
using reports::DiagnosticPlace;
using reports::ReportedDiagnostic;
using reports::Severity;

// Turns a conversion result into text that a test can compare. A null handle stands for a failed
// conversion with a Python error pending: PyErr_Print shows that error and clears it, and the
// returned marker makes the comparison fail instead of crashing the run.
std::string repr(PyHandle object) {
  if (!object) {
    PyErr_Print();
    return "<error>";
  }
  // PyObject_Repr returns a new reference, so the handle takes ownership of it. The UTF-8 buffer
  // belongs to that str object, and the returned std::string copies the bytes before the handle
  // lets go.
  PyHandle text = PyHandle::steal(PyObject_Repr(object.get()));
  return PyUnicode_AsUTF8(text.get());
}

// Places a kind at the fixed operation QUERY /p, so that the 'at' part of the output is the same
// for all rows of a table and only the kind's own keys differ.
ReportedDiagnostic at_operation(reports::DiagnosticKind kind, Severity severity = Severity::Error) {
  return ReportedDiagnostic{std::move(kind), DiagnosticLocation{DiagnosticPlace::Operation, http::Method::Query, {}, {}, {}, "/p"},
                            severity};
}

// Converts one diagnostic as a span of length one, which is why the expected texts carry the
// brackets of a list with a single dict.
std::string converted(const ReportedDiagnostic& diagnostic) {
  return repr(diagnostics_list(std::span(&diagnostic, 1)));
}

TEST(DiagnosticObjects, KindsNoDescriptionProducesYet) {
  // Unsatisfiable holds a pointer to its explanation, so these three locals have to outlive the
  // table below. In this one the keyword values 5 and 1 do not reach the output: a cause dict
  // lists just the keyword names.
  const coverage::CauseExplanation one_group{coverage::CauseGroup{"/properties/a", {{"minimum", "5"}, {"maximum", "1"}}}};
  // The first side is a single group and the second a list of two. The conversion flattens them,
  // in order, into one list of three causes, and the border between the sides is not kept.
  const coverage::CauseExplanation sides{coverage::CauseSides{{
      coverage::CauseGroup{"", {{"type", "\"a\""}}},
      std::vector<coverage::CauseGroup>{{"/anyOf/0", {}}, {"/anyOf/1", {{"const", "1"}}}},
  }}};
  const coverage::CauseExplanation false_schema{coverage::FalseSchemaCause{"/not"}};
  const std::string at = "'at': {'path': '/p', 'in': 'operation', 'method': 'QUERY'}";
  // Far longer than the 256 characters that are quoted, so the expected text is the first 256
  // letters followed by three dots. The same cut is checked for three kinds that carry a pattern.
  const std::string long_pattern(3'000'000, 'a');
  struct Case {
    ReportedDiagnostic diagnostic;
    // Holds just the keys that belong to the kind, ending in a comma and a space, because the loop
    // puts the severity in front and the location behind.
    std::string expected;
  };
  // Optional data is left out rather than written as None. An empty refusal text gives no
  // 'message', a null explanation gives no 'causes', and 'false_schema' appears just for the false
  // schema cause. The accepted values of UnexpectedValue, here query, are not exported either. In
  // the status code row the bytes c3 a9 are read as UTF-8 and the char32_t becomes a one-character
  // string, so both show as é.
  const Case cases[] = {
      {at_operation(k::InvalidPattern{"(?<"}), "'kind': 'invalid_pattern', 'pattern': '(?<', "},
      {at_operation(k::UncompilablePattern{"a{99999}", "/pattern", ""}),
       "'kind': 'uncompilable_pattern', 'pattern': 'a{99999}', 'schema_path': '/pattern', "},
      // The engine's refusal beside the pattern, which is quoted as messages quote any input.
      {at_operation(k::UncompilablePattern{long_pattern, "/pattern", "pattern too long: 3000000 bytes (at most 2097152)"}),
       "'kind': 'uncompilable_pattern', 'pattern': '" + std::string(256, 'a') +
           "...', 'schema_path': '/pattern', 'message': 'pattern too long: 3000000 bytes (at most 2097152)', "},
      {at_operation(k::InvalidPattern{long_pattern}), "'kind': 'invalid_pattern', 'pattern': '" + std::string(256, 'a') + "...', "},
      {at_operation(k::ReferenceLoop{"#/a"}), "'kind': 'reference_loop', 'reference': '#/a', "},
      {at_operation(k::InvalidPercentEncoding{"#/%zz"}), "'kind': 'invalid_percent_encoding', 'reference': '#/%zz', "},
      {at_operation(k::InvalidStatusCode{"2000"}), "'kind': 'invalid_status_code', 'key': '2000', "},
      {at_operation(k::InvalidStatusCodeCharacter{"2\xc3\xa9X", U'\u00e9'}),
       "'kind': 'invalid_status_code_character', 'key': '2éX', 'character': 'é', "},
      {at_operation(k::IgnoredDialect{"http://d", "http://a"}),
       "'kind': 'ignored_dialect', 'dialect': 'http://d', 'assumed': 'http://a', "},
      {at_operation(k::QuerystringConflict{openapi::ParameterLocation::Querystring}),
       "'kind': 'querystring_conflict', 'beside': 'querystring', "},
      {at_operation(k::UnexpectedValue{"in", "body", {"query"}}), "'kind': 'unexpected_value', 'field': 'in', 'value': 'body', "},
      {at_operation(k::Unsupported{}), "'kind': 'unsupported', "},
      {at_operation(k::Unsatisfiable{nullptr}), "'kind': 'unsatisfiable', "},
      {at_operation(k::Unsatisfiable{&one_group}),
       "'kind': 'unsatisfiable', 'causes': [{'pointer': '/properties/a', 'keywords': ['minimum', 'maximum']}], "},
      {at_operation(k::Unsatisfiable{&sides}),
       "'kind': 'unsatisfiable', 'causes': [{'pointer': '', 'keywords': ['type']}, {'pointer': '/anyOf/0', "
       "'keywords': []}, {'pointer': '/anyOf/1', 'keywords': ['const']}], "},
      {at_operation(k::Unsatisfiable{&false_schema}), "'kind': 'unsatisfiable', 'causes': [{'pointer': '/not', 'keywords': [], 'false_schema': True}], "},
      {at_operation(k::UnreachableOperation{"/users/{id}"}), "'kind': 'unreachable_operation', 'by': '/users/{id}', "},
      {at_operation(k::PatternNotEvaluated{"^(?=a)(a+)+$", "/pattern"}),
       "'kind': 'pattern_not_evaluated', 'pattern': '^(?=a)(a+)+$', 'schema_path': '/pattern', "},
      {at_operation(k::PatternNotEvaluated{long_pattern, "/pattern"}),
       "'kind': 'pattern_not_evaluated', 'pattern': '" + std::string(256, 'a') + "...', 'schema_path': '/pattern', "},
      {at_operation(k::ElapsedNotCounted{3}), "'kind': 'elapsed_not_counted', 'count': 3, "},
  };
  for (const Case& c : cases) {
    // The comparison is on text, so key order counts: severity, kind, the kind's own keys, then
    // at. Python dicts print in insertion order, which means that reordering the insertions breaks
    // these tests.
    EXPECT_EQ(converted(c.diagnostic), "[{'severity': 'error', " + c.expected + at + "}]");
  }
}

TEST(DiagnosticObjects, EveryPlaceHasItsOwnKeys) {
  using openapi::ParameterLocation;
  struct Case {
    DiagnosticLocation location;
    std::string expected;
  };
  // Several rows fill fields that their place has to ignore. Document and Recording carry a method
  // and two names, and Recording even a path, yet they print nothing but 'in'; RequestBody drops
  // its media type. The first string field is read by place: it is the 'name' of a parameter but
  // the 'status' of a response.
  const Case cases[] = {
      {{DiagnosticPlace::Document, http::Method::Get, {}, "x", "y", ""}, "{'in': 'document'}"},
      {{DiagnosticPlace::Recording, http::Method::Get, {}, "x", "y", "/p"}, "{'in': 'recording'}"},
      {{DiagnosticPlace::PathItem, http::Method::Get, {}, {}, {}, "/p"}, "{'path': '/p', 'in': 'path_item'}"},
      {{DiagnosticPlace::RequestBody, http::Method::Post, {}, "application/json", {}, "/p"},
       "{'path': '/p', 'in': 'request_body', 'method': 'POST'}"},
      {{DiagnosticPlace::Parameter, http::Method::Get, ParameterLocation::FormData, "f", {}, "/p"},
       "{'path': '/p', 'in': 'parameter', 'method': 'GET', 'location': 'form_data', 'name': 'f'}"},
      {{DiagnosticPlace::Response, http::Method::Delete, {}, "4XX", {}, "/p"},
       "{'path': '/p', 'in': 'response', 'method': 'DELETE', 'status': '4XX'}"},
      {{DiagnosticPlace::ResponseBody, http::Method::Patch, {}, "default", "text/plain", "/p"},
       "{'path': '/p', 'in': 'response_body', 'method': 'PATCH', 'status': 'default', 'media_type': 'text/plain'}"},
  };
  for (const Case& c : cases) {
    // This kind has no keys of its own, so 'at' follows 'kind' directly.
    const ReportedDiagnostic diagnostic{k::AdjacentPathParameters{}, c.location, Severity::Warning};
    EXPECT_EQ(converted(diagnostic),
              "[{'severity': 'warning', 'kind': 'adjacent_path_parameters', 'at': " + c.expected + "}]");
  }
}

TEST(ReportObject, SuggestionsAndLabelsKeepTheirShapes) {
  reports::CoverageReport model;
  model.schema_uri = "s";
  model.version = "1";
  model.kestrova_version = "0";
  model.generated_at = "t";
  model.labels.emplace_back("Alpha", reports::CoverageSummary{});
  model.labels.emplace_back("beta", reports::CoverageSummary{});
  reports::Suggestion with_media;
  with_media.method = "POST";
  with_media.path = "/p";
  with_media.location = openapi::ParameterLocation::Body;
  with_media.media_type = "application/json";
  with_media.gaps = {{"body", "/minimum", reports::SuggestionPolarity::Invalid}};
  // The number is exported as a dict around its text, not as a Python int. The indexes 0 and 2 in
  // covers pass through as they are, although this suggestion has a single gap: the conversion
  // does not check them.
  with_media.requests = {{reports::SuggestionPolarity::Valid, *json::Value::number("10"), {0, 2}}};
  with_media.hidden = 3;
  with_media.uncovered = {{1, reports::UncoveredReason::Heavy}};
  // Sets just a method and a path. The media type key then disappears, while the location falls
  // back to query and the empty lists and the zero count are still written.
  reports::Suggestion plain;
  plain.method = "GET";
  plain.path = "/q";
  model.suggestions = std::vector<reports::Suggestion>{with_media, plain};

  const std::string text = repr(report_object(model));
  // Expected three times: for the report's own summary, which is left at its defaults, and for
  // both labels. A total of 0 gives a percent of None, not 0.
  const std::string zero_summary =
      "{'operations': {'covered': 0, 'total': 0, 'percent': None}, 'parameters': {'covered': 0, 'partial': 0, "
      "'total': 0, 'percent': None}, 'keywords': {'covered': 0, 'partial': 0, 'total': 0, 'percent': None}, "
      "'examples': {'covered': 0, 'total': 0, 'percent': None}, 'responses': {'covered': 0, 'total': 0, 'percent': "
      "None}, 'response_keywords': {'reached': 0, 'violated': 0, 'total': 0, 'percent': None}}";
  EXPECT_EQ(text,
            "{'$schema': 's', 'version': '1', 'kestrova_version': '0', 'generated_at': 't', 'summary': " + zero_summary +
                ", 'labels': {'Alpha': " + zero_summary + ", 'beta': " + zero_summary +
                "}, 'operations': [], 'suggestions': [{'method': 'POST', 'path': '/p', 'location': 'body', "
                "'media_type': 'application/json', 'gaps': [{'parameter': 'body', 'pointer': '/minimum', "
                "'polarity': 'invalid'}], 'requests': [{'polarity': 'valid', 'value': {'$kestrova_number': '10'}, "
                "'covers': [0, 2]}], 'hidden': 3, 'uncovered': [{'gap': 1, 'reason': 'heavy'}]}, {'method': 'GET', "
                "'path': '/q', 'location': 'query', 'gaps': [], 'requests': [], 'hidden': 0, 'uncovered': []}]}");
}

TEST(OperationReportObject, OptionalKeysFollowTheirRecords) {
  reports::OperationReport report;
  report.method = "get";
  report.path = "/p";
  // The average is a float, and widening it to the double that Python uses makes 0.1f print as
  // 0.10000000149011612. The 2.5f below is exact in binary and prints unchanged.
  reports::ResponseReport matched{"200", 2, 0.1f, {}};
  // One keyword in total and none reached gives a percent of 0.0, in contrast to the None of an
  // empty total.
  matched.bodies.push_back(reports::BodyReport{"application/json", 1, {0, 0, 1, 0.0},
                                               {{"/type", reports::ResponseKeywordState::NotReached, 0, 0}}});
  // Without an average or bodies the default response prints just its status and hits, so a hit
  // count of 0 is kept while the unset parts are dropped.
  report.responses = {matched, reports::ResponseReport{"default", 0, std::nullopt, {}}};
  report.unexpected_responses = {reports::ResponseReport{"418", 1, 2.5f, {}}};
  reports::ParameterReport parameter;
  parameter.name = "q";
  // Unset counts and a count of zero differ. The miss row has no counts and prints neither key,
  // whereas the partial row prints 'valid': 1 and 'invalid': 0. A reason is written just where the
  // text is not empty.
  parameter.keywords = {{"/type", reports::KeywordState::Miss, {}, {}, {}},
                        {"/format", reports::KeywordState::Unsupported, {}, {}, "annotation"},
                        {"/minimum", reports::KeywordState::Partial, 1, 0, {}}};
  report.parameters = {parameter};
  const std::string text = repr(operation_reports_list(std::span(&report, 1)));
  // Searches for fragments instead of comparing the whole text, so keys outside these two parts
  // can change without touching this test.
  EXPECT_NE(text.find("'responses': [{'status': '200', 'hits': 2, 'avg_elapsed_ms': 0.10000000149011612, 'bodies': "
                      "[{'media_type': 'application/json', 'hits': 1, 'coverage': {'reached': 0, 'violated': 0, "
                      "'total': 1, 'percent': 0.0}, 'keywords': [{'schema_path': '/type', 'state': 'not_reached', "
                      "'valid': 0, 'invalid': 0}]}]}, {'status': 'default', 'hits': 0}], 'unexpected_responses': "
                      "[{'status': '418', 'hits': 1, 'avg_elapsed_ms': 2.5}], 'errors': []}]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("'keywords': [{'schema_path': '/type', 'state': 'miss'}, {'schema_path': '/format', 'state': "
                      "'unsupported', 'reason': 'annotation'}, {'schema_path': '/minimum', 'state': 'partial', "
                      "'valid': 1, 'invalid': 0}]"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kestrova::python

// A main of its own is needed because the tests create Python objects, which requires a running
// interpreter.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The argument 0 keeps Python from installing its signal handlers in the test process.
  Py_InitializeEx(0);
  const int result = RUN_ALL_TESTS();
  // Runs after the tests, whose handles are locals and have therefore released their objects by
  // now. The result is stored first so that it can still be the exit code.
  Py_FinalizeEx();
  return result;
}
