/*
 * Checks the JSON coverage report as exact text. A test either builds a coverage state with
 * StateBuilder and has write_json_report turn it into a document, or fills a CoverageReport by
 * hand and appends it with append_report_document, which reaches values and suggestions that a
 * built state does not carry here. Expected text is compared as substrings, as a whole or with a
 * golden file, and matches_report_schema judges the same documents beside it. Because
 * write_json_report stamps the current time, whole-document comparisons first pass through
 * with_fixed_time. The tests share no state: fixture() builds a new one for its two callers.
 */
#include "reports/json_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "reports/product.h"
#include "reports/golden_files.h"
#include "reports/report_schema.h"
#include "reports/state_builder.h"

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::matches_report_schema;
using testing::StateBuilder;

// The document with its creation time replaced by a fixed text, after checking its form.
std::string with_fixed_time(std::string document) {
  // The fraction is optional, but when present it has one to nine digits and the last one is not
  // zero, so ".25Z" matches while ".250Z" and ".Z" do not.
  static const std::regex generated_at(
      R"re("generated_at":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{0,8}[1-9])?Z")re");
  std::smatch match;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // string. On a mismatch the document goes back with its real time, so the caller's comparison
  // fails too.
  EXPECT_TRUE(std::regex_search(document, match, generated_at)) << document;
  return std::regex_replace(document, generated_at, R"("generated_at":"T")");
}

// Ends with the closing quote of the version and no comma, so the expected text that follows must
// start with one. Taking the version from product_version() keeps the expectations valid when the
// product version changes.
std::string identity() {
  return std::string(R"({"$schema":"https://kestrova.dev/schemas/coverage-report.v1.json","version":"1.0","kestrova_version":")") +
         std::string(product_version()) + "\"";
}

TEST(JsonReport, GeneratedAtToTheNanosecondWithoutTrailingZeros) {
  using namespace std::chrono;
  // As epoch seconds this is 1741348800. The cases add their offset to it, up to one nanosecond
  // before midnight, where rounding up would show the next day.
  const sys_seconds noon = sys_days(year(2025) / March / 7) + hours(12);
  // The text shows the nine-digit fraction with its trailing zeros cut: 250 ms is 250000000 ns and
  // gives ".25", 123456700 ns gives ".1234567", and 1 ns keeps its leading zeros. A zero fraction
  // loses its point as well.
  struct Case {
    nanoseconds past;
    std::string_view text;
  } cases[] = {
      {nanoseconds(0), "2025-03-07T12:00:00Z"},
      {milliseconds(250), "2025-03-07T12:00:00.25Z"},
      {milliseconds(500), "2025-03-07T12:00:00.5Z"},
      {nanoseconds(123456700), "2025-03-07T12:00:00.1234567Z"},
      {nanoseconds(1), "2025-03-07T12:00:00.000000001Z"},
      {hours(12) - nanoseconds(1), "2025-03-07T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    // The sum is in nanoseconds, while the time point takes the clock's own duration, hence the
    // cast. The cases that end in a single nanosecond need a clock that counts nanoseconds; a
    // coarser one would cut them off here.
    EXPECT_EQ(format_generated_at(system_clock::time_point(duration_cast<system_clock::duration>(noon.time_since_epoch() + c.past))),
              c.text);
  }
}

TEST(JsonReport, EmptyMapWritesTheAlwaysPresentMembersOnly) {
  StateBuilder b;
  const std::string document = write_json_report(b.state);
  EXPECT_TRUE(matches_report_schema(document));
  // With a total of 0 there is nothing to divide by, so the percentage is null and not 0.
  // Operations, examples and responses have no partial count; parameters and keywords do.
  const std::string zero = R"({"covered":0,"total":0,"percent":null})";
  const std::string zero_partial = R"({"covered":0,"partial":0,"total":0,"percent":null})";
  // Equality over the whole text also proves what is absent: no schema location, labels,
  // diagnostics or unmatched requests. The operations array is written even when empty.
  EXPECT_EQ(with_fixed_time(document),
            identity() + R"(,"generated_at":"T","summary":{"operations":)" + zero + R"(,"parameters":)" + zero_partial +
                R"(,"keywords":)" + zero_partial + R"(,"examples":)" + zero + R"(,"responses":)" + zero +
                R"(,"response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}},"operations":[]})");

  b.state.location = "specs/api.yaml";
  EXPECT_TRUE(matches_report_schema(write_json_report(b.state)));
  // The leading quote closes the version's value, so the search also pins the place of the
  // location: straight after the version and before the time. It stops before the time itself,
  // which differs between calls.
  EXPECT_NE(write_json_report(b.state).find(R"(","schema_location":"specs/api.yaml","generated_at":")"), std::string::npos);
}

