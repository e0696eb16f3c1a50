// The canonicalisation driver and the definition parsing loop, end to end over documents in a
// registry. The schema-object parse is played by a small test parse that builds real nodes and
// causes through the parse steps: "type" (one name), "$ref", "allOf", "oneOf" (a recorded branch
// list), "$dynamicRef" (stops the detection pass), "x-unmodelled" (no node) and "x-spend" (uses up
// the intersection budget).
#include "validator/canonical/canonicalize/canonicalize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical_fixtures.h"
#include "core/deep_stack.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/canonicalize/definition_parsing.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/canonical/parse/schema_object_rules.h"
#include "validator/canonical/parse/schema_parts.h"
#include "validator/canonical/parse/subschema_parse.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator::canonical {
namespace {

using referencing::Resolver;
using testing::CanonicalDocument;
using testing::cause_map_text;
using testing::kRootUri;

std::uint8_t type_bit(std::string_view name) {
  static const std::pair<std::string_view, std::uint8_t> kTypes[] = {
      {"null", 0x01}, {"boolean", 0x02}, {"integer", 0x04}, {"number", 0x08},
      {"string", 0x10}, {"array", 0x20}, {"object", 0x40}};
  for (const auto& [type, bit] : kTypes) {
    if (type == name) return bit;
  }
  return 0x7F;
}

struct TestParse {
  int root_parses = 0;
  std::vector<DynamicRefMode> modes;          // of each root parse
  std::vector<std::size_t> prior_definitions;  // handed to each root parse
  SchemaObjectParse parse = [this](const json::Value& value, CanonicalContext& context, bool root,
                                   const Resolver& resolver, ParseRecords& records) -> ParseOutcome {
    if (root) {
      ++root_parses;
      modes.push_back(records.dynamic_ref_mode);
      prior_definitions.push_back(records.shared->definitions.size());
    }
    if (auto node = parse_non_object(value, context, records)) return *node;
    const json::Object& map = value.as_object();
    if (map.contains("x-unmodelled")) return Schema();
    if (map.contains("x-spend")) context.intersection_budget = 0;
    if (map.contains("x-inexact")) context.inexact = true;
    if (stops_at_dynamic_reference(map, context.draft, records)) return Schema();
    Schema type_node = shared_true(context.interner);
    if (const json::Value* type = map.find("type")) type_node = make_multi_type(context.interner, type_bit(type->as_string()));
    SchemaParts parts;
    if (const json::Value* ref = map.find("$ref")) {
      ParseOutcome target = parse_reference_target(ref->as_string(), context, resolver, records, parse);
      if (!target || !*target) return target;
      push_part(parts, KeywordGroup::Reference, std::move(*target));
    }
    if (const json::Value* all_of = map.find("allOf")) {
      for (const json::Value& element : all_of->as_array()) {
        ParseOutcome child = parse_subschema(element, context, false, resolver, records, parse);
        if (!child || !*child) return child;
        push_part(parts, KeywordGroup::AllOf, std::move(*child));
      }
    }
    if (const json::Value* one_of = map.find("oneOf")) {
      std::vector<Schema> branches;
      for (const json::Value& element : one_of->as_array()) {
        ParseOutcome child = parse_subschema(element, context, false, resolver, records, parse);
        if (!child || !*child) return child;
        branches.push_back(std::move(*child));
      }
      records.deferred_one_of.push_back(branches);
      push_part(parts, KeywordGroup::OneOf, unite_all(std::move(branches), context));
    }
    return intersect_parts(value_id(value), map, std::move(type_node), std::move(parts), records.keep_parts, context,
                           records);
  };
};

CanonicalOptions options_for(const CanonicalDocument& doc, Draft draft = Draft::Draft202012) {
  CanonicalOptions options;
  options.resources = &doc.registry();
  options.base_uri = std::string(kRootUri);
  options.document = &doc.root();
  options.draft = draft;
  return options;
}

std::string canonicalized(const CanonicalOptions& options, TestParse& test) {
  const CanonicalResult result = canonicalize(options, test.parse);
  if (!result) return "error: " + result.error().message();
  return cause_map_text(*result);
}

struct DriverRow {
  std::string_view name;
  std::string_view document;
  std::string expected;
  int root_parses;
};

TEST(Canonicalize, CausesOfWholeDocuments) {
  const std::vector<DriverRow> rows = {
      {"no node: nothing to analyse", R"({"x-unmodelled": true})", "", 1},
      {"budget spent: nothing to analyse", R"({"x-spend": 1, "type": "null", "allOf": [{"type": "string"}]})", "", 1},
      {"inexact: nothing to analyse", R"({"x-inexact": 1, "type": "null", "allOf": [{"type": "string"}]})", "", 1},
      {"a reference that does not resolve", R"({"allOf": [{"$ref": "#/$defs/missing"}]})",
       "error: Pointer '/$defs/missing' does not exist", 1},
      // An empty root reaches no definition, yet the empty definition it parsed is learnt all the
      // same (schema objects elsewhere may name it): a second attempt knows it, and it keeps its
      // own cause. A branch is blamed by the part inside it.
      {"an empty root",
       R"({"$defs": {"no": false, "unused": {"type": "string", "allOf": [{"type": "null"}]}},
           "allOf": [{"$ref": "#/$defs/no"}, {"type": "string", "allOf": [{"type": "integer"}]}]})",
       "'': '/allOf/0'[]\n"
       "'/$defs/no': none\n"
       "'/allOf/0': '/allOf/0'[$ref]\n"
       "'/allOf/1': {'/allOf/1'[type] '/allOf/1/allOf/0'[type] }\n",
       2},
      // The first attempt finds the definition empty and answers for it at once (a name of any
      // form), so no branch waits on a reference; the root no longer reaches it, but the name is
      // learnt, and the second attempt knows it; the disjoint branches ask for a third. Each attempt
      // parses the target itself, so its own cause stays.
      {"an empty definition is learnt",
       R"({"$defs": {"x": {"y": false}}, "oneOf": [{"$ref": "#/$defs/x/y"}, {"type": "null"}]})",
       "'/$defs/x/y': none\n"
       "'/oneOf/0': '/oneOf/0'[$ref]\n",
       3},
      // Definitions that refer to each other are answered without settling: the loop is no cause.
      {"cyclic definitions",
       R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}},
           "allOf": [{"$ref": "#/$defs/a"}, {"type": "null", "allOf": [{"type": "string"}]}]})",
       "'': '/allOf/1'[]\n"
       "'/allOf/1': {'/allOf/1'[type] '/allOf/1/allOf/0'[type] }\n",
       1},
      {"a dynamic reference asks for a second parse",
       R"({"$dynamicAnchor": "meta", "$dynamicRef": "#meta", "type": "null", "allOf": [{"type": "string"}]})",
       "'': {''[type] '/allOf/0'[] }\n", 2},
      // Disjoint branches: parsed once more with the definitions of the first parse, and only once.
      {"disjoint branches", R"({"oneOf": [{"type": "string"}, {"type": "null"}]})", "", 2},
      {"overlapping branches", R"({"oneOf": [{"type": "string"}, {"type": "string"}]})", "", 1},
  };
  for (const DriverRow& row : rows) {
    CanonicalDocument doc(row.document);
    ASSERT_TRUE(doc.ok()) << row.name;
    TestParse test;
    EXPECT_EQ(canonicalized(options_for(doc), test), row.expected) << row.name;
    EXPECT_EQ(test.root_parses, row.root_parses) << row.name;
  }
}

TEST(Canonicalize, AttemptsChangeModeAndHandOverDefinitions) {
  {
    CanonicalDocument doc(R"({"$dynamicAnchor": "meta", "$dynamicRef": "#meta"})");
    TestParse test;
    EXPECT_EQ(canonicalized(options_for(doc), test), "");
    EXPECT_EQ(test.modes, (std::vector<DynamicRefMode>{DynamicRefMode::Detect, DynamicRefMode::Resolve}));
  }
  {
    CanonicalDocument doc(R"({"$defs": {"s": {"type": "string"}}, "oneOf": [{"$ref": "#/$defs/s"}, {"type": "null"}]})");
    TestParse test;
    EXPECT_EQ(canonicalized(options_for(doc), test), "");
    EXPECT_EQ(test.prior_definitions, (std::vector<std::size_t>{0, 1}));
  }
}

TEST(Canonicalize, WithoutResourcesNothingIsParsed) {
  CanonicalDocument doc(R"({"type": "null", "allOf": [{"type": "string"}]})");
  CanonicalOptions options = options_for(doc, Draft::Unknown);
  options.resources = nullptr;
  TestParse test;
  EXPECT_EQ(canonicalized(options, test), "");
  EXPECT_EQ(test.root_parses, 0);
  options = options_for(doc);
  options.base_uri = "http://[x";
  EXPECT_TRUE(canonicalized(options, test).starts_with("error: ")) << canonicalized(options, test);
}

// Long chains of references are followed to their end and are empty at every link: targets met
// deep in the parse wait and are parsed from its top, so no chain reaches the bottom of a stack or
// the nesting limit, however long.
TEST(Canonicalize, ReferenceChains) {
  const auto chain = [](int length) {
    std::string text = R"({"$ref": "#/$defs/d0", "$defs": {)";
    for (int i = 0; i + 1 < length; ++i) {
      text += "\"d" + std::to_string(i) + R"(": {"$ref": "#/$defs/d)" + std::to_string(i + 1) + "\"},";
    }
    text += "\"d" + std::to_string(length - 1) + "\": false}}";
    return text;
  };
  {
    CanonicalDocument doc(chain(1000));
    TestParse test;
    const CanonicalResult result = canonicalize(options_for(doc), test.parse);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->size(), 1001U);
    EXPECT_EQ(cause_map_text({*result->begin()}), "'': ''[$ref]\n");
    EXPECT_EQ(cause_map_text({*result->find("/$defs/d999")}), "'/$defs/d999': none\n");
    EXPECT_EQ(cause_map_text({*result->find("/$defs/d5")}), "'/$defs/d5': '/$defs/d5'[$ref]\n");
  }
  {
    CanonicalDocument doc(chain(10000));
    TestParse test;
    CanonicalStats stats;
    const CanonicalResult result = canonicalize_measured(options_for(doc), test.parse, stats);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(stats.past_nesting);
    EXPECT_EQ(result->size(), 10001U);
    EXPECT_EQ(cause_map_text({*result->begin()}), "'': ''[$ref]\n");
    EXPECT_EQ(cause_map_text({*result->find("/$defs/d9999")}), "'/$defs/d9999': none\n");
    EXPECT_EQ(cause_map_text({*result->find("/$defs/d5000")}), "'/$defs/d5000': '/$defs/d5000'[$ref]\n");
    // A caller already on a deep stack is served on it.
    std::string inline_answer = "not run";
    core::run_on_deep_stack([&] { inline_answer = canonicalized(options_for(doc), test); });
    EXPECT_EQ(inline_answer, cause_map_text(*result));
  }
}

// Past the depth the parse reads targets in place (1,024 targets, two levels each), chains of 1,100
// links that end in a contradiction: one whose links reach the next through a property, and rings
// of as many, are read whole from the top (the contradiction empties every link of the chain); one
// whose links are applied in place ("allOf" beside a property of their own, each intersected with
// all below it) is read in place up to the nesting limit, past which it is unknown, as any
// subschema that deep is.
TEST(Canonicalize, DeepChainsAppliedInPlaceStopAtTheLimitWhereRingsAndPropertyChainsAreReadWhole) {
  constexpr int kLinks = 1'100;
  const auto document = [&](const std::string& link_before, const std::string& link_after, bool ring) {
    std::string text = R"({"$ref": "#/$defs/d0", "$defs": {)";
    for (int i = 0; i < kLinks; ++i) {
      const int next = ring ? (i + 1) % kLinks : i + 1;
      text += "\"d" + std::to_string(i) + "\": " + link_before + "\"#/$defs/d" + std::to_string(next) + "\"" +
              link_after + (ring && i + 1 == kLinks ? "" : ",");
    }
    if (!ring) text += "\"d" + std::to_string(kLinks) + R"(": {"type": "string", "minLength": 5, "maxLength": 2})";
    return text + R"(, "base": {"type": "object"}}})";
  };
  const struct {
    std::string_view name;
    std::string text;
    bool past_nesting;
    bool root_unsatisfiable;
  } rows[] = {
      {"property chain",
       document(R"({"type": "object", "required": ["n"], "properties": {"n": {"$ref": )", "}}}", false), false,
       true},
      {"ring", document(R"({"type": "object", "properties": {"n": {"$ref": )", "}}}", true), false, false},
      // A ring whose members apply a reference in place too: a ring all the same.
      {"ring beside a base",
       document(R"({"allOf": [{"$ref": "#/$defs/base"}], "properties": {"n": {"$ref": )", "}}}", true), false, false},
      {"allOf chain", document(R"({"allOf": [{"$ref": )", R"(}], "properties": {"p": {"type": "integer"}}})", false),
       true, false},
  };
  for (const auto& row : rows) {
    CanonicalDocument doc(row.text);
    ASSERT_TRUE(doc.ok()) << row.name;
    CanonicalStats stats;
    const CanonicalResult result = canonicalize_measured(options_for(doc), schema_object_parse(), stats);
    ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error().message();
    EXPECT_TRUE(stats.analysed) << row.name;
    EXPECT_EQ(stats.past_nesting, row.past_nesting) << row.name;
    EXPECT_EQ(result->contains(""), row.root_unsatisfiable) << row.name;
  }
}

// Through the schema-object parser, as the coverage analysis calls it.
struct ParsedRow {
  std::string_view name;
  Draft draft;
  std::string_view document;
  std::string expected;
};

TEST(Canonicalize, ThroughTheSchemaObjectParser) {
  const std::vector<ParsedRow> rows = {
      {"bounds", Draft::Draft202012, R"({"type": "integer", "minimum": 5, "maximum": 1})",
       "'': ''[minimum,maximum]\n"},
      {"empty definition", Draft::Draft7,
       R"({"definitions": {"never": {"type": "string", "enum": [1]}},
           "properties": {"a": {"$ref": "#/definitions/never"}, "b": {"type": "string"}}})",
       "'/definitions/never': '/definitions/never'[type,enum]\n"
       "'/properties/a': '/properties/a'[$ref]\n"},
      {"branches", Draft::Draft202012,
       R"({"properties": {"x": {"allOf": [{"type": "string"}, {"type": "number"}]}, "y": {"not": {}}}})",
       "'/properties/x': {'/properties/x/allOf/0'[type] '/properties/x/allOf/1'[type] }\n"
       "'/properties/y': '/properties/y'[not]\n"},
      // No two parts exclude each other, only all three together: each branch is named by the
      // keywords of its kept parts.
      {"branches empty only together", Draft::Draft202012,
       R"({"type": "object", "required": ["a"],
           "properties": {"a": {"type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}})",
       "'': {''[type] ''[properties,required] }\n"
       "'/properties/a': {'/properties/a'[type] '/properties/a/allOf/0'[minimum] "
       "'/properties/a/allOf/1'[maximum] }\n"},
      // The same with a reference in place of a branch (no two of reference, "maximum" and "not"
      // exclude each other): the definition's kept parts name it.
      {"reference empty only together", Draft::Draft202012,
       R"({"$defs": {"m": {"minimum": 5}}, "$ref": "#/$defs/m", "maximum": 3,
           "not": {"type": ["string", "object", "array", "boolean", "null"]}})",
       "'': {'/$defs/m'[minimum] ''[not] ''[maximum] }\n"},
      // A branch that is the boolean schema `false` is named without keywords.
      {"false branch", Draft::Draft7, R"({"allOf": [true, false]})", "'': '/allOf/1'[]\n'/allOf/1': none\n"},
      // Under draft 4 a number written with a fraction is no integer, whatever its value: each of
      // these is satisfied by such a number only (1.0, [1.0], {"a": 1.0}). From draft 6 on the same
      // numbers are integers and the same schemas admit no value.
      {"draft 4: a multiple of 1 that is no integer", Draft::Draft4,
       R"({"type": "number", "multipleOf": 1, "not": {"type": "integer"}})", ""},
      {"draft 6: a multiple of 1 that is no integer", Draft::Draft6,
       R"({"type": "number", "multipleOf": 1, "not": {"type": "integer"}})",
       "'': {''[type] ''[not] ''[multipleOf] }\n"},
      {"draft 4: a listed integer that is no integer", Draft::Draft4,
       R"({"enum": [1, 2.5], "not": {"type": "integer"}, "maximum": 2})", ""},
      {"draft 4: an array value beside integer items", Draft::Draft4,
       R"({"anyOf": [{"enum": [[1]]}, {"type": "array", "items": {"type": "integer"}}],
           "not": {"type": "array", "items": {"type": "integer"}}})", ""},
      {"draft 6: an array value beside integer items", Draft::Draft6,
       R"({"anyOf": [{"enum": [[1]]}, {"type": "array", "items": {"type": "integer"}}],
           "not": {"type": "array", "items": {"type": "integer"}}})",
       "'': {''[anyOf] ''[not] }\n"},
      {"draft 4: an object value beside an integer property", Draft::Draft4,
       R"({"anyOf": [{"enum": [{"a": 1}]}, {"type": "object", "properties": {"a": {"type": "integer"}}}],
           "not": {"type": "object", "properties": {"a": {"type": "integer"}}}})", ""},
      // Recursive definitions, mutual or of one definition: answered without settling.
      {"cycle", Draft::Draft202012,
       R"({"$defs": {"a": {"anyOf": [{"$ref": "#/$defs/b"}, {"type": "null"}]}, "b": {"items": {"$ref": "#/$defs/a"}}},
           "properties": {"p": {"$ref": "#/$defs/a"}, "q": {"const": 1, "type": "string"}}})",
       "'/properties/q': '/properties/q'[type,const]\n"},
      {"self cycle", Draft::Draft202012,
       R"({"$defs": {"tree": {"type": "array", "items": {"$ref": "#/$defs/tree"}}},
           "properties": {"t": {"$ref": "#/$defs/tree"}, "q": {"const": 1, "type": "string"}}})",
       "'/properties/q': '/properties/q'[type,const]\n"},
  };
  for (const ParsedRow& row : rows) {
    CanonicalDocument doc(row.document, row.draft);
    ASSERT_TRUE(doc.ok()) << row.name;
    const CanonicalResult result = canonicalize(options_for(doc, row.draft));
    ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error().message();
    EXPECT_EQ(cause_map_text(*result), row.expected) << row.name;
  }
}

