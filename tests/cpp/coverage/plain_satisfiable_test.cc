// The plain shortcut against its oracle, the schema analysis: wherever plainly_satisfiable answers
// true for a schema that passes its meta-schema check, analyse_schema must answer the empty map.
// Checked on a table of small cases (with the unsatisfiable ones it must refuse), over every schema
// of the JSON-Schema-Test-Suite and every schema of the shared descriptions, and over random
// schemas of the keywords it reasons about.
#include "coverage/analysis/plain_satisfiable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "coverage/analysis/schema_analysis.h"
#include "json/reader.h"
#include "json/shared_value.h"
#include "json/writer.h"
#include "support/description_corpus.h"
#include "support/suite_remotes.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

namespace fs = std::filesystem;

// Text that does not parse is recorded as a failure but does not end the test: the caller goes on
// with a default-constructed value.
json::Value read(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// The validator hands back a null pointer when the schema conforms, so null is the passing answer
// here.
bool passes_meta_check(const json::Value& schema, Draft draft) {
  return validator::meta::validate_against_meta_schema(draft, schema) == nullptr;
}

// What the analysis answers, as text: "empty", the unsatisfiable pointers, or "failed".
// The analysis reads the schema as the loader's validator does, as the shortcut's users (the maps) do.
std::string analysis_text(const json::Value& schema, Draft draft) {
  const AnalysisAnswer answer = analyse_schema(schema, draft, MetaCheck::Run, AnalysisSettings{SchemaReading::OpenApi});
  // The answer is a variant. When it does not hold the map, get_if gives null and the text is
  // "failed", which differs from "empty", so a schema the shortcut accepts but the analysis cannot
  // finish counts as a broken promise.
  const auto* map = std::get_if<UnsatisfiableMap>(&answer);
  if (map == nullptr) return "failed";
  if (map->empty()) return "empty";
  // Callers test for the prefix "unsatisfiable", so a change to this wording has to be made in
  // them as well. Each pointer is quoted because the root's pointer is the empty string, which
  // would otherwise not show: it prints as ''.
  std::string out = "unsatisfiable at";
  for (const auto& [pointer, causes] : *map) out += " '" + pointer + "'";
  return out;
}

// The shortcut's promise for one schema: empty when it holds (or the shortcut does not answer, or
// the meta-schema check fails first), else what the analysis answered instead.
std::string broken_promise(const json::Value& schema, Draft draft) {
  // The shortcut is asked first, so a schema it refuses costs neither the meta-schema check nor
  // the analysis.
  if (!plainly_satisfiable(schema, draft) || !passes_meta_check(schema, draft)) return "";
  const std::string answer = analysis_text(schema, draft);
  return answer == "empty" ? "" : answer;
}

// ---- small cases

enum class Expect : std::uint8_t {
  Plain,          // answered true; the analysis finds nothing
  Unsatisfiable,  // refused; the analysis finds some place unsatisfiable
  Refused,        // refused: beyond the shortcut, whatever the analysis finds
};

// The text is a view, which must outlive the case. The tables here use string literals, which live
// as long as the program.
struct Case {
  std::string_view schema;
  Draft draft;
  Expect expect;
};

constexpr Draft k4 = Draft::Draft4;
constexpr Draft k7 = Draft::Draft7;
constexpr Draft k2020 = Draft::Draft202012;

std::string_view referencing_name(Draft draft) { return validator::referencing::draft_name(draft); }

// Runs the shortcut and the analysis on each case and checks the pair against what the case
// expects. The checks are EXPECT, not ASSERT, so one failing case does not hide those after it,
// and the label carries the schema and draft because all cases fail on the same lines.
void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const json::Value schema = read(c.schema);
    const bool plain = plainly_satisfiable(schema, c.draft);
    const std::string answer = analysis_text(schema, c.draft);
    const std::string label = std::string(c.schema) + " under " + std::string(referencing_name(c.draft));
    switch (c.expect) {
      case Expect::Plain:
        EXPECT_TRUE(plain) << label;
        EXPECT_EQ(answer, "empty") << label;
        break;
      case Expect::Unsatisfiable:
        EXPECT_FALSE(plain) << label;
        // Tests the prefix alone: a case says that some place is unsatisfiable, not which one.
        EXPECT_TRUE(answer.starts_with("unsatisfiable")) << label << ": " << answer;
        break;
      case Expect::Refused:
        EXPECT_FALSE(plain) << label;
        // After a refusal broken_promise returns "" at once, so this adds something just when the
        // expectation above has failed: it then shows whether the wrongly accepted schema also
        // contradicts the analysis.
        EXPECT_EQ(broken_promise(schema, c.draft), "") << label;
        break;
    }
  }
}