// Two path items, a request body, documented, default and unexpected responses, a shadowed
// operation, recorded errors, unmatched and dropped requests, an elapsed time left out, labels and a
// diagnostic: every optional member appears somewhere and is left out somewhere else.
StateBuilder fixture() {
  // The references list and ok point into the builder's state. Each is used for the last time
  // before the next operation or response is added, so nothing depends on them surviving the
  // growth of a container; keep that order when extending the fixture.
  StateBuilder b;
  b.state.location = "api.yaml";
  openapi::OperationCoverage& list = b.operation("/pets", Method::Get, 3, 10.0);
  list.operation_id = "listPets";
  // "/minimum" and "/maximum" carry the same counts, 1 and 0, yet differ in result: the first
  // needs its valid side only and is full, the second lacks its invalid side and is partial.
  b.target(list, ParameterLocation::Query, "limit",
           MapBuilder()
               .subschema("", 2, 1)
               .keyword("/type", 2, 1)
               .keyword("/minimum", 1, 0, coverage::NeededSides::ValidOnly)
               .keyword("/maximum", 1, 0)
               .example("/example", 1)
               .not_measured("/pattern", 0)
               .build(),
           3);
  b.target(list, ParameterLocation::Header, "X-Trace", MapBuilder().keyword("/type").build(), 0);
  openapi::ResponseCoverage& ok = b.response(list, "200", 2, 10.0, 0.5f);
  // Two of the three keyword entries are reached, "/type" and "/items"; "/required" is not. Only
  // "/items" also has a failing outcome.
  b.body(ok, "application/json", MapBuilder().subschema("", 2).keyword("/type", 2).keyword("/items", 1, 1).keyword("/required").build(), 2);
  b.response(list, "4XX");
  b.default_response(list);
  b.unexpected(list, 500, 1, 0.25f);
  b.unexpected(list, 503, 1, 0.0f, 11.0);  // whose one time was left out: its average is null
  // back() is the 503 entry because that was added last; another unexpected response added in
  // between would take the mark instead.
  list.unexpected_responses.back().uncounted_elapsed = 1;
  b.state.uncounted_elapsed = 1;
  // Quote, tab and backslash must be escaped in JSON, whereas the slash may stand as it is, so one
  // string covers both sides of the rule.
  list.errors.insert("boom: \"quoted\"\tand\\slashed/");

  openapi::OperationCoverage& create = b.operation("/pets", Method::Post);
  create.shadowed_by = "/pets/{id}";
  b.target(create, ParameterLocation::Body, "application/json", MapBuilder().keyword("/type").build());

  b.operation("/pets/{id}", Method::Delete, 1, 12.0);

  b.state.unmatched.log(Method::Get, "localhost", "/health", openapi::UnmatchedReason::NoMatchingPath, 12, 1.5, true);
  // JSON has no number for infinity, so this request's time is written as null, beside the finite
  // 1.5 of the one above.
  b.state.unmatched.log(Method::Post, "localhost", "/pets/1", openapi::UnmatchedReason::MethodNotDocumented, 3,
                        std::numeric_limits<double>::infinity(), true);
  b.state.dropped_requests = 2;
  // Interned out of order on purpose: the report sorts labels by their bytes, giving "B", "a",
  // "b".
  for (std::string_view label : {"b", "a", "B"}) (void)openapi::intern_label(b.state.labels, label);
  b.load_diagnostic("/pets", Method::Get, openapi::ParameterSubject{"limit", ParameterLocation::Query},
                    openapi::MissingField{"schema"});
  return b;
}

TEST(JsonReport, FixtureDocumentMatchesItsGoldenText) {
  StateBuilder b = fixture();
  const std::string document = write_json_report(b.state);
  EXPECT_TRUE(matches_report_schema(document));
  // The schema has already judged the document as written, since the fixed "T" is no timestamp.
  // The newline lets the golden file end like an ordinary text file.
  const std::string fixed = with_fixed_time(document) + "\n";
  EXPECT_EQ(fixed, testing::golden_text("json_report_fixture.json", fixed));
}

TEST(JsonReport, SummarySumsTheMeasurableOperationsOnly) {
  StateBuilder b;
  // Hit but without parameters: it raises the operation counts and leaves the parameter and
  // keyword counts alone.
  b.operation("/a", Method::Get, 1);
  // One keyword of three is full: "/type" has both sides, "/minimum" has one and is partial,
  // "/maximum" has none.
  b.target(b.operation("/b", Method::Get, 2), ParameterLocation::Query, "q",
           MapBuilder().keyword("/type", 1, 1).keyword("/minimum", 1).keyword("/maximum").build(), 2);
  b.target(b.operation("/c", Method::Get), ParameterLocation::Query, "q",
           MapBuilder().keyword("/type", 1, 1).keyword("/enum").build());
  // A path the router refused, never hit: reported, but adds nothing to the summary.
  b.target(b.operation("/{bad", Method::Get), ParameterLocation::Query, "q", MapBuilder().keyword("/type", 1, 1).build());
  // The entry must equal the operation's path key. This mark together with zero hits keeps the
  // operation out of the summary; the last check below changes only the hits.
  b.state.unreadable_templates.insert("/{bad");

  const CoverageReport model = build_report_model(b.state);
  ASSERT_EQ(model.operations.size(), 4u);
  EXPECT_EQ(model.summary.operations.covered, 2u);
  EXPECT_EQ(model.summary.operations.total, 3u);
  // Exact equality on doubles holds only if the multiplication comes first: 200.0 / 3.0 is
  // 66.66666666666667, while 2.0 / 3.0 * 100.0 rounds to 66.66666666666666.
  EXPECT_EQ(model.summary.operations.percent, 200.0 / 3.0);
  // Keywords: 2 full of 5 (not the mean of the operations' own percentages, 50 and 33.3).
  EXPECT_EQ(model.summary.keywords.covered, 2u);
  EXPECT_EQ(model.summary.keywords.partial, 1u);
  EXPECT_EQ(model.summary.keywords.total, 5u);
  EXPECT_EQ(model.summary.keywords.percent, 40.0);
  // The targets of "/b" and "/c"; the one on the refused path is not counted.
  EXPECT_EQ(model.summary.parameters.total, 2u);
  EXPECT_FALSE(model.summary.suggestion_totals.present);
  EXPECT_FALSE(model.suggestions.has_value());
  const std::string document = write_json_report(b.state);
  EXPECT_TRUE(matches_report_schema(document));
  EXPECT_NE(document.find(R"("operations":{"covered":2,"total":3,"percent":66.66666666666667})"), std::string::npos);
  EXPECT_NE(document.find(R"({"method":"GET","path":"/{bad","hits":0,)"), std::string::npos);

  // Once hit, the refused path's operation counts like any other.
  openapi::operation_for_method(b.state.operations.at("/{bad"), Method::Get)->hits = 1;
  // The model has to be built again, as the earlier one holds the counts from before the hit.
  EXPECT_EQ(build_report_model(b.state).summary.operations.total, 4u);
}

TEST(JsonReport, LabelsByTheBytesOfTheirNamesAndStringsEscapedMinimally) {
  StateBuilder b;
  b.operation("/caf\xc3\xa9/\"q\"\\\t\x01", Method::Get);
  for (std::string_view label : {"b", "ab", "a", "B", "Zeta", "alpha", "\xc3\xa9", "x\"y"}) {
    (void)openapi::intern_label(b.state.labels, label);
  }
  const std::string document = write_json_report(b.state);
  EXPECT_TRUE(matches_report_schema(document));
  std::vector<std::string> names;
  // Matches a key only where its value opens with "operations", as a label's summary does. The
  // alternation steps over escaped characters, so the quote inside x\"y does not end the key. The
  // raw string needs its own delimiter because the pattern contains a parenthesis followed by a
  // quote.
  const std::regex label_key(R"re(([{,])"([^"\\]|\\.)*":\{"operations")re");
  const std::size_t labels_at = document.find(R"("labels":{)");
  // Must stop the test here: substr throws when given npos. The cut also drops the report's own
  // summary, whose key and value would otherwise match label_key too.
  ASSERT_NE(labels_at, std::string::npos);
  const std::string labels = document.substr(labels_at);
  for (auto it = std::sregex_iterator(labels.begin(), labels.end(), label_key); it != std::sregex_iterator(); ++it) {
    const std::string key = it->str();
    // Drops the separator and opening quote, then the 15 characters from the closing quote on. For
    // the key B the match is 18 characters long, and 18 - 2 - 15 leaves 1.
    names.push_back(key.substr(2, key.size() - 2 - std::string_view(R"(":{"operations")").size()));
  }
  // Byte order puts capitals before small letters and the two-byte é, starting with 0xc3, last; a
  // prefix precedes its extensions. The names are cut from raw text, so x\"y still has its
  // backslash.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "Zeta", "a", "ab", "alpha", "b", "x\\\"y", "\xc3\xa9"}));
  EXPECT_NE(document.find(R"("path":"/café/\"q\"\\\t\u0001")"), std::string::npos) << document;
}

TEST(JsonReport, SuggestionsAreWrittenInTheirFixedFormWhenAModelCarriesThem) {
  CoverageReport model;
  model.schema_uri = kReportSchemaUri;
  model.version = kReportFormatVersion;
  model.kestrova_version = "9.9";
  model.generated_at = "2025-03-07T12:00:00Z";
  // Present without counts is written as null, present with counts as an object; the label's
  // summary below takes the second form.
  model.summary.suggestion_totals = {true, std::nullopt};
  CoverageSummary labelled;
  labelled.suggestion_totals = {true, SuggestionCounts{4, 3, 1}};
  model.labels.emplace_back("l", labelled);
  Suggestion& s = model.suggestions.emplace().emplace_back();
  s.method = "GET";
  s.path = "/pets";
  s.location = ParameterLocation::Body;
  s.media_type = "application/json";
  s.gaps = {{"limit", "/minimum", SuggestionPolarity::Invalid}, {"limit", "/type", SuggestionPolarity::Valid}};
  // The value comes out with its keys sorted, "a" before "b", and 2.50 keeps its written digits.
  // The 0 and 1 are indexes into the gaps above, so reordering those changes what the request
  // covers.
  s.requests.push_back({SuggestionPolarity::Invalid, *json::read_json(R"({"b":[1,2.50],"a":null})"), {0, 1}});
  s.hidden = 2;
  s.uncovered = {{1, UncoveredReason::Heavy}, {0, UncoveredReason::Unsatisfiable}};
  // Growing the vector may move its elements, so s must not be used from here on. This second
  // suggestion keeps its defaults, showing that location and the empty arrays are still written
  // while the media type is left out.
  model.suggestions->emplace_back().path = "/q";
  model.suggestions->back().method = "PUT";

  std::string document;
  append_report_document(document, model);
  EXPECT_TRUE(matches_report_schema(document));
  EXPECT_NE(document.find(R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null},"suggestions":null})"),
            std::string::npos);
  EXPECT_NE(document.find(R"("suggestions":{"requests":4,"covered":3,"uncovered":1}})"), std::string::npos);
  EXPECT_TRUE(document.ends_with(
      R"("operations":[],"suggestions":[{"method":"GET","path":"/pets","location":"body","media_type":"application/json",)"
      R"("gaps":[{"parameter":"limit","pointer":"/minimum","polarity":"invalid"},{"parameter":"limit","pointer":"/type","polarity":"valid"}],)"
      R"("requests":[{"polarity":"invalid","value":{"a":null,"b":[1,2.50]},"covers":[0,1]}],"hidden":2,)"
      R"("uncovered":[{"gap":1,"reason":"heavy"},{"gap":0,"reason":"unsatisfiable"}]},)"
      R"({"method":"PUT","path":"/q","location":"query","gaps":[],"requests":[],"hidden":0,"uncovered":[]}]})"))
      << document;
}

TEST(JsonReport, DiagnosticObjectsWriteTheKindsFieldsAndTheirPlace) {
  using D = DiagnosticLocation;
  const D document{};
  // The parameter location is a mere filler wherever the place is not a parameter, and does not
  // reach the text. Method::None leaves out the method as well.
  const D path_item{DiagnosticPlace::PathItem, Method::None, ParameterLocation::Path, {}, {}, "/p"};
  const D operation{DiagnosticPlace::Operation, Method::Patch, ParameterLocation::Path, {}, {}, "/p"};
  // The media type given here is not part of the expected object, which has only path, place and
  // method; a response body does write its own.
  const D body{DiagnosticPlace::RequestBody, Method::Post, ParameterLocation::Path, "application/json", {}, "/p"};
  const D parameter{DiagnosticPlace::Parameter, Method::Get, ParameterLocation::Cookie, "id", {}, "/p"};
  // The field that holds a parameter's name holds the status key for responses, and is written as
  // "status".
  const D response{DiagnosticPlace::Response, Method::Query, ParameterLocation::Path, "2XX", {}, "/p"};
  const D response_body{DiagnosticPlace::ResponseBody, Method::Delete, ParameterLocation::Path, "200", "text/plain", "/p"};
  // The cases take the addresses of these explanations, and the model later receives copies of the
  // diagnostics, so they must live until the whole document is written. Only the keyword names are
  // reported, not values such as "5".
  const coverage::CauseExplanation single{coverage::CauseGroup{"/a", {{"minimum", "5"}, {"maximum", "1"}}}};
  // Both sides end up in one flat list of causes, the single group first and then the alternatives
  // in order. A group without keywords keeps its place with an empty array.
  const coverage::CauseExplanation sides{coverage::CauseSides{{
      coverage::CauseGroup{"", {{"type", "\"string\""}}},
      std::vector<coverage::CauseGroup>{{"/anyOf/0", {{"const", "1"}}}, {"/anyOf/1", {}}},
  }}};
  const coverage::CauseExplanation false_schema{coverage::FalseSchemaCause{"/not"}};
  const coverage::CauseExplanation false_root{coverage::FalseSchemaCause{""}};
  // A pattern is quoted as messages quote any input: its first 256 characters and "...".
  const std::string long_pattern((std::size_t{2} << 20) + 1, 'a');
  // The pattern has 2097153 characters, one more than the limit named in the refusal message
  // below, and is cut to 256 plus the dots.
  const std::string quoted_pattern = std::string(256, 'a') + "...";
  struct Case {
    // A case that gives no severity expects "error", the default.
    ReportedDiagnostic diagnostic;
    std::string object;
  } cases[] = {
      {{kinds::UnsupportedReference{"http://x/s.json"}, document, Severity::Warning},
       R"({"severity":"warning","kind":"unsupported_reference","reference":"http://x/s.json","at":{"in":"document"}})"},
      {{kinds::InvalidSchema{"/type", "not a type"}, path_item},
       R"({"severity":"error","kind":"invalid_schema","schema_path":"/type","message":"not a type","at":{"path":"/p","in":"path_item"}})"},
      {{kinds::UnreadableReference{"a/b.yaml", "b.yaml#/x", "Can't open file"}, operation},
       R"({"severity":"error","kind":"unreadable_reference","reference":"b.yaml#/x","file":"a/b.yaml","message":"Can't open file","at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::UnknownDialect{"urn:x", "https://json-schema.org/draft/2020-12/schema", "/$schema"}, body},
       R"({"severity":"error","kind":"unknown_dialect","dialect":"urn:x","assumed":"https://json-schema.org/draft/2020-12/schema","schema_path":"/$schema","at":{"path":"/p","in":"request_body","method":"POST"}})"},
      {{kinds::QuerystringConflict{ParameterLocation::FormData}, parameter, Severity::Warning},
       R"({"severity":"warning","kind":"querystring_conflict","beside":"form_data","at":{"path":"/p","in":"parameter","method":"GET","location":"cookie","name":"id"}})"},
      {{kinds::InvalidStatusCodeCharacter{"2\xc3\xa9X", U'\u00e9'}, response},
       R"({"severity":"error","kind":"invalid_status_code_character","key":"2éX","character":"é","at":{"path":"/p","in":"response","method":"QUERY","status":"2XX"}})"},
      {{kinds::InvalidStatusCodeCharacter{"2\tX", U'\t'}, response_body},
       R"({"severity":"error","kind":"invalid_status_code_character","key":"2\tX","character":"\t","at":{"path":"/p","in":"response_body","method":"DELETE","status":"200","media_type":"text/plain"}})"},
      {{kinds::Unsatisfiable{nullptr}, operation}, R"({"severity":"error","kind":"unsatisfiable","at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::Unsatisfiable{&single}, operation},
       R"({"severity":"error","kind":"unsatisfiable","causes":[{"pointer":"/a","keywords":["minimum","maximum"]}],"at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::Unsatisfiable{&sides}, operation},
       R"({"severity":"error","kind":"unsatisfiable","causes":[{"pointer":"","keywords":["type"]},{"pointer":"/anyOf/0","keywords":["const"]},{"pointer":"/anyOf/1","keywords":[]}],"at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      // A `false` schema names no keyword: its one cause object says where it stands.
      {{kinds::Unsatisfiable{&false_schema}, operation},
       R"({"severity":"error","kind":"unsatisfiable","causes":[{"pointer":"/not","keywords":[],"false_schema":true}],"at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::Unsatisfiable{&false_root}, operation},
       R"({"severity":"error","kind":"unsatisfiable","causes":[{"pointer":"","keywords":[],"false_schema":true}],"at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::Unsupported{}, operation}, R"({"severity":"error","kind":"unsupported","at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::Unsupported{"the bound"}, body, Severity::Warning},
       R"({"severity":"warning","kind":"unsupported","reason":"the bound","at":{"path":"/p","in":"request_body","method":"POST"}})"},
      {{kinds::Unroutable{}, path_item}, R"({"severity":"error","kind":"unroutable","reason":"invalid_param","at":{"path":"/p","in":"path_item"}})"},
      {{kinds::Unroutable{kinds::UnroutableReason::TooManyParameters}, path_item, Severity::Warning},
       R"({"severity":"warning","kind":"unroutable","reason":"too_many_params","at":{"path":"/p","in":"path_item"}})"},
      {{kinds::AdjacentPathParameters{}, path_item, Severity::Warning},
       R"({"severity":"warning","kind":"adjacent_path_parameters","at":{"path":"/p","in":"path_item"}})"},
      {{kinds::UnreachableOperation{"/q"}, operation, Severity::Warning},
       R"({"severity":"warning","kind":"unreachable_operation","by":"/q","at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::InvalidPattern{long_pattern}, body, Severity::Warning},
       R"({"severity":"warning","kind":"invalid_pattern","pattern":")" + quoted_pattern +
           R"(","at":{"path":"/p","in":"request_body","method":"POST"}})"},
      {{kinds::UncompilablePattern{"((", "/pattern", ""}, body, Severity::Warning},
       R"({"severity":"warning","kind":"uncompilable_pattern","pattern":"((","schema_path":"/pattern","at":{"path":"/p","in":"request_body","method":"POST"}})"},
      // The engine's refusal of a valid pattern in its message.
      {{kinds::UncompilablePattern{long_pattern, "/items/pattern", "pattern too long: 2097153 bytes (at most 2097152)"},
        body, Severity::Warning},
       R"({"severity":"warning","kind":"uncompilable_pattern","pattern":")" + quoted_pattern +
           R"j(","schema_path":"/items/pattern","message":"pattern too long: 2097153 bytes (at most 2097152)","at":{"path":"/p","in":"request_body","method":"POST"}})j"},
      {{kinds::PatternNotEvaluated{long_pattern, "/pattern"}, operation, Severity::Warning},
       R"({"severity":"warning","kind":"pattern_not_evaluated","pattern":")" + quoted_pattern +
           R"(","schema_path":"/pattern","at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::PatternNotEvaluated{"^(?=a)(a+)+$", "/properties/name/pattern"}, operation, Severity::Warning},
       R"({"severity":"warning","kind":"pattern_not_evaluated","pattern":"^(?=a)(a+)+$","schema_path":"/properties/name/pattern","at":{"path":"/p","in":"operation","method":"PATCH"}})"},
      {{kinds::ElapsedNotCounted{3}, D{DiagnosticPlace::Recording}, Severity::Warning},
       R"({"severity":"warning","kind":"elapsed_not_counted","count":3,"at":{"in":"recording"}})"},
  };
  CoverageReport model;
  model.schema_uri = kReportSchemaUri;
  model.version = kReportFormatVersion;
  model.kestrova_version = product_version();
  model.generated_at = "2025-03-07T12:00:00Z";
  for (const Case& c : cases) {
    std::string out;
    append_diagnostic_object(out, c.diagnostic);
    EXPECT_EQ(out, c.object);
    // Each object is checked alone first, then gathered so that the schema judges all the kinds
    // within one document.
    model.diagnostics.push_back(c.diagnostic);
  }
  std::string whole;
  append_report_document(whole, model);
  EXPECT_TRUE(matches_report_schema(whole));
  // The schema holds the marker to its one form: true, beside no keyword.
  for (const std::string_view to : {R"("keywords":["type"],"false_schema":true)", R"("keywords":[],"false_schema":false)"}) {
    std::string broken = whole;
    const std::string_view from = R"("keywords":[],"false_schema":true)";
    // Replaces the first false-schema cause only, on a fresh copy per round, so a refusal can come
    // from that one change alone.
    broken.replace(broken.find(from), from.size(), to);
    EXPECT_FALSE(matches_report_schema(broken)) << to;
  }
}

TEST(JsonReport, TheSchemaRefusesMisshapenDocuments) {
  StateBuilder b = fixture();
  const std::string document = write_json_report(b.state);
  // Without a valid starting point the refusals below would prove nothing about the single
  // changes.
  ASSERT_TRUE(matches_report_schema(document));
  // One break per kind of rule: a number below its minimum, a word outside its list, an unknown
  // member and a wrong type.
  const std::pair<std::string_view, std::string_view> breaks[] = {
      {R"("hits":3,)", R"("hits":-3,)"},
      {R"("reason":"no_matching_path")", R"("reason":"no_route")"},
      {R"("version":"1.0")", R"("version":"1.0","extra":1)"},
      {R"("percent":66.66666666666667)", R"("percent":"66.7")"},
  };
  for (const auto& [from, to] : breaks) {
    std::string broken = document;
    // Each searched text must occur in the fixture's document, for replace throws on npos.
    // Changing the fixture's hits, reasons or coverage can therefore break this test.
    broken.replace(broken.find(from), from.size(), to);
    EXPECT_FALSE(matches_report_schema(broken)) << to;
  }
}

TEST(JsonReport, NonFiniteTimesAreNullAndAbsentAveragesLeftOut) {
  CoverageReport model;
  model.schema_uri = kReportSchemaUri;
  model.version = kReportFormatVersion;
  model.kestrova_version = product_version();
  model.generated_at = "2025-03-07T12:00:00Z";
  OperationReport& operation = model.operations.emplace_back();
  operation.method = "GET";
  operation.path = "/p";
  // A NaN average exists but has no JSON number, so it is null; the empty optional in the next
  // entry leaves the member out altogether.
  operation.responses.push_back({"200", 1, std::numeric_limits<float>::quiet_NaN(), {}});
  operation.responses.push_back({"404", 0, std::nullopt, {}});
  // The float is written with its own shortest digits, 0.1. Widened to a double first, it would
  // read 0.10000000149011612.
  operation.unexpected_responses.push_back({"503", 2, 0.1f, {}});
  const double inf = std::numeric_limits<double>::infinity();
  // One infinite time for null, a short one, and an epoch time with microseconds, which must keep
  // all its digits and not turn into exponent form.
  for (double time : {inf, 1.5, 1741348800.123456}) {
    model.unmatched.push_back(openapi::UnmatchedRequest{"h", "/x", 1, time, 1, openapi::UnmatchedReason::NoMatchingPath});
  }
  model.unmatched_overflow = 7;
  std::string document;
  append_report_document(document, model);
  EXPECT_TRUE(matches_report_schema(document));
  EXPECT_NE(document.find(R"("responses":[{"status":"200","hits":1,"avg_elapsed_ms":null},{"status":"404","hits":0}],)"
                          R"("unexpected_responses":[{"status":"503","hits":2,"avg_elapsed_ms":0.1}],"errors":[]})"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find(R"("count":1,"first_seen_at":null})"), std::string::npos);
  EXPECT_NE(document.find(R"("count":1,"first_seen_at":1.5})"), std::string::npos);
  EXPECT_NE(document.find(R"("count":1,"first_seen_at":1741348800.123456}],"unmatched_overflow":7})"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::reports