// Recursion that comes back to where it started: a definition reached again through "if" beside an
// unevaluated keyword (whose rewrite parses the reference's siblings apart), directly or through a
// second definition; and two recursive definitions whose intersection meets its own pair again.
TEST(Canonicalize, RecursionThatComesBackToItself) {
  constexpr std::string_view kPairs =
      R"({"$defs": {"a": {"type": "object", "additionalProperties": {"$ref": "#/$defs/a"}},
                    "b": {"type": "object", "minProperties": 1, "properties": {"x": {"$ref": "#/$defs/b"}},
                          "additionalProperties": {"$ref": "#/$defs/b"}}},
          "allOf": [{"anyOf": [{"$ref": "#/$defs/a"}, {"type": "null"}]}, {"$ref": "#/$defs/b"}]})";
  const struct {
    std::string_view name;
    Draft draft;
    std::string_view document;
    std::string expected;
    bool past_nesting = false;
    bool analysed = true;
  } rows[] = {
      {"through if beside unevaluatedProperties", Draft::Draft202012,
       R"({"$defs": {"D": {"if": {"$ref": "#/$defs/D", "unevaluatedProperties": {}}}}, "$ref": "#/$defs/D"})", ""},
      {"through if beside unevaluatedItems", Draft::Draft202012,
       R"({"$defs": {"D": {"if": {"$ref": "#/$defs/D", "unevaluatedItems": {}}}}, "$ref": "#/$defs/D"})", ""},
      {"through if and a second definition", Draft::Draft202012,
       R"({"$defs": {"A": {"if": {"$ref": "#/$defs/B", "unevaluatedProperties": {}}}, "B": {"$ref": "#/$defs/A"}},
           "$ref": "#/$defs/A"})", ""},
      {"through if, draft 2019-09", Draft::Draft201909,
       R"({"$defs": {"D": {"if": {"$ref": "#/$defs/D", "unevaluatedProperties": {}}}}, "$ref": "#/$defs/D"})", ""},
      // An unevaluated keyword that constrains: each rewrite of the "if" meets a copy of it again,
      // down to the nesting limit, past which the sibling keywords are not read.
      {"through if beside a constraining unevaluatedProperties", Draft::Draft202012,
       R"({"$defs": {"D": {"if": {"$ref": "#/$defs/D", "unevaluatedProperties": {"type": "string"}}}},
           "$ref": "#/$defs/D"})", "", true, false},
      // "b" admits no value (each member needs a member in turn); nothing is claimed of it, and
      // nothing wrong either.
      {"recursive pair, draft 7", Draft::Draft7, kPairs, ""},
      {"recursive pair, draft 2019-09", Draft::Draft201909, kPairs, ""},
      {"recursive pair, draft 2020-12", Draft::Draft202012, kPairs, ""},
  };
  for (const auto& row : rows) {
    CanonicalDocument doc(row.document, row.draft);
    ASSERT_TRUE(doc.ok()) << row.name;
    CanonicalStats stats;
    const CanonicalResult result = canonicalize_measured(options_for(doc, row.draft), schema_object_parse(), stats);
    ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error().message();
    EXPECT_EQ(stats.analysed, row.analysed) << row.name;
    EXPECT_EQ(stats.past_nesting, row.past_nesting) << row.name;
    EXPECT_EQ(cause_map_text(*result), row.expected) << row.name;
  }
}