// A range is judged by the values its type can take. From 1.5 to 2.5 there is the integer 2, from
// 1.5 to 1.7 there is none, and strictly between 1 and 2 there are numbers but no integers. In
// draft 4 the exclusive keywords are flags on "minimum" and "maximum", later they are bounds
// themselves, so the same range is written in both ways.
TEST(PlainSatisfiable, ValueKeywordsAreWeighedPerType) {
  // Numbers compare by exact decimal value: 0.30000000000000001 is above 0.3, though both read as
  // the same double, so that range is crossed, while 1e2 and 100.0 are one value. For integers a
  // multiple must lie in the range: from 10 upwards 12 is a multiple of 3, but 1 to 4 holds no
  // multiple of 5. With unique items the item schema limits the length: an enum of two values
  // cannot fill three places.
  check_cases({
      {"true", k2020, Expect::Plain},
      {"{}", k2020, Expect::Plain},
      {R"({"type": "string", "minLength": 2, "maxLength": 5, "title": "t", "x-a": 1})", k2020, Expect::Plain},
      {R"({"type": "string", "minLength": 5, "maxLength": 2})", k2020, Expect::Unsatisfiable},
      {R"({"type": "integer", "minimum": 1, "maximum": 1})", k2020, Expect::Plain},
      {R"({"type": "integer", "minimum": 1.5, "maximum": 2.5})", k2020, Expect::Plain},
      {R"({"type": "integer", "minimum": 1.5, "maximum": 1.7})", k2020, Expect::Unsatisfiable},
      {R"({"type": "integer", "minimum": 1.5, "maximum": 1.7})", k4, Expect::Unsatisfiable},
      {R"({"type": "integer", "exclusiveMinimum": 1, "exclusiveMaximum": 2})", k2020, Expect::Unsatisfiable},
      {R"({"type": "number", "exclusiveMinimum": 1, "exclusiveMaximum": 2})", k2020, Expect::Plain},
      {R"({"type": "number", "exclusiveMinimum": 1, "maximum": 1})", k2020, Expect::Unsatisfiable},
      {R"({"type": "number", "minimum": 1, "maximum": 1})", k2020, Expect::Plain},
      {R"({"type": "number", "minimum": 1, "maximum": 1, "exclusiveMaximum": true})", k4, Expect::Unsatisfiable},
      {R"({"type": "number", "minimum": 1, "maximum": 2, "exclusiveMaximum": true})", k4, Expect::Plain},
      {R"({"type": "integer", "minimum": 1, "maximum": 2, "exclusiveMinimum": true, "exclusiveMaximum": true})",
       k4, Expect::Unsatisfiable},
      {R"({"type": "number", "minimum": 1e2, "maximum": 100.0})", k2020, Expect::Plain},
      {R"({"type": "number", "minimum": 0.30000000000000001, "maximum": 0.3})", k2020, Expect::Unsatisfiable},
      // Bounds bind numbers alone: a string satisfies crossed bounds.
      {R"({"minimum": 5, "maximum": 3})", k2020, Expect::Plain},
      {R"({"type": ["integer", "string"], "minimum": 5, "maximum": 3})", k2020, Expect::Plain},
      {R"({"type": "integer", "multipleOf": 3, "minimum": 10})", k2020, Expect::Plain},
      {R"({"type": "integer", "multipleOf": 5, "minimum": 1, "maximum": 4})", k2020, Expect::Unsatisfiable},
      {R"({"type": "number", "multipleOf": 0.5, "minimum": 1, "maximum": 2})", k2020, Expect::Refused},
      {R"({"type": "array", "minItems": 3, "maxItems": 2})", k2020, Expect::Unsatisfiable},
      {R"({"type": "array", "minItems": 2, "uniqueItems": true})", k2020, Expect::Plain},
      {R"({"type": "array", "minItems": 3, "uniqueItems": true, "items": {"enum": [1, 2]}})", k2020,
       Expect::Unsatisfiable},
      {R"({"type": "array", "minItems": 1, "items": {"type": "string", "maxLength": 3}})", k2020, Expect::Plain},
      {R"({"type": "array", "items": [{"type": "string"}]})", k7, Expect::Refused},
  });
}

// One listed value of an allowed type is enough: "a" carries ["a", 1] for a string, and in draft 4
// the 2 carries [1.0, 2] for an integer, where 1.0 alone does not.
TEST(PlainSatisfiable, ListedValuesMustHaveAnAllowedType) {
  // The two "abc" cases show the limit of the shortcut. It refuses both, although "abc" does meet
  // a minLength of 1, since a refusal costs no more than the full analysis while a wrong
  // acceptance would break the promise.
  check_cases({
      {R"({"type": "string", "enum": ["a", 1]})", k2020, Expect::Plain},
      {R"({"type": "string", "enum": [1, 2]})", k2020, Expect::Unsatisfiable},
      {R"({"type": "integer", "enum": [1]})", k4, Expect::Plain},
      // Integers by value from draft 6 on, by spelling in draft 4 (no value satisfies the second,
      // which the analysis keeps as an integer-typed set of values and does not find).
      {R"({"type": "integer", "enum": [1.0]})", k2020, Expect::Plain},
      {R"({"type": "integer", "enum": [1.0]})", k4, Expect::Refused},
      {R"({"type": "integer", "enum": [1.0, 2]})", k4, Expect::Plain},
      {R"({"type": "integer", "const": 2.5})", k2020, Expect::Unsatisfiable},
      {R"({"type": "boolean", "const": false})", k2020, Expect::Plain},
      // "const" is no keyword of draft 4.
      {R"({"type": "boolean", "const": 1})", k4, Expect::Plain},
      // Beside other keywords the values are not weighed here.
      {R"({"type": "string", "enum": ["abc"], "maxLength": 1})", k2020, Expect::Unsatisfiable},
      {R"({"type": "string", "enum": ["abc"], "minLength": 1})", k2020, Expect::Refused},
      {R"({"enum": []})", k2020, Expect::Unsatisfiable},
  });
}

// A full date such as 2020-01-01 has ten characters, so a maxLength of 3 leaves no string. Without
// a "type" the same pair is plain, because a value that is no string meets both keywords. A
// maxLength of 30 does leave room, yet the shortcut refuses it.
TEST(PlainSatisfiable, FormatsAssertAsTheLoadersValidatorReadsThem) {
  // The largest int32 is 2147483647, so a minimum of 3000000000 leaves nothing. "binary" stands in
  // contrast to "uuid" and "email": under it the empty string is accepted, so a maxLength of 0
  // stays satisfiable.
  check_cases({
      {R"({"type": "string", "format": "date"})", k4, Expect::Plain},
      {R"({"type": "string", "format": "date", "maxLength": 3})", k4, Expect::Unsatisfiable},
      {R"({"type": "string", "format": "date", "maxLength": 30})", k7, Expect::Refused},
      {R"({"type": "string", "format": "ipv4", "enum": ["abc"]})", k7, Expect::Unsatisfiable},
      // Asserting from 2019-09 on too, as the loader compiles every schema.
      {R"({"type": "string", "format": "date", "maxLength": 3})", k2020, Expect::Unsatisfiable},
      {R"({"format": "date", "maxLength": 3})", k4, Expect::Plain},
      {R"({"allOf": [{"type": "string", "format": "date"}, {"maxLength": 3}]})", k4, Expect::Unsatisfiable},
      // The loader's number formats refuse every value that is no number, and hold integers within
      // their range whatever the text.
      {R"({"type": "integer", "format": "int32", "minimum": 1, "maximum": 3})", k4, Expect::Plain},
      {R"({"type": "integer", "format": "int32", "minimum": 3000000000})", k4, Expect::Unsatisfiable},
      {R"({"type": "number", "format": "double", "minimum": 0.5, "maximum": 0.75})", k2020, Expect::Plain},
      {R"({"format": "int64"})", k4, Expect::Plain},
      {R"({"type": "string", "format": "int32", "maxLength": 3})", k7, Expect::Unsatisfiable},
      {R"({"type": ["string", "null"], "format": "float"})", k2020, Expect::Unsatisfiable},
      // Its text formats that JSON Schema defines later check as the built-in ones, in every draft,
      // and "uuid4" is a check of its own.
      {R"({"type": "string", "format": "uuid", "minLength": 36, "maxLength": 36})", k4, Expect::Refused},
      {R"({"type": "string", "format": "uuid", "maxLength": 0})", k4, Expect::Unsatisfiable},
      {R"({"type": "string", "format": "uuid4", "maxLength": 0})", k4, Expect::Unsatisfiable},
      {R"({"type": "string", "format": "email", "maxLength": 0})", k4, Expect::Unsatisfiable},
      {R"({"type": "string", "format": "binary", "maxLength": 0})", k4, Expect::Plain},
  });
}

