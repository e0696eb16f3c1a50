#include "coverage/analysis/schema_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "coverage/analysis/description_canonicalisation.h"
#include "coverage/analysis/plain_satisfiable.h"
#include "coverage/analysis/unsatisfiable_causes.h"
#include "coverage/map_steps.h"
#include "json/reader.h"
#include "json/shared_value.h"
#include "json/writer.h"
#include "support/small_stack.h"
#include "validator/canonical/canonicalize/canonicalize.h"
#include "validator/meta/meta_check.h"
#include "validator/node/explanations.h"

namespace kestrova::coverage {
namespace {

namespace canonical = validator::canonical;
namespace referencing = validator::referencing;

json::Value read(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

AnalysisFailure failure_of(const AnalysisAnswer& answer) {
  const auto* failure = std::get_if<AnalysisFailure>(&answer);
  EXPECT_NE(failure, nullptr);
  return failure != nullptr ? *failure : AnalysisFailure(AnalysisUnsupported{});
}

bool analysed(const AnalysisAnswer& answer) { return std::holds_alternative<UnsatisfiableMap>(answer); }

// ---- outcomes of the analysis steps

TEST(SchemaAnalysis, ShapeIsCheckedFirst) {
  const struct {
    std::string_view schema;
    std::string_view message;
  } cases[] = {
      {"42", "schema must be a boolean or object, got: 42"},
      {R"("x")", R"(schema must be a boolean or object, got: "x")"},
      {"[1, {\"a\": null}]", R"(schema must be a boolean or object, got: [1,{"a":null}])"},
      {"null", "schema must be a boolean or object, got: null"},
  };
  for (const auto& c : cases) {
    // The draft does not matter, not even Unknown implied by nothing.
    const AnalysisFailure failure = failure_of(analyse_schema(read(c.schema), std::nullopt));
    EXPECT_EQ(failure, AnalysisFailure(AnalysisInvalidSchema{std::string(c.message), ""})) << c.schema;
  }
}

TEST(SchemaAnalysis, BooleanAndPlainSchemasAreAnalysed) {
  for (const std::string_view text : {"true", "false", "{}", R"({"type": "string", "minLength": 2})"}) {
    EXPECT_TRUE(analysed(analyse_schema(read(text), Draft::Draft202012))) << text;
    EXPECT_TRUE(analysed(analyse_schema(read(text), Draft::Draft4))) << text;
    EXPECT_TRUE(analysed(analyse_schema(read(text), std::nullopt))) << text;
  }
}

TEST(SchemaAnalysis, MetaSchemaFailureCarriesTheExplanationAndPlace) {
  const json::Value schema = read(R"({"properties": {"a": {"type": 5}}})");
  const validator::BoxedError error = validator::meta::validate_against_meta_schema(Draft::Draft202012, schema);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(failure_of(analyse_schema(schema, Draft::Draft202012)),
            AnalysisFailure(AnalysisInvalidSchema{validator::explain_error(*error), "/properties/a/type"}));
  // A probe of members that already passed the check skips it.
  EXPECT_TRUE(analysed(analyse_schema(schema, Draft::Draft202012, MetaCheck::Skip)));
}

TEST(SchemaAnalysis, DraftIsTheGivenOneElseTheDeclaredOne) {
  // Valid under draft 4 ("exclusiveMinimum" a boolean), invalid under 2020-12.
  const json::Value draft4 =
      read(R"({"$schema": "http://json-schema.org/draft-04/schema#", "minimum": 1, "exclusiveMinimum": true})");
  EXPECT_TRUE(analysed(analyse_schema(draft4, std::nullopt)));
  EXPECT_TRUE(analysed(analyse_schema(draft4, Draft::Draft4)));
  const AnalysisFailure given = failure_of(analyse_schema(draft4, Draft::Draft202012));
  ASSERT_TRUE(std::holds_alternative<AnalysisInvalidSchema>(given));
  EXPECT_EQ(std::get<AnalysisInvalidSchema>(given).schema_location, "/exclusiveMinimum");

  // Without "$schema", or with one that is no string, 2020-12.
  EXPECT_FALSE(analysed(analyse_schema(read(R"({"exclusiveMinimum": true})"), std::nullopt)));
  EXPECT_FALSE(analysed(analyse_schema(read(R"({"$schema": 4, "exclusiveMinimum": true})"), std::nullopt)));

  // An unknown meta-schema is not checked and leaves nothing to tell.
  const json::Value custom = read(R"({"$schema": "https://example.com/custom", "type": 5})");
  const AnalysisAnswer answer = analyse_schema(custom, std::nullopt);
  ASSERT_TRUE(analysed(answer));
  EXPECT_TRUE(std::get<UnsatisfiableMap>(answer).empty());
}

TEST(SchemaAnalysis, UnknownDraftGivenIsABrokenInvariant) {
  EXPECT_THROW((void)analyse_schema(read("{}"), Draft::Unknown), core::InternalError);
}

TEST(SchemaAnalysis, RegistryFailuresBecomeOutcomes) {
  // Nothing is fetched: a remote document is unretrievable.
  EXPECT_EQ(failure_of(analyse_schema(read(R"({"$ref": "https://example.com/other.json"})"), Draft::Draft202012)),
            AnalysisFailure(AnalysisReference{"https://example.com/other.json"}));
  // Trailing "#" of the identifier are dropped, however many; a relative reference resolves
  // against what is left.
  const AnalysisFailure relative = failure_of(analyse_schema(
      read(R"({"id": "https://example.com/dir/root.json##", "items": {"$ref": "other.json"}})"), Draft::Draft4));
  EXPECT_EQ(relative, AnalysisFailure(AnalysisReference{"https://example.com/dir/other.json"}));
  // An identifier of "#" only is none: the document is read under the default base.
  EXPECT_TRUE(analysed(analyse_schema(read(R"({"$id": "#", "$ref": "#/$defs/a", "$defs": {"a": {}}})"),
                                      Draft::Draft7)));
}

TEST(SchemaAnalysis, ReferenceErrorsMapToTheirOutcomes) {
  using E = referencing::ReferenceError;
  const text::UriError parse{text::UriError::Parse{"a b", true, {}}};
  const text::UriError resolve{text::UriError::Resolve{"x", text::OwnedUri(), {}}};
  const struct {
    E error;
    AnalysisFailure expected;
  } cases[] = {
      {E::Unretrievable{"https://e.com/a", {}}, AnalysisReference{"https://e.com/a"}},
      {E::InvalidUri{parse}, AnalysisReference{"a b"}},
      {E::InvalidUri{resolve}, AnalysisReference{"x"}},
      {E::PointerToNowhere{"/a/b"}, AnalysisPointer{"/a/b"}},
      {E::InvalidPercentEncoding{"/%FF", {}}, AnalysisPointer{"/%FF"}},
      {E::InvalidArrayIndex{"/items/x", "x", {}}, AnalysisPointer{"/items/x"}},
      {E::NoSuchAnchor{"here"}, AnalysisAnchor{"here"}},
      {E::InvalidAnchor{"1bad"}, AnalysisAnchor{"1bad"}},
      {E::UnknownSpecification{"https://e.com/meta"}, AnalysisUnsupported{}},
      {E::CircularMetaschema{"https://e.com/meta"}, AnalysisUnsupported{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference_failure(c.error), c.expected) << c.error.message();
    // Wrapped by the canonicalisation, the same.
    EXPECT_EQ(canonical_failure(canonical::CanonicalError(canonical::CanonicalError::ReferenceFailure{c.error})),
              c.expected);
  }
}

TEST(SchemaAnalysis, CanonicalErrorsMapToTheirOutcomes) {
  using E = canonical::CanonicalError;
  using M = canonical::OperandMismatch;
  const json::Value schema = read(R"({"type": 5})");
  validator::BoxedError meta = validator::meta::validate_against_meta_schema(Draft::Draft202012, schema);
  ASSERT_NE(meta, nullptr);
  const AnalysisFailure meta_failure = AnalysisInvalidSchema{validator::explain_error(*meta), "/type"};
  const struct {
    E error;
    AnalysisFailure expected;
  } cases[] = {
      {E::invalid_schema(read("5")), AnalysisInvalidSchema{"schema must be a boolean or object, got: 5", ""}},
      {E(E::MissingPointer{"/a"}), AnalysisUnsupported{}},
      {E(E::SchemaValidation{std::shared_ptr<const validator::ValidationError>(std::move(meta))}), meta_failure},
      {E(E::InvalidPattern{"a("}), AnalysisInvalidPattern{"a("}},
      {E(E::InvalidPattern{R"("a\\d(")"}), AnalysisInvalidPattern{R"(a\d()"}},
      {E(E::Mismatch{M{M::Drafts{Draft::Draft6, Draft::Draft201909}}}), AnalysisUnsupported{}},
      {E(E::Mismatch{M{M::FormatAssertion{}}}), AnalysisUnsupported{}},
      {E(E::Mismatch{M{M::PatternEngines{}}}), AnalysisUnsupported{}},
      {E(E::Mismatch{M{M::ExternalResource{}}}), AnalysisUnsupported{}},
      {E(E::Mismatch{M{M::RootDocument{}}}), AnalysisUnsupported{}},
      {E(E::UnsupportedOperand{}), AnalysisUnsupported{}},
      {E(E::UnsupportedResult{}), AnalysisUnsupported{}},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_failure(c.error), c.expected) << c.error.message();
}

// ---- the unsatisfiable node

CauseSite site(std::string pointer, std::vector<std::string> keywords) {
  return CauseSite{std::move(pointer), std::move(keywords)};
}

std::string found_node(const UnsatisfiableMap& map, const json::Value& schema) {
  const auto node = find_unsatisfiable_node(map, schema);
  return node ? std::string(node->pointer) : std::string("(none)");
}

TEST(UnsatisfiableNode, FollowsCausesDownToTheDeepestKey) {
  const json::Value schema = read(R"({
    "required": ["x/y~z", "b"],
    "properties": {"x/y~z": {"$ref": "#/$defs/A"}, "b": {}},
    "items": [{}, {"minimum": 3, "maximum": 1}],
    "$defs": {"A": {"allOf": [false]}, "My Café": {"type": "string", "minLength": 3, "maxLength": 1}},
    "prefixItems": [{}],
    "contains": {"$ref": "#/$defs/My%20Caf%C3%A9"}
  })");
  const CauseList none = std::monostate{};
  const struct {
    std::string_view name;
    UnsatisfiableMap map;
    std::string expected;
  } cases[] = {
      {"no root key", {{"/properties/b", none}}, "(none)"},
      {"root alone", {{"", site("", {"required"})}}, ""},
      {"required, escaped, then a local reference",
       {{"", site("", {"required"})}, {"/properties/x~1y~0z", site("/properties/x~1y~0z", {"$ref"})},
        {"/$defs/A", none}},
       "/$defs/A"},
      {"items by index",
       {{"", std::vector{site("/$defs/A", {"allOf"}), site("", {"items"})}}, {"/items/1", none}},
       "/items/1"},
      {"prefixItems that name nothing in the map", {{"", site("", {"prefixItems"})}}, ""},
      {"contains, then a percent-encoded reference",
       {{"", site("", {"contains"})}, {"/contains", site("/contains", {"$ref"})}, {"/$defs/My Café", none}},
       "/$defs/My Café"},
      {"a cycle ends before the repetition",
       {{"", site("", {"required"})},
        {"/properties/x~1y~0z", site("/properties/x~1y~0z", {"$ref"})},
        {"/$defs/A", site("", {"required"})}},
       "/$defs/A"},
      {"a site that names nothing gives nothing", {{"", site("/nowhere", {"$ref"})}, {"/$defs/A", none}}, ""},
      {"a whole subschema that admits nothing by itself",
       {{"", site("/$defs/A", {})}, {"/$defs/A", site("/$defs/A/allOf/0", {})}, {"/$defs/A/allOf/0", none}},
       "/$defs/A/allOf/0"},
      {"a whole subschema that admits values by itself", {{"", std::vector{site("/properties/b", {})}}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(found_node(c.map, schema), c.expected) << c.name;
}

TEST(UnsatisfiableNode, RootReferenceLeadsBackOnce) {
  const json::Value schema = read(R"({"$ref": "#", "not": {}})");
  const UnsatisfiableMap map{{"", site("", {"$ref", "not"})}};
  EXPECT_EQ(found_node(map, schema), "");
}

// ---- explanations and previews

TEST(UnsatisfiableCauses, ExplanationShapes) {
  const json::Value schema = read(R"({
    "properties": {"f": false, "e": {"not": {}}},
    "allOf": [{"minimum": 5}, {"maximum": 3}],
    "anyOf": [{"type": "string"}]
  })");
  const CauseList none = std::monostate{};
  EXPECT_EQ(explain_unsatisfiable({"/properties/f", &none}, schema, Draft::Draft202012),
            CauseExplanation{FalseSchemaCause{"/properties/f"}});
  EXPECT_EQ(explain_unsatisfiable({"/properties/e", &none}, schema, Draft::Draft202012),
            (CauseExplanation{CauseGroup{"/properties/e", {}}}));

  // One site, even a lone "anyOf", is a plain group.
  const CauseList one = site("", {"anyOf"});
  EXPECT_EQ(explain_unsatisfiable({"", &one}, schema, Draft::Draft202012),
            (CauseExplanation{CauseGroup{"", {{"anyOf", R"([{"type":"string"}])"}}}}));

  const CauseList two = std::vector{site("/allOf/0", {"minimum"}), site("/allOf/1", {"maximum"})};
  EXPECT_EQ(explain_unsatisfiable({"", &two}, schema, Draft::Draft202012),
            (CauseExplanation{CauseSides{{CauseGroup{"/allOf/0", {{"minimum", "5"}}},
                                          CauseGroup{"/allOf/1", {{"maximum", "3"}}}}}}));
}

TEST(UnsatisfiableCauses, GroupsNameWhatTheSchemaHolds) {
  const json::Value schema = read(R"({"properties": {"a": {"minimum": 5}}})");
  EXPECT_EQ(build_cause_group("/properties/a", {"minimum"}, schema),
            (CauseGroup{"/properties/a", {{"minimum", "5"}}}));
  EXPECT_EQ(build_cause_group("", {}, schema), (CauseGroup{"", {}}));
  EXPECT_THROW((void)build_cause_group("/properties/b", {}, schema), core::InternalError);
  EXPECT_THROW((void)build_cause_group("/properties/a", {"maximum"}, schema), core::InternalError);
  EXPECT_THROW((void)build_cause_group("/properties/a/minimum", {"x"}, schema), core::InternalError);
}

TEST(UnsatisfiableCauses, PreviewsCountCharactersNotBytes) {
  const std::string s38(38, 'a');  // 40 characters with the quotes
  const std::string s39(39, 'b');  // 41
  std::string e38;                 // 38 two-byte letters: 78 bytes, 40 characters quoted
  std::string e39;
  for (int i = 0; i < 38; ++i) e38 += "é";
  e39 = e38 + "é";
  std::string e39_cut = "\"";
  for (int i = 0; i < 36; ++i) e39_cut += "é";
  const struct {
    json::Value value;
    std::string expected;
  } cases[] = {
      {read("5"), "5"},
      {read("1.50e3"), "1.50e3"},
      {json::Value::string(s38), "\"" + s38 + "\""},
      {json::Value::string(s39), "\"" + std::string(36, 'b') + "..."},
      {json::Value::string(e38), "\"" + e38 + "\""},
      {json::Value::string(e39), e39_cut + "..."},
      {read(R"(["a", "b"])"), R"(["a","b"])"},
      {read(R"(["aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "d"])"), "[...]"},
      {read(R"({"k": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"), "{...}"},
      {read(R"({"k": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"), R"({"k":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(cause_preview(c.value), c.expected) << c.expected;
}

// ---- the maps' analysis

// Analysed, with nothing unsatisfiable and nothing to explain.
bool same_outcome_as_analysed(const SchemaAnalysis& analysis) {
  return !analysis.outcome.failure.has_value() && analysis.unsatisfiable.empty() && !analysis.explanation.has_value();
}

TEST(MapAnalysis, OneAnalysisPerDraftAndSchemaTextWithinAMemo) {
  // Patterns: beyond the plain shortcut, so analysed.
  const json::Value a = read(R"({"type": "string", "pattern": "^a"})");
  const json::Value same = read(R"({"pattern": "^a", "type": "string"})");
  AnalysisMemo memo;
  const auto first = analyse_for_map(a, Draft::Draft202012, &memo);
  EXPECT_EQ(analyse_for_map(same, Draft::Draft202012, &memo), first);
  EXPECT_NE(analyse_for_map(a, Draft::Draft4, &memo), first);
  EXPECT_EQ(memo.counts().analyses, 2u);
  EXPECT_EQ(memo.counts().reuses, 1u);
  // Another load's memo, or none, shares nothing with this one.
  AnalysisMemo other;
  EXPECT_NE(analyse_for_map(a, Draft::Draft202012, &other), first);
  EXPECT_EQ(other.counts().analyses, 1u);
  EXPECT_NE(analyse_for_map(a, Draft::Draft202012), first);
  EXPECT_EQ(analyse_for_map(a, Draft::Draft202012, &memo), first);
  EXPECT_EQ(memo.counts().reuses, 2u);
}

TEST(MapAnalysis, PlainSchemasAreAnsweredWithoutAnAnalysis) {
  AnalysisMemo memo;
  const auto plain = analyse_for_map(read(R"({"type": "string", "minLength": 1})"), Draft::Draft202012, &memo);
  EXPECT_TRUE(same_outcome_as_analysed(*plain));
  EXPECT_EQ(memo.counts().analyses, 0u);
  EXPECT_EQ(memo.counts().plain, 1u);
  // A meta-schema failure is still the analysis' own answer.
  const auto invalid = analyse_for_map(read(R"({"type": "string", "minLength": -1})"), Draft::Draft202012, &memo);
  EXPECT_TRUE(std::holds_alternative<AnalysisInvalidSchema>(*invalid->outcome.failure));
  EXPECT_EQ(memo.counts().analyses, 1u);
}

// The modes the benches measure with: off answers every schema with nothing found, alone analyses
// each schema on its own, and the check compares every answer with the schema's own analysis.
TEST(MapAnalysis, MeasuringModesAreOptionsOfTheMemo) {
  const json::Value description = read(R"({"openapi": "3.1.0", "paths": {"/a": {"post": {"requestBody": {"content":
      {"application/json": {"schema": {"type": "string", "minLength": 5, "maxLength": 2}}}}}}}})");
  const json::Value& body = *description.get("paths")->get("/a")->get("post")->get("requestBody")->get("content")
                                 ->get("application/json")->get("schema");
  AnalysisMemo off(&description, AnalysisOptions{AnalysisOptions::Mode::Off, false});
  EXPECT_TRUE(analyse_for_map(body, Draft::Draft202012, &off)->unsatisfiable.empty());
  EXPECT_EQ(off.counts().analyses, 0u);
  for (const auto mode : {AnalysisOptions::Mode::Normal, AnalysisOptions::Mode::Alone}) {
    AnalysisMemo memo(&description, AnalysisOptions{mode, true});
    EXPECT_TRUE(analyse_for_map(body, Draft::Draft202012, &memo)->unsatisfiable.contains(""));
    const AnalysisCounts counts = memo.counts();
    EXPECT_EQ(counts.analyses, 1u);
    EXPECT_EQ(counts.combined_calls, mode == AnalysisOptions::Mode::Normal ? 1u : 0u);
    EXPECT_EQ(counts.mismatches, 0u);
    EXPECT_TRUE(counts.differing.empty());
  }
}

// A broken invariant inside the analysis of one schema (here: no draft to read it under) fails no
// caller: the schema's analysis is a gap that names the internal error.
TEST(MapAnalysis, ABrokenInvariantIsTheSchemasGap) {
  const auto analysis = analyse_for_map(read(R"({"type": "string", "minLength": 5, "maxLength": 2})"), Draft::Unknown);
  ASSERT_TRUE(analysis->outcome.failure.has_value());
  const auto* gap = std::get_if<AnalysisUnsupported>(&*analysis->outcome.failure);
  ASSERT_NE(gap, nullptr);
  EXPECT_TRUE(gap->reason.starts_with("an internal error (")) << gap->reason;
  EXPECT_TRUE(analysis->unsatisfiable.empty());
  EXPECT_FALSE(analysis->explanation.has_value());
}

TEST(MapAnalysis, FailuresAreKeptInTheMap) {
  const json::Value schema = read(R"({"$ref": "https://example.com/other.json", "type": "string"})");
  KeywordCoverageMap map(Draft::Draft202012);
  finish_map(schema, Draft::Draft202012, map);
  EXPECT_EQ(map.analysis_outcome.failure, AnalysisFailure(AnalysisReference{"https://example.com/other.json"}));
  EXPECT_FALSE(map.unsatisfiable_causes.has_value());
}

// ---- with the canonicalisation

std::optional<CoverageEntry> root_entry(const KeywordCoverageMap& map) {
  const auto index = map.find_entry("");
  return index ? std::optional(map.entry(*index)) : std::nullopt;
}

TEST(MapAnalysis, ContradictionsAreFoundAndExplained) {
  const json::Value schema = read(R"({"type": "string", "minLength": 5, "maxLength": 2})");
  const AnalysisAnswer answer = analyse_schema(schema, Draft::Draft202012);
  ASSERT_TRUE(analysed(answer));
  EXPECT_TRUE(std::get<UnsatisfiableMap>(answer).contains(""));

  KeywordCoverageMap map(Draft::Draft202012);
  finish_map(schema, Draft::Draft202012, map);
  EXPECT_FALSE(map.analysis_outcome.failure.has_value());
  ASSERT_TRUE(root_entry(map).has_value());
  EXPECT_EQ(root_entry(map)->status, TargetStatus::Subschema);
  EXPECT_EQ(root_entry(map)->needs, NeededSides::InvalidOnly);
  ASSERT_TRUE(map.unsatisfiable_causes.has_value());
  const std::vector<const CauseGroup*> groups = [&] {
    std::vector<const CauseGroup*> out;
    for (const CauseSide& side : std::get<CauseSides>(map.unsatisfiable_causes->causes).sides) {
      out.push_back(&std::get<CauseGroup>(side));
    }
    return out;
  }();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1]->causes, (std::vector<Cause>{{"minLength", "5"}, {"maxLength", "2"}}));

  // A satisfiable schema leaves nothing to explain.
  KeywordCoverageMap open(Draft::Draft202012);
  finish_map(read(R"({"type": "string", "minLength": 2, "maxLength": 5})"), Draft::Draft202012, open);
  EXPECT_FALSE(open.unsatisfiable_causes.has_value());
  EXPECT_EQ(root_entry(open)->needs, NeededSides::Both);
}

TEST(MapAnalysis, BranchesThatAllFailAreExplainedOneByOne) {
  // Each branch fails beside "minimum" for its own reason: the probes name them in branch order,
  // under the branch's own pointer in the explained schema.
  const json::Value schema = read(R"({"type": "integer", "minimum": 10,
                                      "anyOf": [{"maximum": 3}, {"maximum": 4}]})");
  KeywordCoverageMap map(Draft::Draft202012);
  finish_map(schema, Draft::Draft202012, map);
  ASSERT_TRUE(map.unsatisfiable_causes.has_value());
  const auto& sides = std::get<CauseSides>(map.unsatisfiable_causes->causes).sides;
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0], CauseSide(std::vector<CauseGroup>{{"/anyOf/0", {{"maximum", "3"}}},
                                                        {"/anyOf/1", {{"maximum", "4"}}}}));
  EXPECT_EQ(sides[1], CauseSide(CauseGroup{"", {{"minimum", "10"}}}));

  // A branch that could hold beside the rest keeps the site's plain group.
  const json::Value open = read(R"({"minimum": 10, "not": {"type": "integer"},
                                    "anyOf": [{"maximum": 3}, {"type": "string"}]})");
  KeywordCoverageMap plain(Draft::Draft202012);
  finish_map(open, Draft::Draft202012, plain);
  if (plain.unsatisfiable_causes) {
    for (const CauseSide& side : std::get<CauseSides>(plain.unsatisfiable_causes->causes).sides) {
      EXPECT_TRUE(std::holds_alternative<CauseGroup>(side));
    }
  }
}

TEST(MapAnalysis, DeepSchemasAnalyseOnASmallStack) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += R"({"items": )";
  text += R"({"type": "string", "minLength": 3, "maxLength": 1})";
  for (int i = 0; i < 1000; ++i) text += "}";
  const json::Value schema = read(text);
  bool done = false;
  kestrova::testing::run_on_small_stack([&] {
    (void)analyse_for_map(schema, Draft::Draft202012);
    done = true;
  });
  EXPECT_TRUE(done);
}

// The three ways to admit null beside a string's bounds that no string meets: OpenAPI 3.0's
// "nullable", Swagger 2.0's "x-nullable" and (the control) "null" in "type". The map's validator
// admits null in each, so none is unsatisfiable; the enumeration whose only string-typed member is
// null keeps its valid side too. Where null is not listed, nothing is valid after all.
TEST(MapAnalysis, NullableSchemasAreAnalysedAsTheValidatorReadsThem) {
  const struct {
    std::string_view schema;
    Draft draft;
    bool unsatisfiable;
  } rows[] = {
      {R"({"type": "string", "minLength": 3, "maxLength": 1, "nullable": true})", Draft::Draft4, false},
      {R"({"type": "string", "minLength": 3, "maxLength": 1, "x-nullable": true})", Draft::Draft4, false},
      {R"({"type": ["string", "null"], "minLength": 3, "maxLength": 1})", Draft::Draft202012, false},
      {R"({"type": "string", "nullable": true, "enum": [4.1, 4, null]})", Draft::Draft4, false},
      {R"({"type": "string", "x-nullable": true, "enum": [4.1, 4, null]})", Draft::Draft4, false},
      {R"({"type": ["string", "null"], "enum": [4.1, 4, null]})", Draft::Draft202012, false},
      {R"({"type": "string", "nullable": true, "enum": [4.1, 4]})", Draft::Draft4, true},
      {R"({"type": "string", "minLength": 3, "maxLength": 1, "nullable": false})", Draft::Draft4, true},
  };
  for (const auto& row : rows) {
    LoadAnalysis load;
    KeywordCoverageMap map = load.new_map(row.draft);
    finish_map(read(row.schema), row.draft, map, &load);
    EXPECT_FALSE(map.analysis_outcome.failure.has_value()) << row.schema;
    ASSERT_TRUE(root_entry(map).has_value()) << row.schema;
    EXPECT_EQ(root_entry(map)->needs, row.unsatisfiable ? NeededSides::InvalidOnly : NeededSides::Both) << row.schema;
    EXPECT_EQ(map.unsatisfiable_causes.has_value(), row.unsatisfiable) << row.schema;
  }
}

// A "const" its sibling "type" excludes empties the schema only where the draft has "const": draft 4
// (OpenAPI 3.0, Swagger 2.0) ignores it, as the map's validator does, and neither the analysis nor
// the map's target walk calls the schema unsatisfiable there.
TEST(MapAnalysis, ConstIsReadOnlyWhereTheDraftHasIt) {
  const struct {
    std::string_view schema;
    Draft draft;
    bool unsatisfiable;
  } rows[] = {
      {R"({"type": "string", "const": 1})", Draft::Draft4, false},
      {R"({"type": "integer", "const": "a"})", Draft::Draft4, false},
      {R"({"type": "string", "const": 1})", Draft::Draft6, true},
      {R"({"type": "integer", "const": "a"})", Draft::Draft202012, true},
  };
  for (const auto& row : rows) {
    KeywordCoverageMap map(row.draft);
    finish_map(read(row.schema), row.draft, map);
    ASSERT_TRUE(root_entry(map).has_value()) << row.schema;
    EXPECT_EQ(root_entry(map)->needs, row.unsatisfiable ? NeededSides::InvalidOnly : NeededSides::Both) << row.schema;
  }
}

// A chain of required properties through definitions longer than the parse nests (two levels a
// link) is read to its end: its targets met deep in the parse are read from the top, and what its
// last link admits (nothing) empties every link and the body that requires the chain.
TEST(MapAnalysis, ReferenceChainsLongerThanTheParseNestsAreReadToTheirEnd) {
  std::string text = R"({"type": "object", "required": ["x"], "properties": {"x": {"$ref": "#/$defs/l0"}},
      "$defs": {)";
  constexpr int kLinks = 1'100;
  for (int i = 0; i < kLinks; ++i) {
    text += "\"l" + std::to_string(i) + R"(": {"type": "object", "required": ["p"], "properties": {"p": {"$ref": "#/$defs/l)" +
            std::to_string(i + 1) + "\"}}},";
  }
  text += "\"l" + std::to_string(kLinks) + R"(": {"type": "string", "minLength": 5, "maxLength": 2}}})";
  const json::Value schema = read(text);
  const AnalysisAnswer answer = analyse_schema(schema, Draft::Draft202012);
  ASSERT_TRUE(analysed(answer));
  const UnsatisfiableMap& found = std::get<UnsatisfiableMap>(answer);
  for (const std::string_view place : {"", "/properties/x", "/$defs/l0", "/$defs/l1099", "/$defs/l1100"}) {
    EXPECT_TRUE(found.contains(place)) << place;
  }
}

// A schema nested past the parse's limit in itself (subschemas 2,100 levels deep, which no reader of
// a description gives) keeps what is found beside the deep part, and says which limit left it unread.
TEST(MapAnalysis, PastTheNestingLimitOnlyTheDeepPartIsLeftOut) {
  json::Value deep = read(R"({"type": "string", "minLength": 5, "maxLength": 2})");
  for (int i = 0; i < 2'100; ++i) {
    json::Array members;
    members.push_back(std::move(deep));
    json::Object all_of;
    all_of.insert_or_assign("allOf", json::Value(std::move(members)));
    deep = json::Value(std::move(all_of));
  }
  json::Value schema = read(R"({"type": "object", "required": ["x", "z"], "properties": {"x": {},
      "z": {"type": "string", "minLength": 5, "maxLength": 2}}})");
  *schema.as_object().find("properties")->as_object().find("x") = std::move(deep);
  core::run_on_deep_stack([&] {
    const AnalysisAnswer answer = analyse_schema(schema, Draft::Draft202012);
    const auto* partial = std::get_if<PartialAnswer>(&answer);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->unanalysed, AnalysisFailure(AnalysisUnsupported{nesting_reason()}));
    std::vector<std::string> found;
    for (const auto& [pointer, causes] : partial->found) found.push_back(pointer);
    EXPECT_EQ(found, (std::vector<std::string>{"", "/properties/z"}));
    EXPECT_NE(nesting_reason().find("2048"), std::string::npos);

    KeywordCoverageMap map(Draft::Draft202012);
    finish_map(schema, Draft::Draft202012, map);
    EXPECT_EQ(map.analysis_outcome.failure, AnalysisFailure(AnalysisUnsupported{nesting_reason()}));
    EXPECT_EQ(root_entry(map)->needs, NeededSides::InvalidOnly);
    ASSERT_TRUE(map.unsatisfiable_causes.has_value());
  });
}

// An allOf of anyOfs whose every combination is an object of its own: the analysis grows without
// bound, and each schema's analysis stops at its own bound.
json::Value combinations(int lists, int branches, std::string_view tag) {
  std::string text = R"({"allOf": [)";
  for (int i = 0; i < lists; ++i) {
    text += i ? ",{\"anyOf\": [" : "{\"anyOf\": [";
    for (int j = 0; j < branches; ++j) {
      const std::string name = std::string(tag) + std::to_string(i) + "_" + std::to_string(j);
      text += (j ? "," : "") + std::string(R"({"type": "object", "required": [")") + name + R"("]})";
    }
    text += "]}";
  }
  return read(text + R"(], "properties": {"z": {"type": "string", "minLength": 5, "maxLength": 2}}})");
}

TEST(MapAnalysis, AnalysesStopAtTheirBounds) {
  // One schema past its own bound, alone or in a load.
  const json::Value heavy = combinations(8, 8, "a");
  KeywordCoverageMap alone(Draft::Draft202012);
  finish_map(heavy, Draft::Draft202012, alone);
  EXPECT_EQ(alone.analysis_outcome.failure, AnalysisFailure(AnalysisUnsupported{schema_budget_reason()}));
  EXPECT_FALSE(alone.unsatisfiable_causes.has_value());

  // The union of a numeric enumeration's complement compares its many ranges pairwise: paid for by
  // the steps, it stops at the bound rather than running for minutes.
  std::string values;
  for (int i = 0; i < 20'000; ++i) values += (i ? "," : "") + std::to_string(i);
  const AnalysisAnswer bounded =
      analyse_schema(read(R"({"not": {"enum": [)" + values + "]}, " +
                          R"("properties": {"z": {"type": "string", "minLength": 5, "maxLength": 2}}})"),
                     Draft::Draft202012);
  const auto* bounded_partial = std::get_if<PartialAnswer>(&bounded);
  ASSERT_NE(bounded_partial, nullptr);
  EXPECT_EQ(bounded_partial->unanalysed, AnalysisFailure(AnalysisUnsupported{schema_budget_reason()}));
  EXPECT_TRUE(bounded_partial->found.contains("/properties/z"));

  // What the load has left bounds each analysis beyond its slice; once it is spent, a schema whose
  // analysis fits in its slice is analysed still.
  AnalysisBudget load;
  load.steps = 500;
  const AnalysisSettings settings{SchemaReading::OpenApi, &load};
  const AnalysisAnswer stopped = analyse_schema(combinations(5, 5, "b"), Draft::Draft202012, MetaCheck::Run, settings);
  const auto* partial = std::get_if<PartialAnswer>(&stopped);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->unanalysed, AnalysisFailure(AnalysisUnsupported{load_budget_reason()}));
  EXPECT_EQ(load.steps, 0u);
  EXPECT_TRUE(load.spent());
  const AnalysisAnswer cheap = analyse_schema(read(R"({"type": "string", "pattern": "^a", "minLength": 3,
                                                       "maxLength": 2})"),
                                              Draft::Draft202012, MetaCheck::Run, settings);
  ASSERT_TRUE(analysed(cheap));
  EXPECT_TRUE(std::get<UnsatisfiableMap>(cheap).contains(""));

  // Within the bounds the findings stand; within its slice a schema costs the load nothing, beyond
  // it the load is charged what it spends.
  AnalysisBudget ample;
  const AnalysisAnswer found = analyse_schema(combinations(2, 3, "c"), Draft::Draft202012, MetaCheck::Run,
                                              AnalysisSettings{SchemaReading::OpenApi, &ample});
  ASSERT_TRUE(analysed(found));
  EXPECT_TRUE(std::get<UnsatisfiableMap>(found).contains("/properties/z"));
  EXPECT_EQ(ample.steps, AnalysisBudget::kLoadSteps);
  EXPECT_EQ(ample.bytes, AnalysisBudget::kLoadBytes);
  (void)analyse_schema(combinations(5, 5, "d"), Draft::Draft202012, MetaCheck::Run,
                       AnalysisSettings{SchemaReading::OpenApi, &ample});
  EXPECT_EQ(ample.steps, AnalysisBudget::kLoadSteps - (AnalysisBudget::kSchemaSteps - AnalysisBudget::kSliceSteps));
}

// A schema stopped at its bound keeps what its parts show without the in-place applicators that
// stopped it, where leaving them out only widens every place.
TEST(MapAnalysis, AStoppedSchemaKeepsWhatItsIndependentPartsShow) {
  const auto heavy_with = [](std::string_view members) {
    std::string text = json::to_compact(combinations(6, 6, "h"));
    text.pop_back();  // the closing brace
    return read(text + ", " + std::string(members) + "}");
  };
  const struct {
    json::Value schema;
    std::vector<std::string> found;
  } cases[] = {
      {heavy_with(R"("required": ["p"], "type": "object",
                     "properties": {"p": {"type": "string", "minLength": 5, "maxLength": 2}})"),
       {"", "/properties/p"}},
      {heavy_with(R"("$defs": {"d": {"type": "integer", "minimum": 3, "maximum": 1}},
                     "items": {"$ref": "#/$defs/d"})"),
       {"/$defs/d", "/items", "/properties/z"}},
  };
  for (const auto& c : cases) {
    const std::string name = json::to_compact(c.schema).substr(0, 80);
    const AnalysisAnswer answer = analyse_schema(c.schema, Draft::Draft202012);
    const auto* partial = std::get_if<PartialAnswer>(&answer);
    ASSERT_NE(partial, nullptr) << name;
    EXPECT_EQ(partial->unanalysed, AnalysisFailure(AnalysisUnsupported{schema_budget_reason()})) << name;
    std::vector<std::string> found;
    for (const auto& [pointer, causes] : partial->found) found.push_back(pointer);
    EXPECT_EQ(found, c.found) << name;
  }
  // Through the map: the root explained by the property, beside the bound.
  KeywordCoverageMap map(Draft::Draft202012);
  finish_map(cases[0].schema, Draft::Draft202012, map);
  EXPECT_EQ(map.analysis_outcome.failure, AnalysisFailure(AnalysisUnsupported{schema_budget_reason()}));
  ASSERT_TRUE(map.unsatisfiable_causes.has_value());
  EXPECT_EQ(root_entry(map)->needs, NeededSides::InvalidOnly);
}

// Whatever the load has left, a place that admits nothing by its own members is found, and an
// analysis the budget cut short says so: never a silent "nothing found". The combinations cost more
// than a slice; "z" needs its reference settled, so a cut between the parse and the end of settling
// once lost it without a word.
TEST(MapAnalysis, ABudgetThatCutsAnAnalysisShortIsNamed) {
  std::string text = json::to_compact(combinations(4, 4, "m"));
  text.pop_back();  // the closing brace
  text.resize(text.rfind(R"(,"properties")"));
  const json::Value schema = read(text + R"(, "properties": {"z": {"allOf": [{"$ref": "#/$defs/C0"},
      {"type": "boolean"}]}}, "$defs": {"C0": {"type": "object"}}})");
  bool cut_in_settling = false;
  std::uint64_t left = 0;
  for (bool whole = false; !whole; left += 2500) {
    AnalysisBudget load;
    load.steps = left;
    validator::canonical::CanonicalStats stats;
    static_cast<void>(DocumentRegistry(schema, Draft::Draft202012)
                          .canonicalize(&stats, AnalysisSettings{SchemaReading::OpenApi, &load}));
    cut_in_settling = cut_in_settling || (stats.analysed && stats.settling_out_of_steps);
    load.steps = left;
    const AnalysisAnswer answer =
        analyse_schema(schema, Draft::Draft202012, MetaCheck::Run, AnalysisSettings{SchemaReading::OpenApi, &load});
    const auto* partial = std::get_if<PartialAnswer>(&answer);
    whole = analysed(answer);
    ASSERT_TRUE(whole || partial != nullptr) << left;
    const UnsatisfiableMap& found = whole ? std::get<UnsatisfiableMap>(answer) : partial->found;
    EXPECT_TRUE(found.contains("/properties/z")) << left;
    if (partial != nullptr) {
      EXPECT_EQ(partial->unanalysed, AnalysisFailure(AnalysisUnsupported{load_budget_reason()})) << left;
    }
  }
  // The sweep met the cut that once went unsaid, and went on until the load paid for it all.
  EXPECT_TRUE(cut_in_settling);
  EXPECT_GT(left, AnalysisBudget::kSliceSteps);
}