// A chain of references that are nothing else is read one link after another, not one nested parse
// per link: a chain of OpenAPI components (named by canonical URNs) far longer than the nesting
// limit reaches its end, whose contradiction is found, and every link is empty through it.
TEST(Canonicalize, ReferenceAliasChainsLongerThanTheNestingLimit) {
  constexpr int kLinks = 10'000;
  std::string text = R"({"$ref": "#/components/schemas/C0", "components": {"schemas": {)";
  for (int i = 0; i < kLinks; ++i) {
    text += "\"C" + std::to_string(i) + R"(": {"$ref": "#/components/schemas/C)" + std::to_string(i + 1) + "\"},";
  }
  text += "\"C" + std::to_string(kLinks) + R"(": {"type": "string", "minLength": 5, "maxLength": 2}}}})";
  for (const Draft draft : {Draft::Draft4, Draft::Draft202012}) {
    CanonicalDocument doc(text, draft);
    ASSERT_TRUE(doc.ok());
    CanonicalStats stats;
    const CanonicalResult result = canonicalize_measured(options_for(doc, draft), schema_object_parse(), stats);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(stats.past_nesting);
    EXPECT_EQ(result->size(), static_cast<std::size_t>(kLinks) + 2);
    const std::string leaf = "/components/schemas/C" + std::to_string(kLinks);
    ASSERT_TRUE(result->contains(leaf));
    EXPECT_EQ(cause_map_text({*result->find(leaf)}),
              "'" + leaf + "': {'" + leaf + "'[type] '" + leaf + "'[minLength,maxLength] }\n");
    EXPECT_EQ(cause_map_text({*result->find("/components/schemas/C7")}),
              "'/components/schemas/C7': '/components/schemas/C7'[$ref]\n");
    EXPECT_EQ(cause_map_text({*result->begin()}), "'': ''[$ref]\n");
  }
}

// Past the nesting limit (here subschemas nested 2,100 levels deep in the document itself, which
// no reader of text gives; references are read from the top instead, see ReferenceChains) only the
// deep part goes unread: it stands for an unknown set, the findings beside it stay, and nothing is
// claimed of the unknown, not even under "not". Two unknowns are never taken for one: "l" and "m"
// read alike down to the limit but end in a string and an integer, so "l" without "m" admits values.
TEST(Canonicalize, PastTheNestingLimitOnlyTheDeepPartIsUnknown) {
  constexpr int kLevels = 2'100;
  const auto deep = [&](std::string_view leaf) { return testing::nest_in_all_of(testing::parse_json(leaf), kLevels); };
  const struct {
    std::string_view name;
    std::string root;
    std::vector<std::pair<std::string, json::Value>> deep;  // JSON Pointer of a placeholder -> its value
    std::string expected;
  } rows[] = {
      {"sibling of a deep part",
       R"({"type": "object", "required": ["x", "z"], "properties": {"x": {},
           "z": {"type": "string", "minLength": 5, "maxLength": 2}}})",
       {{"/properties/x", deep(R"({"type": "string", "minLength": 5, "maxLength": 2})")}},
       "'': {''[type] ''[properties,required] }\n"
       "'/properties/z': {'/properties/z'[type] '/properties/z'[minLength,maxLength] }\n"},
      {"negated unknown", R"({"not": {}})", {{"/not", deep(R"({"type": "string"})")}}, ""},
      {"one unknown without another", R"({"allOf": [{}, {"not": {}}]})",
       {{"/allOf/0", deep(R"({"type": "string"})")}, {"/allOf/1/not", deep(R"({"type": "integer"})")}}, ""},
  };
  for (const auto& row : rows) {
    json::Value root = testing::parse_json(row.root);
    for (const auto& [pointer, value] : row.deep) {
      json::Value* place = referencing::resolve_pointer_for_edit(root, pointer);
      ASSERT_NE(place, nullptr) << row.name;
      *place = value;
    }
    CanonicalDocument doc(CanonicalDocument::Made{std::move(root)});
    ASSERT_TRUE(doc.ok()) << row.name;
    CanonicalStats stats;
    const CanonicalResult result = canonicalize_measured(options_for(doc), schema_object_parse(), stats);
    ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error().message();
    EXPECT_TRUE(stats.analysed) << row.name;
    EXPECT_TRUE(stats.past_nesting) << row.name;
    EXPECT_EQ(cause_map_text(*result), row.expected) << row.name;
  }
}