// "nullable" and "x-nullable" false refuse null beside whatever "type" allows.
TEST(PlainSatisfiable, FalseNullFlagsRefuseNull) {
  // The flag takes away null and nothing else: ["null", "string"] still has strings, and a schema
  // without "type" has the other types. It also acts across allOf, where one conjunct asks for
  // null and another refuses it. A flag of true leaves a null type as it was.
  check_cases({
      {R"({"type": "null", "nullable": false})", k4, Expect::Unsatisfiable},
      {R"({"type": ["null", "string"], "x-nullable": false})", k4, Expect::Plain},
      {R"({"nullable": false})", k2020, Expect::Plain},
      {R"({"allOf": [{"type": "null"}, {"x-nullable": false}]})", k7, Expect::Unsatisfiable},
      {R"({"type": "null", "nullable": true})", k4, Expect::Plain},
  });
}

// The analysis reports places, not just the root. {"properties": {"a": false}} accepts the empty
// object, yet the place of "a" accepts nothing, so the map is not empty and the shortcut has to
// refuse.
TEST(PlainSatisfiable, FalseSubschemasAreUnsatisfiablePlaces) {
  // This holds for a false branch beside a good one in anyOf as well, and for
  // "additionalProperties": false in draft 4, a draft that otherwise has no boolean schemas.
  check_cases({
      {"false", k2020, Expect::Unsatisfiable},
      {R"({"properties": {"a": false}})", k2020, Expect::Unsatisfiable},
      {R"({"type": "object", "additionalProperties": false})", k4, Expect::Unsatisfiable},
      {R"({"anyOf": [false, {"type": "string"}]})", k2020, Expect::Unsatisfiable},
      {R"({"items": false})", k2020, Expect::Unsatisfiable},
      {R"({"allOf": [true, {"type": "string"}]})", k2020, Expect::Plain},
  });
}

// A required name takes its schema from "properties" or, when it is not listed there, from
// "additionalProperties". Counts are weighed against the names: two required properties cannot fit
// under a maxProperties of 1. In the last case null satisfies the schema, so the clash between
// "required" and a maxProperties of 0 does not matter.
TEST(PlainSatisfiable, ObjectsNeedTheirRequiredProperties) {
  check_cases({
      {R"({"type": "object", "required": ["a"], "properties": {"a": {"type": "string"}}})", k2020, Expect::Plain},
      {R"({"type": "object", "required": ["a"], "properties": {"a": {"type": "string", "minLength": 3, "maxLength": 1}}})",
       k2020, Expect::Unsatisfiable},
      {R"({"type": "object", "required": ["a", "b"], "maxProperties": 1})", k2020, Expect::Unsatisfiable},
      {R"({"type": "object", "minProperties": 3, "maxProperties": 2})", k2020, Expect::Unsatisfiable},
      {R"({"type": "object", "required": ["a"], "additionalProperties": {"type": "integer"}})", k2020, Expect::Plain},
      {R"({"type": "object", "minProperties": 1, "additionalProperties": {"type": "integer", "minimum": 2, "maximum": 1}})",
       k2020, Expect::Unsatisfiable},
      // Required properties of a type that need not be an object bind nothing.
      {R"({"type": ["object", "null"], "required": ["a"], "maxProperties": 0})", k2020, Expect::Plain},
  });
}