// ---- the description's measured schemas canonicalised together

// A cause map as text: each pointer with its sites.
std::string causes_text(const UnsatisfiableMap& map) {
  std::string out;
  for (const auto& [pointer, causes] : map) {
    out += "'" + pointer + "':";
    const auto site_text = [&](const CauseSite& site) {
      out += " '" + site.pointer + "'[";
      for (const std::string& keyword : site.keywords) out += keyword + ",";
      out += "]";
    };
    if (const auto* one = std::get_if<CauseSite>(&causes)) site_text(*one);
    if (const auto* several = std::get_if<std::vector<CauseSite>>(&causes)) {
      for (const CauseSite& site : *several) site_text(site);
    }
    out += "\n";
  }
  return out;
}

// The measured schema as the load makes it self-contained: `own` beside the description's
// components it names, copied at their pointers.
json::Value self_contained(const json::Value& description, std::string_view own,
                           std::initializer_list<std::string_view> components) {
  json::Value schema = read(own);
  if (components.size() == 0) return schema;
  json::Object copies;
  const json::Object& all = description.get("components")->get("schemas")->as_object();
  for (const std::string_view name : components) copies.insert_or_assign(name, *all.find(name));
  json::Object container;
  container.insert_or_assign("schemas", json::Value(std::move(copies)));
  schema.as_object().insert_or_assign("components", json::Value(std::move(container)));
  return schema;
}

TEST(DescriptionCanonicalisation, EachSchemaGetsTheCausesItsOwnCallFinds) {
  // Two bodies share the unsatisfiable "Empty"; a parameter is unsatisfiable by itself beside a
  // satisfiable one; "Fine" holds an unsatisfiable property that is never required; "Ring" reaches
  // a cycle (its group is not settled) and holds an unsatisfiable property of its own.
  const json::Value description = read(R"({
    "openapi": "3.1.0",
    "paths": {
      "/a": {"post": {
        "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Empty"}}}},
        "responses": {"200": {"content": {"application/json": {"schema":
          {"type": "object", "properties": {"e": {"$ref": "#/components/schemas/Empty"},
                                            "n": {"$ref": "#/components/schemas/Fine"}}}}}}}}},
      "/b": {"get": {
        "parameters": [{"name": "q", "in": "query", "schema": {"type": "string", "minLength": 5, "maxLength": 2}},
                       {"name": "r", "in": "query", "schema": {"type": "string", "minLength": 1}},
                       {"name": "s", "in": "query", "schema": {"properties": {"x": {"type": "string"},
                                                                              "y": {"$ref": "#/properties/x"}}}}],
        "responses": {"200": {"content": {"application/json": {"schema":
          {"type": "array", "items": {"$ref": "#/components/schemas/Fine"}}}}}}}},
      "/c": {"get": {"responses": {"200": {"content": {"application/json": {"schema":
        {"$ref": "#/components/schemas/Ring"}}}}}}}},
    "components": {"schemas": {
      "Empty": {"type": "object", "required": ["a"],
                "properties": {"a": {"type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}},
      "Fine": {"type": "object", "properties": {"x": {"type": "string"}, "never": {"type": "string", "enum": [1]}}},
      "Ring": {"type": "object", "properties": {"next": {"$ref": "#/components/schemas/Ring"},
                                                "bad": {"type": "integer", "minimum": 2, "maximum": 1}}}}}})");
  const struct {
    json::Value schema;
    bool combined;  // answered by the combined calls
    std::string_view holds;  // a pointer its causes must hold ("-": none)
  } cases[] = {
      {self_contained(description, R"({"$ref": "#/components/schemas/Empty"})", {"Empty"}), true, ""},
      {self_contained(description, R"({"type": "object", "properties": {"e": {"$ref": "#/components/schemas/Empty"},
                                       "n": {"$ref": "#/components/schemas/Fine"}}})",
                      {"Empty", "Fine"}),
       true, "/components/schemas/Fine/properties/never"},
      {self_contained(description, R"({"type": "string", "minLength": 5, "maxLength": 2})", {}), true, ""},
      {self_contained(description, R"({"type": "string", "minLength": 1})", {}), true, "-"},
      {self_contained(description, R"({"type": "array", "items": {"$ref": "#/components/schemas/Fine"}})", {"Fine"}),
       true, "/components/schemas/Fine/properties/never"},
      {self_contained(description, R"({"$ref": "#/components/schemas/Ring"})", {"Ring"}), true,
       "/components/schemas/Ring/properties/bad"},
      // Its own calls only: a reference into the schema itself, a copy that differs from the
      // description's (a property taken out), a schema the description does not hold.
      {self_contained(description, R"({"properties": {"x": {"type": "string"}, "y": {"$ref": "#/properties/x"}}})", {}),
       false, "-"},
      {[&] {
         json::Value schema = self_contained(description, R"({"$ref": "#/components/schemas/Fine"})", {"Fine"});
         (void)schema.as_object().find("components")->as_object().find("schemas")->as_object().find("Fine")
             ->as_object().find("properties")->as_object().take("never");
         return schema;
       }(),
       false, "-"},
      {self_contained(description, R"({"type": "string", "minLength": 3, "maxLength": 2})", {}), false, ""},
  };
  for (const Draft draft : {Draft::Draft202012, Draft::Draft4}) {
    DescriptionCanonicalisation combined(description, draft);
    std::size_t answered = 0;
    for (const auto& c : cases) {
      const std::string name = json::to_compact(c.schema).substr(0, 120) + " under " + std::to_string(int(draft));
      const AnalysisAnswer alone = analyse_schema(c.schema, draft);
      ASSERT_TRUE(analysed(alone)) << name;
      const std::string expected = causes_text(std::get<UnsatisfiableMap>(alone));
      if (c.holds == "-") {
        EXPECT_EQ(expected, "") << name;
      } else {
        EXPECT_TRUE(std::get<UnsatisfiableMap>(alone).contains(c.holds)) << name;
      }
      const std::optional<UnsatisfiableMap> shared = combined.causes_of(c.schema);
      EXPECT_EQ(shared.has_value(), c.combined) << name;
      if (shared) {
        ++answered;
        EXPECT_EQ(causes_text(*shared), expected) << name;
      }
      // Through the analysis, the answer is the one of the combined calls, or none.
      const std::optional<AnalysisAnswer> through = analyse_schema_combined(c.schema, draft, combined);
      EXPECT_EQ(through.has_value(), c.combined) << name;
      if (through) {
        ASSERT_TRUE(analysed(*through)) << name;
        EXPECT_EQ(causes_text(std::get<UnsatisfiableMap>(*through)), expected) << name;
      }
    }
    EXPECT_EQ(combined.answered(), 2 * answered);
    // One call for the schemas free of cycles, one for those that reach one.
    EXPECT_EQ(combined.calls(), 2u);
  }
  // Left out of the calls for a caller that answers plainly satisfiable schemas itself: they are not
  // answered, and the rest get the same answers from the same calls.
  for (const Draft draft : {Draft::Draft202012, Draft::Draft4}) {
    DescriptionCanonicalisation combined(description, draft, DescriptionCanonicalisation::Plain::LeaveOut);
    std::size_t left_out = 0;
    for (const auto& c : cases) {
      const std::string name = json::to_compact(c.schema).substr(0, 120) + " under " + std::to_string(int(draft));
      const bool plain = plainly_satisfiable(c.schema, draft);
      left_out += (c.combined && plain) ? 1 : 0;
      const std::optional<UnsatisfiableMap> shared = combined.causes_of(c.schema);
      EXPECT_EQ(shared.has_value(), c.combined && !plain) << name;
      if (shared) EXPECT_EQ(causes_text(*shared), causes_text(std::get<UnsatisfiableMap>(analyse_schema(c.schema, draft)))) << name;
    }
    EXPECT_EQ(left_out, 1u);
    EXPECT_EQ(combined.calls(), 2u);
  }
}

// What a schema's own call finds does not depend on where its parse starts, nor what a combined call
// finds on the other members beside it. Each row is a small description whose bodies reach the same
// components; every body's combined answer is its own call's, and holds the place the row names.
TEST(DescriptionCanonicalisation, AnswersDependOnNeitherTheStartNorTheOtherMembers) {
  const struct Row {
    std::string_view what;
    std::string_view openapi;
    std::string_view schemas;
    std::vector<std::string_view> bodies;  // each a body schema, reaching every component
    std::vector<std::string_view> holds;   // a pointer each body's causes hold, in order ("-": none)
    // The bodies (by index) the combined calls leave to their own calls: those that reach a
    // negation which met a definition on a cycle still being parsed.
    std::string_view alone = "";
    std::string_view dialect = "";  // the description's "jsonSchemaDialect", if any (draft 7 alone here)
  } rows[] = {
      // "B" is empty: "A" admits every string, so "not A" admits none. A parse that starts at "A"
      // meets the negation while "A" is still being parsed.
      {"the negation of a definition still being parsed", "3.1.0",
       R"("A": {"additionalProperties": {"$ref": "#/components/schemas/B"}},
          "B": {"not": {"$ref": "#/components/schemas/A"}, "type": "string"})",
       {R"({"$ref": "#/components/schemas/A"})", R"({"$ref": "#/components/schemas/B"})"},
       {"/components/schemas/A/additionalProperties", "/components/schemas/B"}, "01"},
      {"the same through allOf", "3.0.3",
       R"("A": {"additionalProperties": {"$ref": "#/components/schemas/B"}},
          "B": {"not": {"allOf": [{"$ref": "#/components/schemas/A"}]}, "type": "string"})",
       {R"({"allOf": [{"$ref": "#/components/schemas/A"}]})", R"({"allOf": [{"$ref": "#/components/schemas/B"}]})"},
       {"/components/schemas/A/additionalProperties", "/components/schemas/B"}, "01"},
      // "S" cannot be an array, so its "items" do not matter to it: its node does not reach "E",
      // yet the place "S/items" names the empty "E".
      {"a place that names an empty definition its root does not reach", "3.1.0",
       R"("S": {"enum": [true, 1], "items": {"$ref": "#/components/schemas/E"}},
          "E": {"allOf": [{"$ref": "#/components/schemas/S"}], "type": "string"})",
       {R"({"$ref": "#/components/schemas/S"})", R"({"$ref": "#/components/schemas/E"})"},
       {"/components/schemas/S/items", "/components/schemas/S/items"}},
      // The same beside a cycle ("K") that the root does not reach either: "E" is found empty by
      // settling "E" itself, not as a definition.
      {"a place that names an empty definition beside a cycle its root does not reach", "3.1.0",
       R"("S": {"enum": [true, 1], "items": {"$ref": "#/components/schemas/E"},
                "properties": {"k": {"$ref": "#/components/schemas/K"}}},
          "E": {"allOf": [{"$ref": "#/components/schemas/S"}], "type": "string"},
          "K": {"items": {"$ref": "#/components/schemas/K"}})",
       {R"({"$ref": "#/components/schemas/S"})", R"({"$ref": "#/components/schemas/K"})"},
       {"/components/schemas/S/items", "-"}},
      // "F" is empty, so is "G" through its "allOf"; a body that is "F" itself is empty at once, and
      // what "G" and "H" (a cycle through "G") hold is still found.
      {"an empty definition behind an empty root", "3.1.0",
       R"("F": {"properties": {"b": {"$ref": "#/components/schemas/G"}}, "type": "array", "enum": ["abc"]},
          "G": {"allOf": [{"$ref": "#/components/schemas/F"}], "items": {"$ref": "#/components/schemas/H"}},
          "H": {"patternProperties": {"^a": {"$ref": "#/components/schemas/G"}}})",
       {R"({"$ref": "#/components/schemas/F"})", R"({"$ref": "#/components/schemas/H"})"},
       {"/components/schemas/H/patternProperties/^a", "/components/schemas/H/patternProperties/^a"}},
      // "C" is a cycle; "T" reaches it only through "items", which do not matter to an enumeration
      // of a boolean and an object: a body that is a string "T" is empty, found only by settling,
      // which the cycle keeps from the call it shares with the body that is "C".
      {"a member clear of cycles beside one that reaches a cycle", "3.1.0",
       R"("C": {"patternProperties": {"^a": {"$ref": "#/components/schemas/C"}}, "minProperties": 1},
          "T": {"enum": [true, {}], "items": {"$ref": "#/components/schemas/C"}})",
       {R"({"$ref": "#/components/schemas/C"})", R"({"$ref": "#/components/schemas/T", "type": "string"})"},
       {"-", ""}},
      // "S" holds "P" through "allOf" and negates "P" or "b" being required: it is empty. A parse
      // that meets "P" still being parsed negates it as a whole, one that knows "P" expands the
      // negation and has to see the contradiction in the negated node's form.
      {"a part beside a negation of what holds it", "3.0.3",
       R"("S": {"anyOf": [{"$ref": "#/components/schemas/S"}, {"type": "string"}],
                "not": {"anyOf": [{"$ref": "#/components/schemas/P"}, {"required": ["b"]}]},
                "allOf": [{"$ref": "#/components/schemas/P"}]},
          "P": {"patternProperties": {"^a": {"$ref": "#/components/schemas/S"}}})",
       {R"({"allOf": [{"$ref": "#/components/schemas/P"}]})", R"({"allOf": [{"$ref": "#/components/schemas/S"}]})"},
       {"/components/schemas/S", ""}, "01"},
      // "E" is empty: "N" admits only the string "a", and "E" negates every string ("required"
      // asks nothing of one); only settling sees it. A body beside a negation of "O" still finds
      // it: that negation names "R" as what a member fails, which must not keep the call from settling.
      {"an empty definition beside a negation of another", "3.1.0",
       R"("O": {"patternProperties": {"^a": {"$ref": "#/components/schemas/R"}}},
          "R": {"required": ["b"]},
          "N": {"enum": ["a"], "patternProperties": {"^a": {"$ref": "#/components/schemas/E"}}},
          "E": {"not": {"allOf": [{"$ref": "#/components/schemas/R"}], "type": "string"},
                "allOf": [{"$ref": "#/components/schemas/N"}]})",
       {R"({"$ref": "#/components/schemas/E"})",
        R"({"$ref": "#/components/schemas/E", "not": {"$ref": "#/components/schemas/O"}})"},
       {"/components/schemas/E", "/components/schemas/E"}},
      // "B" is empty: an object with a property, and "C" (as "A") admits no such object. The root
      // reaches only "A", whose node drops its "additionalProperties"; "B" lies on a cycle the root
      // does not reach, and its node names "C" (parsed while "A" was under way), which reaches none:
      // settling knows "C" though not "B", and finds "B" empty whichever the parse started at.
      {"an unreached definition on a cycle naming one that reaches none", "3.1.0",
       R"("A": {"maxProperties": 0, "additionalProperties": {"$ref": "#/components/schemas/B"}},
          "B": {"type": "object", "minProperties": 1, "allOf": [{"$ref": "#/components/schemas/C"}],
                "additionalProperties": {"$ref": "#/components/schemas/B"}},
          "C": {"allOf": [{"$ref": "#/components/schemas/A"}]})",
       {R"({"$ref": "#/components/schemas/A"})", R"({"$ref": "#/components/schemas/C"})"},
       {"/components/schemas/B", "/components/schemas/B"}},
      // "T" is empty: the string "abc" is no integer ("N"); only settling sees it, through "N".
      // The body that is "E" is empty at once, so the combined call's root does not reach it; that
      // root reaches the cycle "L" beside it and is not settled. The body's node reaches no cycle
      // (its own call is settled), so it is answered by a settled call of its own.
      {"a member the combined root does not reach beside one that reaches a cycle", "3.1.0",
       R"("E": {"required": ["b"], "not": {"anyOf": [{"$ref": "#/components/schemas/T"}, {"required": ["b"]}]}},
          "T": {"enum": ["abc"], "anyOf": [{"$ref": "#/components/schemas/L"}, {"type": "string"}],
                "allOf": [{"$ref": "#/components/schemas/N"}]},
          "N": {"type": "integer"},
          "L": {"allOf": [{"$ref": "#/components/schemas/L"}], "enum": ["a"]})",
       {R"({"$ref": "#/components/schemas/E"})", R"({"$ref": "#/components/schemas/L"})"},
       {"/components/schemas/T", "-"}},
      // "P" admits no object: its "b" is "N" and must not be, as its negation asks. A parse that
      // starts at "P" meets "not P" while "P" is under way and keeps that negation opaque, so only
      // the other parts' object branch, lying inside the negated body, shows the object branch empty.
      {"a part inside a negation that stays opaque on a cycle", "3.1.0",
       R"("P": {"required": ["b"], "properties": {"b": {"$ref": "#/components/schemas/N"}},
                "not": {"type": "object", "properties": {"b": {"$ref": "#/components/schemas/N"}}}},
          "N": {"not": {"$ref": "#/components/schemas/P"}})",
       {R"({"$ref": "#/components/schemas/N"})", R"({"$ref": "#/components/schemas/P", "type": "object"})"},
       {"-", ""}, "01"},
      // "C" is empty: a number, and the negation of "properties" admits only objects; so "A/not" is
      // empty. A parse that starts at "C" meets "not C" while "C" is under way and keeps it opaque,
      // where one that starts at "A" does not: a combined call that starts at "C" would miss what
      // the body that is "A" finds by its own call, so both bodies are analysed alone.
      {"a negation on a cycle met while its target is under way", "3.1.0",
       R"("A": {"not": {"allOf": [{"$ref": "#/components/schemas/C"}]}},
          "B": {"type": "number"},
          "C": {"not": {"properties": {"b": {"$ref": "#/components/schemas/A"}}},
                "allOf": [{"$ref": "#/components/schemas/B"}]})",
       {R"({"$ref": "#/components/schemas/C"})", R"({"$ref": "#/components/schemas/A"})"},
       {"-", "/components/schemas/A/not"}, "01"},
      // Draft 7 reads neither "dependentSchemas" nor "unevaluatedProperties": the second body's
      // reference to the empty "K2" leads nowhere, though the first body's call parses "K2".
      {"a reference in a member the draft does not read", "3.1.0",
       R"("K1": {"$ref": "#/components/schemas/K2"}, "K2": {"type": "string", "minLength": 5, "maxLength": 2})",
       {R"({"$ref": "#/components/schemas/K1"})",
        R"({"dependentSchemas": {"u": {"$ref": "#/components/schemas/K2"}}, "unevaluatedProperties": false})"},
       {"", "-"}, "", "http://json-schema.org/draft-07/schema#"},
  };
  for (const Row& row : rows) {
    std::string paths;
    for (std::size_t i = 0; i < row.bodies.size(); ++i) {
      paths += (i ? ", " : "") + std::string("\"/p") + std::to_string(i) +
               R"(": {"post": {"requestBody": {"content": {"application/json": {"schema": )" + std::string(row.bodies[i]) +
               "}}}}}";
    }
    const std::string dialect =
        row.dialect.empty() ? "" : R"(, "jsonSchemaDialect": ")" + std::string(row.dialect) + "\"";
    const json::Value description = read(std::string(R"({"openapi": ")") + std::string(row.openapi) + "\"" + dialect +
                                         R"(, "paths": {)" + paths + R"(}, "components": {"schemas": {)" +
                                         std::string(row.schemas) + "}}}");
    std::vector<std::string_view> names;
    for (const json::Member& member : description.get("components")->get("schemas")->as_object()) {
      names.push_back(member.key.view());
    }
    const Draft draft = !row.dialect.empty() ? Draft::Draft7 : row.openapi == "3.1.0" ? Draft::Draft202012 : Draft::Draft4;
    DescriptionCanonicalisation combined(description, draft);
    for (std::size_t i = 0; i < row.bodies.size(); ++i) {
      const std::string name = std::string(row.what) + ", body " + std::to_string(i);
      json::Value schema = read(row.bodies[i]);
      json::Object copies;
      for (const std::string_view component : names) {
        copies.insert_or_assign(component, *description.get("components")->get("schemas")->get(component));
      }
      json::Object container;
      container.insert_or_assign("schemas", json::Value(std::move(copies)));
      schema.as_object().insert_or_assign("components", json::Value(std::move(container)));
      const AnalysisAnswer alone = analyse_schema(schema, draft);
      ASSERT_TRUE(analysed(alone)) << name;
      const UnsatisfiableMap& own = std::get<UnsatisfiableMap>(alone);
      if (row.holds[i] == "-") {
        EXPECT_EQ(causes_text(own), "") << name;
      } else {
        EXPECT_TRUE(own.contains(row.holds[i])) << name << "\n" << causes_text(own);
      }
      // A body left out of the combined calls is analysed alone by the load: its own call answers.
      const std::optional<UnsatisfiableMap> shared = combined.causes_of(schema);
      EXPECT_EQ(shared.has_value(), row.alone.find(static_cast<char>('0' + i)) == std::string_view::npos) << name;
      if (shared) EXPECT_EQ(causes_text(*shared), causes_text(own)) << name;
    }
  }
}

// A reference ring deeper than the parse nests (1,030 components, two levels each): one combined
// call answers every body that reaches it, as each body's own call does, rather than leaving them all
// to calls of their own. A component holds a property that admits nothing.
TEST(DescriptionCanonicalisation, ARingDeeperThanTheParseNestsIsAnsweredByOneCall) {
  constexpr int kComponents = 1'030;
  std::string schemas;
  for (int i = 0; i < kComponents; ++i) {
    schemas += (i ? "," : "") + std::string("\"N") + std::to_string(i) +
               R"(": {"type": "object", "required": ["next"], "properties": {"next": {"$ref": "#/components/schemas/N)" +
               std::to_string((i + 1) % kComponents) + "\"}" +
               (i == 500 ? R"(, "bad": {"type": "integer", "minimum": 2, "maximum": 1})" : "") + "}}";
  }
  const std::vector<int> starts = {0, 700};
  std::string paths;
  for (const int start : starts) {
    paths += (paths.empty() ? "" : ", ") + std::string("\"/p") + std::to_string(start) +
             R"(": {"post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/N)" +
             std::to_string(start) + "\"}}}}}}";
  }
  const json::Value description =
      read(R"({"openapi": "3.0.3", "paths": {)" + paths + R"(}, "components": {"schemas": {)" + schemas + "}}}");
  DescriptionCanonicalisation combined(description, Draft::Draft4);
  for (const int start : starts) {
    json::Value schema = read(R"({"$ref": "#/components/schemas/N)" + std::to_string(start) + "\"}");
    schema.as_object().insert_or_assign("components", *description.get("components"));
    const AnalysisAnswer alone = analyse_schema(schema, Draft::Draft4);
    ASSERT_TRUE(analysed(alone)) << start;
    EXPECT_TRUE(std::get<UnsatisfiableMap>(alone).contains("/components/schemas/N500/properties/bad")) << start;
    const std::optional<UnsatisfiableMap> shared = combined.causes_of(schema);
    ASSERT_TRUE(shared.has_value()) << start;
    EXPECT_EQ(causes_text(*shared), causes_text(std::get<UnsatisfiableMap>(alone))) << start;
  }
  EXPECT_EQ(combined.calls(), 1u);
  EXPECT_EQ(combined.answered(), starts.size());
}

TEST(DescriptionCanonicalisation, MembersThatLeaveTheCallWithoutANodeAreLeftOutAlone) {
  // A boolean "exclusiveMinimum" is no 2020-12 form the canonicalisation models, so a document
  // reaching one has no node: "Old" (reached by two bodies, and by a third through "Via") and a
  // parameter holding one itself take no part, found before the call. A property schema that is a
  // number has no node either, found only by the call stopping at it ("Odd"). Only the members
  // reaching them are left to their own calls; the rest, "Sibling" beside "Old" and "Odd" in the
  // same container included, are answered as their own calls answer.
  const json::Value description = read(R"({
    "openapi": "3.1.0",
    "paths": {
      "/a": {"post": {
        "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Old"}}}},
        "responses": {"200": {"content": {"application/json": {"schema":
          {"type": "array", "items": {"$ref": "#/components/schemas/Old"}}}}}}}},
      "/v": {"put": {
        "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Via"}}}}}},
      "/o": {"put": {
        "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Odd"}}}}}},
      "/b": {"get": {
        "parameters": [{"name": "q", "in": "query", "schema": {"type": "number", "minimum": 0, "exclusiveMinimum": true}},
                       {"name": "r", "in": "query", "schema": {"type": "string", "minLength": 5, "maxLength": 2}}],
        "responses": {"200": {"content": {"application/json": {"schema":
          {"type": "object", "properties": {"s": {"$ref": "#/components/schemas/Sibling"}}}}}}}}}},
    "components": {"schemas": {
      "Old": {"type": "object", "properties": {"rate": {"type": "number", "minimum": 0, "exclusiveMinimum": true}}},
      "Via": {"type": "object", "properties": {"old": {"$ref": "#/components/schemas/Old"}}},
      "Odd": {"type": "object", "properties": {"n": 5}},
      "Sibling": {"type": "object", "required": ["a"],
                  "properties": {"a": {"type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}}}}})");
  const struct {
    json::Value schema;
    bool combined;
  } cases[] = {
      {self_contained(description, R"({"$ref": "#/components/schemas/Old"})", {"Old"}), false},
      {self_contained(description, R"({"type": "array", "items": {"$ref": "#/components/schemas/Old"}})", {"Old"}),
       false},
      {self_contained(description, R"({"$ref": "#/components/schemas/Via"})", {"Via", "Old"}), false},
      {self_contained(description, R"({"type": "number", "minimum": 0, "exclusiveMinimum": true})", {}), false},
      {self_contained(description, R"({"$ref": "#/components/schemas/Odd"})", {"Odd"}), false},
      {self_contained(description, R"({"type": "string", "minLength": 5, "maxLength": 2})", {}), true},
      {self_contained(description, R"({"type": "object", "properties": {"s": {"$ref": "#/components/schemas/Sibling"}}})",
                      {"Sibling"}),
       true},
  };
  DescriptionCanonicalisation combined(description, Draft::Draft202012);
  for (const auto& c : cases) {
    const std::string name = json::to_compact(c.schema).substr(0, 120);
    const std::optional<UnsatisfiableMap> shared = combined.causes_of(c.schema);
    EXPECT_EQ(shared.has_value(), c.combined) << name;
    if (!shared) continue;
    const AnalysisAnswer alone = analyse_schema(c.schema, Draft::Draft202012);
    ASSERT_TRUE(analysed(alone)) << name;
    EXPECT_NE(causes_text(*shared), "") << name;
    EXPECT_EQ(causes_text(*shared), causes_text(std::get<UnsatisfiableMap>(alone))) << name;
  }
  // One call stopped at "Odd"; the second answered.
  EXPECT_EQ(combined.calls(), 2u);
  EXPECT_EQ(combined.answered(), 2u);
}

TEST(DescriptionCanonicalisation, SharedCopiesAreCheckedAtEachPlaceTheyStand) {
  // The load's schemas hold one shared copy of each place they reach. What a check of a shared copy
  // found is remembered by the copy and the place it stands for: the same copy standing for another
  // place, or a shared copy that differs from the description's place, is checked on its own and
  // never answered; a copy holding an identifier keeps the schema out however often it is met.
  const json::Value description = read(R"({
    "openapi": "3.1.0",
    "paths": {"/a": {"post": {
      "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/A"}}}},
      "responses": {
        "200": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/B"}}}},
        "201": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/C"}}}}}}}},
    "components": {"schemas": {
      "A": {"type": "object", "required": ["a"], "properties": {"a": {"type": "integer", "minimum": 5, "maximum": 3}}},
      "B": {"type": "object", "properties": {"b": {"type": "string"}}},
      "C": {"type": "object", "meta": {"$id": "https://example.com/c"}}}}})");
  const json::Object& components = description.get("components")->get("schemas")->as_object();
  const json::ValueRef a = json::make_shared_value(*components.find("A"));
  const json::ValueRef b = json::make_shared_value(*components.find("B"));
  const json::ValueRef c = json::make_shared_value(*components.find("C"));
  const json::ValueRef changed = json::make_shared_value(read(R"({"type": "object", "properties": {"b": {"type": "integer"}}})"));
  // `own` beside one shared copy at /components/schemas/`name`.
  const auto holding = [](std::string_view own, std::string_view name, const json::ValueRef& copy) {
    json::Value schema = read(own);
    json::Object copies;
    copies.insert_or_assign(name, json::Value::share_subtree(*copy, copy->value()));
    json::Object container;
    container.insert_or_assign("schemas", json::Value(std::move(copies)));
    schema.as_object().insert_or_assign("components", json::Value(std::move(container)));
    return schema;
  };
  const struct {
    json::Value schema;
    bool answered;
  } cases[] = {
      {holding(R"({"$ref": "#/components/schemas/A"})", "A", a), true},
      {holding(R"({"$ref": "#/components/schemas/B"})", "B", b), true},
      // A's copy standing for B: it was found equal to A, not to B.
      {holding(R"({"$ref": "#/components/schemas/B"})", "B", a), false},
      // A copy of B that differs from it, asked twice.
      {holding(R"({"$ref": "#/components/schemas/B"})", "B", changed), false},
      {holding(R"({"$ref": "#/components/schemas/B"})", "B", changed), false},
      {holding(R"({"$ref": "#/components/schemas/C"})", "C", c), false},
      {holding(R"({"$ref": "#/components/schemas/C"})", "C", c), false},
      // The copies found usable before are still answered from what was remembered.
      {holding(R"({"$ref": "#/components/schemas/A"})", "A", a), true},
      {holding(R"({"$ref": "#/components/schemas/B"})", "B", b), true},
  };
  DescriptionCanonicalisation combined(description, Draft::Draft202012);
  for (const auto& c : cases) {
    const std::string name = json::to_compact(c.schema);
    const std::optional<UnsatisfiableMap> shared = combined.causes_of(c.schema);
    EXPECT_EQ(shared.has_value(), c.answered) << name;
    if (!shared) continue;
    const AnalysisAnswer alone = analyse_schema(c.schema, Draft::Draft202012);
    ASSERT_TRUE(analysed(alone)) << name;
    EXPECT_EQ(causes_text(*shared), causes_text(std::get<UnsatisfiableMap>(alone))) << name;
  }
  EXPECT_EQ(combined.answered(), 4u);
}

TEST(DescriptionCanonicalisation, PlacesAreFollowedTokenByTokenAndNotIntoResources) {
  // References into the middle of components: through an escaped name and an array index they are
  // answered as their own calls answer; below a schema object that identifies a resource (its
  // references would resolve against another base) the schema is left to its own call.
  const json::Value description = read(R"({
    "openapi": "3.1.0",
    "paths": {"/a": {"post": {
      "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Res/properties/p"}}}},
      "responses": {
        "200": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/a~1b"}}}},
        "201": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/List/allOf/1"}}}}}}}},
    "components": {"schemas": {
      "Res": {"$id": "https://example.com/res", "properties": {"p": {"type": "integer", "minimum": 5, "maximum": 3}}},
      "a/b": {"type": "object", "properties": {"x": {"type": "integer", "minimum": 5, "maximum": 3}}},
      "List": {"allOf": [{"type": "object"}, {"type": "object", "properties": {"x": {"type": "integer", "minimum": 5, "maximum": 3}}}]}}}})");
  const struct {
    std::string_view schema;  // as the load makes it self-contained
    bool answered;
  } cases[] = {
      {R"({"$ref": "#/components/schemas/Res/properties/p", "components": {"schemas": {"Res": {"properties":
            {"p": {"type": "integer", "minimum": 5, "maximum": 3}}}}}})", false},
      {R"({"$ref": "#/components/schemas/a~1b", "components": {"schemas":
            {"a/b": {"type": "object", "properties": {"x": {"type": "integer", "minimum": 5, "maximum": 3}}}}}})", true},
      {R"({"$ref": "#/components/schemas/List/allOf/1", "components": {"schemas": {"List": {"allOf":
            [{}, {"type": "object", "properties": {"x": {"type": "integer", "minimum": 5, "maximum": 3}}}]}}}})", true},
  };
  DescriptionCanonicalisation combined(description, Draft::Draft202012);
  for (const auto& c : cases) {
    const json::Value schema = read(c.schema);
    const std::optional<UnsatisfiableMap> shared = combined.causes_of(schema);
    EXPECT_EQ(shared.has_value(), c.answered) << c.schema;
    if (!shared) continue;
    const AnalysisAnswer alone = analyse_schema(schema, Draft::Draft202012);
    ASSERT_TRUE(analysed(alone)) << c.schema;
    EXPECT_NE(causes_text(*shared), "") << c.schema;
    EXPECT_EQ(causes_text(*shared), causes_text(std::get<UnsatisfiableMap>(alone))) << c.schema;
  }
}

TEST(DescriptionCanonicalisation, SchemasBelowObjectsThatIdentifyAreLeftToTheirOwnCalls) {
  // Schemas the description holds below an object that identifies a resource (a "$id", a "$schema",
  // under draft 4 a string "id"; also when a member name sorting before "$" comes first) would
  // resolve their references against another base: they stay out of the combined calls. A number
  // "id", or "id" under a later draft, identifies nothing.
  const json::Value description = read(R"({
    "openapi": "3.1.0",
    "paths": {
      "/a": {"$id": "https://example.com/a",
             "get": {"parameters": [{"name": "a", "in": "query", "schema": {"type": "string", "maxLength": 1}}]}},
      "/b": {"get": {"parameters": [{"!note": "x", "$schema": "https://json-schema.org/draft/2020-12/schema",
                                     "name": "b", "in": "query", "schema": {"type": "string", "maxLength": 2}}]}},
      "/c": {"get": {"parameters": [{"id": "urn:c", "name": "c", "in": "query",
                                     "schema": {"type": "string", "maxLength": 3}}]}},
      "/d": {"get": {"parameters": [{"id": 4, "name": "d", "in": "query", "schema": {"type": "string", "maxLength": 4}}]}},
      "/e": {"get": {"parameters": [{"name": "e", "in": "query", "schema": {"type": "string", "maxLength": 5}}]}}}})");
  const struct {
    std::string_view schema;
    bool answered_202012;
    bool answered_draft4;
  } cases[] = {
      {R"({"type": "string", "maxLength": 1})", false, false},
      {R"({"type": "string", "maxLength": 2})", false, false},
      {R"({"type": "string", "maxLength": 3})", true, false},
      {R"({"type": "string", "maxLength": 4})", true, true},
      {R"({"type": "string", "maxLength": 5})", true, true},
  };
  for (const Draft draft : {Draft::Draft202012, Draft::Draft4}) {
    DescriptionCanonicalisation combined(description, draft);
    for (const auto& c : cases) {
      const std::optional<UnsatisfiableMap> shared = combined.causes_of(read(c.schema));
      EXPECT_EQ(shared.has_value(), draft == Draft::Draft4 ? c.answered_draft4 : c.answered_202012)
          << c.schema << " under " << int(draft);
      if (shared) EXPECT_EQ(causes_text(*shared), "") << c.schema;
    }
  }
}


}  // namespace
}  // namespace kestrova::coverage


