// Schema documents parsed into canonical nodes end to end: the answers for values that are no
// object, the keyword groups and their parts, references with and without siblings, the unevaluated
// rewrite, the causes filed for empty objects, and deep documents.
#include "validator/canonical/parse/schema_object_parser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "canonical_fixtures.h"
#include "shape.h"
#include "support/small_stack.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_tests.h"

namespace kestrova::validator::canonical {
namespace {

using testing::CanonicalDocument;
using testing::kRootUri;
using testing::parse_json;

// One document and the records of its parse.
struct Parsed {
  CanonicalDocument doc;
  SharedDocumentRecord shared;
  ParseRecords records;
  ParseOutcome outcome = Schema();

  Parsed(std::string_view schema, Draft draft,
         std::initializer_list<std::pair<std::string_view, std::string_view>> others = {})
      : doc(schema, draft, others) {
    records.root_id = value_id(doc.root());
    records.root_uri = std::string(kRootUri);
    records.shared = &shared;
  }

  std::string parse(bool root = true) {
    outcome = parse_schema_object(doc.root(), doc.context(), root, doc.resolver(), records);
    return text();
  }
  [[nodiscard]] std::string text() const {
    if (!outcome) return "error: " + outcome.error().message();
    if (!*outcome) return "no node";
    return shapes::shape(*outcome);
  }
  // The leaf of the object part (the node admits every non-object beside it).
  [[nodiscard]] const ObjectLeaf* object_leaf() const {
    if (!outcome || !*outcome) return nullptr;
    return leaf_of(*outcome);
  }
  // The leaf of the object part of the root, from its recorded parts.
  [[nodiscard]] const ObjectLeaf* recorded_object_leaf() const {
    const auto found = records.recorded_parts.find(value_id(doc.root()));
    if (found == records.recorded_parts.end()) return nullptr;
    for (const SchemaPart& part : found->second) {
      if (part.group == KeywordGroup::Object) return leaf_of(part.node);
    }
    return nullptr;
  }
  static const ObjectLeaf* leaf_of(const Schema& node) {
    if (const auto* object = node->as<Object>()) return &*object->leaf;
    if (const auto* any = node->as<AnyOf>()) {
      for (const Schema& branch : any->branches.elements()) {
        if (const auto* object = branch->as<Object>()) return &*object->leaf;
      }
    }
    return nullptr;
  }
};

std::string parse_text(std::string_view schema, Draft draft = Draft::Draft202012, bool root = true) {
  Parsed parsed(schema, draft);
  return parsed.parse(root);
}

constexpr Draft k4 = Draft::Draft4;
constexpr Draft k6 = Draft::Draft6;
constexpr Draft k7 = Draft::Draft7;
constexpr Draft k2019 = Draft::Draft201909;
constexpr Draft k2020 = Draft::Draft202012;

struct Row {
  Draft draft;
  std::string_view schema;
  std::string_view expected;
};

// What each document parses to. The guard beside the keywords of one type admits every other type:
// written with both numeric bits (every type but strings 0x6f, but arrays 0x5f, but objects 0x3f)
// it is stored, as every type mask is, with number standing for integer too: 107 (0x6b), 91
// (0x5b), 59 (0x3b); every type but numbers is 115 (0x73).
TEST(SchemaObjectParser, DocumentsAndTheirNodes) {
  const std::string plain_1e400 = "Const 1" + std::string(400, '0');
  const std::string below_1e400 = "Number _ 1" + std::string(400, '0') + ") mult [] not []";
  const std::string above_minus_1e400 = "Number -1" + std::string(400, '0') + ") _ mult [] not []";
  const std::vector<Row> rows = {
      {k2020, "true", "True"},
      {k2020, "null", "no node"},
      {k2020, "1", "no node"},
      {k2020, R"("x")", "no node"},
      {k2020, "[]", "no node"},
      {k2020, "{}", "True"},
      {k2020, R"({"title":"t"})", "True"},
      {k2020, R"({"title":"t","$comment":"c","x-own":{"minLength":"x"}})", "True"},
      // A keyword of the draft in a form that is not read.
      {k2020, R"({"minLength":"x"})", "no node"},
      {k2020, R"({"required":["a",1]})", "no node"},
      {k2020, R"({"$ref":1})", "no node"},
      {k2020, R"({"items":[true]})", "no node"},
      // A keyword of another draft is ignored.
      {k7, R"({"prefixItems":[false]})", "True"},
      {k6, R"({"if":false,"then":false})", "True"},
      // Draft 4, which OpenAPI 3.0 and Swagger 2.0 compile with, knows none of the later keywords.
      {k4, R"({"type":"string","const":1})", "MultiType 16"},
      {k4, R"({"type":"array","contains":false,"propertyNames":false})", "MultiType 32"},
      {k4, R"({"type":"object","dependentRequired":{"a":["b"]},"dependentSchemas":{"a":false},"required":["a"]})",
       "Object [_,_] required a"},
      {k4, R"({"type":"array","prefixItems":[false],"minContains":3,"unevaluatedItems":false})", "MultiType 32"},
      // Strings.
      {k2020, R"({"minLength":0})", "True"},
      {k2020, R"({"minLength":2.0})", "AnyOf(MultiType 107, String [2,_])"},
      // The guard beside the keywords of one type is the same node as the complement of that
      // type, and as the union that writes it out.
      {k2020, R"({"minItems":1})", "AnyOf(MultiType 91, Array [1,_])"},
      {k2020, R"({"minProperties":1})", "AnyOf(MultiType 59, Object [1,_])"},
      {k2020, R"({"minimum":1})", "AnyOf(MultiType 115, Number [1 _ mult [] not [])"},
      {k2020, R"({"dependentRequired":{"a":["b"]}})",
       "AnyOf(MultiType 59, Object [_,_] properties{a: False}, Object [_,_] required b)"},
      {k2020, R"({"not":{"type":"array"}})", "MultiType 91"},
      {k2020, R"({"not":{"type":"object"}})", "MultiType 59"},
      {k2020, R"({"anyOf":[{"not":{"type":"string"}},{"type":"string","minLength":2}]})",
       "AnyOf(MultiType 107, String [2,_])"},
      {k2020, R"({"minLength":-1})", "no node"},
      {k2020, R"({"minLength":2.5})", "no node"},
      {k2020, R"({"pattern":""})", "True"},
      {k2020, R"({"type":"string","pattern":"b","maxLength":3})", "String [_,3] pattern b"},
      {k2020, R"({"format":"email"})", "True"},
      {k7, R"({"contentEncoding":"base64","contentMediaType":"text/plain"})", "no node"},
      {k7, R"({"type":"string","contentEncoding":"base64"})", "String [_,_]"},
      {k2020, R"({"type":"string","contentEncoding":"base64","contentMediaType":"text/plain"})", "MultiType 16"},
      // Numbers.
      {k2020, R"({"type":"integer","minimum":1.5})", "Integer [2,_] mult [] not []"},
      {k4, R"({"type":"number","minimum":5,"exclusiveMinimum":true})", "Number 5) _ mult [] not []"},
      {k4, R"({"type":"number","exclusiveMinimum":true})", "MultiType 8"},
      {k4, R"({"exclusiveMinimum":5})", "no node"},
      {k6, R"({"type":"number","minimum":5,"exclusiveMinimum":5})", "Number 5) _ mult [] not []"},
      {k6, R"({"type":"number","minimum":6,"exclusiveMinimum":5})", "Number [6 _ mult [] not []"},
      {k6, R"({"exclusiveMinimum":true})", "no node"},
      // A divisor beyond the double range goes unread alone: an unknown set of numbers.
      {k2020, R"({"type":"integer","multipleOf":1e400})", "AllOf(MultiType 4, Ref ?unread-number/1)"},
      // Bounds past the plain digit limit: a range empty by the exponents alone is decided.
      {k2020, R"({"type":"number","minimum":1e1048577,"maximum":1e1048576})", "False"},
      {k2020, R"({"type":"number","exclusiveMinimum":1e1048576,"maximum":1e1048576})", "False"},
      {k2020, R"({"type":"number","minimum":1e1048576,"maximum":1e1048576})",
       "AllOf(MultiType 8, Ref ?unread-number/1)"},
      {k2020, R"({"type":"string","minimum":1e1048577})", "MultiType 16"},
      // Whole divisors past 2^53 round the integer bounds exactly.
      {k2020, R"({"type":"integer","minimum":1,"maximum":999999999999999,"multipleOf":1e16})", "False"},
      {k2020, R"({"type":"integer","minimum":1,"maximum":10000000000000000,"multipleOf":1e16})",
       "Const 10000000000000000"},
      // Bounds past the double range order exactly: the tighter end is kept whatever the order.
      {k2020, R"({"type":"number","exclusiveMaximum":1e400,"maximum":1e2000000})", below_1e400},
      {k2020, R"({"type":"number","maximum":1e2000000,"exclusiveMaximum":1e400})", below_1e400},
      {k2020, R"({"type":"number","exclusiveMinimum":-1e400,"minimum":-1e2000000})", above_minus_1e400},
      // Values.
      {k2020, R"({"type":"string","enum":[1,"a"]})", "Const \"a\""},
      {k2020, R"({"const":3,"enum":[1,2]})", "False"},
      {k2020, R"({"enum":[1e400]})", plain_1e400},
      {k2020, R"({"enum":[1e2000000]})", "Ref ?unread-number/1"},
      {k2020, R"({"const":[{"a":1e2000000}]})", "Ref ?unread-number/1"},
      {k2020, R"({"type":"string","const":[1e2000000],"maxLength":0,"minLength":1})", "False"},
      // Texts that are not canonical yet are rewritten before the exponent test reads them.
      {k2020, R"({"const":[{"a":0.50},2E1]})", "Const [{\"a\":0.5},20]"},
      {k2020, R"({"type":[]})", "MultiType 0"},
      {k2020, R"({"type":["string","nothing"]})", "no node"},
      {k2020, R"({"type":"string","allOf":[{"type":"number"}]})", "False"},
      // Arrays.
      {k7, R"({"type":"array","items":[true,false],"additionalItems":false})",
       "Array [_,1]"},
      {k7, R"({"type":"array","items":{},"additionalItems":false})", "MultiType 32"},
      {k2020, R"({"type":"array","prefixItems":[true],"items":false})", "Array [_,1]"},
      {k2020, R"({"type":"array","prefixItems":[true],"additionalItems":false})", "MultiType 32"},
      {k7, R"({"type":"array","items":[true],"additionalItems":false})", "Array [_,1]"},
      {k2020, R"({"type":"array","minContains":2})", "MultiType 32"},
      {k2020, R"({"type":"array","uniqueItems":false,"minItems":0})", "MultiType 32"},
      // Objects.
      {k2020, R"({"additionalProperties":true})", "True"},
      {k2020, R"({"additionalProperties":{}})", "True"},
      {k2020, R"({"dependencies":{"a":["b"]},"type":"string"})", "MultiType 16"},
      // Combinators.
      {k2020, R"({"anyOf":[]})", "False"},
      {k2020, R"({"allOf":[]})", "True"},
      {k2020, R"({"not":{"not":{"type":"string"}}})", "MultiType 16"},
      {k2020, R"({"not":{"type":"string"}})", "MultiType 107"},
      {k2020, R"({"not":{"minLength":"x"}})", "no node"},
      {k2020, R"({"oneOf":[false,{"type":"string"}]})", "MultiType 16"},
      {k2020, R"({"oneOf":[]})", "False"},
      {k2020, R"({"anyOf":[{"type":"string"},{"x":1,"minLength":"no"}]})", "no node"},
      // The first member that decides ends the parse.
      {k2020, R"({"maxLength":"x","pattern":"("})", "no node"},
      {k2020, R"({"pattern":"(","type":"nothing"})", "error: invalid regular expression: ("},
      {k2020, R"({"patternProperties":{"(":true}})", "error: invalid regular expression: ("},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_text(row.schema, row.draft), row.expected) << row.schema;
  }
}

// Each keyword whose number the model cannot read exactly is counted, and the first is named.
TEST(SchemaObjectParser, UnreadNumbersAreCountedAndTheFirstNamed) {
  Parsed parsed(R"({"maximum":1e1048576,"minimum":1e1048576,"multipleOf":1e400,"type":"number"})", k2020);
  EXPECT_EQ(parsed.parse(), "AllOf(MultiType 8, Ref ?unread-number/1, Ref ?unread-number/2)");
  EXPECT_EQ(parsed.doc.context().unread_numbers, 2U);
  EXPECT_EQ(parsed.doc.context().unread_number_keyword, "multipleOf");
  Parsed read(R"({"type":"number","minimum":1e1048577,"maximum":1e1048576})", k2020);
  EXPECT_EQ(read.parse(), "False");
  EXPECT_EQ(read.doc.context().unread_numbers, 0U);
}

TEST(SchemaObjectParser, FalseFilesItsCause) {
  Parsed parsed("false", k2020);
  EXPECT_EQ(parsed.parse(), "False");
  ASSERT_TRUE(parsed.records.empty_cause.has_value());
  EXPECT_TRUE(std::holds_alternative<FalseSchemaCause>(*parsed.records.empty_cause));
}

// A string type beside an "allOf" branch of numbers: empty, explained by both parts.
TEST(SchemaObjectParser, EmptyObjectIsExplainedByItsParts) {
  Parsed parsed(R"({"type":"string","allOf":[{"type":"number"}]})", k2020);
  EXPECT_EQ(parsed.parse(), "False");
  ASSERT_TRUE(parsed.records.empty_cause.has_value());
  const auto* entries = std::get_if<EntriesCause>(&*parsed.records.empty_cause);
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->entries.size(), 2U);
  const ValueId root = value_id(parsed.doc.root());
  const ValueId branch = value_id(parsed.doc.root_object().find("allOf")->as_array()[0]);
  EXPECT_EQ(entries->entries[0], PartEntry(root, nullptr, KeywordGroup::TypeAndValues));
  // The branch is narrowed to its own "type", reached through the whole branch.
  const PartEntry& second = entries->entries[1];
  EXPECT_EQ(second.location, branch);
  EXPECT_EQ(second.group, KeywordGroup::TypeAndValues);
  ASSERT_NE(second.via, nullptr);
  EXPECT_EQ(second.via->location, branch);
  EXPECT_EQ(second.via->group, KeywordGroup::WholeSchema);
  EXPECT_EQ(second.via->via, nullptr);
}

TEST(SchemaObjectParser, FormatsAssertOnlyWhenTheContextSaysSo) {
  Parsed parsed(R"({"format":"email"})", k2020);
  parsed.doc.context().format_asserts = true;
  EXPECT_EQ(parsed.parse(), "AnyOf(MultiType 107, String [_,_] formats 1)");
}

// "$schema": another known draft only at the root; an unknown one nowhere.
TEST(SchemaObjectParser, SchemaKeywordDecidesByPlace) {
  constexpr std::string_view other = R"({"$schema":"http://json-schema.org/draft-07/schema#"})";
  constexpr std::string_view unknown = R"({"$schema":"http://example.test/dialect"})";
  EXPECT_EQ(parse_text(other, k2020, true), "True");
  EXPECT_EQ(parse_text(other, k2020, false), "no node");
  EXPECT_EQ(parse_text(unknown, k2020, true), "no node");
  EXPECT_EQ(parse_text(unknown, k2020, false), "no node");
  EXPECT_EQ(parse_text(R"({"$schema":"https://json-schema.org/draft/2020-12/schema"})", k2020, false), "True");
}

TEST(SchemaObjectParser, ReferencesBecomeNamedDefinitions) {
  {
    Parsed parsed(R"({"$ref":"http://y.test/other.json"})", k2020, {{"http://y.test/other.json", R"({"type":"string"})"}});
    EXPECT_EQ(parsed.parse(), "Ref urn:quorbelite:canonical:http%3A%2F%2Fy%2Etest%2Fother%2Ejson");
    ASSERT_EQ(parsed.records.definitions.size(), 1U);
    EXPECT_EQ(shapes::shape(parsed.records.definitions.begin()->second), "MultiType 16");
  }
  {
    // A definition that refers to itself is parsed once.
    Parsed parsed(R"({"$defs":{"node":{"type":"object","properties":{"next":{"$ref":"#/$defs/node"}}}},
                     "$ref":"#/$defs/node"})",
                  k2020);
    EXPECT_EQ(parsed.parse(), "Ref #/$defs/node");
    ASSERT_EQ(parsed.records.definitions.size(), 1U);
    const Schema& node = parsed.records.definitions.at("#/$defs/node");
    const auto* object = node->as<Object>();
    ASSERT_NE(object, nullptr) << shapes::shape(node);
    ASSERT_EQ(object->leaf->properties.size(), 1U);
    EXPECT_EQ(shapes::shape(object->leaf->properties.entries()[0].schema), "Ref #/$defs/node");
    EXPECT_TRUE(parsed.records.in_progress.empty());
    EXPECT_EQ(parsed.records.nesting, 0U);
  }
}

// Before 2019-09 a reference hides its siblings; from 2019-09 on they are parsed beside it and
// their parts recorded behind the reference's.
TEST(SchemaObjectParser, ReferenceSiblingsByDraft) {
  constexpr std::string_view schema = R"({"definitions":{"n":{"type":"integer"}},"$defs":{"n":{"type":"integer"}},
                                          "minLength":2,"$ref":"#/DEFS/n"})";
  const auto with = [&](std::string_view defs) {
    std::string text(schema);
    text.replace(text.find("DEFS"), 4, defs);
    return text;
  };
  {
    Parsed parsed(with("definitions"), k7);
    EXPECT_EQ(parsed.parse(), "Ref #/definitions/n");
    EXPECT_FALSE(parsed.records.recorded_parts.contains(value_id(parsed.doc.root())));
  }
  {
    Parsed parsed(with("$defs"), k2020);
    const std::string text = parsed.parse();
    EXPECT_NE(text.find("Ref #/$defs/n"), std::string::npos) << text;
    EXPECT_NE(text.find("String [2,_]"), std::string::npos) << text;
    const auto found = parsed.records.recorded_parts.find(value_id(parsed.doc.root()));
    ASSERT_NE(found, parsed.records.recorded_parts.end());
    ASSERT_EQ(found->second.size(), 3U);
    EXPECT_EQ(found->second[0].group, KeywordGroup::Reference);
    EXPECT_EQ(found->second[1].group, KeywordGroup::TypeAndValues);
    EXPECT_EQ(found->second[2].group, KeywordGroup::String);
  }
  // An identifier and an annotation are no siblings.
  EXPECT_EQ(parse_text(R"({"$defs":{"n":{}},"$id":"http://x.test/root.json","title":"t","$ref":"#/$defs/n"})"),
            "Ref #/$defs/n");
}

TEST(SchemaObjectParser, ReferenceToAnEmptyDefinitionIsExplainedByTheReference) {
  Parsed parsed(R"({"definitions":{"no":{"not":{}}},"$ref":"#/definitions/no"})", k7);
  EXPECT_EQ(parsed.parse(), "False");
  ASSERT_TRUE(parsed.records.empty_cause.has_value());
  EXPECT_EQ(*parsed.records.empty_cause,
            EmptyCause(SingleCause{PartEntry(value_id(parsed.doc.root()), nullptr, KeywordGroup::Reference)}));
}

// Dynamic references end the detection pass and are references in the resolving pass.
TEST(SchemaObjectParser, DynamicReferencesByMode) {
  const std::vector<std::pair<Draft, std::string_view>> rows = {
      {k2020, R"({"$dynamicAnchor":"a","$dynamicRef":"#a"})"},
      {k2019, R"({"$recursiveAnchor":true,"$recursiveRef":"#"})"},
  };
  for (const auto& [draft, schema] : rows) {
    Parsed detect(schema, draft);
    EXPECT_EQ(detect.parse(), "no node") << schema;
    EXPECT_EQ(detect.records.dynamic_ref_mode, DynamicRefMode::Met) << schema;
    Parsed resolve(schema, draft);
    resolve.records.dynamic_ref_mode = DynamicRefMode::Resolve;
    EXPECT_EQ(resolve.parse().substr(0, 4), "Ref ") << schema;
  }
  for (const DynamicRefMode mode : {DynamicRefMode::Detect, DynamicRefMode::Resolve}) {
    Parsed other(R"({"$recursiveRef":"#/x"})", k2019);
    other.records.dynamic_ref_mode = mode;
    EXPECT_EQ(other.parse(), "no node");
  }
}

// The conditional part by what is present (draft 7).
TEST(SchemaObjectParser, ConditionalTable) {
  const std::vector<Row> rows = {
      {k7, R"({"if":{"type":"string"},"then":{"minLength":1},"else":{"type":"number"}})",
       "AnyOf(MultiType 8, String [1,_])"},
      {k7, R"({"if":{"type":"string"},"then":{"minLength":1}})",
       "AnyOf(MultiType 107, String [1,_])"},
      {k7, R"({"if":{"type":"string"},"else":{"type":"number"}})", "MultiType 24"},
      {k7, R"({"if":{"type":"string"}})", "True"},
      {k7, R"({"then":false,"else":false})", "True"},
      {k7, R"({"if":{"minLength":"x"},"then":true})", "no node"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_text(row.schema, row.draft), row.expected) << row.schema;
  }
}

// "additionalProperties": false turns the declared names into a property-names constraint.
TEST(SchemaObjectParser, AdditionalPropertiesFalseAdmitsTheDeclaredNames) {
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {R"({"type":"object","properties":{"a":true,"bb":true},"additionalProperties":false})", R"(Enum "a" "bb")"},
      {R"({"type":"object","properties":{"a":true,"bb":true},"additionalProperties":false,
           "propertyNames":{"maxLength":1}})",
       R"(Const "a")"},
      // Literal patterns become names; a prefix stays a pattern.
      {R"({"type":"object","patternProperties":{"^(x|y)$":true,"^p":true},"additionalProperties":false})",
       R"(AnyOf(String [_,_] pattern ^p, Enum "x" "y"))"},
  };
  for (const auto& [schema, names] : rows) {
    Parsed parsed(schema, k2020);
    parsed.parse();
    const ObjectLeaf* leaf = parsed.object_leaf();
    ASSERT_NE(leaf, nullptr) << parsed.text();
    EXPECT_EQ(shapes::shape(leaf->property_names), names) << schema;
    EXPECT_FALSE(leaf->additional);
  }
  // No declared name: only the empty object.
  EXPECT_EQ(parse_text(R"({"type":"object","additionalProperties":false})"), "Const {}");
}

TEST(SchemaObjectParser, ObjectKeywordsMakeOneLeaf) {
  Parsed parsed(R"({"type":"object","required":["b","a"],"minProperties":0,"maxProperties":3,
                    "patternProperties":{"^(x|y)$":{"type":"string"}},"properties":{"x":{"minLength":1}}})",
                k2020);
  parsed.parse();
  const ObjectLeaf* leaf = parsed.object_leaf();
  ASSERT_NE(leaf, nullptr) << parsed.text();
  EXPECT_EQ(shapes::names(leaf->required), "a,b");
  EXPECT_FALSE(leaf->sizes.minimum);
  EXPECT_EQ(shapes::big(leaf->sizes.maximum), "3");
  EXPECT_TRUE(leaf->pattern_properties.empty());
  ASSERT_EQ(leaf->properties.size(), 2U);
  EXPECT_EQ(shapes::shape(leaf->properties.entries()[0].schema), "String [1,_]");
  EXPECT_EQ(shapes::shape(leaf->properties.entries()[1].schema), "MultiType 16");
}

// Dependencies give one part per entry, in every draft.
TEST(SchemaObjectParser, DependencyPartsPerEntry) {
  Parsed parsed(R"({"dependencies":{"a":["b"],"c":{"required":["d"]}},"dependentRequired":{"e":["f"]}})", k2020);
  parsed.records.keep_parts = true;
  parsed.parse();
  ASSERT_TRUE(parsed.outcome && *parsed.outcome) << parsed.text();
  const auto found = parsed.records.recorded_parts.find(value_id(parsed.doc.root()));
  ASSERT_NE(found, parsed.records.recorded_parts.end());
  std::vector<KeywordGroup> groups;
  for (const SchemaPart& part : found->second) groups.push_back(part.group);
  EXPECT_EQ(groups, (std::vector<KeywordGroup>{KeywordGroup::TypeAndValues, KeywordGroup::Dependencies,
                                               KeywordGroup::Dependencies, KeywordGroup::DependentRequired}));
  EXPECT_EQ(parse_text(R"({"dependencies":{"a":1}})", k4), "no node");
  EXPECT_EQ(parse_text(R"({"dependentRequired":{"a":[1]}})", k2020), "no node");
}

// Unevaluated keywords are rewritten into local ones before the object is read.
TEST(SchemaObjectParser, UnevaluatedKeywordsAreRewritten) {
  const std::vector<Row> rows = {
      {k2019, R"({"type":"object","properties":{"a":{"type":"string"}},"unevaluatedProperties":true})", ""},
      {k2019, R"({"unevaluatedProperties":false,"dependencies":{"a":["b"]}})", "no node"},
      {k2020, R"({"unevaluatedItems":false,"$dynamicRef":"#x"})", "no node"},
      {k2020, R"({"type":"array","prefixItems":[{"type":"string"}],"unevaluatedItems":false})",
       "Array [_,1] prefix(MultiType 16)"},
  };
  for (const Row& row : rows) {
    if (row.expected.empty()) {
      std::string without(row.schema);
      without.erase(without.find(R"(,"unevaluatedProperties":true)"), 29);
      EXPECT_EQ(parse_text(row.schema, row.draft), parse_text(without, row.draft)) << row.schema;
    } else {
      EXPECT_EQ(parse_text(row.schema, row.draft), row.expected) << row.schema;
    }
  }
  Parsed parsed(R"({"type":"object","properties":{"a":true},"allOf":[{"properties":{"b":true}}],
                    "unevaluatedProperties":false})",
                k2020);
  // (Object leaves do not meet yet: the node itself says little.)
  parsed.records.keep_parts = true;
  parsed.parse();
  const ObjectLeaf* leaf = parsed.recorded_object_leaf();
  ASSERT_NE(leaf, nullptr) << parsed.text();
  EXPECT_EQ(shapes::shape(leaf->property_names), R"(Enum "a" "b")");
}

// An object whose conditional evaluates more than its own keywords is read as the union of its
// cases: what "unevaluatedProperties" admits follows the outcome of "if".
TEST(SchemaObjectParser, UnevaluatedKeywordsFollowConditionals) {
  Parsed parsed(R"({"type":"object","properties":{"kind":{"type":"string"}},
                    "if":{"properties":{"kind":{"const":"a"}},"required":["kind"]},
                    "then":{"properties":{"size":{"type":"integer"}}},
                    "unevaluatedProperties":false})",
                k2020);
  const std::string shape = parsed.parse();
  ASSERT_TRUE(parsed.outcome.has_value() && *parsed.outcome) << shape;
  EXPECT_EQ(parsed.doc.context().case_budget, CanonicalContext::kInitialCaseBudget - 3);
  // Admitted values are never rejected (the case where "kind" is not "a" holds a negated object,
  // which the algebra may answer as undecided); the others are rejected.
  const struct {
    std::string_view value;
    bool admitted;
  } rows[] = {
      {R"({"kind":"a","size":1})", true},  {R"({"kind":"a"})", true},           {R"({"kind":"b"})", true},
      {"{}", true},                          {R"({"kind":"b","size":1})", false}, {R"({"kind":"a","size":"x"})", false},
      {R"({"kind":"a","other":1})", false}, {R"({"size":1})", false},           {"3", false},
  };
  for (const auto& row : rows) {
    const Admission answer =
        node_admits_value(*parsed.outcome, to_canonical_json(parse_json(row.value)), false, parsed.doc.context());
    if (row.admitted) {
      EXPECT_NE(answer, Admission::Rejected) << row.value << " against " << shape;
    } else {
      EXPECT_EQ(answer, Admission::Rejected) << row.value << " against " << shape;
    }
  }
  EXPECT_EQ(node_admits_value(*parsed.outcome, to_canonical_json(parse_json(R"({"kind":"a","size":1})")), false,
                              parsed.doc.context()),
            Admission::Admitted);
}

