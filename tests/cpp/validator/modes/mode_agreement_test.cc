// Every keyword's cases through is_valid, validate, iter_errors, evaluation and trace, fused and
// unfused (modes/mode_agreement.h).
#include "mode_agreement.h"

#include <gtest/gtest.h>

namespace kestrova::validator::testing {
namespace {

// One group of cases in the table. A new group needs only a new row, since the test below walks
// whatever the table holds.
struct KeywordCases {
  // A label for failure messages only. It is never matched against a schema, so one label such as
  // "numbers" may cover several keywords.
  std::string_view keyword;
  // The cases hold string views, not copies of their text. The string literals used here live as
  // long as the program; text built at run time would leave the views dangling.
  std::vector<ModeCase> cases;
};

// The third value of a case is the verdict expected under Draft 2020-12 with otherwise default
// options, because the caller passes no draft. Several cases sit where a shortcut would go wrong:
// 0.3 is a multiple of 0.1 in decimal though not in binary doubles, 1e399 and 1e400 lie beyond a
// double's range yet must still compare, and "é" is one character, short of minLength 2, though it
// takes two bytes in UTF-8. The "ipv4" case is valid because "format" does not reject by default.
const std::vector<KeywordCases>& keyword_cases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<KeywordCases> table = {
      {"type",
       {{R"({"type": "integer"})", "1.0", true},
        {R"({"type": "integer", "minimum": 0})", "2.5", false},
        {R"({"type": "integer", "minimum": 0})", "1e2", true},
        {R"({"type": "integer", "minimum": 0})", "-3", false},
        {R"({"type": "integer", "maximum": 1e30})", "123456789012345678901234567890", true},
        {R"({"type": "integer", "maximum": 0})", R"("1")", false},
        {R"({"type": ["string", "null"]})", "3", false},
        {R"({"type": "object"})", "[]", false}}},
      {"enum/const",
       {{R"({"enum": [1, "a", null]})", "1.0", true},
        {R"({"enum": [1, "a", null]})", R"("b")", false},
        {R"({"const": {"a": [1]}})", R"({"a": [1.0]})", true},
        {R"({"const": {"a": [1]}})", R"({"a": [2]})", false}}},
      {"numbers",
       {{R"({"minimum": 2, "exclusiveMaximum": 5})", "5", false},
        {R"({"maximum": 1e400})", "1e399", true},
        {R"({"multipleOf": 0.1})", "0.3", true},
        {R"({"multipleOf": 3})", "7", false}}},
      {"strings",
       {{R"({"minLength": 2, "maxLength": 3})", R"("é")", false},
        {R"({"pattern": "^a+$"})", R"("aaa")", true},
        {R"({"pattern": "^a+$"})", R"("ab")", false},
        {R"({"format": "ipv4"})", R"("300.1.1.1")", true}}},
      {"arrays",
       {{R"({"type": "array", "items": {"type": "integer"}, "minItems": 2})", "[1]", false},
        {R"({"type": "array", "items": {"type": "integer"}, "maxItems": 2})", "[1, 2.5]", false},
        {R"({"type": "array", "items": {"minimum": 0}, "minItems": 1})", "[0, 3]", true},
        {R"({"type": "array", "items": false})", "[]", true},
        {R"({"type": "array", "items": {"type": "string"}})", R"({"a": 1})", false},
        // "type" reports before the value assertions fused or not, and the limits after them.
        {R"({"type": "array", "enum": [], "items": {}})", "1", false},
        {R"({"type": "array", "minimum": 2, "items": {}, "maxItems": 0})", "1", false},
        {R"({"items": {"type": "integer"}, "const": [2], "type": "array", "minItems": 2})", "[1.5]", false},
        {R"({"prefixItems": [{"type": "string"}], "items": {"type": "integer"}})", R"(["a", 1, "b"])", false},
        {R"({"contains": {"const": 2}, "minContains": 2})", "[2, 1, 2]", true},
        {R"({"uniqueItems": true})", "[1, 1.0]", false}}},
      {"objects",
       {{R"({"properties": {"a": {"type": "string"}, "b": {}}, "required": ["a", "b"]})", R"({"a": "x"})", false},
        {R"({"properties": {"a": {"type": "string"}, "b": {}}, "required": ["a", "b"]})", R"({"a": 1, "b": 2})", false},
        {R"({"properties": {"a": {"type": "string"}, "b": {}}, "required": ["a", "b"]})", R"({"a": "x", "b": 2})", true},
        {R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"a": 1, "c": 2})", false},
        {R"({"patternProperties": {"^x": {"type": "integer"}}})", R"({"xa": "s"})", false},
        {R"({"propertyNames": {"maxLength": 1}, "minProperties": 1})", R"({"ab": 1})", false},
        {R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})", false},
        {R"({"dependentSchemas": {"a": {"required": ["c"]}}})", R"({"a": 1, "c": 0})", true}}},
      {"applicators",
       {{R"({"allOf": [{"minimum": 1}, {"maximum": 3}]})", "4", false},
        {R"({"anyOf": [{"type": "string"}, {"minimum": 1}]})", "0", false},
        {R"({"oneOf": [{"minimum": 1}, {"minimum": 2}]})", "5", false},
        {R"({"not": {"type": "null"}})", "null", false},
        {R"({"if": {"minimum": 10}, "then": {"multipleOf": 2}, "else": {"maximum": 3}})", "11", false},
        {R"({"if": {"minimum": 10}, "then": {"multipleOf": 2}, "else": {"maximum": 3}})", "2", true}}},
      {"references",
       {{R"({"$defs": {"n": {"type": "integer"}}, "$ref": "#/$defs/n"})", R"("x")", false},
        {R"({"$defs": {"t": {"items": {"$ref": "#/$defs/t"}, "type": "array"}}, "$ref": "#/$defs/t"})", "[[[]], [1]]", false},
        {R"({"$defs": {"t": {"items": {"$ref": "#/$defs/t"}, "type": "array"}}, "$ref": "#/$defs/t"})", "[[[]], []]", true}}},
      {"unevaluated",
       {{R"({"properties": {"a": {}}, "unevaluatedProperties": false})", R"({"a": 1, "b": 2})", false},
        {R"({"allOf": [{"properties": {"b": {}}}], "properties": {"a": {}}, "unevaluatedProperties": false})", R"({"a": 1, "b": 2})", true},
        {R"({"prefixItems": [{}], "unevaluatedItems": false})", "[1, 2]", false}}},
      {"content",
       {{R"({"contentMediaType": "application/json", "contentEncoding": "base64"})", R"("e30=")", true}}},
  };
  return table;
}

// The assertions inside expect_modes_agree return from that helper only, so a schema that does not
// compile fails its own case and the loop goes on to the rest.
TEST(ModeAgreement, EveryKeywordCaseAgreesAcrossModesFusedAndUnfused) {
  for (const KeywordCases& keyword : keyword_cases()) {
    // Lasts for one pass of the loop, so a failure names the group as well as the schema and
    // instance that the helper adds.
    SCOPED_TRACE(keyword.keyword);
    for (const ModeCase& c : keyword.cases) expect_modes_agree(c);
  }
}

// Covers shapes whose meaning depends on the draft, which the table above cannot hold because it
// runs under Draft 2020-12 alone.
TEST(ModeAgreement, DraftFourAndSevenShapesAgree) {
  // In Draft 4 a boolean "exclusiveMaximum" changes how "maximum" is read, so 3 fails against a
  // maximum of 3. An integer there must also be written without a fraction: 1.0 fails "integer"
  // here but passes it in the table above.
  const ModeCase cases[] = {
      {R"({"type": "array", "items": {"type": "integer"}, "maxItems": 1})", "[1, 2]", false},
      {R"({"maximum": 3, "exclusiveMaximum": true})", "3", false},
      {R"({"type": "integer", "minimum": 0})", "1.0", false},
      {R"({"type": "integer", "minimum": 0})", "10", true},
      {R"({"properties": {"a": {}, "b": {}}, "required": ["a", "b"]})", R"({"b": 1})", false},
  };
  for (const ModeCase& c : cases) expect_modes_agree(c, Draft::Draft4);
  // Draft 7 still has the single "dependencies" keyword, whose array form lists required names:
  // "a" is present without "b", so the object fails. The table covers the later
  // "dependentRequired" and "dependentSchemas" instead.
  expect_modes_agree({R"({"dependencies": {"a": ["b"]}, "type": "object"})", R"({"a": 1})", false},
                     Draft::Draft7);
}

// Fusion off really compiles another tree: the array checks and the fused "items" entry are gone.
TEST(ModeAgreement, FusionOffCompilesKeywordByKeyword) {
  // Three keywords that fusion can merge, so the two compiles must differ in their number of
  // entries. Without this test the agreement tests could pass while comparing two identical trees.
  const json::Value schema = parse(R"({"type": "array", "items": {"type": "integer"}, "minItems": 1})");
  ValidationOptions options;
  auto fused = compile_validator(options, schema);
  // The only option changed between the two compiles, so a difference between the trees comes from
  // fusion.
  options.fuse_keywords = false;
  auto unfused = compile_validator(options, schema);
  // Both results are dereferenced below, so a failed compile has to end the test here.
  ASSERT_TRUE(fused.has_value());
  ASSERT_TRUE(unfused.has_value());
  EXPECT_TRUE(fused->root().body().array_checks());
  // "type", "items" and "minItems" share a single entry when fused.
  EXPECT_EQ(fused->root().body().entries().size(), 1u);
  EXPECT_FALSE(unfused->root().body().array_checks());
  // One entry for each of the schema's three keywords.
  EXPECT_EQ(unfused->root().body().entries().size(), 3u);
}

}  // namespace
}  // namespace kestrova::validator::testing