// A least fixed point starts with no place proven and adds a place once all it needs is proven. In
// the chain, the string "c" proves b, b proves a, and a proves the root. A place that needs itself
// is never added, which is right, as no finite value could satisfy it; an optional property or a
// null alternative breaks that need.
TEST(PlainSatisfiable, ReferencesAreFollowedToALeastFixedPoint) {
  // In the decoding case %20 becomes a space, ~1 a slash and ~0 a tilde, so a%20b~1c~0 names the
  // member "a b/c~". A space written raw in the reference is refused, as are a missing target, an
  // anchor, another document and a schema with an identifier of its own, for which a plain walk
  // from the root may not give the right target.
  check_cases({
      // A loop through an optional property.
      {R"({"$ref": "#/$defs/n", "$defs": {"n": {"type": "object", "properties": {"next": {"$ref": "#/$defs/n"}}}}})",
       k2020, Expect::Plain},
      {R"({"type": "object", "properties": {"child": {"$ref": "#"}}})", k2020, Expect::Plain},
      // A required chain that ends.
      {R"({"$ref": "#/definitions/a", "definitions": {
            "a": {"type": "object", "required": ["b"], "properties": {"b": {"$ref": "#/definitions/b"}}},
            "b": {"type": "object", "required": ["c"], "properties": {"c": {"type": "string"}}}}})",
       k4, Expect::Plain},
      // A required loop: no finite object, never assumed satisfiable.
      {R"({"$ref": "#/definitions/n", "definitions": {
            "n": {"type": "object", "required": ["next"], "properties": {"next": {"$ref": "#/definitions/n"}}}}})",
       k4, Expect::Refused},
      {R"({"type": "object", "required": ["self"], "properties": {"self": {"$ref": "#"}}})", k2020, Expect::Refused},
      {R"({"type": "array", "minItems": 1, "items": {"$ref": "#"}})", k2020, Expect::Refused},
      // The loop is left through null.
      {R"({"$ref": "#/$defs/n", "$defs": {"n": {"type": ["object", "null"], "required": ["next"],
                                                 "properties": {"next": {"$ref": "#/$defs/n"}}}}})",
       k2020, Expect::Plain},
      // Pointers decoded as the registry decodes them.
      {R"({"$ref": "#/$defs/a%20b~1c~0", "$defs": {"a b/c~": {"type": "string"}}})", k2020, Expect::Plain},
      {R"({"$ref": "#/list/1", "list": [{"type": "integer"}, {"type": "string", "minLength": 3, "maxLength": 1}]})",
       k2020, Expect::Unsatisfiable},
      {R"({"$ref": "#/list/0", "list": [{"type": "integer"}, {"type": "string"}]})", k2020, Expect::Plain},
      {R"({"$ref": "#/$defs/missing", "$defs": {}})", k2020, Expect::Refused},
      {R"({"$ref": "#/$defs/a b", "$defs": {"a b": {}}})", k2020, Expect::Refused},
      {R"({"$ref": "other.json#/a"})", k2020, Expect::Refused},
      {R"({"$ref": "#anchor", "$defs": {"a": {"$anchor": "anchor"}}})", k2020, Expect::Refused},
      {R"({"$dynamicRef": "#/$defs/a", "$defs": {"a": {}}})", k2020, Expect::Refused},
      {R"({"$id": "https://example.com/s", "type": "string"})", k2020, Expect::Refused},
      {R"({"properties": {"a": {"$schema": "http://json-schema.org/draft-07/schema#"}}})", k2020, Expect::Refused},
      // Unread definitions are no places, but the registry still reads their identifiers.
      {R"({"type": "string", "$defs": {"unused": {"type": "integer", "minimum": 3, "maximum": 1}}})", k2020,
       Expect::Plain},
      {R"({"type": "string", "definitions": {"unused": {"id": "http://x.test/a"}}})", k4, Expect::Refused},
      {R"({"type": "string", "definitions": {"unused": {"$ref": "other.json"}}})", k4, Expect::Refused},
      {R"({"$ref": "#/definitions/a", "properties": {"x": {"$ref": "other.json"}}, "definitions": {"a": {}}})", k4,
       Expect::Refused},
      // Values the registry does not read as schemas.
      {R"({"type": "object", "example": {"$id": "x", "id": "y", "$ref": "elsewhere.json"}, "x-a": {"$ref": "b.json"}})",
       k4, Expect::Plain},
  });
}

// The same siblings are judged in opposite ways by draft. A minLength of 5 with a maxLength of 1
// beside a draft 4 reference does no harm, since just the target counts. In 2020-12 a string type
// beside a reference to an integer leaves no value.
TEST(PlainSatisfiable, Draft4ReferencesStandForTheWholeObject) {
  check_cases({
      // Up to draft 7 the siblings of a reference are never read, false places included (the
      // analysis finds nothing in the second; the shortcut refuses a false subschema wherever it is).
      {R"({"$ref": "#/definitions/a", "type": "string", "minLength": 5, "maxLength": 1, "definitions": {"a": {}}})",
       k4, Expect::Plain},
      {R"({"$ref": "#/definitions/a", "properties": {"x": false}, "definitions": {"a": {}}})", k7, Expect::Refused},
      // From 2019-09 on they are conjoined with the target.
      {R"({"$ref": "#/$defs/a", "type": "string", "$defs": {"a": {"type": "integer"}}})", k2020, Expect::Unsatisfiable},
      {R"({"$ref": "#/$defs/a", "minLength": 1, "$defs": {"a": {"type": "string"}}})", k2020, Expect::Plain},
      {R"({"$ref": "#/$defs/a", "properties": {"x": false}, "$defs": {"a": {}}})", k2020, Expect::Refused},
  });
}

// Conjuncts that are satisfiable one by one can still exclude each other: a minimum of 5 in one
// and a maximum of 3 in the other, or a string and an integer type for the same property "a".
// Conjuncts about different properties, such as "id" and "revision", can be met together by one
// object holding both.
TEST(PlainSatisfiable, ConjunctsMustNotInteract) {
  // Types that overlap are narrowed, not refused: number with integer leaves integer, which still
  // has values up to 1 but none from 1.5 to 1.7. A definition that is a conjunct of itself and an
  // anyOf inside an allOf are both refused.
  check_cases({
      {R"({"allOf": [{"$ref": "#/$defs/a"}, {"type": "object", "properties": {"revision": {"enum": [3]}}}],
           "$defs": {"a": {"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}}}}})",
       k2020, Expect::Plain},
      {R"({"allOf": [{"$ref": "#/definitions/a"}, {"required": ["revision"], "properties": {"revision": {"enum": [3]}}}],
           "definitions": {"a": {"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}}}}})",
       k4, Expect::Plain},
      {R"({"allOf": [{"type": "integer", "minimum": 5}, {"maximum": 3}]})", k2020, Expect::Unsatisfiable},
      {R"({"allOf": [{"type": "string"}, {"type": "integer"}]})", k2020, Expect::Unsatisfiable},
      {R"({"allOf": [{"type": "number"}, {"type": "integer", "minimum": 1.5, "maximum": 1.7}]})", k2020,
       Expect::Unsatisfiable},
      {R"({"allOf": [{"type": "number"}, {"type": "integer"}], "maximum": 1})", k2020, Expect::Plain},
      {R"({"type": "object", "allOf": [{"required": ["a"], "properties": {"a": {"type": "string"}}},
                                        {"properties": {"a": {"type": "integer"}}}]})",
       k2020, Expect::Unsatisfiable},
      {R"({"type": "object", "allOf": [{"required": ["a"]}, {"additionalProperties": {"type": "string"}}],
           "properties": {"a": {"type": "integer"}}})",
       k2020, Expect::Refused},
      {R"({"allOf": [{"$ref": "#/$defs/a"}], "$defs": {"a": {"allOf": [{"$ref": "#/$defs/a"}]}}})", k2020,
       Expect::Refused},
      {R"({"allOf": [{"anyOf": [{"type": "string"}, {"type": "integer"}]}]})", k2020, Expect::Refused},
  });
}

// Two demands are tested. Some branch must hold together with the siblings: with a minimum of 10,
// maxima of 3 and 4 both fail, but a plain integer branch is enough. And each branch is a place of
// its own: one with a minLength of 2 and a maxLength of 1 is reported although the integer branch
// beside it accepts values.
TEST(PlainSatisfiable, AnyOfNeedsOneBranchBesideItsSiblings) {
  // oneOf, "pattern" and "not" are refused even where a value is easy to find, such as "a" for the
  // pattern ^a.
  check_cases({
      {R"({"description": "d", "anyOf": [{"type": "string", "maxLength": 5000}, {"$ref": "#/$defs/a"}],
           "$defs": {"a": {"type": "object"}}})",
       k2020, Expect::Plain},
      {R"({"anyOf": [{"type": "string", "minLength": 2, "maxLength": 1}, {"type": "integer"}]})", k2020,
       Expect::Unsatisfiable},
      {R"({"type": "integer", "minimum": 10, "anyOf": [{"maximum": 3}, {"maximum": 4}]})", k2020,
       Expect::Unsatisfiable},
      {R"({"type": "integer", "minimum": 10, "anyOf": [{"maximum": 3}, {"type": "integer"}]})", k2020, Expect::Plain},
      {R"({"type": "object", "required": ["a"], "anyOf": [{"properties": {"a": {"type": "string"}}}, {"minProperties": 1}]})",
       k2020, Expect::Plain},
      {R"({"type": "string", "oneOf": [{"minLength": 1}, {"maxLength": 3}]})", k2020, Expect::Refused},
      {R"({"type": "string", "pattern": "^a"})", k2020, Expect::Refused},
      {R"({"type": "string", "not": {"type": "integer"}})", k2020, Expect::Refused},
  });
}

// ---- the JSON-Schema-Test-Suite

TEST(PlainSatisfiable, HoldsOverTheSuite) {
  const fs::path suite = fs::path(KESTROVA_DATA_DIR) / "json-schema-test-suite" / "tests";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "no JSON-Schema-Test-Suite at " << suite;
  std::size_t schemas = 0;
  std::size_t plain = 0;
  // Contradictions are gathered as text and compared with "" at the end, so one run lists all of
  // them with their group names.
  std::string broken;
  for (const test_support::DraftFolder& folder : test_support::kSuiteDrafts) {
    for (const fs::path& file : test_support::suite_files(suite / std::string(folder.name))) {
      const std::optional<json::Value> groups = kestrova::testing::read_description(file);
      // A file that cannot be read, or is no list of groups, is passed over without a failure. The
      // minimum count at the end keeps a run that read next to nothing from passing.
      if (!groups || !groups->is_array()) continue;
      for (const json::Value& group : groups->as_array()) {
        const json::Value* schema = group.get("schema");
        const json::Value* tests = group.get("tests");
        if (schema == nullptr || tests == nullptr || !tests->is_array()) continue;
        Draft draft = folder.draft;
        // A schema that names its dialect is read under that one instead of the folder's draft.
        // The object test comes first because a suite schema may be true or false, which has no
        // members.
        if (const json::Value* dialect = schema->is_object() ? schema->get("$schema") : nullptr;
            dialect != nullptr && dialect->is_string()) {
          draft = validator::referencing::draft_for_dialect_uri(dialect->as_string());
          // Without a known draft there are no rules to compare the two answers by.
          if (draft == Draft::Unknown) continue;
        }
        const std::string name = std::string(folder.name) + "/" + file.filename().string() + " | " +
                                 json::to_compact(*group.get("description"));
        ++schemas;
        // Counted under the same two conditions broken_promise uses, so the total is the number of
        // schemas whose promise was really put to the analysis.
        if (plainly_satisfiable(*schema, draft) && passes_meta_check(*schema, draft)) ++plain;
        if (const std::string answer = broken_promise(*schema, draft); !answer.empty()) {
          broken += name + ": " + answer + "\n";
        }
        // Sanity of the oracle: a schema with a valid instance is no unsatisfiable root.
        const bool has_valid = std::ranges::any_of(tests->as_array(), [](const json::Value& test) {
          const json::Value* valid = test.get("valid");
          return valid != nullptr && valid->is_bool() && valid->as_bool();
        });
        // A group whose tests are all invalid says nothing about the root: its schema may rightly
        // accept no value.
        if (!has_valid) continue;
        // Called without the OpenApi reading that analysis_text asks for, so this check is
        // separate from the answer compared above.
        const AnalysisAnswer answer = analyse_schema(*schema, draft);
        // The empty pointer is the root. Other places may be listed although valid instances
        // exist, as with a false subschema under an optional property.
        if (const auto* map = std::get_if<UnsatisfiableMap>(&answer); map != nullptr && map->contains("")) {
          broken += name + ": the analysis calls a schema with valid instances unsatisfiable\n";
        }
      }
    }
  }
  EXPECT_EQ(broken, "");
  std::cout << "suite schemas " << schemas << ", plainly satisfiable " << plain << "\n";
  // A shortcut that refused everything would keep its promise trivially, so it must also accept a
  // fair number.
  EXPECT_GT(plain, 300U);
}

// ---- the shared descriptions

// Every local reference below `value`.
void collect_references(const json::Value& value, std::vector<std::string>& out) {
  // The walk keeps its own stack instead of recursing, so deep nesting in a large description does
  // not use up the call stack.
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (const json::Array* array = current->if_array()) {
      for (const json::Value& element : *array) pending.push_back(&element);
    } else if (const json::Object* object = current->if_object()) {
      for (const json::Member& member : *object) {
        // Any member named "$ref" with a local string counts, even inside an example. Taking too
        // many just copies more places than are needed. A bare "#" and references to other
        // documents do not match the prefix.
        if (member.key.view() == "$ref" && member.value.is_string() && member.value.as_string().starts_with("#/")) {
          // Drops the "#", so "#/components/schemas/A" becomes the pointer
          // "/components/schemas/A".
          out.push_back(member.value.as_string().substr(1));
        }
        pending.push_back(&member.value);
      }
    }
  }
}

// A schema of `description` made self-contained as the load makes it: its own members beside
// copies of the places it reaches by reference, at their pointers. With `copies`, each place is
// copied once for all schemas and held as a shared subtree, as the load holds its copies. Nothing
// when a copy would stand where the schema has a member of its own.
std::optional<json::Value> self_contained(const json::Value& description, const json::Value& schema,
                                          std::map<std::string, json::ValueRef>* copies = nullptr) {
  // A boolean schema holds no references, so it already stands alone.
  if (!schema.is_object()) return schema;
  json::Value out = schema;
  std::vector<std::string> pending;
  collect_references(schema, pending);
  std::set<std::string> done;
  std::set<std::string> own;
  // The names are taken from the schema before anything is copied in. Read from `out` later, a
  // "components" object made for the first reference would look like the schema's own member and
  // the second reference would be given up.
  for (const json::Member& member : schema.as_object()) own.insert(std::string(member.key.view()));
  while (!pending.empty()) {
    const std::string pointer = std::move(pending.back());
    pending.pop_back();
    // Each pointer is handled once. This ends the loop when components refer to each other in a
    // circle, and it saves work when many references share a target.
    if (!done.insert(pointer).second) continue;
    const json::Value* target = validator::referencing::resolve_pointer(description, pointer);
    // A reference that leads nowhere is left as it stands; the shortcut refuses a reference whose
    // target is missing.
    if (target == nullptr) continue;
    json::Value* place = &out;
    std::string_view rest = pointer;
    bool first = true;
    // Walks down `out` one token at a time, making the objects that are not there yet.
    // "/components/schemas/A" makes "components" and "schemas" as empty objects and puts the
    // target under "A". For the last token find gives npos, so substr takes all that remains.
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const std::string_view token = rest.substr(0, rest.find('/'));
      rest.remove_prefix(token.size());
      // Unescaping follows the split, because ~1 stands for a slash that belongs to the name and
      // must not divide it.
      const std::string key(validator::referencing::unescape_pointer_token(token).view());
      // Testing the first token is enough: below a top-level name that is not the schema's own,
      // there is nothing but what this function has put there.
      if (first && own.contains(key)) return std::nullopt;
      first = false;
      // The path may lead through something that is no object, such as an array in an earlier
      // copy, where no named member can be added.
      if (!place->is_object()) return std::nullopt;
      json::Value* next = place->as_object().find(key);
      if (next == nullptr) {
        json::Value slot = json::Value(json::Object());
        // True at the last token alone. Before that the slot stays an empty object, a step on the
        // way to the target.
        if (rest.empty()) {
          if (copies == nullptr) {
            slot = *target;
          } else {
            // The map is keyed by pointer alone, so it must serve one description: the same
            // pointer means another place in the next. try_emplace leaves a null reference on
            // first sight, filled on the next line; later schemas get the same subtree.
            auto [copy, added] = copies->try_emplace(pointer);
            if (added) copy->second = json::make_shared_value(*target);
            slot = json::Value::share_subtree(*copy->second, copy->second->value());
          }
        }
        // The address is taken from the inserted member, since `slot` has been moved from and ends
        // with this block.
        next = &place->as_object().insert_or_assign(key, std::move(slot));
      }
      place = next;
    }
    // The target's own references are followed too, so that the result has all it reaches and not
    // just the first step.
    collect_references(*target, pending);
  }
  return out;
}

TEST(PlainSatisfiable, HoldsOverTheSharedDescriptions) {
  const fs::path folder = fs::path(KESTROVA_DATA_DIR) / "descriptions";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared descriptions at " << folder;
  std::size_t plain = 0;
  std::string broken;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (!entry.is_regular_file() || !(file.ends_with(".json") || file.ends_with(".json.gz") ||
                                      file.ends_with(".yaml") || file.ends_with(".yaml.gz"))) {
      continue;
    }
    const std::optional<json::Value> description = kestrova::testing::read_description(entry.path());
    if (!description) continue;
    // OpenAPI 3.1 bases its schemas on JSON Schema 2020-12. All other descriptions here are read
    // under draft 4.
    const Draft draft = kestrova::testing::description_version(*description) == "openapi 3.1" ? Draft::Draft202012
                                                                                                : Draft::Draft4;
    std::size_t here = 0;
    std::size_t count = 0;
    std::set<std::string> seen;
    // The schemas as one load holds them, proven with one memo: it never changes an answer.
    std::map<std::string, json::ValueRef> copies;
    // Made anew for each file, like the copies above, and passed to all its schemas, so that a
    // place proven for one can be answered for the next.
    PlainProofMemo memo;
    for (const json::Value* schema : kestrova::testing::description_schemas(*description)) {
      // Both forms have the same content. `measured` has copies of its own and gives the answer
      // without a memo; `held` shares its subtrees with the file's other schemas, which lets the
      // memo meet the same place again.
      const std::optional<json::Value> measured = self_contained(*description, *schema);
      const std::optional<json::Value> held = self_contained(*description, *schema, &copies);
      if (!measured || !held) continue;
      const bool plain_alone = plainly_satisfiable(*measured, draft);
      // Compared before the duplicates are dropped below, so a repeated schema still puts the memo
      // to the test.
      if (plainly_satisfiable(*held, draft, &memo) != plain_alone) {
        broken += file + ": " + json::to_compact(*schema).substr(0, 200) + ": the memo changes the answer\n";
      }
      // The analysis is the costly part, so it runs once for each distinct text. A small schema
      // such as {"type": "string"} can occur many times in one description.
      if (!seen.insert(json::to_compact(*measured)).second) continue;
      ++count;
      if (!plain_alone || !passes_meta_check(*measured, draft)) continue;
      ++here;
      // Calls the analysis directly, since the two conditions broken_promise would test first have
      // just been established.
      if (const std::string answer = analysis_text(*measured, draft); answer != "empty") {
        broken += file + ": " + json::to_compact(*schema).substr(0, 200) + ": " + answer + "\n";
      }
    }
    std::cout << file << ": " << here << " of " << count << " schemas plainly satisfiable, " << memo.answers()
              << " places answered by the memo\n";
    // Among more than a hundred distinct schemas some must share a component. A smaller file may
    // have none in common, so nothing is asked of it.
    if (count > 100) EXPECT_GT(memo.answers(), 0U) << file;
    plain += here;
  }
  EXPECT_EQ(broken, "");
  // Summed over all files, and there for the same reason as in the suite test: refusing everything
  // must not pass.
  EXPECT_GT(plain, 2000U);
}

// Documents of one load that hold the same shared component, whose reference leads to a different
// copy in each.
TEST(PlainSatisfiable, TheMemoFollowsEachDocumentsReferences) {
  // The shared component A. It requires "b", so whether A is satisfiable depends on the B of the
  // document it stands in. An answer remembered for A alone would be wrong in the next document.
  const json::ValueRef holder = json::make_shared_value(read(
      R"({"type": "object", "required": ["b"], "properties": {"b": {"$ref": "#/components/schemas/B"}}})"));
  const json::ValueRef open = json::make_shared_value(read(R"({"type": "string"})"));
  // No string has at least three and at most one character, so with this B the component A cannot
  // be satisfied either.
  const json::ValueRef closed = json::make_shared_value(read(R"({"type": "string", "minLength": 3, "maxLength": 1})"));
  // This B requires an A, which requires a B again: a loop across both components that no finite
  // object ends.
  const json::ValueRef looping = json::make_shared_value(
      read(R"({"type": "object", "required": ["a"], "properties": {"a": {"$ref": "#/components/schemas/A"}}})"));
  // Builds a document whose root refers to A. A is the same shared subtree each time while B is
  // the one passed in, so the documents differ in nothing but where A's reference leads.
  const auto document = [&](const json::ValueRef& b) {
    json::Value out = read(R"({"$ref": "#/components/schemas/A", "components": {"schemas": {}}})");
    json::Object& schemas = out.as_object().find("components")->as_object().find("schemas")->as_object();
    schemas.insert_or_assign("A", json::Value::share_subtree(*holder, holder->value()));
    schemas.insert_or_assign("B", json::Value::share_subtree(*b, b->value()));
    return out;
  };
  for (const Draft draft : {Draft::Draft4, Draft::Draft202012}) {
    PlainProofMemo memo;
    // The order matters: it comes back to the open B after both the closed and the looping one,
    // and ends with the two refusing ones in a row. An answer carried over from the document
    // before would show as a wrong result at a change.
    const struct {
      const json::ValueRef* b;
      bool plain;
    } sequence[] = {{&open, true}, {&closed, false}, {&open, true}, {&looping, false}, {&open, true},
                    {&closed, false}, {&looping, false}};
    for (const auto& step : sequence) {
      const json::Value schema = document(*step.b);
      // The answer without a memo comes first, to show that the expected value is right by itself.
      // The same schema is then asked twice with the memo: once after another document has filled
      // it, and once after its own answers have gone in.
      EXPECT_EQ(plainly_satisfiable(schema, draft), step.plain) << json::to_compact(schema);
      EXPECT_EQ(plainly_satisfiable(schema, draft, &memo), step.plain) << json::to_compact(schema);
      EXPECT_EQ(plainly_satisfiable(schema, draft, &memo), step.plain) << json::to_compact(schema);
    }
    // If the memo had answered nothing, the comparisons above would have tested nothing about it.
    EXPECT_GT(memo.answers(), 0U);
  }
}

// ---- random schemas of the keywords the shortcut reasons about

class RandomSchemas {
 public:
  // The same seed and draft give the same documents again, so a failure can be repeated. That
  // holds for one standard library: the engine's numbers are fixed by the standard, but the way
  // uniform_int_distribution uses them is not.
  RandomSchemas(std::uint32_t seed, Draft draft) : random_(seed), draft_(draft) {}

  std::string document() {
    // Drawn before any text is written, from 0 to 3, because the references in the body choose
    // among the definitions by number.
    definitions_ = pick(4);
    std::string out = "{";
    const std::string body = members(2);
    out += body;
    if (definitions_ > 0) {
      // The body can be empty, as all its members are drawn by chance. A comma would then stand
      // right after the brace and spoil the JSON.
      if (!body.empty()) out += ",";
      out += "\"" + std::string(definitions_key()) + "\":{";
      for (int i = 0; i < definitions_; ++i) {
        if (i > 0) out += ",";
        // Definitions may refer to each other, to themselves or to the root, which brings in the
        // loops and chains of references.
        out += "\"d" + std::to_string(i) + "\":" + schema(2);
      }
      out += "}";
    }
    return out + "}";
  }

 private:
  // Gives 0 to n - 1. The distribution needs a range that is not empty, so n must be at least 1,
  // and callers make sure that definitions_ is above 0 before they ask for a reference.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // chance(30) holds for the draws 0 to 29, which is 30 of 100.
  bool chance(int percent) { return pick(100) < percent; }
  template <class T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[pick(static_cast<int>(N))];
  }
  // Draft 7 gets "$defs" too. References reach it by pointer, whether or not the draft knows the
  // keyword.
  std::string_view definitions_key() const { return draft_ == Draft::Draft4 ? "definitions" : "$defs"; }
  // Relies on the drafts being declared in order of age.
  bool modern() const { return draft_ >= Draft::Draft201909; }

  std::string reference() {
    // A few references go to the root, so that the whole document can become part of a loop.
    if (chance(5)) return R"("#")";
    return "\"#/" + std::string(definitions_key()) + "/d" + std::to_string(pick(definitions_)) + "\"";
  }

  std::string schema(int depth) {
    // One roll decides the form: 2 in 100 are false, 4 true, 24 a reference and the rest an object
    // of keywords. Without definitions the share of the references falls to the objects.
    const int roll = pick(100);
    if (roll < 2) return "false";
    if (roll < 6) return "true";
    if (roll < 30 && definitions_ > 0) {
      std::string out = "{\"$ref\":" + reference();
      if (chance(15)) out += "," + members(0);
      // members(0) may come back empty and leave the comma at the end, which is cut off before the
      // brace is closed.
      return out.back() == ',' ? out.substr(0, out.size() - 1) + "}" : out + "}";
    }
    return "{" + members(depth) + "}";
  }

  std::string number() {
    // Equal values appear in different spellings, 1 and 1.0 or 10 and 1e1, and 1.5 and 1.7 have no
    // integer between them, so that comparison and rounding are both tried.
    static const char* const kNumbers[] = {"-1", "0", "0.5", "1", "1.0", "1.5", "1.7", "2", "3", "10", "1e1"};
    return one_of(kNumbers);
  }
  // The range 0 to 3 is small on purpose of the clash: of the 16 pairs of a minimum and a maximum,
  // 6 are crossed.
  std::string count() { return std::to_string(pick(4)); }
  std::string value() {
    static const char* const kValues[] = {"1", "1.0", "2.5", "\"a\"", "\"2020-01-01\"", "null", "true", "{}", "[]",
                                          "{\"a\":1}"};
    return one_of(kValues);
  }

  // Returns the members joined by commas but without braces, so that a caller can put its own
  // members beside them. Keywords that hold subschemas are written while depth is above 0 and pass
  // on one less, which ends the recursion.
  std::string members(int depth) {
    std::vector<std::string> out;
    // The value is put in as raw JSON text, so a string has to bring its own quotes.
    const auto add = [&](std::string_view key, const std::string& value) {
      out.push_back("\"" + std::string(key) + "\":" + value);
    };
    static const char* const kTypes[] = {"null", "boolean", "integer", "number", "string", "array", "object"};
    if (chance(50)) {
      if (chance(60)) {
        add("type", "\"" + std::string(one_of(kTypes)) + "\"");
      } else {
        std::string list = "[";
        const int n = pick(3);
        std::set<std::string> seen;
        // One to three draws go into a set, because the meta-schema wants the listed types to be
        // distinct: "string" drawn twice is written once.
        for (int i = 0; i <= n; ++i) seen.insert(one_of(kTypes));
        for (const std::string& type : seen) list += (list.size() > 1 ? ",\"" : "\"") + type + "\"";
        add("type", list + "]");
      }
    }
    if (chance(30)) {
      if (chance(50)) add("minimum", number());
      if (chance(50)) add("maximum", number());
      // Follows the change of meaning between drafts: flags in draft 4, numbers later. A draft 4
      // flag may be drawn without its bound, which the draft's meta-schema does not allow; the
      // test drops such documents.
      if (draft_ == Draft::Draft4) {
        if (chance(30)) add("exclusiveMinimum", chance(50) ? "true" : "false");
        if (chance(30)) add("exclusiveMaximum", chance(50) ? "true" : "false");
      } else {
        if (chance(30)) add("exclusiveMinimum", number());
        if (chance(30)) add("exclusiveMaximum", number());
      }
      if (chance(15)) add("multipleOf", chance(50) ? "0.5" : "3");
    }
    if (chance(25)) {
      if (chance(60)) add("minLength", count());
      if (chance(60)) add("maxLength", count());
    }
    if (chance(10)) add("format", chance(50) ? "\"date\"" : "\"int32\"");
    if (chance(10)) {
      std::string list = "[" + value();
      for (int i = pick(3); i > 0; --i) list += "," + value();
      add("enum", list + "]");
    } else if (chance(5) && draft_ != Draft::Draft4) {
      add("const", value());
    }
    if (chance(20)) {
      if (depth > 0 && chance(60)) add("items", schema(depth - 1));
      if (chance(50)) add("minItems", count());
      if (chance(30)) add("maxItems", count());
      if (chance(30)) add("uniqueItems", "true");
    }
    if (chance(35)) {
      static const char* const kNames[] = {"a", "b", "next"};
      if (depth > 0 && chance(70)) {
        std::string properties = "{";
        std::set<std::string> names;
        // Counting down to 0 gives one to three draws, and the set keeps a property name from
        // being written twice in one object.
        for (int i = pick(3); i >= 0; --i) names.insert(one_of(kNames));
        for (const std::string& name : names) {
          if (properties.size() > 1) properties += ",";
          properties += "\"" + name + "\":" + schema(depth - 1);
        }
        add("properties", properties + "}");
      }
      if (chance(60)) {
        // "c" is missing from the names used for "properties", so some required properties have no
        // schema there and fall to "additionalProperties" or to none.
        static const char* const kRequired[] = {"a", "b", "next", "c"};
        std::set<std::string> names;
        for (int i = pick(3); i >= 0; --i) names.insert(one_of(kRequired));
        std::string list = "[";
        for (const std::string& name : names) list += (list.size() > 1 ? ",\"" : "\"") + name + "\"";
        add("required", list + "]");
      }
      if (depth > 0 && chance(15)) add("additionalProperties", chance(20) ? "false" : schema(depth - 1));
      if (chance(20)) add("minProperties", count());
      if (chance(20)) add("maxProperties", count());
    }
    if (depth > 0 && chance(15)) {
      std::string list = "[" + schema(depth - 1);
      for (int i = pick(2); i > 0; --i) list += "," + schema(depth - 1);
      add("allOf", list + "]");
    }
    if (depth > 0 && chance(12)) {
      std::string list = "[" + schema(depth - 1);
      for (int i = pick(3); i > 0; --i) list += "," + schema(depth - 1);
      add("anyOf", list + "]");
    }
    // A reference beside other keywords is written here from 2019-09 on, where both bind. For the
    // older drafts such siblings come from schema() alone, where the reference replaces them.
    if (modern() && definitions_ > 0 && chance(8)) add("$ref", reference());
    if (chance(10)) add("description", "\"d\"");
    std::string text;
    for (const std::string& member : out) text += (text.empty() ? "" : ",") + member;
    return text;
  }

  std::mt19937 random_;
  Draft draft_;
  int definitions_ = 0;
};

TEST(PlainSatisfiable, HoldsOverRandomSchemas) {
  for (const Draft draft : {Draft::Draft4, Draft::Draft7, Draft::Draft202012}) {
    // Adding the draft to the seed gives each draft a random sequence of its own.
    RandomSchemas generate(20261215 + static_cast<std::uint32_t>(draft), draft);
    std::size_t checked = 0;
    std::size_t plain = 0;
    std::size_t unsatisfiable = 0;
    std::string broken;
    for (int i = 0; i < 3000; ++i) {
      const std::string text = generate.document();
      // The read also tests the generator: text that is no JSON fails here and is printed.
      const json::Value schema = read(text);
      if (!passes_meta_check(schema, draft)) continue;
      ++checked;
      // Unlike the tests above, the analysis runs on schemas the shortcut refuses as well, since
      // the unsatisfiable ones among them are counted.
      const std::string answer = analysis_text(schema, draft);
      if (answer.starts_with("unsatisfiable")) ++unsatisfiable;
      if (!plainly_satisfiable(schema, draft)) continue;
      ++plain;
      // Anything but "empty" breaks the promise, "failed" included. The whole text is kept, so the
      // schema can be copied into a small case.
      if (answer != "empty") broken += text + ": " + answer + "\n";
    }
    EXPECT_EQ(broken, "") << validator::referencing::draft_name(draft);
    std::cout << validator::referencing::draft_name(draft) << ": " << checked << " random schemas, " << plain
              << " plainly satisfiable, " << unsatisfiable << " with an unsatisfiable place\n";
    // Both kinds must turn up often enough: plain schemas to put the promise to the test, and
    // unsatisfiable ones to show that the generator makes schemas a wrong shortcut could trip
    // over.
    EXPECT_GT(plain, 500U);
    EXPECT_GT(unsatisfiable, 150U);
  }
}

}  // namespace
}  // namespace kestrova::coverage