// Nesting deeper than the parse follows is not read, and never reaches the end of the stack: what
// lies past the limit is an unknown, which every level above takes in (a string type beside it
// makes none of them empty).
TEST(SchemaObjectParser, DeepDocumentsAreReadDownToTheLimit) {
  constexpr int kDepth = 100000;
  json::Value all_of = testing::nest_in_all_of(parse_json(R"({"type":"string"})"), kDepth);
  json::Value properties = parse_json(R"({"type":"string"})");
  for (int i = 0; i < kDepth; ++i) {
    json::Object map;
    map.insert_or_assign("a", std::move(properties));
    json::Object wrapper;
    wrapper.insert_or_assign("properties", json::Value(std::move(map)));
    properties = json::Value(std::move(wrapper));
  }
  // On a thread with the stack a Python thread may have: the parse goes on on a deep stack.
  for (const json::Value* deep : {&all_of, &properties}) {
    CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, k2020);
    CanonicalDocument doc("{}");
    SharedDocumentRecord shared;
    ParseRecords records;
    records.shared = &shared;
    ParseOutcome outcome = Schema();
    kestrova::testing::run_on_small_stack(
        [&] { outcome = parse_schema_object(*deep, context, true, doc.resolver(), records); });
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(*outcome);
    EXPECT_FALSE((*outcome)->is<False>());
    EXPECT_EQ(records.nesting, 0U);
    EXPECT_EQ(context.unparsed_document, nullptr);
    EXPECT_EQ(context.past_nesting, 1U);
  }
  // Within the limit the same shape parses.
  const json::Value shallow = testing::nest_in_all_of(parse_json(R"({"type":"string"})"), 1000);
  CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, k2020);
  CanonicalDocument doc("{}");
  SharedDocumentRecord shared;
  ParseRecords records;
  records.shared = &shared;
  const ParseOutcome outcome = parse_schema_object(shallow, context, true, doc.resolver(), records);
  ASSERT_TRUE(outcome.has_value() && *outcome);
  EXPECT_EQ(shapes::shape(*outcome), "MultiType 16");
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

// The identities of every value of a document.
std::set<ValueId> document_ids(const json::Value& root) {
  std::set<ValueId> ids;
  std::vector<const json::Value*> pending{&root};
  while (!pending.empty()) {
    const json::Value* value = pending.back();
    pending.pop_back();
    ids.insert(value_id(*value));
    if (const json::Array* elements = value->if_array()) {
      for (const json::Value& element : *elements) pending.push_back(&element);
    } else if (const json::Object* members = value->if_object()) {
      for (const json::Member& member : *members) pending.push_back(&member.value);
    }
  }
  return ids;
}

// The copies parsed in an object's place (beside a reference, or rewritten for unevaluated
// keywords) are gone after the parse: what was recorded under them is the object's.
TEST(SchemaObjectParser, RecordsNameNoTemporaryObject) {
  const std::vector<std::string_view> schemas = {
      R"({"$defs":{"n":{"type":"string"}},"$ref":"#/$defs/n","allOf":[{"$ref":"#/$defs/n"}]})",
      R"({"$defs":{"n":{"type":"object"}},"allOf":[{"$ref":"#/$defs/n"}],"unevaluatedProperties":true})",
  };
  for (const std::string_view schema : schemas) {
    Parsed parsed(schema, k2020);
    const std::string text = parsed.parse();
    EXPECT_NE(text.find("Ref #/$defs/n"), std::string::npos) << text;
    const std::set<ValueId> ids = document_ids(parsed.doc.root());
    ASSERT_FALSE(parsed.records.reference_nodes.empty()) << schema;
    for (const auto& [object, node] : parsed.records.reference_nodes) {
      EXPECT_TRUE(ids.contains(object)) << schema;
    }
    for (const auto& [object, parts] : parsed.records.recorded_parts) EXPECT_TRUE(ids.contains(object)) << schema;
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

// The case budget pays for the cases of conditionals that decide what is evaluated; once it is
// spent such objects are not modelled, while objects that need no cases still parse.
TEST(SchemaObjectParser, CaseBudgetPaysForConditionalCases) {
  constexpr std::string_view conditional = R"({"properties":{"a":true},"if":{"properties":{"k":{"const":1}},
      "required":["k"]},"then":{"properties":{"b":true}},"unevaluatedProperties":false})";
  constexpr std::string_view plain = R"({"properties":{"a":true},"unevaluatedProperties":false})";
  {
    Parsed parsed(conditional, k2020);
    const std::string text = parsed.parse();
    EXPECT_NE(text, "no node");
    EXPECT_LT(parsed.doc.context().case_budget, CanonicalContext::kInitialCaseBudget);
    EXPECT_FALSE(parsed.doc.context().outgrew_cases);
  }
  {
    Parsed parsed(conditional, k2020);
    parsed.doc.context().case_budget = 1;
    EXPECT_EQ(parsed.parse(), "no node");
    EXPECT_TRUE(parsed.doc.context().outgrew_cases);
    EXPECT_EQ(parsed.doc.context().case_budget, 1U);
  }
  {
    Parsed parsed(plain, k2020);
    parsed.doc.context().case_budget = 0;
    EXPECT_NE(parsed.parse(), "no node");
    EXPECT_FALSE(parsed.doc.context().outgrew_cases);
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical
