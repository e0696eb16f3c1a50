/*
 * Tests functions that judge from the schema alone whether it accepts or rejects every instance,
 * plus lookups for keywords, annotations, reference targets and dialects. Table rows hold schema
 * text and the expected answer; read() parses the text, and failures print it. The accept test has
 * a plain form and a resolved form that also follows references into a root document. The resolved
 * form works with a VisitedSchemas set owned by the caller, and can keep answers in a memo
 * belonging to one root. An answer of false often means only "not proven", which the tests for
 * depth limits rely on.
 */
#include "coverage/schema_classifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

// A parse failure is recorded without ending the test, and a default value is returned so the
// caller's loop can go on to its remaining rows. The test still fails, with the unreadable text in
// the message.
json::Value read(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// "plain" is the answer expected without a root to resolve against, "resolved" the one expected
// with the schema serving as its own root. They differ only for named "properties" and for "items"
// given as an array.
struct AcceptCase {
  const char* schema;
  bool plain;
  bool resolved;
};

TEST(SchemaClassifiers, AcceptsEveryInstance) {
  // Several rows turn on how branches add up. The six-type "anyOf" covers everything with
  // "number", but with "integer" it leaves out values such as 1.5. An empty "allOf" constrains
  // nothing, while an empty "oneOf" has no branch that could match. {"oneOf": [{}, {}]} fails
  // because both branches match every instance, where exactly one must.
  const std::vector<AcceptCase> cases = {
      {"true", true, true},
      {"false", false, false},
      {"3", false, false},
      {"{}", true, true},
      {R"({"title": "t", "x-a": 1, "description": "d"})", true, true},
      // A false "x-nullable" refuses null in the loader's validator: no annotation.
      {R"({"x-nullable": false})", false, false},
      {R"({"x-nullable": true})", true, true},
      {R"({"nullable": true, "x-nullable": false})", false, false},
      {R"({"type": "string"})", false, false},
      {R"({"anyOf": [{"type": "string"}, {"type": "number"}, {"type": "boolean"}, {"type": "null"},
                     {"type": "array"}, {"type": "object"}]})", true, true},
      {R"({"anyOf": [{"type": "string"}, {"type": "integer"}, {"type": "boolean"}, {"type": "null"},
                     {"type": "array"}, {"type": "object"}]})", false, false},
      {R"({"anyOf": [{"type": "string", "title": "s", "properties": {}}, {"type": "number"},
                     {"type": "boolean"}, {"type": "null"}, {"type": "array"}, {"type": "object"}]})",
       true, true},
      {R"({"anyOf": [{"type": "string", "minLength": 1}, {"type": "number"}, {"type": "boolean"},
                     {"type": "null"}, {"type": "array"}, {"type": "object"}]})", false, false},
      {R"({"anyOf": [{"type": "string"}, {}], "title": "x"})", true, true},
      {R"({"anyOf": [{"type": "string"}, {}], "minimum": 1})", false, false},
      {R"({"allOf": []})", true, true},
      {R"({"allOf": [{}, true]})", true, true},
      {R"({"allOf": [{}, {"type": "string"}]})", false, false},
      {R"({"oneOf": [{}, false]})", true, true},
      {R"({"oneOf": [{}, {"not": {}}]})", true, true},
      {R"({"oneOf": [{}, {"type": "string"}]})", false, false},
      {R"({"oneOf": [{}, {}]})", false, false},
      {R"({"oneOf": []})", false, false},
      {R"({"not": false, "properties": {}})", true, true},
      {R"({"not": false, "minimum": 1})", false, false},
      {R"({"not": {"not": {}}})", true, true},  // "not" of a reject-all schema is neutral
      {R"({"nullable": true})", true, true},
      {R"({"x-nullable": true, "title": "t"})", true, true},
      {R"({"nullable": false, "x-nullable": true})", false, false},
      {R"({"nullable": true, "type": "string"})", false, false},
      {R"({"nullable": false})", false, false},
      {R"({"additionalProperties": true, "items": {}, "unevaluatedItems": {"title": "t"}})", true, true},
      {R"({"additionalProperties": false})", false, false},
      {R"({"properties": {"a": {}}})", false, true},
      {R"({"patternProperties": {"a": {"type": "string"}}})", false, false},
      {R"({"items": [{}, true]})", false, true},
      {R"({"items": []})", false, true},
      {R"({"items": [{}, false]})", false, false},
      {R"({"items": 3})", false, false},
  };
  for (const AcceptCase& c : cases) {
    const json::Value schema = read(c.schema);
    EXPECT_EQ(accepts_every_instance(schema), c.plain) << c.schema;
    // A new set for each row keeps one schema's walk from influencing the next.
    VisitedSchemas visited;
    EXPECT_EQ(accepts_every_instance_resolved(schema, schema, visited), c.resolved) << c.schema;
    // The set must come back empty after a false answer as well as a true one, because callers may
    // hand the same set to their next call.
    EXPECT_TRUE(visited.empty()) << c.schema;
  }
}

// A reference counts as lone when only annotations such as "title" or "definitions" stand beside
// it. With "type" beside it the answer is false even though the target is {}. Targets that are
// missing, in another document, not strings or part of a cycle also give false rather than an
// error.
TEST(SchemaClassifiers, ResolvedTestFollowsLoneReferences) {
  struct Case {
    const char* root;
    bool accepts;
  };
  const std::vector<Case> cases = {
      {R"({"$ref": "#/definitions/a", "definitions": {"a": {}}})", true},
      {R"({"$ref": "#/definitions/a", "title": "t", "definitions": {"a": {"$ref": "#/definitions/b"},
                                                               "b": true}})", true},
      {R"({"$ref": "#/definitions/a", "definitions": {"a": {"type": "string"}}})", false},
      {R"({"$ref": "#"})", false},  // a reference to the root itself
      {R"({"$ref": "#/definitions/a", "definitions": {"a": {"$ref": "#/definitions/a"}}})", false},
      {R"({"$ref": "#/definitions/a", "type": "object", "definitions": {"a": {}}})", false},
      {R"({"$ref": "#/definitions/missing"})", false},
      {R"({"$ref": "#/definitions/My%20Type", "definitions": {"My Type": {}}})", true},
      {R"({"$ref": "#/definitions/%FF", "definitions": {}})", false},  // not UTF-8 once decoded
      {R"({"$ref": "other.json#/a"})", false},
      {R"({"$ref": 3})", false},
      {R"({"properties": {"a": {"$ref": "#/definitions/any"}}, "definitions": {"any": {}}})", true},
  };
  for (const Case& c : cases) {
    const json::Value root = read(c.root);
    VisitedSchemas visited;
    // The root is passed twice: once as the schema being judged and once as the document in which
    // "#/..." pointers are looked up, after percent-decoding, so "My%20Type" finds the key "My
    // Type".
    EXPECT_EQ(accepts_every_instance_resolved(root, root, visited), c.accepts) << c.root;
    EXPECT_TRUE(visited.empty()) << c.root;
  }
}

// There is no timing check: the test passes by finishing, since visiting about 10^12 paths one by
// one would not end in useful time. The bottom is a typed schema so that no branch accepts; with
// an accepting bottom, the first branch of each "anyOf" could settle its level and the doubling
// would go unnoticed.
TEST(SchemaClassifiers, ReferenceFanOutIsBoundedInWork) {
  // Every level an "anyOf" of two lone references to the level below: 2^40 paths to the bottom.
  std::string definitions = R"("l0": {"type": "string"})";
  for (int level = 1; level <= 40; ++level) {
    // The raw string stops just before the number, so the closing quote and brace are added by
    // hand. For level 1 this gives {"$ref": "#/definitions/l0"}, which the next statement uses for
    // both branches.
    const std::string below = R"({"$ref": "#/definitions/l)" + std::to_string(level - 1) + "\"}";
    definitions += ", \"l" + std::to_string(level) + "\": {\"anyOf\": [" + below + ", " + below + "]}";
  }
  const json::Value root = read(R"({"$ref": "#/definitions/l40", "definitions": {)" + definitions + "}}");
  VisitedSchemas visited;
  EXPECT_FALSE(accepts_every_instance_resolved(root, root, visited));
  EXPECT_TRUE(visited.empty());
}

TEST(SchemaClassifiers, DeepSchemasAndLongReferenceChainsEndWithoutAnAnswer) {
  // Nesting beyond the classifier depth answers false instead of exhausting the stack.
  std::string deep;
  for (int i = 0; i < 1500; ++i) deep += R"({"allOf": [)";
  deep += "{}";
  for (int i = 0; i < 1500; ++i) deep += "]}";
  // Each wrapper adds an object and an array, so with the innermost {} the text is 2 * 1500 + 1 =
  // 3001 containers deep. The reader's limit is set to 4000 so that the parse succeeds and the
  // classifiers meet the full depth.
  json::ReadOptions options;
  options.max_depth = 4000;
  const json::Value nested = *json::read_json(deep, options);
  // Logically this schema does accept everything, since it is only {} wrapped in "allOf". The
  // false therefore means that the walk gave up, and the reject test has to answer false for it
  // too: neither property may be claimed without proof.
  EXPECT_FALSE(accepts_every_instance(nested));
  EXPECT_FALSE(rejects_every_instance(nested, Draft::Draft202012));

  // A chain of 5000 definitions, each only referring to the next.
  json::Object definitions;
  // Link i points to i + 1, so d0 leads to d1 and d4999 to d5000, which is added after the loop as
  // the end of the chain.
  for (int i = 0; i < 5000; ++i) {
    json::Object link;
    link.insert_or_assign("$ref", json::Value::string("#/definitions/d" + std::to_string(i + 1)));
    definitions.insert_or_assign("d" + std::to_string(i), json::Value(std::move(link)));
  }
  // The chain ends in an empty schema, so following it to the end would give true. That makes the
  // false below a sign of the depth limit and not of the target.
  definitions.insert_or_assign("d5000", json::Value(json::Object()));
  json::Object root_object;
  root_object.insert_or_assign("$ref", json::Value::string("#/definitions/d0"));
  root_object.insert_or_assign("definitions", json::Value(std::move(definitions)));
  const json::Value root(std::move(root_object));
  VisitedSchemas visited;
  // No memo is passed here, so the chain is cut short; the next test gives a chain of the same
  // length a memo and expects the real answer.
  EXPECT_FALSE(accepts_every_instance_resolved(root, root, visited));
}

// With a memo (one per root, as a map's walk keeps), a chain of references longer than the depth
// limit is answered in stretches, deepest first, instead of being cut short: true for a chain that
// ends in a schema accepting everything, false for one ending in a type, whether its links are bare
// references or "allOf"s of one. Every link's answer is kept, and a cycle still answers false.
TEST(SchemaClassifiers, AMemoAnswersReferenceChainsPastTheDepthLimit) {
  constexpr int kLinks = 5000;
  // Both endings are needed. A walk that was cut short would also answer false, so only the
  // accepting end shows that the whole chain was followed, and only the typed end shows that the
  // memo does not simply answer true.
  for (const bool accepting_end : {true, false}) {
    for (const bool bare : {true, false}) {
      std::string definitions;
      for (int i = 0; i < kLinks; ++i) {
        const std::string next = R"({"$ref": "#/definitions/d)" + std::to_string(i + 1) + "\"}";
        // The "description" in the wrapped form is an annotation and must not change the answer.
        // Each link can end in a comma because the last definition, d5000, is always appended
        // after the loop.
        definitions += "\"d" + std::to_string(i) + "\": " +
                       (bare ? next : R"({"allOf": [)" + next + R"(], "description": "link"})") + ", ";
      }
      definitions += "\"d" + std::to_string(kLinks) + "\": " + (accepting_end ? "{}" : R"({"type": "string"})");
      const json::Value root = read(R"({"$ref": "#/definitions/d0", "definitions": {)" + definitions + "}}");
      SCOPED_TRACE(std::string(bare ? "bare" : "allOf") + (accepting_end ? ", accepting end" : ", typed end"));
      VisitedSchemas visited;
      // Declared inside the loops because every pass parses a new root, and kept answers hold only
      // for the root they were found in.
      AcceptsMemo memo;
      // Starts false so that the check after the call proves the call itself set it. Callers that
      // don't need it pass nullptr, as the later calls do.
      bool read_root = false;
      EXPECT_EQ(accepts_every_instance_resolved(root, root, visited, &read_root, &memo), accepting_end);
      EXPECT_TRUE(read_root);
      EXPECT_TRUE(visited.empty());
      // A lower bound, because schemas other than the 5000 links may have entries of their own.
      EXPECT_GE(memo.size(), static_cast<std::size_t>(kLinks));
      const json::Value* middle = root.get("definitions")->get("d2500");
      ASSERT_NE(middle, nullptr);
      // Starts halfway down the chain with the memo and set left by the first call. A kept answer
      // must agree with the one found from the root, for either ending.
      EXPECT_EQ(accepts_every_instance_resolved(*middle, root, visited, nullptr, &memo), accepting_end);
    }
  }
  const json::Value cycle = read(R"({"$ref": "#/definitions/a", "definitions": {
      "a": {"allOf": [{"$ref": "#/definitions/b"}]}, "b": {"allOf": [{"$ref": "#/definitions/a"}]}}})");
  VisitedSchemas visited;
  AcceptsMemo memo;
  EXPECT_FALSE(accepts_every_instance_resolved(cycle, cycle, visited, nullptr, &memo));
  // Asks again from inside the cycle with the same memo, so whatever the first walk kept about "b"
  // must not turn into a true.
  EXPECT_FALSE(accepts_every_instance_resolved(*cycle.get("definitions")->get("b"), cycle, visited, nullptr, &memo));
  EXPECT_TRUE(visited.empty());
}

// An "enum" or "const" rejects everything when none of its values passes the other keywords: [1,
// 2] with "string" leaves nothing, while [1, "a"] leaves "a". A false does not promise that some
// instance passes: {"not": {}, "type": "string"} matches nothing, yet the expected answer is
// false.
TEST(SchemaClassifiers, RejectsEveryInstance) {
  struct Case {
    const char* schema;
    bool rejects;
  };
  const std::vector<Case> cases = {
      {"false", true},
      {"true", false},
      {"null", false},
      {R"({"enum": []})", true},
      {R"({"enum": [1, 2], "type": "string"})", true},
      {R"({"enum": [1, "a"], "type": "string"})", false},
      {R"({"enum": [1.0], "type": "integer"})", false},  // 1.0 is integral
      {R"({"enum": [1.5], "type": "integer"})", true},
      {R"({"enum": [1.5], "type": ["integer", "null"]})", true},
      {R"({"enum": [1], "type": "number"})", false},
      {R"({"enum": [1], "type": "whatever"})", false},  // unusable type
      {R"({"enum": [1], "type": []})", true},           // the empty type set excludes everything
      {R"({"const": "a", "type": ["number", "null"]})", true},
      {R"({"const": "a"})", false},
      {R"({"const": null, "type": "null"})", false},
      {R"({"const": "a", "type": ["number", 3]})", false},
      {R"({"enum": [1], "const": "a", "type": "integer"})", true},  // the enum passes on to the const
      {R"({"not": {}})", true},
      {R"({"not": true, "title": "t", "properties": {}})", true},
      {R"({"not": {}, "type": "string"})", false},
      {R"({"not": {"type": "string"}})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rejects_every_instance(read(c.schema), Draft::Draft202012), c.rejects) << c.schema;
  }
  // Draft 4 has no "const": only the enumeration and the type are read, as its validator reads them,
  // also under "not" inside "not".
  const std::vector<Case> draft4 = {
      {R"({"const": "a", "type": ["number", "null"]})", false},
      {R"({"enum": [1], "const": "a", "type": "integer"})", false},
      {R"({"not": {"not": {"const": "a", "type": "integer"}}})", false},
      {R"({"enum": [1, 2], "type": "string"})", true},
  };
  for (const Case& c : draft4) {
    EXPECT_EQ(rejects_every_instance(read(c.schema), Draft::Draft4), c.rejects) << c.schema;
  }
  // Beside a "$ref", drafts 4 to 7 read nothing: the object is the reference alone, which this test
  // does not follow. From 2019-09 on the siblings count.
  for (const char* schema : {R"({"$ref": "#/c", "type": "number", "enum": ["a"]})", R"({"$ref": "#/c", "enum": []})",
                             R"({"$ref": "#/c", "type": "number", "const": "a"})"}) {
    for (const Draft draft : {Draft::Draft4, Draft::Draft6, Draft::Draft7}) {
      EXPECT_FALSE(rejects_every_instance(read(schema), draft)) << schema;
    }
    // The siblings settle the answer without the reference: "a" is not a number, and an empty
    // "enum" lists no value. Where "#/c" leads, or that it is missing here, makes no difference.
    EXPECT_TRUE(rejects_every_instance(read(schema), Draft::Draft202012)) << schema;
  }
  // Inside the accept test the draft is not known: a "not" of such an object constrains.
  EXPECT_FALSE(accepts_every_instance(read(R"({"not": {"$ref": "#/c", "enum": []}})")));
  // "nullable" and "x-nullable" false take null out of the types, as the loader's validator reads
  // them, and "nullable" true adds it.
  const std::vector<Case> nullable = {
      {R"({"enum": [null], "type": ["string", "null"], "nullable": false})", true},
      {R"({"enum": [null], "type": "null", "x-nullable": false})", true},
      {R"({"enum": [null], "type": "string", "nullable": true})", false},
      {R"({"enum": [null], "type": "string", "nullable": true, "x-nullable": false})", true},
  };
  for (const Case& c : nullable) {
    EXPECT_EQ(rejects_every_instance(read(c.schema), Draft::Draft4), c.rejects) << c.schema;
  }
}

TEST(SchemaClassifiers, KeywordsAndAnnotations) {
  struct DraftCase {
    Draft draft;
    const char* key;
    bool known;
  };
  // A keyword's range can end as well as begin: "$recursiveRef" is known in 2019-09 but no longer
  // in 2020-12. The unknown draft recognises keywords from different drafts, here "then" and
  // "$dynamicRef", and an "x-" key is known even in draft 4.
  const std::vector<DraftCase> drafts = {
      {Draft::Draft6, "if", false},           {Draft::Draft7, "else", true},
      {Draft::Unknown, "then", true},         {Draft::Draft4, "const", false},
      {Draft::Draft6, "propertyNames", true}, {Draft::Draft202012, "$recursiveRef", false},
      {Draft::Draft201909, "$recursiveRef", true}, {Draft::Unknown, "$dynamicRef", true},
      {Draft::Draft201909, "prefixItems", false},  {Draft::Draft7, "dependentRequired", false},
      {Draft::Draft201909, "unevaluatedProperties", true}, {Draft::Draft4, "x-anything", true},
  };
  for (const DraftCase& c : drafts) {
    EXPECT_EQ(keyword_in_draft(c.draft, c.key), c.known) << c.key << " in " << static_cast<int>(c.draft);
  }
  // The test goes by the key alone, so "x-nullable" counts as an annotation although its value
  // false refuses null. Code that skips annotations has to look at that value separately, as the
  // accept test's first table requires.
  for (const char* key : {"x-", "x-nullable", "x-foo", "$id", "title", "$defs", "example", "default", "$schema",
                          "$anchor", "$comment", "examples", "readOnly", "writeOnly", "deprecated",
                          "description", "definitions", "$vocabulary"}) {
    EXPECT_TRUE(is_annotation_keyword(key)) << key;
  }
  // The extension prefix needs its hyphen and a lower-case x, so "x" and "X-foo" do not qualify.
  for (const char* key : {"x", "nullable", "$ref", "type", "X-foo", "discriminator", "xml"}) {
    EXPECT_FALSE(is_annotation_keyword(key)) << key;
  }
}

TEST(SchemaClassifiers, LocateReferenceTarget) {
  const json::Value root = read(R"({
    "a": {"type": "string"},
    "a b": {"type": "number"},
    "c~d": {"x/y": 1},
    "$defs": {"named": {"$anchor": "foo", "type": "null"},
              "own": {"$id": "http://example.com/own", "$anchor": "hidden"}},
    "properties": {"p": {"$anchor": "bar"}}
  })");
  struct Case {
    const char* reference;
    Draft draft;
    // The pointer expected for the target, or nullopt where nothing may be found. The empty string
    // is a real result: it names the root.
    std::optional<std::string> pointer;
  };
  // Percent escapes are decoded in the resulting pointer, but "~0" and "~1" stay: "#/a%20b"
  // becomes "/a b", while "#/c~0d/x~1y" keeps its tildes. A missing "#" and a doubled one are both
  // tolerated.
  const std::vector<Case> cases = {
      {"#", Draft::Draft202012, ""},
      {"", Draft::Draft202012, ""},
      {"##/a", Draft::Draft202012, "/a"},
      {"/a", Draft::Draft202012, "/a"},
      {"#/a%20b", Draft::Draft202012, "/a b"},
      {"#/c~0d/x~1y", Draft::Draft202012, "/c~0d/x~1y"},
      {"#/missing", Draft::Draft202012, std::nullopt},
      {"#/a%FF", Draft::Draft202012, std::nullopt},
      {"other.json#/a", Draft::Draft202012, std::nullopt},
      {"#foo", Draft::Draft202012, "/$defs/named"},
      {"#bar", Draft::Draft202012, "/properties/p"},
      {"#foo", Draft::Draft7, std::nullopt},       // "$anchor" is no anchor before 2019-09
      {"#hidden", Draft::Draft202012, std::nullopt},  // inside a resource of its own
      {"#nothing", Draft::Draft202012, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LocatedSchema> found = locate_reference_target(root, c.reference, c.draft);
    // Fatal on a mismatch, because the lines below dereference both optionals. The next line skips
    // rows where both are empty.
    ASSERT_EQ(found.has_value(), c.pointer.has_value()) << c.reference;
    if (!found) continue;
    EXPECT_EQ(found->pointer, *c.pointer) << c.reference;
    EXPECT_EQ(found->value, validator::referencing::resolve_pointer(root, *c.pointer)) << c.reference;
  }
}

TEST(SchemaClassifiers, DialectRecordsAndChildPointers) {
  EXPECT_EQ(detect_node_dialect(read(R"({"$schema": "http://json-schema.org/draft-07/schema#"})"),
                                Draft::Draft202012, "/properties/a"),
            std::nullopt);
  EXPECT_EQ(detect_node_dialect(read(R"({"$schema": "https://spec.openapis.org/oas/3.1/dialect/base"})"),
                                Draft::Draft4, ""),
            std::nullopt);
  EXPECT_EQ(detect_node_dialect(read(R"({"$schema": 3})"), Draft::Draft4, ""), std::nullopt);
  // The only call that yields a record: an unrecognised "$schema" is reported with its place, its
  // URI and the draft passed in. A known draft, the OpenAPI dialect and a "$schema" that is not a
  // string yield none.
  EXPECT_EQ(detect_node_dialect(read(R"({"$schema": "https://example.com/mine"})"), Draft::Draft7,
                                "/properties/a"),
            (DialectRecord{"/properties/a", "https://example.com/mine", Draft::Draft7}));

  struct Case {
    const char* parent;
    const char* key;
    const char* pointer;
  };
  // Keys are escaped as JSON Pointer asks, "~" to "~0" and "/" to "~1", with the tilde first. In
  // the other order "a/b~c" would become "a~01b~0c", since the new "~1" would be escaped again. An
  // empty key still adds its slash, so "/x/" stays distinct from "/x".
  for (const Case& c : std::vector<Case>{{"", "a", "/a"},
                                         {"/properties", "a/b~c", "/properties/a~1b~0c"},
                                         {"/x", "", "/x/"},
                                         {"", "~1", "/~01"}}) {
    EXPECT_EQ(child_pointer(c.parent, c.key), c.pointer);
  }
}

}  // namespace
}  // namespace kestrova::coverage
