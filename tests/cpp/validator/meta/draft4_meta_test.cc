// The generated draft 4 meta-schema check: the first error with its kind, payload and both
// locations, the every-error form, and the boolean form agreeing with both.
#include "validator/meta/draft4_meta.h"

#include <gtest/gtest.h>

#include <string>

#include "../spine_fixtures.h"
#include "error_description.h"
#include "forms_agree.h"
#include "validator/node/location.h"

namespace kestrova::validator::meta {
namespace {

using validator::testing::describe;
using validator::testing::parse;

// Pairs a JSON text with the exact rendering its errors must have. The rows of kFirstErrors go
// through the first-error test and again through the forms-agree helper, while the every-error
// test has a table of its own. A rendered error reads as kind(payload), the location of the failed
// rule in the meta-schema, then "@" and the location in the checked document, with nothing after
// "@" at the root. An anyOf error carries its branches' errors in brackets, separated by "|". The
// last two tests look at details that these tables either show only in passing or cannot show.
struct Case {
  // JSON text, not necessarily an object: rows such as "null" or "[]" exercise the type rule at
  // the root.
  const char* document;
  // In the every-error table this same field holds the whole list, its errors joined by " ;; " in
  // the order they are reported.
  const char* first_error;  // describe() of the first error, or "valid"
};

// type payloads: object 64, array 32, string 16, number 8, integer 4, boolean 2.
const Case kFirstErrors[] = {
    {"{}", "valid"},
    {R"({"$ref": 5, "$id": 5, "const": 5, "nullable": 5, "x-anything": [1], "default": 5})", "valid"},
    {"[]", "type(64) /type @"},
    {R"("a")", "type(64) /type @"},
    {"5", "type(64) /type @"},
    {"null", "type(64) /type @"},
    {"true", "type(64) /type @"},
    // Booleans are no draft 4 schemas.
    {R"({"properties": {"name": true}})", "type(64) /type @/properties/name"},
    {R"({"not": false})", "type(64) /type @/not"},
    {R"({"allOf": [{}, true]})", "type(64) /type @/allOf/1"},
    {R"({"items": true})",
     "anyOf([type(64) /type @/items | type(32) /definitions/schemaArray/type @/items]) "
     "/properties/items/anyOf @/items"},
    // The dependencies come before every member, "exclusiveMaximum" first.
    {R"({"exclusiveMaximum": "x", "type": 5})",
     R"(required("maximum") /dependencies/exclusiveMaximum @)"},
    {R"({"exclusiveMinimum": true, "exclusiveMaximum": true})",
     R"(required("maximum") /dependencies/exclusiveMaximum @)"},
    {R"({"properties": {"a": {"exclusiveMinimum": true}}})",
     R"(required("minimum") /dependencies/exclusiveMinimum @/properties/a)"},
    {R"({"exclusiveMaximum": "x", "maximum": 1})",
     "type(2) /properties/exclusiveMaximum/type @/exclusiveMaximum"},
    {R"({"maxLength": -1, "type": "nothing"})",
     "minimum(0) /definitions/positiveInteger/minimum @/maxLength"},
    {R"({"maxLength": 1.0})", "type(4) /definitions/positiveInteger/type @/maxLength"},
    {R"({"maxLength": 1e2})", "type(4) /definitions/positiveInteger/type @/maxLength"},
    {R"({"maxLength": 2.5})", "type(4) /definitions/positiveInteger/type @/maxLength"},
    {R"({"minItems": 123456789012345678901234567890})", "valid"},
    {R"({"minLength": "1"})", "type(4) /definitions/positiveInteger/type @/minLength"},
    {R"({"multipleOf": 0})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": -1})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": 0.0e5})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": 0.5})", "valid"},
    // No machine reading tells this from 0; its text does.
    {R"({"multipleOf": 1e-1000001})", "valid"},
    {R"({"multipleOf": "2"})", "type(8) /properties/multipleOf/type @/multipleOf"},
    {R"({"required": []})", "minItems(1) /definitions/stringArray/minItems @/required"},
    {R"({"required": ["a", 1, "a"]})", "uniqueItems() /definitions/stringArray/uniqueItems @/required"},
    {R"({"required": ["a", 1]})", "type(16) /definitions/stringArray/items/type @/required/1"},
    {R"({"required": "a"})", "type(32) /definitions/stringArray/type @/required"},
    {R"({"allOf": []})", "minItems(1) /definitions/schemaArray/minItems @/allOf"},
    {R"({"allOf": [{}, 5]})", "type(64) /type @/allOf/1"},
    {R"({"oneOf": {}})", "type(32) /definitions/schemaArray/type @/oneOf"},
    {R"({"properties": {"b": {"type": 5}, "a": 5}})", "type(64) /type @/properties/a"},
    {R"({"properties": 5})", "type(64) /properties/properties/type @/properties"},
    {R"({"type": ["string", "string"]})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/type | "
     "uniqueItems() /properties/type/anyOf/1/uniqueItems @/type]) /properties/type/anyOf @/type"},
    {R"({"dependencies": {"a": "b"}})",
     "anyOf([type(64) /type @/dependencies/a | type(32) /definitions/stringArray/type "
     "@/dependencies/a]) /properties/dependencies/additionalProperties/anyOf @/dependencies/a"},
    {R"({"dependencies": {"a": ["b", "c"], "d": {"type": "string"}}})", "valid"},
    {R"({"dependencies": []})", "type(64) /properties/dependencies/type @/dependencies"},
    {R"({"pattern": "("})", "format(regex) /properties/pattern/format @/pattern"},
    {R"({"pattern": 5})", "type(16) /properties/pattern/type @/pattern"},
    {R"({"patternProperties": {"(": {}}})", "valid"},
    {R"({"enum": []})", "valid"},
    {R"({"enum": {}})", "type(32) /properties/enum/type @/enum"},
    {R"({"id": 5})", "type(16) /properties/id/type @/id"},
    {R"({"$schema": 5})", "type(16) /properties/$schema/type @/$schema"},
    {R"({"$schema": "definitely not a uri"})", "valid"},
    {R"({"additionalProperties": false})", "valid"},
    {R"({"additionalProperties": 5})",
     "anyOf([type(2) /properties/additionalProperties/anyOf/0/type @/additionalProperties | "
     "type(64) /type @/additionalProperties]) /properties/additionalProperties/anyOf "
     "@/additionalProperties"},
    {R"({"additionalItems": {"type": "nothing"}})",
     "anyOf([type(2) /properties/additionalItems/anyOf/0/type @/additionalItems | "
     "anyOf([enum(options) /definitions/simpleTypes/enum @/additionalItems/type | "
     "type(32) /properties/type/anyOf/1/type @/additionalItems/type]) /properties/type/anyOf "
     "@/additionalItems/type]) /properties/additionalItems/anyOf @/additionalItems"},
    {R"({"not": {"type": "nothing"}})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/not/type | type(32) "
     "/properties/type/anyOf/1/type @/not/type]) /properties/type/anyOf @/not/type"},
    {R"({"definitions": {"a": {"title": 1}}, "title": 2})", "type(16) /properties/title/type @/definitions/a/title"},
    {R"({"uniqueItems": 1})", "type(2) /properties/uniqueItems/type @/uniqueItems"},
    {R"({"items": []})",
     "anyOf([type(64) /type @/items | minItems(1) /definitions/schemaArray/minItems @/items]) "
     "/properties/items/anyOf @/items"},
    // Inside an anyOf member the branches' every-error forms report, level by level.
    {R"({"items": [{}, {"items": [{"minimum": "0"}]}]})",
     "anyOf([type(64) /type @/items | anyOf([type(64) /type @/items/1/items | type(8) "
     "/properties/minimum/type @/items/1/items/0/minimum]) /properties/items/anyOf "
     "@/items/1/items]) /properties/items/anyOf @/items"},
    {R"({"allOf": [{}, {"not": {"minimum": "0"}}]})",
     "type(8) /properties/minimum/type @/allOf/1/not/minimum"},
};

// The expected rule location is where the rule is defined, not the route by which it was reached.
// So {"maxLength": -1} names /definitions/positiveInteger/minimum, and a bad subschema under "not"
// is again plain /type, while the location after "@" grows with the depth. The order of members in
// the text does not matter: for {"b": {"type": 5}, "a": 5} under "properties", the error is the
// one at "a".
TEST(Draft4MetaTest, FirstErrorHasItsKindPayloadAndLocations) {
  for (const Case& c : kFirstErrors) {
    // Kept in a named value so that the document is still alive while the returned error is
    // described.
    const json::Value document = parse(c.document);
    // A document without errors must describe as "valid", so good and bad rows share one
    // comparison. The text is streamed because a failing row does not end the loop and has to be
    // identifiable.
    EXPECT_EQ(describe(draft4_meta_validate(document)), c.first_error) << c.document;
  }
}

// The three forms agree: the boolean form fails exactly where the first-error form reports, and
// the every-error form's first error is the first-error form's.
TEST(Draft4MetaTest, FormsAgree) {
  // Passing the whole table means that a row added for the first-error test is also run through
  // the boolean and every-error functions.
  validator::testing::expect_forms_agree(kFirstErrors, draft4_meta_validate, draft4_root_is_valid,
                                         draft4_root_iter_errors);
}

// Unlike the first-error form, this one goes on after a failure. For {"maxLength": -1.5} it lists
// both type(4), as the value is no integer, and minimum(0), as it is below zero. {"multipleOf":
// "2"} gives the type error alone, because a numeric bound does not apply to a string.
TEST(Draft4MetaTest, EveryErrorFormListsAllInOrder) {
  // An anyOf failure counts as one list entry however many branch errors it carries. In the
  // "dependencies" row, "a" and "d" therefore give two entries, while "b" and "c" pass and leave
  // none. The "(" row shows that a "patternProperties" name is not checked as a regex in this
  // draft: its single error is about the value 5.
  const Case cases[] = {
      {"{}", "valid"},
      {R"({"default": 5, "nullable": 5, "const": 5})", "valid"},
      {"false", "type(64) /type @"},
      {R"({"exclusiveMinimum": 1})",
       R"(required("minimum") /dependencies/exclusiveMinimum @ ;; )"
       "type(2) /properties/exclusiveMinimum/type @/exclusiveMinimum"},
      {R"({"exclusiveMaximum": false, "maximum": 3})", "valid"},
      {R"({"$schema": 5, "type": 5})",
       "type(16) /properties/$schema/type @/$schema ;; anyOf([enum(options) "
       "/definitions/simpleTypes/enum @/type | type(32) /properties/type/anyOf/1/type @/type]) "
       "/properties/type/anyOf @/type"},
      {R"({"required": ["a", 1, "a"]})",
       "uniqueItems() /definitions/stringArray/uniqueItems @/required ;; "
       "type(16) /definitions/stringArray/items/type @/required/1"},
      {R"({"maxLength": -1.5})",
       "type(4) /definitions/positiveInteger/type @/maxLength ;; "
       "minimum(0) /definitions/positiveInteger/minimum @/maxLength"},
      {R"({"minLength": -1})", "minimum(0) /definitions/positiveInteger/minimum @/minLength"},
      {R"({"maxItems": 12345678901234567890123})", "valid"},
      {R"({"multipleOf": "2"})", "type(8) /properties/multipleOf/type @/multipleOf"},
      {R"({"dependencies": {"a": [], "b": ["x"], "c": {}, "d": 5}})",
       "anyOf([type(64) /type @/dependencies/a | minItems(1) /definitions/stringArray/minItems "
       "@/dependencies/a]) /properties/dependencies/additionalProperties/anyOf @/dependencies/a ;; "
       "anyOf([type(64) /type @/dependencies/d | type(32) /definitions/stringArray/type "
       "@/dependencies/d]) /properties/dependencies/additionalProperties/anyOf @/dependencies/d"},
      {R"({"patternProperties": {"(": 5}})", "type(64) /type @/patternProperties/("},
      {R"({"definitions": {"a": true}})", "type(64) /type @/definitions/a"},
      {R"({"not": {"exclusiveMaximum": true}})",
       R"(required("maximum") /dependencies/exclusiveMaximum @/not)"},
      {R"({"allOf": [5, {"title": 1}], "title": 2})",
       "type(64) /type @/allOf/0 ;; type(16) /properties/title/type @/allOf/1/title ;; "
       "type(16) /properties/title/type @/title"},
  };
  for (const Case& c : cases) {
    const json::Value document = parse(c.document);
    // The check reports into the caller's list, so each row needs a new one; a shared list could
    // mix the errors of earlier rows into the comparison.
    ErrorList errors;
    // A default location stands for the document root. Member names and array indexes are added
    // below it, which is how "@/required/1" comes about.
    const LazyLocation root;
    draft4_root_iter_errors(document, root, errors);
    // An empty list must also describe as "valid", which the rows without errors rely on.
    EXPECT_EQ(describe(errors), c.first_error) << c.document;
  }
}

// {"type": ["strin"]}: the second branch reports the item through the simpleTypes form at its
// index.
TEST(Draft4MetaTest, TypeArrayItemsReportThroughSimpleTypes) {
  // An array can only satisfy the second branch of "type", so the two branch errors sit at
  // different depths: the first rejects the array itself at /type, the second rejects its item
  // "strin" at /type/0. Both name the same enum rule, since both branches refer to the one
  // definition.
  const json::Value document = parse(R"({"type": ["strin"]})");
  EXPECT_EQ(describe(draft4_meta_validate(document)),
            "anyOf([enum(options) /definitions/simpleTypes/enum @/type | enum(options) "
            "/definitions/simpleTypes/enum @/type/0]) /properties/type/anyOf @/type");
}

// Calls the form for simpleTypes directly on a bare string, not on a schema. The tables above
// cannot check the list of names, because describe() prints the payload of an enum error just as
// "options".
TEST(Draft4MetaTest, EnumErrorCarriesTheSevenTypeNames) {
  // The raw string includes the quotes, so this parses to a JSON string. It differs from the
  // permitted "integer" in case alone, which shows that the comparison is case-sensitive.
  const json::Value document = parse(R"("Integer")");
  ErrorList errors;
  const LazyLocation root;
  draft4_simple_types_iter_errors(document, root, errors);
  // Must stop the test on a mismatch, because front() on an empty list is undefined behaviour.
  ASSERT_EQ(errors.size(), 1u);
  // std::get throws if the payload holds another alternative, so a wrong payload type fails the
  // test as well. The reference points into the error, which the list keeps alive until the end of
  // the test.
  const auto& options = std::get<json::Value>(errors.front()->kind().payload());
  // The compact form has no spaces, so one string comparison covers the names, their number and
  // their order.
  EXPECT_EQ(json::to_compact(options),
            R"(["array","boolean","integer","null","number","object","string"])");
}

}  // namespace
}  // namespace kestrova::validator::meta