// A number no exact reader of the model takes leaves its keyword alone unread: what lies beside it
// keeps its findings, the unread keyword is named, and a range that the exponents alone decide is
// found empty without any.
TEST(Canonicalize, NumbersPastTheExactReadersLeaveOnlyTheirKeywordUnread) {
  const std::string nothing = R"({"type": "string", "minLength": 5, "maxLength": 2})";
  const struct {
    std::string root;
    std::string_view unread;
    std::string expected;
  } rows[] = {
      {R"({"type": "number", "minimum": 1e1048577, "maximum": 1e1048576})", "",
       "'': {''[type] ''[minimum,maximum] }\n"},
      {R"({"type": "object", "required": ["a", "b"], "properties": {"a": {"type": "number", "minimum": 1e1048577},
           "b": )" + nothing + "}}",
       "minimum",
       "'': {''[type] ''[properties,required] }\n"
       "'/properties/b': {'/properties/b'[type] '/properties/b'[minLength,maxLength] }\n"},
      {R"({"type": "object", "required": ["a", "b"], "properties": {"a": {"enum": [1e2000000]}, "b": )" + nothing +
           "}}",
       "enum",
       "'': {''[type] ''[properties,required] }\n"
       "'/properties/b': {'/properties/b'[type] '/properties/b'[minLength,maxLength] }\n"},
      {R"({"type": "integer", "minimum": 1, "maximum": 999999999999999, "multipleOf": 1e16})", "",
       "'': ''[minimum,maximum,multipleOf]\n"},
      // Nothing is claimed of what goes unread.
      {R"({"type": "number", "minimum": 1e1048576, "maximum": 1e1048576})", "minimum", ""},
      {R"({"not": {"type": "integer", "multipleOf": 1e400}})", "multipleOf", ""},
  };
  for (const auto& row : rows) {
    CanonicalDocument doc(row.root);
    ASSERT_TRUE(doc.ok()) << row.root;
    CanonicalStats stats;
    const CanonicalResult result = canonicalize_measured(options_for(doc), schema_object_parse(), stats);
    ASSERT_TRUE(result.has_value()) << row.root << ": " << result.error().message();
    EXPECT_TRUE(stats.analysed) << row.root;
    EXPECT_EQ(stats.unread_number, row.unread) << row.root;
    EXPECT_EQ(cause_map_text(*result), row.expected) << row.root;
  }
}

