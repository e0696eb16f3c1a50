/*
 * Checks the words a user reads for a reported diagnostic: title, effect, explanation, suggestion,
 * detail and the quoted spans. A large table sends diagnostics through describe_diagnostic and
 * compares the separate parts, while the smaller tests look at the explanation, the sentence on
 * what is not measured, and the split of a suggestion into plain text and code. The kind, its
 * field values, the severity and the location together choose the wording, so the cases vary these
 * inputs. Small builders make the locations, and span lists are flattened to strings so that a
 * whole list is compared at once.
 */
#include "reports/diagnostic_texts.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;

// The explanation expected of warnings that leave a schema only partly analysed. It names no
// parameter or operation, and it ends without a space, so tests that expect a further sentence put
// the space in themselves.
constexpr std::string_view kGap =
    "Coverage is recorded, but Kestrova cannot tell which constraints in this schema no value can satisfy, so such "
    "a constraint shows as untested rather than impossible.";
// The common ending of the not-measured sentences. What comes before it depends on the place and
// the kind, as in "Response `404` is not measured; the rest of the operation is."
constexpr std::string_view kTail = "is not measured; the rest of the operation is.";

// DiagnosticLocation is filled by position: place, method, parameter location, name or status,
// media type, path. The parameter location is only a filler here, since an operation has no
// parameter to name.
DiagnosticLocation at_operation(Method method = Method::Get, std::string_view path = "/pets") {
  return DiagnosticLocation{DiagnosticPlace::Operation, method, ParameterLocation::Path, {}, {}, path};
}
// Method and path are fixed at GET /pets, so tests using this vary only where the parameter sits
// and what it is called.
DiagnosticLocation at_parameter(ParameterLocation location, std::string_view name) {
  return DiagnosticLocation{DiagnosticPlace::Parameter, Method::Get, location, name, {}, "/pets"};
}
// A path item belongs to no single operation, hence Method::None. The deprecated-flag test relies
// on this to get a sentence that names no operation.
DiagnosticLocation at_path(std::string_view path) {
  return DiagnosticLocation{DiagnosticPlace::PathItem, Method::None, ParameterLocation::Path, {}, {}, path};
}

// Each span becomes `[lead|text]`, with nothing between spans. An empty lead leaves `[|text]`, and
// an empty list gives an empty string, which is what rows without spans expect.
std::string print_spans(const std::vector<DetailSpan>& spans) {
  std::string out;
  for (const DetailSpan& span : spans) out += fmt::format("[{}|{}]", span.lead, span.text);
  return out;
}

// Unsatisfiable holds a pointer to its causes, so these live at namespace scope and outlast the
// rows that take their address. One group with two keywords gives a span for each keyword, joined
// by `and`, and then one span for the path they share.
const coverage::CauseExplanation kGroupCauses{coverage::CauseGroup{"/allOf/0", {{"minimum", "5"}, {"maximum", "3"}}}};
// A schema written as `false` has no keyword to quote, so the expected spans show the word `false`
// and its path instead.
const coverage::CauseExplanation kFalseCauses{coverage::FalseSchemaCause{"/not"}};
// One group stands against five branches, two more than the three that are spelled out, so the
// list must end in `2 more branches`. The group on the first side has an empty path and so gets no
// `at` span, while each branch that is shown has one.
const coverage::CauseExplanation kSideCauses{coverage::CauseSides{{
    coverage::CauseGroup{"", {{"type", "\"string\""}}},
    std::vector<coverage::CauseGroup>{
        {"/anyOf/0", {{"type", "\"integer\""}}},
        {"/anyOf/1", {{"type", "\"array\""}}},
        {"/anyOf/2", {{"type", "\"object\""}}},
        {"/anyOf/3", {{"type", "\"null\""}}},
        {"/anyOf/4", {{"type", "\"boolean\""}}},
    },
}}};

// One case of the table, with `spans` in the form print_spans gives. `suggestion` is a std::string
// because the loop puts a space in front of it with `+`.
struct Row {
  ReportedDiagnostic diagnostic;
  std::string_view title;
  std::string_view effect;
  std::string suggestion;
  std::string spans;
};

// Rows are independent, so their order does not matter, and new wording for a kind needs a row
// here. Some cases turn on the content of a value: an unreadable file whose message reports
// invalid JSON or YAML gets advice on its syntax, while one that can't be opened gets advice on
// the path. Others turn on a count, as in `1 time` against `3 times`.
TEST(DescribeDiagnostic, EveryKindAndCaseHasItsTexts) {
  // Severity is an input of the texts and not just a label. An Unsupported with no limit named is
  // about the meta-schema as an error, but about a schema construct as a warning.
  const auto e = Severity::Error;
  const auto w = Severity::Warning;
  // Several neighbouring rows differ in the one value that picks another text. The key `2xx`
  // becomes valid in capitals, so `2XX` is suggested; `2xz` would keep a bad character and `2xxx`
  // is too long, so both get the general advice. Overlapping media types arrive as one string,
  // which ` duplicates ` divides into two spans. In the router row the letters a to z make 26
  // parameters, one over the 25 that the suggestion allows; the expected count leaves out
  // `{*rest}`.
  const Row rows[] = {
      {{kinds::InvalidPattern{"a{1,9999}"}, at_parameter(ParameterLocation::Query, "q"), w},
       "Pattern could not be analysed", "measured, analysis incomplete",
       "Simplify the pattern: large repetition bounds such as `{1,8192}` are the usual cause.", "[—|a{1,9999}]"},
      {{kinds::UnresolvableReference{"#/components/schemas/Pet"}, at_operation(), e}, "Reference cannot be resolved",
       "not measured", "Point the `$ref` at a definition that exists.", "[—|#/components/schemas/Pet]"},
      {{kinds::UnresolvablePointer{"/a/b"}, at_operation(), w}, "Reference target does not exist",
       "measured, analysis incomplete", "Point the reference at a schema that exists.", "[— nothing at|/a/b]"},
      {{kinds::UnresolvableAnchor{"node"}, at_operation(), e}, "Reference anchor does not exist", "not measured",
       "Add `\"$anchor\": \"node\"` to the schema the reference means.", "[— no anchor named|node]"},
      {{kinds::InvalidSchema{"", "bad"}, at_operation(), w}, "Schema could not be analysed",
       "measured, analysis incomplete", "Correct the keyword at the location shown.", "[at|(schema root)]"},
      {{kinds::InvalidSchema{"/type", "bad"}, at_operation(), e}, "Schema is not valid", "not measured",
       "Correct the keyword at the location shown.", "[at|/type]"},
      {{kinds::UnsupportedReference{"#"}, at_operation(), e}, "Reference not followed", "not measured",
       "Point the `$ref` at the schema's own location, such as `#/components/schemas/Node`.", "[—|#]"},
      {{kinds::UnsupportedReference{"other.yaml"}, at_operation(), e}, "Reference not followed", "not measured",
       "Load the specification from its file, or copy the target into this document and point the `$ref` at the copy.",
       "[—|other.yaml]"},
      {{kinds::UnsupportedReference{"https://x/s.json"}, at_operation(), w}, "Reference not followed",
       "measured, analysis incomplete", "Copy the target into this document and point the `$ref` at the copy.",
       "[—|https://x/s.json]"},
      {{kinds::ReferenceLoop{"#/a"}, at_operation(), e}, "$ref chain loops back on itself", "not measured",
       "Point one `$ref` of the chain at the definition itself.", "[—|#/a]"},
      {{kinds::UncompilablePattern{"((", "", ""}, at_operation(), w}, "Pattern cannot be compiled", "pattern not measured",
       "Correct the regular expression.", "[—|((]"},
      {{kinds::UncompilablePattern{"((", "/pattern", ""}, at_operation(), w}, "Pattern cannot be compiled",
       "pattern not measured", "Correct the regular expression.", "[—|((][at|/pattern]"},
      {{kinds::UnexpectedType{"$ref", "string"}, at_operation(), e}, "$ref is not a string", "not measured",
       "Write the `$ref` as a string, such as `\"#/components/schemas/Pet\"`.", ""},
      {{kinds::UnexpectedType{"$ref", "object"}, at_operation(), e}, "$ref target is not an object", "not measured",
       "Point the `$ref` at a Request Body Object.", ""},
      {{kinds::UnexpectedType{"responses", "object"}, at_operation(), e}, "responses is not an object", "not measured",
       "Write `responses` as an object keyed by status code, such as `{\"200\": {...}}`.", ""},
      {{kinds::UnexpectedType{"produces", "array"}, at_operation(), e}, "produces is not a list", "not measured",
       "Write `produces` as a list of media types, such as `[\"application/json\"]`.", ""},
      {{kinds::UnexpectedType{"deprecated", "boolean"}, at_operation(), w}, "deprecated is not a boolean",
       "measured, flag ignored", "Change `deprecated` to a boolean.", ""},
      // As an error it falls to the general case.
      {{kinds::UnexpectedType{"deprecated", "boolean"}, at_parameter(ParameterLocation::Query, "q"), e},
       "Wrong type for", "not measured", "Change `deprecated` to a boolean.", "[|deprecated][— expected|boolean]"},
      {{kinds::UnexpectedType{"style", "object"}, at_operation(), e}, "Wrong type for", "not measured",
       "Change `style` to an object.", "[|style][— expected|object]"},
      {{kinds::UnexpectedType{"in", ""}, at_operation(), e}, "Wrong type for", "not measured", "Change `in` to a .",
       "[|in][— expected|]"},
      {{kinds::UnexpectedValue{"additionalOperations", "PROPFIND", {}}, at_path("/p"), w},
       "Method not measured by Kestrova", "operation not measured", "No edit needed.", "[—|PROPFIND]"},
      {{kinds::UnexpectedValue{"additionalOperations", "GET", {}}, at_operation(), e}, "Operation declared twice",
       "not measured", "Remove `GET` from `additionalOperations`.", "[—|GET]"},
      {{kinds::UnexpectedValue{"content", "{}", {}}, at_parameter(ParameterLocation::Query, "q"), e},
       "Parameter content must hold exactly one media type", "not measured",
       "Add one media type with a `schema` under `content`.", "[—|{}]"},
      {{kinds::UnexpectedValue{"content", "a/b, c/d", {}}, at_parameter(ParameterLocation::Query, "q"), e},
       "Parameter content must hold exactly one media type", "not measured",
       "Keep exactly one media type under `content`.", "[—|a/b, c/d]"},
      {{kinds::UnexpectedValue{"content", "application/json; v=1 duplicates application/json", {}},
        DiagnosticLocation{DiagnosticPlace::Response, Method::Get, {}, "200", {}, "/pets"}, e},
       "Response media types overlap", "not measured", "Merge `application/json; v=1` into `application/json`.",
       "[—|application/json; v=1][duplicates|application/json]"},
      {{kinds::UnexpectedValue{"content", "json", {}}, at_operation(), e}, "Media type cannot be read", "not measured",
       "Write `json` as type/subtype, such as `application/json`.", "[in|content][—|json]"},
      {{kinds::UnexpectedValue{"produces", "json", {}}, at_operation(), e}, "Media type cannot be read",
       "not measured", "Write `json` as type/subtype, such as `application/json`.", "[in|produces][—|json]"},
      {{kinds::UnexpectedValue{"in", "body", {}}, at_operation(), e}, "Unusable value in", "not measured",
       "Replace `body` with a value this OpenAPI version allows for `in`.", "[|in][—|body]"},
      {{kinds::UnexpectedValue{"style", "x", {"form"}}, at_operation(), e}, "Unusable value in", "not measured",
       "Replace `x` with `form`.", "[|style][—|x]"},
      {{kinds::UnexpectedValue{"in", "x", {"path", "query", "header"}}, at_operation(), e}, "Unusable value in",
       "not measured", "Replace `x` with `path`, `query` or `header`.", "[|in][—|x]"},
      {{kinds::InvalidPercentEncoding{"#/%FF"}, at_operation(), e}, "Reference is not decodable", "not measured",
       "Fix the percent-encoding in the `$ref` so that it decodes to UTF-8.", "[—|#/%FF]"},
      {{kinds::UnreadableReference{"/d/o.yaml", "o.yaml", "Invalid JSON or YAML in referenced file"}, at_operation(), e},
       "Referenced file could not be read", "not measured", "Fix the JSON or YAML syntax of `/d/o.yaml`.",
       "[—|/d/o.yaml]"},
      {{kinds::UnreadableReference{"/d/o.yaml", "o.yaml", "Can't open file"}, at_operation(), e},
       "Referenced file could not be read", "not measured",
       "Correct the file path in the `$ref`; it resolves from the directory of the file that holds the `$ref`.",
       "[—|/d/o.yaml]"},
      {{kinds::MissingField{"schema"}, at_parameter(ParameterLocation::Header, "X-Id"), e}, "Parameter has no schema",
       "not measured", "Add `schema`.", ""},
      {{kinds::MissingField{"schema"}, at_parameter(ParameterLocation::Body, "pet"), e}, "Missing field",
       "not measured", "Add `schema`.", "[—|schema]"},
      {{kinds::MissingField{"responses"}, at_operation(), e}, "Missing field", "not measured", "Add `responses`.",
       "[—|responses]"},
      {{kinds::QuerystringConflict{ParameterLocation::Querystring}, at_operation(), w},
       "More than one querystring parameter", "measured, overlapping", "Merge them into one `querystring` parameter.",
       ""},
      {{kinds::QuerystringConflict{ParameterLocation::Query}, at_operation(), w},
       "querystring parameter beside query parameters", "measured, overlapping",
       "Move the query parameters into the `querystring` schema.", ""},
      {{kinds::InvalidStatusCode{"DEFAULT"}, at_operation(), e}, "Response key is not a status code", "not measured",
       "Write the key as `default`, in lowercase.", "[—|DEFAULT]"},
      {{kinds::InvalidStatusCode{"20"}, at_operation(), e}, "Response key is not a status code", "not measured",
       "Write the key as three characters, such as `200` or `2XX`.", "[—|20]"},
      {{kinds::InvalidStatusCodeCharacter{"2xx", U'x'}, at_operation(), e}, "Bad character in status code",
       "not measured", "Write the key as `2XX`.", "[—|2xx]"},
      {{kinds::InvalidStatusCodeCharacter{"2xz", U'x'}, at_operation(), e}, "Bad character in status code",
       "not measured", "Use only digits and an uppercase `X` in the key, such as `200` or `2XX`.", "[—|2xz]"},
      {{kinds::InvalidStatusCodeCharacter{"2xxx", U'x'}, at_operation(), e}, "Bad character in status code",
       "not measured", "Use only digits and an uppercase `X` in the key, such as `200` or `2XX`.", "[—|2xxx]"},
      {{kinds::StatusCodeOutOfRange{"600"}, at_operation(), e}, "Status code out of range", "not measured",
       "Start the key with a digit from 1 to 5, such as `200` or `2XX`.", "[—|600]"},
      {{kinds::UnknownDialect{"https://x/d", "https://json-schema.org/draft/2020-12/schema", ""}, at_operation(), w},
       "Unknown JSON Schema dialect", "measured, dialect assumed",
       "Set `$schema` to `https://json-schema.org/draft/2020-12/schema`.",
       "[—|https://x/d][— read as|https://json-schema.org/draft/2020-12/schema]"},
      {{kinds::UnknownDialect{"https://x/d", "http://json-schema.org/draft-07/schema#", "/items"}, at_operation(), w},
       "Unknown JSON Schema dialect", "measured, dialect assumed",
       "Set `$schema` to `http://json-schema.org/draft-07/schema#`.",
       "[—|https://x/d][— read as|http://json-schema.org/draft-07/schema#][at|/items]"},
      {{kinds::UnknownDocumentDialect{"https://x/d", "https://json-schema.org/draft/2020-12/schema"}, {}, w},
       "Unknown default JSON Schema dialect", "measured, dialect assumed",
       "Set `jsonSchemaDialect` to `https://json-schema.org/draft/2020-12/schema`.",
       "[—|https://x/d][— read as|https://json-schema.org/draft/2020-12/schema]"},
      {{kinds::IgnoredDialect{"https://x/d", "http://json-schema.org/draft-04/schema#"}, at_operation(), w},
       "JSON Schema dialect ignored", "measured, dialect ignored", "Remove `$schema`.",
       "[—|https://x/d][— read as|http://json-schema.org/draft-04/schema#]"},
      {{kinds::Unsatisfiable{nullptr}, at_operation(), w}, "No value can satisfy this schema", "nothing can be valid",
       "Change the schema so that some value satisfies it.", ""},
      {{kinds::Unsatisfiable{&kFalseCauses}, at_operation(), w}, "No value can satisfy this schema",
       "nothing can be valid", "Change the schema so that some value satisfies it.", "[— written as|false][at|/not]"},
      {{kinds::Unsatisfiable{&kGroupCauses}, at_operation(), w}, "No value can satisfy this schema",
       "nothing can be valid", "Change the schema so that some value satisfies it.",
       "[—|minimum: 5][and|maximum: 3][at|/allOf/0]"},
      {{kinds::Unsatisfiable{&kSideCauses}, at_operation(), w}, "No value can satisfy this schema",
       "nothing can be valid", "Change the schema so that some value satisfies it.",
       "[—|type: \"string\"][vs|type: \"integer\"][at|/anyOf/0][or|type: \"array\"][at|/anyOf/1]"
       "[or|type: \"object\"][at|/anyOf/2][or|2 more branches]"},
      {{kinds::Unsupported{}, at_operation(), w}, "Schema construct not supported", "measured, analysis incomplete",
       "No edit needed.", ""},
      {{kinds::Unsupported{"the nesting limit"}, at_operation(), w}, "Schema analysis stopped at a limit",
       "measured, analysis incomplete",
       "To have it analysed in full, simplify the schema: fewer `anyOf` or `oneOf` branches combined under `allOf`, "
       "or less nesting.",
       "[—|the nesting limit]"},
      {{kinds::Unsupported{}, at_operation(), e}, "Meta-schema cannot be resolved", "not measured",
       "Set `$schema` to a known dialect, such as `https://json-schema.org/draft/2020-12/schema`.", ""},
      {{kinds::Unroutable{}, at_path("/a/{b"), e}, "Path cannot be matched", "no request URL matches",
       "Close the `{` with a `}`.", "[—|unclosed {]"},
      {{kinds::Unroutable{kinds::UnroutableReason::TooManyParameters},
        at_path("/v/{a}/{b}/{c}/{d}/{e}/{f}/{g}/{h}/{i}/{j}/{k}/{l}/{m}/{n}/{o}/{p}/{q}/{r}/{s}/{t}/{u}/{v}/{w}/{x}/{y}/"
                "{z}/{*rest}"),
        w},
       "Path has more parameters than the router takes", "matched after the routed paths",
       "Write the segments that never vary as literals, leaving at most 25 parameters.", "[—|26 parameters]"},
      {{kinds::AdjacentPathParameters{}, at_path("/a/{x}{y}/b"), w},
       "Path parameters share a segment with no separator", "parameter values not measured",
       "Put a literal between the parameters, such as `{x}-{y}`.", "[—|{x}{y}]"},
      {{kinds::AdjacentPathParameters{}, at_path("/a/{x}/b"), w}, "Path parameters share a segment with no separator",
       "parameter values not measured", "Put a literal between the parameters.", ""},
      {{kinds::UnreachableOperation{"/users/{id}"}, at_operation(), w}, "Operation cannot be reached", "never recorded",
       "Give this path a shape of its own, or merge the operation into `/users/{id}`.", "[— routed to|/users/{id}]"},
      {{kinds::PatternNotEvaluated{"^(?=a)(a+)+$", "/properties/name/pattern"}, at_operation(), w},
       "Pattern match given up", "some values not evaluated",
       "Write the pattern without look-around and back-references, which need the backtracking engine.",
       "[—|^(?=a)(a+)+$][at|/properties/name/pattern]"},
      {{kinds::ElapsedNotCounted{1}, {}, w}, "Response times left out", "response times incomplete",
       "Record the time from sending each request to receiving its response, in seconds.", "[—|1 time]"},
      {{kinds::ElapsedNotCounted{3}, {}, w}, "Response times left out", "response times incomplete",
       "Record the time from sending each request to receiving its response, in seconds.", "[—|3 times]"},
  };
  for (const Row& row : rows) {
    // The whole result is made once per row, so all the checks below look at the same text.
    const DiagnosticText text = describe_diagnostic(row.diagnostic);
    // Names the row in a failure message. Rows that share a suggestion, such as those for
    // unsatisfiable schemas, are told apart only by the values that differ.
    SCOPED_TRACE(row.suggestion);
    EXPECT_EQ(text.title, row.title);
    EXPECT_EQ(text.effect, row.effect);
    EXPECT_EQ(text.suggestion, row.suggestion);
    // Comparing the printed form checks the number of spans and their order as well as their
    // words.
    EXPECT_EQ(print_spans(text.spans), row.spans);
    // The full text must end in one space and the suggestion. explanation_of cuts the text on this
    // assumption, so a change of the separator breaks the tests that use it too.
    EXPECT_TRUE(text.text.ends_with(" " + row.suggestion));
    // Only these two kinds carry a detail message in this table. An UncompilablePattern has one as
    // well when its refusal is not empty, but the rows here leave it empty; a row with a refusal
    // would need this condition widened.
    const bool has_detail = std::holds_alternative<kinds::InvalidSchema>(row.diagnostic.kind) ||
                            std::holds_alternative<kinds::UnreadableReference>(row.diagnostic.kind);
    EXPECT_EQ(text.detail.has_value(), has_detail);
  }
}

// Returns the text without its suggestion, by length: for "No edit needed.", 15 characters, the
// last 16 are dropped, the extra one being the space between the two parts. The text must be
// longer than its suggestion, or the unsigned subtraction wraps round and substr returns the whole
// text. The result is a copy, so it does not depend on the local `text`.
std::string explanation_of(const ReportedDiagnostic& d) {
  const DiagnosticText text = describe_diagnostic(d);
  return text.text.substr(0, text.text.size() - text.suggestion.size() - 1);
}

// A valid ECMA-262 pattern the engine refuses says why in the detail message (the refusal the
// collector found, reported_diagnostics_test.cc); one that is no ECMA-262 pattern needs no more than
// the suggestion.
TEST(DescribeDiagnostic, AnUncompilablePatternSaysWhyTheEngineRefusesIt) {
  const auto location = at_parameter(ParameterLocation::Query, "q");
  // Both diagnostics below must give exactly this sentence. The refusal may add a detail but must
  // not change the explanation.
  const std::string lead = "This `pattern` is not measured; the rest of the schema is.";
  const ReportedDiagnostic invalid{kinds::UncompilablePattern{"((", "/pattern", ""}, location, Severity::Warning};
  EXPECT_EQ(explanation_of(invalid), lead);
  // An empty refusal has to come out as no detail at all, not as a detail with an empty string.
  EXPECT_EQ(describe_diagnostic(invalid).detail, std::nullopt);
  const std::string refusal = "too many capture groups: 32768 (at most 32767)";
  // `(a)(a)` has two groups, nowhere near the number in the message. The refusal is taken from the
  // diagnostic as given, so the test needs no pattern that really goes over the bound.
  const ReportedDiagnostic refused{kinds::UncompilablePattern{"(a)(a)", "/pattern", refusal}, location, Severity::Warning};
  EXPECT_EQ(explanation_of(refused), lead);
  EXPECT_EQ(describe_diagnostic(refused).detail, std::optional<std::string_view>(refusal));
}

// A pattern is quoted as messages quote any input, its first 256 characters and "...", in every
// kind that names one: a pattern of megabytes makes no text of megabytes.
TEST(DescribeDiagnostic, ALongPatternIsQuotedCut) {
  // The leading `é` takes two bytes in UTF-8, so with the 2097152 letters after it the pattern is
  // 2097154 bytes long. It also makes counting bytes and counting characters give different
  // results.
  const std::string pattern = "\u00e9" + std::string(std::size_t{2} << 20, 'a');
  // One `é` and 255 letters are 256 characters but 257 bytes. A cut after 256 bytes would keep
  // only 254 letters and fail the comparison.
  const std::string quoted = "\u00e9" + std::string(255, 'a') + "...";  // 256 characters
  const std::string refusal = "pattern too long: 2097158 bytes (at most 2097152)";
  const auto location = at_parameter(ParameterLocation::Query, "q");
  // The three kinds that quote a pattern. All of them have to shorten it in the same way, so one
  // expected string serves the whole loop.
  const DiagnosticKind kinds[] = {kinds::InvalidPattern{pattern}, kinds::UncompilablePattern{pattern, "/pattern", refusal},
                                  kinds::PatternNotEvaluated{pattern, "/pattern"}};
  for (const DiagnosticKind& kind : kinds) {
    const DiagnosticText text = describe_diagnostic({kind, location, Severity::Warning});
    // ASSERT leaves the test here when there are no spans, because calling front() on an empty
    // vector is undefined.
    ASSERT_FALSE(text.spans.empty());
    EXPECT_EQ(text.spans.front().text, quoted);
    // The quoted pattern takes 260 bytes with its dots, so this bound leaves room for the
    // sentences but not for the full pattern in any part of the text.
    EXPECT_LT(text.text.size(), 1000u);
  }
  // A short one stays whole.
  EXPECT_EQ(describe_diagnostic({kinds::InvalidPattern{"a{1,9999}"}, location, Severity::Warning}).spans.front().text,
            "a{1,9999}");
}

// The same kinds are tried as warning and as error. A warning speaks of a gap in the analysis,
// while an error says which part of the operation is left out.
TEST(DescribeDiagnostic, SeverityDecidesBetweenTheGapAndTheNotMeasuredSentence) {
  const auto location = at_parameter(ParameterLocation::Query, "limit");
  EXPECT_EQ(explanation_of({kinds::UnresolvableReference{"#/x"}, location, Severity::Warning}), kGap);
  // Same reference and location as the check before; only the severity differs, and now the
  // parameter is named.
  EXPECT_EQ(explanation_of({kinds::UnresolvableReference{"#/x"}, location, Severity::Error}),
            fmt::format("Query parameter `limit` {}", kTail));
  // The sentence for the severity comes first and advice that belongs to the kind follows it. For
  // a local reference that is the list of forms that are followed inside a schema.
  EXPECT_EQ(explanation_of({kinds::UnsupportedReference{"#/x"}, location, Severity::Warning}),
            fmt::format("{} Inside a schema, Kestrova follows `#/...` locations, `#anchor` anchors and local files.", kGap));
  // A remote reference gets a different second sentence, which quotes the address. The first one
  // still depends on the severity.
  EXPECT_EQ(explanation_of({kinds::UnsupportedReference{"https://x"}, location, Severity::Error}),
            fmt::format("Query parameter `limit` {} Kestrova never fetches `https://x`.", kTail));
  // An analysis that stopped at a bound names it.
  EXPECT_EQ(explanation_of({kinds::Unsupported{"the nesting limit of 2048 levels"}, location, Severity::Warning}),
            fmt::format("{} The analysis stopped at the nesting limit of 2048 levels.", kGap));
  // An ignored flag costs no coverage, so this warning uses neither shared sentence. It names the
  // operation by method and path.
  EXPECT_EQ(explanation_of({kinds::UnexpectedType{"deprecated", "boolean"}, at_operation(Method::Patch, "/a"),
                            Severity::Warning}),
            "Operation `PATCH /a` is measured; `deprecated` is ignored.");
  // A path item has no method and so no operation to name, and the subject falls back to "It".
  EXPECT_EQ(explanation_of({kinds::UnexpectedType{"deprecated", "boolean"}, at_path("/a"), Severity::Warning}),
            "It is measured; `deprecated` is ignored.");
  // Both media types are `a/b` once the parameter `x=1` is dropped, which is why they clash. The
  // place is a response body, so the sentence needs the media type as well as the status.
  const ReportedDiagnostic overlap{kinds::UnexpectedValue{"content", "a/b; x=1 duplicates a/b", {}},
                                   DiagnosticLocation{DiagnosticPlace::ResponseBody, Method::Get, {}, "200", "a/b", "/p"},
                                   Severity::Error};
  EXPECT_EQ(explanation_of(overlap),
            fmt::format("The `a/b` body of response `200` {} Kestrova matches media types without parameters such as "
                        "`charset`, so responses of both are measured against the `a/b` schema.",
                        kTail));
}

// Calls not_measured_sentence directly, without the title and suggestion around it. The subject
// comes from the location when that names something, and otherwise from the kind.
TEST(NotMeasuredSentence, EachPlaceNamesWhatIsLeftOut) {
  // Taking DiagnosticKind by value lets each call pass a plain kind, which converts to the
  // variant. The severity is fixed at Error, since the sentence is about things left out.
  const auto sentence = [](DiagnosticKind kind, DiagnosticLocation location) {
    return not_measured_sentence(ReportedDiagnostic{std::move(kind), location, Severity::Error});
  };
  // The location is only the operation, so no parameter name is known. The parameter is described
  // by what is wrong with it: here its `style`, below its `$ref`, its `in` value or its missing
  // `name`.
  EXPECT_EQ(sentence(kinds::UnexpectedType{"style", "object"}, at_operation()),
            fmt::format("The parameter whose `style` is not an object {}", kTail));
  EXPECT_EQ(sentence(kinds::UnexpectedType{"$ref", "string"}, at_operation()),
            fmt::format("The parameter this `$ref` stands for {}", kTail));
  EXPECT_EQ(sentence(kinds::UnexpectedValue{"in", "body", {}}, at_operation()),
            fmt::format("The parameter with `in: body` {}", kTail));
  EXPECT_EQ(sentence(kinds::MissingField{"name"}, at_operation()),
            fmt::format("The parameter without `name` {}", kTail));
  EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"}, at_operation()),
            fmt::format("The parameter this `$ref` stands for {}", kTail));
  // The same kind as in the check before, but the place now says request body, and that wins over
  // the description by `$ref`.
  EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"},
                     DiagnosticLocation{DiagnosticPlace::RequestBody, Method::Post, {}, {}, {}, "/p"}),
            fmt::format("The request body {}", kTail));
  // For a body parameter the name slot holds the media type, so the label reads "Request body" and
  // not "parameter".
  EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"}, at_parameter(ParameterLocation::Body, "application/json")),
            fmt::format("Request body `application/json` {}", kTail));
  // Each of these locations has its own label, and some of them leave out the word "parameter".
  // Body is not in the list because it is checked just above.
  const std::pair<ParameterLocation, std::string_view> labels[] = {
      {ParameterLocation::Path, "Path parameter"}, {ParameterLocation::Query, "Query parameter"},
      {ParameterLocation::Header, "Header"},       {ParameterLocation::Cookie, "Cookie"},
      {ParameterLocation::FormData, "Form field"}, {ParameterLocation::Querystring, "Querystring parameter"},
  };
  for (const auto& [location, label] : labels) {
    EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"}, at_parameter(location, "n")), fmt::format("{} `n` {}", label, kTail));
  }
  EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"}, DiagnosticLocation{DiagnosticPlace::Response, Method::Get, {}, "404", {}, "/p"}),
            fmt::format("Response `404` {}", kTail));
  // A path item belongs to no operation, so "the rest of the operation is" would make no sense and
  // the usual ending is dropped.
  EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"}, at_path("/p")), "The entry that holds it is not measured.");
  // A default location names nothing at all and must give the same general sentence, not one with
  // empty quotes.
  EXPECT_EQ(sentence(kinds::ReferenceLoop{"#/a"}, DiagnosticLocation{}), "The entry that holds it is not measured.");
}

// When a reference holds characters that have to be percent-encoded, the suggestion lists them
// with their encodings in place of the usual advice to point at an existing definition.
TEST(DescribeDiagnostic, BadCharactersOfAReferenceAreNamedWithTheirEncoding) {
  const auto suggestion = [](std::string_view reference) {
    return describe_diagnostic({kinds::UnresolvableReference{reference}, at_operation(), Severity::Error}).suggestion;
  };
  // The backtick is named in words because suggestions use backticks as quotes. The two bytes of
  // `é` are shown as one character and encoded byte by byte, C3 and A9.
  EXPECT_EQ(suggestion("#/a`b\xC3\xA9"), "Write a backtick as `%60` and `\xC3\xA9` as `%C3%A9` in the `$ref`.");
  // Characters are listed in the order they occur, with commas between them and "and" before the
  // last.
  EXPECT_EQ(suggestion("#/a b<c>"), "Write ` ` as `%20`, `<` as `%3C` and `>` as `%3E` in the `$ref`.");
  // Two spaces still make one entry: a repeated character is listed once.
  EXPECT_EQ(suggestion("#/a  b"), "Write ` ` as `%20` in the `$ref`.");
  // None of these characters counts as bad, not even `%` or the second `#`, so the ordinary
  // suggestion comes back.
  EXPECT_EQ(suggestion("#/a-._~!$&'()*+,;=:@/?%#"), "Point the `$ref` at a definition that exists.");
}

// The code spans of a suggestion are marked where the pattern puts them, whatever backticks the
// values inside them hold, so a renderer can quote each value as one span.
TEST(DescribeDiagnostic, SuggestionsMarkTheirCodeSpans) {
  // Writes plain pieces as `[...]` and code pieces as `<...>` in the order the callbacks run, so
  // one string shows both the text and where it is split. The described text is a temporary, but
  // it lives until the call that visits its pieces has returned.
  const auto pieces = [](DiagnosticKind kind) {
    std::string out;
    for_each_suggestion_piece(
        describe_diagnostic({std::move(kind), at_operation(), Severity::Error}),
        [&](std::string_view plain) { out += fmt::format("[{}]", plain); },
        [&](std::string_view code) { out += fmt::format("<{}>", code); });
    return out;
  };
  // The backtick inside the value must not end the code span: `a`b` stays one piece. Splitting the
  // finished suggestion at its backticks would break it in two.
  EXPECT_EQ(pieces(kinds::UnexpectedValue{"produces", "a`b", {}}),
            "[Write ]<a`b>[ as type/subtype, such as ]<application/json>[.]");
  // Each allowed value is a code piece of its own, and the commas and "or" between them are plain
  // text.
  EXPECT_EQ(pieces(kinds::UnexpectedValue{"in", "x", {"query", "path", "header"}}),
            "[Replace ]<x>[ with ]<query>[, ]<path>[ or ]<header>[.]");
  // The words "a backtick" are plain text, while the other characters and all the encodings are
  // code. The `{}` in the reference must come through as two characters and not be taken for a
  // format placeholder.
  EXPECT_EQ(pieces(kinds::UnresolvableReference{"#/`{}"}),
            "[Write a backtick as ]<%60>[, ]<{>[ as ]<%7B>[ and ]<}>[ as ]<%7D>[ in the ]<$ref>[.]");
  // Single braces are values here too, so they have to survive formatting and arrive as code.
  EXPECT_EQ(pieces(kinds::Unroutable{}), "[Close the ]<{>[ with a ]<}>[.]");
  EXPECT_EQ(pieces(kinds::QuerystringConflict{ParameterLocation::Querystring}),
            "[Merge them into one ]<querystring>[ parameter.]");
}

}  // namespace
}  // namespace kestrova::reports
