/*
 * Checks how problems recorded while a description is loaded and analysed turn into reported
 * diagnostics. The tests work at three levels: single load entries given to the converter, single
 * coverage maps given to the dialect and analysis collectors, and whole states assembled with the
 * builders and given to collect_diagnostics. Results are mostly compared as printed lines, so a
 * change of kind, place, severity or field shows up as a text difference, and a list comparison
 * also fixes the order. A state has to be filled in before it is collected, because the collector
 * returns a finished list.
 */
#include "reports/reported_diagnostics.h"

#include <gtest/gtest.h>

#include "diagnostic_print.h"
#include "openapi/route/path_templates.h"
#include "state_builder.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/node/explanations.h"

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::DiagnosticDetail;
using openapi::DiagnosticSubject;
using testing::MapBuilder;
using testing::print;
using testing::StateBuilder;
using validator::ValidationErrorKind;
using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;
using validator::referencing::Draft;
using validator::referencing::ReferenceError;

// Builds a failure whose location /items/k and instance 5 are the same for every kind, so
// differences between the rows that use it come from the kind alone. The error is turned into an
// owned one before it is shared, since the returned pointer outlives this call.
std::shared_ptr<const validator::SchemaFailure> validation_error(ValidationErrorKind kind) {
  static const json::Value instance = json::Value::integer(5);
  auto error = validator::into_owned_error(validator::make_error(
      std::move(kind), validator::Location::from_text("/items/k"), instance, validator::LazyLocation(), nullptr));
  return std::make_shared<const validator::SchemaFailure>(std::move(error));
}

// Nests the reference error the way a schema failure carries it: inside a validation error kind,
// inside a SchemaFailure, inside a SchemaError. The rows that use it expect reference and pointer
// kinds, so the converter has to look through these layers instead of reporting an invalid schema.
DiagnosticDetail reference_failure(ReferenceError error) {
  return openapi::SchemaError{validation_error(ValidationErrorKind::referencing(std::move(error)))};
}

// Keeps the order of the list, so comparing the result checks the sequence as well as the content.
std::vector<std::string> printed(const std::vector<ReportedDiagnostic>& list) {
  std::vector<std::string> out;
  for (const ReportedDiagnostic& d : list) out.push_back(print(d));
  return out;
}

TEST(ConvertLoadDiagnostics, EachDetailTurnsIntoItsKindPlaceAndSeverity) {
  // One row is one load entry at path /p. The method and subject together select the place, the
  // detail selects the kind and its fields, and the expected text starts with the severity.
  // Method::None stands for an entry that belongs to the path item and not to an operation.
  struct Case {
    Method method;
    std::optional<DiagnosticSubject> subject;
    DiagnosticDetail detail;
    std::string expected;
  };
  // Severity does not follow from the detail type alone: UnexpectedValue for additionalOperations
  // is a warning for PROPFIND on the path item but an error for GET on the operation. Nor does the
  // kind: an Unretrievable reference with an http URI becomes unsupported_reference, while the
  // relative other.json becomes unresolvable_reference. In the type set 16 | 4 | 64 the lowest bit
  // is 4, and that row expects integer. A request body media type is printed as a parameter
  // located in body.
  const Case cases[] = {
      {Method::Get, std::nullopt, openapi::MissingField{"responses"}, "error missing_field operation GET /p field=responses"},
      // A wrong "deprecated" is only a warning on the operation itself.
      {Method::Get, std::nullopt, openapi::UnexpectedType{"deprecated", JsonType::Boolean},
       "warning unexpected_type operation GET /p field=deprecated expected=boolean"},
      {Method::Get, openapi::ParameterSubject{"id", openapi::ParameterLocation::Path},
       openapi::UnexpectedType{"deprecated", JsonType::Boolean},
       "error unexpected_type parameter GET /p path:id field=deprecated expected=boolean"},
      {Method::None, std::nullopt, openapi::UnexpectedType{"deprecated", JsonType::Boolean},
       "error unexpected_type path_item /p field=deprecated expected=boolean"},
      // The lowest member of the expected set names it.
      {Method::Post, std::nullopt,
       openapi::UnexpectedType{"style", JsonTypeSet(static_cast<std::uint8_t>(16 | 4 | 64))},
       "error unexpected_type operation POST /p field=style expected=integer"},
      {Method::None, std::nullopt, openapi::UnexpectedValue{"PROPFIND", "additionalOperations", {}},
       "warning unexpected_value path_item /p field=additionalOperations value=PROPFIND allowed="},
      {Method::Get, std::nullopt, openapi::UnexpectedValue{"GET", "additionalOperations", {}},
       "error unexpected_value operation GET /p field=additionalOperations value=GET allowed="},
      {Method::Get, openapi::ParameterSubject{"q", openapi::ParameterLocation::Query},
       openapi::UnexpectedValue{"spaced", "style", {"form", "deepObject"}},
       "error unexpected_value parameter GET /p query:q field=style value=spaced allowed=form|deepObject"},
      {Method::Get, std::nullopt, openapi::QuerystringConflict{openapi::ParameterLocation::Query},
       "warning querystring_conflict operation GET /p beside=query"},
      // Without a method the place is the path item, whatever the subject.
      {Method::None, openapi::ParameterSubject{"q", openapi::ParameterLocation::Query},
       openapi::QuerystringConflict{openapi::ParameterLocation::Querystring},
       "warning querystring_conflict path_item /p beside=querystring"},
      {Method::Put, openapi::RequestBodySubject{}, openapi::ReferenceLoop{"#/a"},
       "error reference_loop request_body PUT /p reference=#/a"},
      {Method::Put, openapi::RequestBodySubject{}, openapi::NonStringReference{"5"},
       "error unexpected_type request_body PUT /p field=$ref expected=string"},
      {Method::Get, openapi::ResponseSubject{"2xz"}, openapi::InvalidStatusCodeCharacter{"2xz", U'z'},
       "error invalid_status_code_character response GET /p 2xz key=2xz character=U+007A"},
      {Method::Get, openapi::ResponseSubject{"20"}, openapi::InvalidStatusCode{"20"},
       "error invalid_status_code response GET /p 20 key=20"},
      {Method::Get, openapi::ResponseSubject{"600"}, openapi::StatusCodeOutOfRange{"600"},
       "error status_code_out_of_range response GET /p 600 key=600"},
      {Method::Get, openapi::ResponseBodySubject{"200", "application/json"},
       openapi::UnsupportedSchemaReference{"http://x/s"},
       "error unsupported_reference response_body GET /p 200 application/json reference=http://x/s"},
      {Method::Post, openapi::RequestBodyMediaTypeSubject{"application/json"},
       openapi::UnresolvableSchemaReference{"#/nope"},
       "error unresolvable_reference parameter POST /p body:application/json reference=#/nope"},
      {Method::Get, std::nullopt, openapi::UnresolvableReference{"#/x"},
       "error unresolvable_reference operation GET /p reference=#/x"},
      {Method::Get, std::nullopt, openapi::UnsupportedReference{"http://x"},
       "error unsupported_reference operation GET /p reference=http://x"},
      {Method::Get, std::nullopt, openapi::InvalidPercentEncoding{"#/%FF"},
       "error invalid_percent_encoding operation GET /p reference=#/%FF"},
      {Method::Get, std::nullopt,
       openapi::UnreadableReference{"o.yaml#/a", "/d/o.yaml", std::nullopt, openapi::kInvalidReferencedFile},
       "error unreadable_reference operation GET /p file=/d/o.yaml reference=o.yaml#/a message=Invalid JSON or YAML "
       "in referenced file"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::Unretrievable{"http://e.com/s.json", {}}),
       "error unsupported_reference operation GET /p reference=http://e.com/s.json"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::Unretrievable{"other.json", {}}),
       "error unresolvable_reference operation GET /p reference=other.json"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::PointerToNowhere{"/a/b"}),
       "error unresolvable_pointer operation GET /p pointer=/a/b"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::InvalidArrayIndex{"/a/x", "x", {}}),
       "error unresolvable_pointer operation GET /p pointer=/a/x"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::InvalidAnchor{"b c"}),
       "error unresolvable_anchor operation GET /p anchor=b c"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::UnknownSpecification{"x"}),
       "error unsupported operation GET /p"},
      {Method::Get, std::nullopt, reference_failure(ReferenceError::CircularMetaschema{"x"}),
       "error unsupported operation GET /p"},
  };
  for (const Case& c : cases) {
    // The converter receives a list of pointers, so the entry is a named local that lives until
    // the call has finished.
    const openapi::LocatedDiagnostic entry{"/p", openapi::Diagnostic{c.subject, c.detail}, c.method};
    std::vector<ReportedDiagnostic> out;
    convert_load_diagnostics(out, {&entry});
    // ASSERT ends the test on a wrong count, which keeps out[0] from being read when the list is
    // empty.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(print(out[0]), c.expected);
  }
}

// The schema path is the place in the user's schema: a meta-schema check error's instance location
// (never its keyword location, which points into the meta-schema), a compile error's value
// location, and the compile error's keyword location only when it has no value location.
TEST(ConvertLoadDiagnostics, ValidationFailureCarriesItsExplanationAndItsPlaceInTheSchema) {
  // Stands for an error found while checking the user's schema against its meta-schema: the value
  // -1 breaks a minimum of 0. The two locations differ in each row, so picking the wrong one
  // cannot pass.
  const auto check_error = [](const char* instance_location, const char* keyword_location) {
    return std::make_shared<const validator::SchemaFailure>(std::make_unique<validator::ValidationError>(
        ValidationErrorKind::minimum(json::Value::integer(0)), json::Value::integer(-1),
        validator::Location::from_text(instance_location), validator::Location::from_text(keyword_location)));
  };
  // Takes the keyword location first and the value location second, the reverse of check_error,
  // where the expected place comes first. Swapping the arguments in a row would still compile, as
  // both are plain strings.
  const auto compile_error = [](const char* keyword_location, const char* value_location) {
    return std::make_shared<const validator::SchemaFailure>(validator::make_compile_error(
        ValidationErrorKind::unique_items(), json::Value::integer(5), validator::Location::from_text(keyword_location),
        validator::Location::from_text(value_location)));
  };
  struct Case {
    std::shared_ptr<const validator::SchemaFailure> error;
    const char* schema_path;
  };
  // An empty location means different things for the two sources. For a check error it is the root
  // of the schema and is reported as the empty path, even though /type is at hand. For a compile
  // error it means there is no value location, so /items/k is used instead.
  const Case cases[] = {
      {check_error("/maxLength", "/$defs/nonNegativeInteger/minimum"), "/maxLength"},
      {check_error("/properties/a/type", "/properties/type/anyOf"), "/properties/a/type"},
      {check_error("", "/type"), ""},
      {compile_error("/items/k", "/items/k/$ref"), "/items/k/$ref"},
      {compile_error("/items/k", ""), "/items/k"},
  };
  for (const Case& c : cases) {
    const openapi::LocatedDiagnostic entry{"/p", openapi::Diagnostic{std::nullopt, openapi::SchemaError{c.error}},
                                           Method::Get};
    std::vector<ReportedDiagnostic> out;
    convert_load_diagnostics(out, {&entry});
    ASSERT_EQ(out.size(), 1u);
    // std::get throws if the converter chose another kind, which also fails the test.
    const auto& kind = std::get<kinds::InvalidSchema>(out[0].kind);
    EXPECT_EQ(kind.schema_path, c.schema_path);
    // The message is compared with the explanation of the same error, so the test does not depend
    // on its wording. The check for non-empty text is needed beside it, because two empty strings
    // would compare equal.
    EXPECT_EQ(kind.message, validator::explain_error(*c.error));
    EXPECT_FALSE(kind.message.empty());
    EXPECT_EQ(out[0].severity, Severity::Error);
  }
}

TEST(MetaSchemaUri, EachDraftHasItsPublishedIdentifier) {
  EXPECT_EQ(meta_schema_uri(Draft::Draft4), "http://json-schema.org/draft-04/schema#");
  EXPECT_EQ(meta_schema_uri(Draft::Draft6), "http://json-schema.org/draft-06/schema#");
  EXPECT_EQ(meta_schema_uri(Draft::Draft7), "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(meta_schema_uri(Draft::Draft201909), "https://json-schema.org/draft/2019-09/schema");
  EXPECT_EQ(meta_schema_uri(Draft::Draft202012), "https://json-schema.org/draft/2020-12/schema");
  // An unknown draft still gets a usable identifier, the same one as Draft 2020-12.
  EXPECT_EQ(meta_schema_uri(Draft::Unknown), "https://json-schema.org/draft/2020-12/schema");
}

// Parses the key as a path template and stores the segments with the key as their text. The ASSERT
// macro needs a function returning void and, on failure, leaves only this function and not the
// calling test. Callers that need segments filed under a different key overwrite the text of the
// last entry afterwards.
void keep_template(openapi::CoverageState& state, const std::string& key) {
  auto segments = openapi::parse_path_template(key);
  ASSERT_TRUE(segments.has_value()) << key;
  state.fallback_templates.push_back(openapi::PathTemplate{std::move(*segments), {}, key});
}

// The base case for the lists below: an operation, a parameter and an ordinary keyword entry
// contribute no line of their own, so whatever the other tests see comes from the problems they
// add.
TEST(CollectDiagnostics, DescriptionWithoutProblemsGivesNone) {
  StateBuilder b;
  auto& get = b.operation("/pets", Method::Get);
  b.target(get, openapi::ParameterLocation::Query, "limit", MapBuilder().keyword("/type").build());
  EXPECT_TRUE(collect_diagnostics(b.state).empty());
}

TEST(CollectDiagnostics, FixtureStateGivesTheOrderedList) {
  StateBuilder b;
  // The assumed draft is printed as its meta-schema URI, the text that meta_schema_uri gives for
  // Draft202012.
  b.state.unknown_dialect = openapi::UnknownDialect{"https://example.com/dialect", Draft::Draft202012};

  // /a/{x: refused by the router; its template also has touching parameters.
  b.operation("/a/{x}{y}/{z", Method::Get);
  b.state.unreadable_templates.insert("/a/{x}{y}/{z");
  // The helper insists on a text that parses, so the readable /a/{x}{y} is parsed first and then
  // renamed to the full key. The path item thus has two findings, and the expected list puts
  // unroutable before adjacent_path_parameters.
  keep_template(b.state, "/a/{x}{y}");  // a kept template of another key, see below
  b.state.fallback_templates.back().text = "/a/{x}{y}/{z";

  // /b/{x}{y}: touching parameters; /c/{x}{y} has an expansion without them and is not reported.
  auto& b_get = b.operation("/b/{x}{y}", Method::Get);
  keep_template(b.state, "/b/{x}{y}");
  b.operation("/c/{x}{y}", Method::Get);
  keep_template(b.state, "/c/{x}{y}");
  // The second template filed under the /c key has the literal x- in front of its only parameter,
  // so no parameters touch in it. One such template is enough to silence the warning for the whole
  // key, although the first one has touching parameters.
  keep_template(b.state, "/c/x-{y}");
  b.state.fallback_templates.back().text = "/c/{x}{y}";

  // Load diagnostics of /b come after its own path-level findings, in recorded order, before the
  // schema findings of its operations.
  b.load_diagnostic("/stray", Method::Get, std::nullopt, openapi::MissingField{"responses"});
  // The entries for /b are mixed with those for paths that have no path item in the state. The
  // collector has to gather each path's entries from the whole list, not just from neighbouring
  // ones. For /b the response error stays ahead of the path item error because it was recorded
  // first; the kind of place does not matter.
  b.load_diagnostic("/b/{x}{y}", Method::Get, openapi::ResponseSubject{"20"}, openapi::InvalidStatusCode{"20"});
  b.load_diagnostic("/other-stray", Method::None, std::nullopt, openapi::MissingField{"get"});
  b.load_diagnostic("/b/{x}{y}", Method::None, std::nullopt, openapi::MissingField{"x"});
  // Recorded after /other-stray but printed before it: paths without a path item are grouped at
  // the end by their first appearance, so both /stray entries come together. Sorting by path would
  // put /other-stray first.
  b.load_diagnostic("/stray", Method::Post, std::nullopt, openapi::MissingField{"y"});

  // Schema findings: a request body whose schema no value satisfies and with an unknown dialect
  // note, and a response body with a pattern left out of its compiled schema.
  MapBuilder body_map;
  // Needing only the invalid side at the root says that no value satisfies the schema, and this
  // gives the unsatisfiable warning.
  body_map.subschema("", 0, 0, coverage::NeededSides::InvalidOnly).keyword("/type");
  // Added after the root entry is marked, yet its warning is printed before the unsatisfiable one,
  // so the order comes from the collector and not from the building steps.
  body_map.map().dialect_records.push_back(coverage::DialectRecord{"/properties/a", "https://x/s", Draft::Draft202012});
  b.target(b_get, openapi::ParameterLocation::Body, "application/json", body_map.build());
  auto& ok = b.response(b_get, "200");
  // The media type is printed as application/json, without its charset parameter. The map records
  // only the location /pattern, so the text (( in the expected line has to be read from the schema
  // passed here; schema and map must agree on that path.
  b.body(ok, "application/json; charset=utf-8", MapBuilder().keyword("/type").not_measured("/pattern", 0).build(), 0,
         testing::schema_value(R"({"type": "string", "pattern": "(("})"));
  // The default response's bodies are never examined.
  auto& fallback = b.default_response(b_get);
  // Holds the same broken pattern as the 200 response, so an extra uncompilable_pattern line would
  // appear if these bodies were looked at.
  b.body(fallback, "application/json", MapBuilder().not_measured("/pattern", 0).build(), 0,
         testing::schema_value(R"({"pattern": "(("})"));

  // The order is the document first, then the path items /a, /b and /c, then the load entries of
  // paths without an item. Within a path item its own findings come first, then its load entries,
  // then the schema findings of its operations. The /c item contributes no line.
  const std::vector<std::string> expected = {
      "warning unknown_document_dialect document dialect=https://example.com/dialect "
      "assumed=https://json-schema.org/draft/2020-12/schema",
      "error unroutable path_item /a/{x}{y}/{z",
      "warning adjacent_path_parameters path_item /a/{x}{y}/{z",
      "warning adjacent_path_parameters path_item /b/{x}{y}",
      "error invalid_status_code response GET /b/{x}{y} 20 key=20",
      "error missing_field path_item /b/{x}{y} field=x",
      "warning unknown_dialect parameter GET /b/{x}{y} body:application/json dialect=https://x/s "
      "assumed=https://json-schema.org/draft/2020-12/schema schema_path=/properties/a",
      "warning unsatisfiable parameter GET /b/{x}{y} body:application/json",
      "warning uncompilable_pattern response_body GET /b/{x}{y} 200 application/json pattern=(( schema_path=/pattern",
      "error missing_field operation GET /stray field=responses",
      "error missing_field operation POST /stray field=y",
      "error missing_field path_item /other-stray field=get",
  };
  EXPECT_EQ(printed(collect_diagnostics(b.state)), expected);
}

// With a base path, the loader files a path item's diagnostics under its key, so they stay with the
// item and the collector's own findings name the same path.
TEST(CollectDiagnostics, LoadDiagnosticsFiledUnderTheKeyStayWithTheirPathItem) {
  StateBuilder b;
  b.state.base_path = "/v2";
  b.operation("/v2/a", Method::Get);
  b.operation("/v2/b", Method::Get);
  b.state.unreadable_templates.insert("/v2/b");
  // Recorded for /v2/b before /v2/a, while the expected list has /v2/a first. Were the entries not
  // matched to their path items, they would trail after all items in recorded order, and the error
  // for /v2/a would come last.
  b.load_diagnostic("/v2/b", Method::Get, std::nullopt, openapi::MissingField{"responses"});
  b.load_diagnostic("/v2/a", Method::Get, std::nullopt, openapi::MissingField{"responses"});
  EXPECT_EQ(printed(collect_diagnostics(b.state)), (std::vector<std::string>{
                                                       "error missing_field operation GET /v2/a field=responses",
                                                       "error unroutable path_item /v2/b",
                                                       "error missing_field operation GET /v2/b field=responses",
                                                   }));
}

TEST(CollectDiagnostics, DocumentFindingsComeAtTheDocument) {
  StateBuilder b;
  // A document finding is a bare detail with no path, method or subject, so the printed place is
  // just the word document.
  b.state.document_diagnostics.push_back(openapi::MissingField{"paths"});
  EXPECT_EQ(printed(collect_diagnostics(b.state)),
            std::vector<std::string>{"error missing_field document field=paths"});
}

// Elapsed times left out of the response times are said once, with their number, at the recording:
// after every problem of the description, and filed apart from them.
TEST(CollectDiagnostics, ElapsedTimesLeftOutAreSaidOnceAtTheRecording) {
  StateBuilder b;
  b.operation("/a/{x", Method::Get);
  b.state.unreadable_templates.insert("/a/{x");
  b.state.document_diagnostics.push_back(openapi::MissingField{"info"});
  // The count is set on the state as a whole and not on an operation, and it yields a single
  // diagnostic carrying the number 7.
  b.state.uncounted_elapsed = 7;
  EXPECT_EQ(printed(collect_diagnostics(b.state)), (std::vector<std::string>{
                                                       "error missing_field document field=info",
                                                       "error unroutable path_item /a/{x",
                                                       "warning elapsed_not_counted recording count=7",
                                                   }));
  // Filing splits the list by place: the recording's line moves to its own list, while the
  // document and path item lines stay together in their original order.
  const FiledDiagnostics filed = file_diagnostics(collect_diagnostics(b.state));
  EXPECT_EQ(printed(filed.description), (std::vector<std::string>{
                                            "error missing_field document field=info",
                                            "error unroutable path_item /a/{x",
                                        }));
  EXPECT_EQ(printed(filed.recording), std::vector<std::string>{"warning elapsed_not_counted recording count=7"});
  // A count of zero gives no diagnostic at all, not one saying count=0. Collecting again from the
  // changed state shows that the result follows its current value.
  b.state.uncounted_elapsed = 0;
  EXPECT_TRUE(file_diagnostics(collect_diagnostics(b.state)).recording.empty());
}

TEST(CollectDialectDiagnostics, ReadingOfDollarSchemaDecidesTheKind) {
  coverage::KeywordCoverageMap map;
  // The dialect and draft declared for the whole map and the record at the root path name the same
  // URI but different drafts, Draft 4 and 2019-09. The assumed= part of a printed line therefore
  // tells which of the two it came from.
  map.declared_dialect = "https://x/root";
  map.draft = Draft::Draft4;
  map.dialect_records = {{"", "https://x/root", Draft::Draft201909}, {"/items", "https://x/in", Draft::Draft7}};
  // These collectors return bare kinds with neither place nor severity, so the lines hold only the
  // kind's name and its fields. The callers of the collectors have to add the rest.
  const auto print_kinds = [](const std::vector<DiagnosticKind>& found) {
    std::vector<std::string> out;
    for (const DiagnosticKind& kind : found) {
      out.push_back(std::string(openapi::diagnostic_kind_name(kind_code(kind))) + testing::print_fields(kind));
    }
    return out;
  };
  // Schemas that do not read "$schema" (Swagger 2.0, OpenAPI 3.0).
  EXPECT_EQ(print_kinds(collect_dialect_diagnostics(true, map)),
            (std::vector<std::string>{
                "ignored_dialect dialect=https://x/root assumed=http://json-schema.org/draft-04/schema#",
                "ignored_dialect dialect=https://x/root assumed=https://json-schema.org/draft/2019-09/schema",
                "unknown_dialect dialect=https://x/in assumed=http://json-schema.org/draft-07/schema# schema_path=/items",
            }));
  // Schemas that read it: the root choice is not reported.
  EXPECT_EQ(print_kinds(collect_dialect_diagnostics(false, map)),
            (std::vector<std::string>{
                "unknown_dialect dialect=https://x/root assumed=https://json-schema.org/draft/2019-09/schema schema_path=",
                "unknown_dialect dialect=https://x/in assumed=http://json-schema.org/draft-07/schema# schema_path=/items",
            }));
}

TEST(CollectAnalysisDiagnostics, AnalysisFailureIsLeftOutWhenAnUncompilablePatternCoversIt) {
  const json::ValueRef schema = testing::schema_value(R"({"properties": {"a": {"pattern": "(("}}})");
  // Builds a new map for every call, so a failure set in one check cannot leak into the next. The
  // pattern entry that is not measured is present each time, which is why each expected list
  // starts with the uncompilable line.
  const auto kinds_of = [&](std::optional<coverage::AnalysisFailure> failure) {
    coverage::KeywordCoverageMap map = MapBuilder().keyword("/properties").not_measured("/properties/a/pattern", 0).build();
    map.analysis_outcome.failure = std::move(failure);
    std::vector<std::string> out;
    for (const DiagnosticKind& kind : collect_analysis_diagnostics(schema->value(), map)) {
      out.push_back(std::string(openapi::diagnostic_kind_name(kind_code(kind))) + testing::print_fields(kind));
    }
    return out;
  };
  const std::string uncompilable = "uncompilable_pattern pattern=(( schema_path=/properties/a/pattern";
  EXPECT_EQ(kinds_of(std::nullopt), std::vector<std::string>{uncompilable});
  // An invalid pattern counts as covered when its text equals that of an uncompilable pattern
  // already reported. The next check uses another text, and there both lines appear.
  EXPECT_EQ(kinds_of(coverage::AnalysisInvalidPattern{"(("}), std::vector<std::string>{uncompilable});
  EXPECT_EQ(kinds_of(coverage::AnalysisInvalidPattern{"a{1,9999}"}),
            (std::vector<std::string>{uncompilable, "invalid_pattern pattern=a{1,9999}"}));
  // For an invalid schema the location decides: /properties/a/pattern is covered by the
  // uncompilable entry at the same path, while the same message at /x is reported.
  EXPECT_EQ(kinds_of(coverage::AnalysisInvalidSchema{"bad", "/properties/a/pattern"}),
            std::vector<std::string>{uncompilable});
  EXPECT_EQ(kinds_of(coverage::AnalysisInvalidSchema{"bad", "/x"}),
            (std::vector<std::string>{uncompilable, "invalid_schema schema_path=/x message=bad"}));
  // A reference failure is never covered by the pattern here. An absolute https URI is reported as
  // unsupported and the relative other.json as unresolvable.
  EXPECT_EQ(kinds_of(coverage::AnalysisReference{"https://x/s"}),
            (std::vector<std::string>{uncompilable, "unsupported_reference reference=https://x/s"}));
  EXPECT_EQ(kinds_of(coverage::AnalysisReference{"other.json"}),
            (std::vector<std::string>{uncompilable, "unresolvable_reference reference=other.json"}));
  EXPECT_EQ(kinds_of(coverage::AnalysisUnsupported{}), (std::vector<std::string>{uncompilable, "unsupported"}));
}

// An uncompilable pattern that is valid ECMA-262 carries why the engine refuses it (the loader's
// refusal: the engine's default settings compile as the loader's), found once per pattern text
// however many schemas and entries hold it; one that is no ECMA-262 pattern carries none.
TEST(CollectAnalysisDiagnostics, AnUncompilablePatternCarriesTheEnginesRefusal) {
  std::string captures;
  // The bound is inclusive, so the loop adds 32768 groups, one more than the 32767 named in the
  // refusal.
  for (int i = 0; i <= 32767; ++i) captures += "(a)";
  struct Case {
    std::string pattern;
    std::string refusal;
  };
  // Size limits are exceeded on purpose: 2 << 20 is 2097152, and one more byte gives the 2097153
  // of the message; a look-behind of 70000 passes 65535. The back-reference is escaped twice,
  // because the text goes through a C++ literal and then a JSON string: four backslashes in the
  // source leave two in the JSON and one in the pattern. The first two rows are no ECMA-262
  // patterns, one with unclosed groups and one with a repeat whose bounds are reversed, so their
  // refusal is empty.
  const Case cases[] = {
      {"((", ""},
      {"a{2,1}", ""},
      {std::string((std::size_t{2} << 20) + 1, 'a'), "pattern too long: 2097153 bytes (at most 2097152)"},
      {captures, "too many capture groups: 32768 (at most 32767)"},
      {"^(?:(a)|b|){65536,}\\\\1$",
       "pattern too large for the engine: a repeat whose body may match the empty text and holds a group that a "
       "back-reference reads is written out once per iteration of its least count"},
      {"(?<=a)(?:ab){20000}$",
       "pattern too large for the engine: its compiled program passes 64 Ki units (a repeated group, or a class of "
       "many ranges, is compiled once per repeat)"},
      {"(?<=a{70000})x", "look-behind too long for the engine: it may look back at most 65535 characters"},
  };
  for (const Case& c : cases) {
    // Pastes the same pattern under both a and b, unescaped, so every row has to be valid inside a
    // JSON string as it stands.
    const json::ValueRef schema = testing::schema_value(R"({"properties": {"a": {"pattern": ")" + c.pattern +
                                                        R"("}, "b": {"pattern": ")" + c.pattern + R"("}}})");
    const coverage::KeywordCoverageMap map = MapBuilder()
                                                 .keyword("/properties")
                                                 .not_measured("/properties/a/pattern", 0)
                                                 .not_measured("/properties/b/pattern", 0)
                                                 .build();
    // Shared by all entries of one collect call and inspected afterwards. It is created anew for
    // each row, since the size check below counts the texts of that row only.
    PatternRefusals refusals;
    const std::vector<DiagnosticKind> found = collect_analysis_diagnostics(schema->value(), map, &refusals);
    // The patterns run up to two megabytes, so only the first 40 characters go into a failure
    // message.
    ASSERT_EQ(found.size(), 2u) << c.pattern.substr(0, 40);
    for (const DiagnosticKind& kind : found) {
      EXPECT_EQ(std::get<kinds::UncompilablePattern>(kind).refusal, c.refusal) << c.pattern.substr(0, 40);
    }
    // Two entries with one text leave one record. This holds for the rows with an empty refusal
    // too, so a pattern without a refusal is remembered as well.
    EXPECT_EQ(refusals.size(), 1u);
  }
}

// A patternProperties entry noted as not evaluated names its key when the name match itself was
// given up; an entry with a given-up match noted inside its subschema leaves the saying to it.
TEST(CollectAnalysisDiagnostics, AGivenUpNameMatchIsSaidForItsPatternPropertiesKey) {
  // The raw string needs a delimiter of its own: the pattern ^(?=c) is followed by a quote, and
  // that pair of characters would end a plain raw literal early.
  const json::ValueRef schema = testing::schema_value(
      R"json({"patternProperties": {"^a": {"type": "integer"}, "^b": {"pattern": "^(?=c)"}}})json");
  coverage::KeywordCoverageMap map = MapBuilder()
                                         .keyword("/patternProperties/^a")
                                         .keyword("/patternProperties/^b")
                                         .keyword("/patternProperties/^b/pattern")
                                         .build();
  // The lookup result is dereferenced directly, so each key has to match one given to the builder
  // above, character for character.
  for (const char* key : {"/patternProperties/^a", "/patternProperties/^b", "/patternProperties/^b/pattern"}) {
    map.note_not_evaluated(*map.find_entry(key));
  }
  std::vector<std::string> out;
  for (const DiagnosticKind& kind : collect_analysis_diagnostics(schema->value(), map)) {
    out.push_back(std::string(openapi::diagnostic_kind_name(kind_code(kind))) + testing::print_fields(kind));
  }
  // Three entries were noted but two lines come out. The one for ^a has nothing noted beneath it
  // and is reported under its key; the one for ^b gives way to the pattern inside it, whose own
  // text is printed.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "pattern_not_evaluated pattern=^a at=/patternProperties/^a",
                     "pattern_not_evaluated pattern=^(?=c) at=/patternProperties/^b/pattern",
                 }));
}

TEST(CollectDiagnostics, UnsatisfiableCarriesTheMapsCausesAndOnlyOnRequestTargets) {
  StateBuilder b;
  auto& post = b.operation("/u", Method::Post);
  MapBuilder request;
  request.subschema("", 0, 0, coverage::NeededSides::InvalidOnly);
  // The cause points at the root of the schema, as the empty path shows. It has to travel from the
  // map into the diagnostic, where it is printed as the trailing word causes.
  request.map().unsatisfiable_causes = coverage::CauseExplanation{coverage::FalseSchemaCause{""}};
  b.target(post, openapi::ParameterLocation::Body, "application/json", request.build());
  // The response body is marked unsatisfiable in the same way as the request. The list size of one
  // below therefore shows that responses are left out of this finding.
  b.body(b.response(post, "200"), "application/json",
         MapBuilder().subschema("", 0, 0, coverage::NeededSides::InvalidOnly).build());
  const auto list = collect_diagnostics(b.state);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(print(list[0]), "warning unsatisfiable parameter POST /u body:application/json causes");
}

}  // namespace
}  // namespace kestrova::reports