// Where schemas are read as the OpenAPI loader compiles them, "nullable" (else "x-nullable") true
// adds "null" to "type", so the string bounds below no longer empty the schema; "type" with "null"
// is the control, and read as JSON Schema the flags are no keywords.
TEST(Canonicalize, NullableAddsNullToTheTypeWhenAsked) {
  const struct {
    std::string_view schema;
    bool empty_as_openapi;
    bool empty_as_json_schema;
  } rows[] = {
      {R"({"type": "string", "minLength": 3, "maxLength": 1, "nullable": true})", false, true},
      {R"({"type": "string", "minLength": 3, "maxLength": 1, "x-nullable": true})", false, true},
      {R"({"type": ["string", "null"], "minLength": 3, "maxLength": 1})", false, false},
      // "nullable" decides where both are given.
      {R"({"type": "string", "minLength": 3, "maxLength": 1, "nullable": false, "x-nullable": true})", true, true},
      {R"({"type": "string", "nullable": true, "enum": [4.1, 4, null]})", false, true},
      // null is still held to the other keywords.
      {R"({"type": "string", "nullable": true, "enum": [4.1, 4]})", true, true},
      {R"({"type": "object", "required": ["a"],
          "properties": {"a": {"type": "integer", "nullable": true, "minimum": 5, "maximum": 1}}})", false, true},
  };
  for (const auto& row : rows) {
    for (const bool openapi : {true, false}) {
      CanonicalDocument doc(row.schema, Draft::Draft4);
      ASSERT_TRUE(doc.ok()) << row.schema;
      CanonicalOptions options = options_for(doc, Draft::Draft4);
      options.nullable_types = openapi;
      const CanonicalResult result = canonicalize(options);
      ASSERT_TRUE(result.has_value()) << row.schema;
      EXPECT_EQ(result->contains(""), openapi ? row.empty_as_openapi : row.empty_as_json_schema)
          << row.schema << (openapi ? " (OpenAPI)" : " (JSON Schema)");
    }
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical
