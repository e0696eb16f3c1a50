// The generated draft 2020-12 meta-schema check: the first error with its kind, payload and both
// locations, the every-error and boolean forms agreeing with it, the per-member tests, the static
// targets of "#meta" when no "meta" entry is on the thread's stacks, the scope stacks left as they
// were found, and deep documents.
#include "validator/meta/draft202012_meta.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "../spine_fixtures.h"
#include "error_description.h"
#include "forms_agree.h"
#include "validator/meta/meta_check.h"
#include "validator/meta/meta_frame.h"

namespace kestrova::validator::meta {
namespace {

using validator::testing::describe;
using validator::testing::parse;
using validator::testing::root_type_errors;

// A JSON text and the expected rendering, in the form kind(payload), schema location, "@",
// instance location. The test of nested resources further down reuses the type differently: there
// `document` is a keyword and `expected` a bare instance location.
struct Case {
  const char* document;
  std::string expected;  // describe() of the first error (or of every error), or "valid"
};

// type payloads: object 64, array 32, string 16, number 8, integer 4, boolean 2; 66 is the root's
// {object, boolean}.
constexpr const char* kAnchor = "^[A-Za-z_][-A-Za-z0-9._]*$";

// Shared by three tests: the first-error texts, the agreement of the forms and the stack depths.
// With several faults in a row, vocabulary order decides first and sorted key order second:
// "maximum" comes before "title" because validation precedes meta-data, and "$comment" before
// "$vocabulary" by key. Within one value "type" precedes "minimum", so -1.5 reports type(4).
// Numbers are judged exactly: 1e-1000001 is still greater than 0, and a 30-digit integer is still
// an integer.
const Case kFirstErrors[] = {
    {"true", "valid"},
    {"false", "valid"},
    {"{}", "valid"},
    {"5", "type(66) /type @"},
    {R"("x")", "type(66) /type @"},
    {"null", "type(66) /type @"},
    {"[]", "type(66) /type @"},
    // Members that no vocabulary declares, OpenAPI's among them, are never checked.
    {R"({"discriminator": 5, "xml": 5, "example": 5, "nullable": 5, "x-a": [], "$Comment": 1})", "valid"},
    // core
    {R"({"$id": "a#b"})", "pattern(^[^#]*#?$) /properties/$id/pattern @/$id"},
    {R"({"$id": "a#"})", "valid"},
    {R"({"$id": ""})", "valid"},
    {R"({"$id": 5})", "type(16) /$defs/uriReferenceString/type @/$id"},
    {R"({"$anchor": "1a"})", "pattern(^[A-Za-z_][-A-Za-z0-9._]*$) /$defs/anchorString/pattern @/$anchor"},
    {R"({"$dynamicAnchor": "a b"})",
     "pattern(^[A-Za-z_][-A-Za-z0-9._]*$) /$defs/anchorString/pattern @/$dynamicAnchor"},
    {R"({"$anchor": "_a.b-1", "$dynamicAnchor": "meta"})", "valid"},
    {R"({"$anchor": 1})", "type(16) /$defs/anchorString/type @/$anchor"},
    {R"({"$schema": "not a uri", "$ref": "::", "$dynamicRef": "", "$vocabulary": {"no uri": true}})", "valid"},
    {R"({"$schema": 5})", "type(16) /$defs/uriString/type @/$schema"},
    {R"({"$ref": []})", "type(16) /$defs/uriReferenceString/type @/$ref"},
    {R"({"$vocabulary": {"u": 1}})", "type(2) /properties/$vocabulary/additionalProperties/type @/$vocabulary/u"},
    {R"({"$vocabulary": []})", "type(64) /properties/$vocabulary/type @/$vocabulary"},
    {R"({"$defs": {"a": 5}})", "type(66) /type @/$defs/a"},
    {R"({"$defs": 1})", "type(64) /properties/$defs/type @/$defs"},
    {R"({"$defs": {"a": {"type": "nope"}}})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/$defs/a/type | type(32) /properties/type/anyOf/1/type "
     "@/$defs/a/type]) /properties/type/anyOf @/$defs/a/type"},
    {R"({"$vocabulary": 1, "$comment": 2})", "type(16) /properties/$comment/type @/$comment"},
    {R"({"$id": 5, "$comment": 1})", "type(16) /properties/$comment/type @/$comment"},
    // The vocabularies run in allOf order before the key order: applicator before validation.
    {R"({"maximum": "x", "not": 5})", "type(66) /type @/not"},
    {R"({"title": 5, "maximum": "x"})", "type(8) /properties/maximum/type @/maximum"},
    // applicator
    {R"({"allOf": []})", "minItems(1) /$defs/schemaArray/minItems @/allOf"},
    {R"({"allOf": {}})", "type(32) /$defs/schemaArray/type @/allOf"},
    {R"({"oneOf": [true, 3]})", "type(66) /type @/oneOf/1"},
    {R"({"properties": []})", "type(64) /properties/properties/type @/properties"},
    {R"({"properties": {"a": true, "b": 3}})", "type(66) /type @/properties/b"},
    {R"({"patternProperties": {"[": {}}})", "valid"},
    {R"({"not": 5, "allOf": [1]})", "type(66) /type @/allOf/0"},
    {R"({"dependentSchemas": {"a": {"minimum": "0"}}})", "type(8) /properties/minimum/type @/dependentSchemas/a/minimum"},
    {R"({"items": {"$defs": {"x": {"minimum": "0"}}}})", "type(8) /properties/minimum/type @/items/$defs/x/minimum"},
    {R"({"not": {"not": {"not": {"$anchor": 1}}}})", "type(16) /$defs/anchorString/type @/not/not/not/$anchor"},
    // unevaluated, content, meta-data, format-annotation
    {R"({"unevaluatedProperties": 5})", "type(66) /type @/unevaluatedProperties"},
    {R"({"unevaluatedItems": false, "contentSchema": 5})", "type(66) /type @/contentSchema"},
    {R"({"contentEncoding": 1})", "type(16) /properties/contentEncoding/type @/contentEncoding"},
    {R"({"contentMediaType": "anything/at all", "contentEncoding": "x"})", "valid"},
    {R"({"title": 5})", "type(16) /properties/title/type @/title"},
    {R"({"examples": {}})", "type(32) /properties/examples/type @/examples"},
    {R"({"deprecated": "yes"})", "type(2) /properties/deprecated/type @/deprecated"},
    {R"({"format": 5})", "type(16) /properties/format/type @/format"},
    {R"({"format": "no such format", "default": {"type": 5}, "const": {"type": 5}})", "valid"},
    // validation
    {R"({"type": "integer"})", "valid"},
    {R"({"type": ["string", "null"]})", "valid"},
    {R"({"type": []})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/type | minItems(1) /properties/type/anyOf/1/minItems "
     "@/type]) /properties/type/anyOf @/type"},
    {R"({"type": ["string", "string"]})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/type | uniqueItems() "
     "/properties/type/anyOf/1/uniqueItems @/type]) /properties/type/anyOf @/type"},
    {R"({"type": "strin"})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/type | type(32) /properties/type/anyOf/1/type "
     "@/type]) /properties/type/anyOf @/type"},
    {R"({"type": ["strin"]})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/type | enum(options) /$defs/simpleTypes/enum "
     "@/type/0]) /properties/type/anyOf @/type"},
    {R"({"minLength": 0, "maxLength": 1.0, "minItems": 1e2, "maxContains": 123456789012345678901234567890})", "valid"},
    {R"({"minLength": -1})", "minimum(0) /$defs/nonNegativeInteger/minimum @/minLength"},
    {R"({"minContains": -1})", "minimum(0) /$defs/nonNegativeInteger/minimum @/minContains"},
    {R"({"maxProperties": 1.5})", "type(4) /$defs/nonNegativeInteger/type @/maxProperties"},
    {R"({"minProperties": -1.5})", "type(4) /$defs/nonNegativeInteger/type @/minProperties"},
    {R"({"maxItems": "1"})", "type(4) /$defs/nonNegativeInteger/type @/maxItems"},
    {R"({"minLength": -1, "maxItems": -1})", "minimum(0) /$defs/nonNegativeInteger/minimum @/maxItems"},
    {R"({"multipleOf": 0})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": -0.5})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": "a"})", "type(8) /properties/multipleOf/type @/multipleOf"},
    {R"({"multipleOf": 0.5})", "valid"},
    {R"({"multipleOf": 1e-1000001})", "valid"},
    {R"({"required": ["a", 1, "a"]})", "uniqueItems() /$defs/stringArray/uniqueItems @/required"},
    {R"({"required": ["a", 1]})", "type(16) /$defs/stringArray/items/type @/required/1"},
    {R"({"required": []})", "valid"},
    {R"({"required": "a"})", "type(32) /$defs/stringArray/type @/required"},
    {R"({"dependentRequired": []})", "type(64) /properties/dependentRequired/type @/dependentRequired"},
    {R"({"dependentRequired": {"a": ["x"], "b": 5}})", "type(32) /$defs/stringArray/type @/dependentRequired/b"},
    {R"({"dependentRequired": {"a": ["x", 2]}})", "type(16) /$defs/stringArray/items/type @/dependentRequired/a/1"},
    {R"({"enum": 1})", "type(32) /properties/enum/type @/enum"},
    {R"({"enum": [], "const": 5, "pattern": "("})", "valid"},
    {R"({"pattern": 5})", "type(16) /properties/pattern/type @/pattern"},
    {R"({"uniqueItems": 1})", "type(2) /properties/uniqueItems/type @/uniqueItems"},
    {R"({"exclusiveMaximum": true})", "type(8) /properties/exclusiveMaximum/type @/exclusiveMaximum"},
    // the root's own properties
    {R"({"definitions": []})", "type(64) /properties/definitions/type @/definitions"},
    {R"({"definitions": {"a": 5}})", "type(66) /type @/definitions/a"},
    {R"({"dependencies": []})", "type(64) /properties/dependencies/type @/dependencies"},
    {R"({"dependencies": {"a": ["x"], "b": {}, "c": []}})", "valid"},
    {R"({"$recursiveAnchor": true})", "type(16) /$defs/anchorString/type @/$recursiveAnchor"},
    {R"({"$recursiveAnchor": "1a"})",
     "pattern(^[A-Za-z_][-A-Za-z0-9._]*$) /$defs/anchorString/pattern @/$recursiveAnchor"},
    {R"({"$recursiveAnchor": "a1", "$recursiveRef": "::"})", "valid"},
    {R"({"$recursiveRef": 5})", "type(16) /$defs/uriReferenceString/type @/$recursiveRef"},
};

// Compares the full rendering, so a change of error order, payload or either location shows up
// here even when the verdict stays the same.
TEST(Draft202012MetaTest, FirstErrorHasItsKindPayloadAndLocations) {
  for (const Case& c : kFirstErrors) {
    // A named document stays alive while the error is rendered, whatever the error may refer to.
    const json::Value document = parse(c.document);
    EXPECT_EQ(describe(draft202012_meta_validate(document)), c.expected) << c.document;
  }
}

// A "dependencies" member that is neither a schema nor an array of distinct strings: one anyOf
// error whose first branch holds every error of the member against the whole meta-schema (the seven
// vocabularies' type errors and the root's own) and whose second holds the stringArray errors.
TEST(Draft202012MetaTest, DependenciesMemberCarriesBothBranches) {
  // The number 5 fails both branches. The first holds eight type errors, seven from the
  // vocabularies and one from the root, and the second the single array type error.
  const Case cases[] = {
      {R"({"dependencies": {"a": 5}})",
       "anyOf([" + root_type_errors(8, "/dependencies/a") +
           " | type(32) /$defs/stringArray/type @/dependencies/a]) "
           "/properties/dependencies/additionalProperties/anyOf @/dependencies/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(draft202012_meta_validate(parse(c.document))), c.expected);
  }
  // Here the member is an array, so the second branch gets past the type and fails on the repeated
  // "x". The first branch is unchanged: an array is no more an object or boolean than 5 is, and
  // gives the same eight errors.
  EXPECT_EQ(describe(draft202012_meta_validate(parse(R"({"dependencies": {"a": ["x", "x"]}})"))),
            "anyOf([" + root_type_errors(8, "/dependencies/a") +
                " | uniqueItems() /$defs/stringArray/uniqueItems @/dependencies/a]) "
                "/properties/dependencies/additionalProperties/anyOf @/dependencies/a");
}

// The three forms agree: the boolean form fails exactly where the first-error form reports, and
// the every-error form's first error is the first-error form's.
TEST(Draft202012MetaTest, FormsAgree) {
  // Passes the shared table on with all three forms, so each new row there also checks that they
  // agree. The boolean and every-error forms are the root functions that nested references call.
  validator::testing::expect_forms_agree(kFirstErrors, draft202012_meta_validate, draft202012_root_is_valid,
                                         draft202012_root_iter_errors);
}

TEST(Draft202012MetaTest, EveryErrorFormListsAllInOrder) {
  // Errors of one document are joined by " ;; ". Where the first-error form stops, this one goes
  // on: "minLength": -1.5 reports type and minimum, and "required": ["a", 1, "a"] reports the
  // duplicate and then the element at index 1. In the "dependencies" row the member "a" is an
  // empty array, which the second branch accepts, so only "b" is reported.
  const Case cases[] = {
      {"{}", "valid"},
      {R"({"$id": 5})", "type(16) /$defs/uriReferenceString/type @/$id"},
      {R"({"$vocabulary": {"x": 1, "y": true, "z": "s"}})",
       "type(2) /properties/$vocabulary/additionalProperties/type @/$vocabulary/x ;; "
       "type(2) /properties/$vocabulary/additionalProperties/type @/$vocabulary/z"},
      {R"({"minLength": -1.5})",
       "type(4) /$defs/nonNegativeInteger/type @/minLength ;; minimum(0) /$defs/nonNegativeInteger/minimum "
       "@/minLength"},
      {R"({"required": ["a", 1, "a"]})",
       "uniqueItems() /$defs/stringArray/uniqueItems @/required ;; type(16) /$defs/stringArray/items/type "
       "@/required/1"},
      {R"({"multipleOf": "a"})", "type(8) /properties/multipleOf/type @/multipleOf"},
      {R"({"not": {"title": 1}, "allOf": [{"title": 2}]})",
       "type(16) /properties/title/type @/allOf/0/title ;; type(16) /properties/title/type @/not/title"},
      {R"({"unevaluatedProperties": {"title": 2}, "unevaluatedItems": {"title": 1}})",
       "type(16) /properties/title/type @/unevaluatedItems/title ;; type(16) /properties/title/type "
       "@/unevaluatedProperties/title"},
      {R"({"definitions": {"a": {"title": 1}, "b": {}}})", "type(16) /properties/title/type @/definitions/a/title"},
      {R"({"properties": {"a": true, "b": {"title": 1}, "c": {"title": 2}}})",
       "type(16) /properties/title/type @/properties/b/title ;; type(16) /properties/title/type "
       "@/properties/c/title"},
      // The vocabularies' errors first, in allOf order, then the root's own.
      {R"({"title": 1, "$comment": 2, "definitions": 5, "$recursiveRef": 1})",
       "type(16) /properties/$comment/type @/$comment ;; type(16) /properties/title/type @/title ;; "
       "type(16) /$defs/uriReferenceString/type @/$recursiveRef ;; type(64) /properties/definitions/type "
       "@/definitions"},
      {R"({"dependencies": {"a": [], "b": ["x", 1]}})",
       "anyOf([" + root_type_errors(8, "/dependencies/b") +
           " | type(16) /$defs/stringArray/items/type @/dependencies/b/1]) "
           "/properties/dependencies/additionalProperties/anyOf @/dependencies/b"},
  };
  for (const Case& c : cases) {
    // A new list for each row keeps the errors of one document out of the next.
    ErrorList errors;
    const LazyLocation root;
    // No scope entry is pushed by hand before this call. Nested schemas still report their
    // detailed errors, so the root form itself supplies the "meta" entry that their references
    // look for.
    draft202012_root_iter_errors(parse(c.document), root, errors);
    EXPECT_EQ(describe(errors), c.expected) << c.document;
  }
  ErrorList errors;
  const LazyLocation root;
  draft202012_root_iter_errors(parse("5"), root, errors);
  // Seven vocabularies and the root each reject a number: 7 + 1 = 8, the count that
  // root_type_errors is given throughout this file.
  EXPECT_EQ(errors.size(), 8u);
}

// One member against the core and the applicator vocabularies: true when the member fails. With
// no "meta" entry on the boolean stack a member schema is tested against the vocabulary itself.
TEST(Draft202012MetaTest, PerMemberTestsAnswerTrueForAFailingMember) {
  // A function under test with one keyword and its value as JSON text. The answers run opposite to
  // those of the is_valid forms: true means that the member fails.
  struct MemberCase {
    bool (*test)(std::string_view, const json::Value&);
    const char* name;
    const char* value;
    bool invalid;
  };
  // The rows with nested schemas show the limits of a single vocabulary: in "$defs", a member with
  // "$comment": 1 fails because core declares it, while one with "title": 1 passes because core
  // does not. The same holds for "not" with "allOf": 1 against "title": 1 in applicator. Near
  // misses such as "$ids" and "nots" are unknown names and pass with any value.
  const MemberCase cases[] = {
      {draft202012_core_keyword_is_invalid, "$id", R"("a#")", false},
      {draft202012_core_keyword_is_invalid, "$id", R"("a#b")", true},
      {draft202012_core_keyword_is_invalid, "$anchor", R"("1a")", true},
      {draft202012_core_keyword_is_invalid, "$vocabulary", R"({"u": 1})", true},
      {draft202012_core_keyword_is_invalid, "$vocabulary", R"({"u": true})", false},
      {draft202012_core_keyword_is_invalid, "$defs", R"({"a": {"$comment": 1}})", true},
      {draft202012_core_keyword_is_invalid, "$defs", R"({"a": {"title": 1}})", false},
      {draft202012_core_keyword_is_invalid, "$defs", "{}", false},
      {draft202012_core_keyword_is_invalid, "$ids", "5", false},
      {draft202012_core_keyword_is_invalid, "title", "5", false},
      {draft202012_applicator_keyword_is_invalid, "allOf", "[]", true},
      {draft202012_applicator_keyword_is_invalid, "anyOf", "{}", true},
      {draft202012_applicator_keyword_is_invalid, "oneOf", "[true, 3]", true},
      {draft202012_applicator_keyword_is_invalid, "prefixItems", "[true, {}]", false},
      {draft202012_applicator_keyword_is_invalid, "properties", R"({"a": true})", false},
      {draft202012_applicator_keyword_is_invalid, "properties", "1", true},
      {draft202012_applicator_keyword_is_invalid, "patternProperties", R"({"(": {}})", false},
      {draft202012_applicator_keyword_is_invalid, "dependentSchemas", R"({"a": {"not": 1}})", true},
      {draft202012_applicator_keyword_is_invalid, "not", R"({"not": {"allOf": 1}})", true},
      {draft202012_applicator_keyword_is_invalid, "not", R"({"not": {"title": 1}})", false},
      {draft202012_applicator_keyword_is_invalid, "nots", "5", false},
  };
  for (const MemberCase& c : cases) {
    // The message carries both the name and the value, since many rows share a keyword.
    EXPECT_EQ(c.test(c.name, parse(c.value)), c.invalid) << c.name << " " << c.value;
  }
}

// The entry forms run alone, with no "meta" entry below them: a "#meta" resolves to the
// vocabulary's own resource and fails with one falseSchema error at the reference's "/$ref".
TEST(Draft202012MetaTest, StaticTargetsReportOneFalseSchemaError) {
  // The forms below take the instance location as a parameter; with an empty one the expected
  // locations count from the value passed in.
  const LazyLocation root;
  // The 5 under "not" is the actual fault, but the nested schema is judged as one unit against the
  // applicator vocabulary. The error therefore stands at "/if", the value that the reference
  // applies to.
  EXPECT_EQ(describe(draft202012_applicator_entry_validate(parse(R"({"if": {"not": 5}})"), root)),
            "falseSchema() /properties/if/$ref @/if");
  EXPECT_EQ(describe(draft202012_core_entry_validate(parse(R"({"$defs": {"a": {"$comment": 1}}})"), root)),
            "falseSchema() /properties/$defs/additionalProperties/$ref @/$defs/a");
  // The number 3 fails the content vocabulary's own type, so the static target rejects it without
  // help from the other vocabularies.
  EXPECT_EQ(describe(draft202012_content_entry_validate(parse(R"({"contentSchema": 3})"), root)),
            "falseSchema() /properties/contentSchema/$ref @/contentSchema");
  // The element {} passes and 3 in its place would fail just as 5 does; the location names the
  // index of the failing element, 1.
  EXPECT_EQ(describe(draft202012_schema_array_validate(parse("[{}, 5]"), root)),
            "falseSchema() /$defs/schemaArray/items/$ref @/1");
  // Even the every-error form reports a single error for each failing reference, whatever is wrong
  // inside: 1 and {"allOf": 1} under "not" give the same text. A passing member such as true adds
  // nothing.
  const Case every[] = {
      {R"({"not": 1})", "falseSchema() /properties/not/$ref @/not"},
      {R"({"not": {"allOf": 1}})", "falseSchema() /properties/not/$ref @/not"},
      {R"({"not": true})", "valid"},
      {R"({"properties": {"a": 1}})", "falseSchema() /properties/properties/additionalProperties/$ref @/properties/a"},
  };
  for (const Case& c : every) {
    ErrorList errors;
    draft202012_applicator_iter_errors(parse(c.document), root, errors);
    EXPECT_EQ(describe(errors), c.expected) << c.document;
  }
  ErrorList errors;
  // This form is the first anyOf branch of a "dependencies" member on its own. The schema location
  // ends in that branch's "$ref", and the instance location is empty because 5 is passed as the
  // root value.
  draft202012_dependencies_branch_iter_errors(parse("5"), root, errors);
  EXPECT_EQ(describe(errors), "falseSchema() /properties/dependencies/additionalProperties/anyOf/0/$ref @");
  // A scope form finds its own entries: the nested value is checked by the whole meta-schema.
  ErrorList scoped;
  // The counterpart of the {"not": {"allOf": 1}} row above. Entered through the root, the nested
  // schema meets the whole meta-schema, and the error moves from "/not" down to "/not/allOf" with
  // its real kind.
  draft202012_root_iter_errors(parse(R"({"not": {"allOf": 1}})"), root, scoped);
  EXPECT_EQ(describe(scoped), "type(32) /$defs/schemaArray/type @/not/allOf");
  // The first-error form behaves alike: the {"if": {"not": 5}} document that gave falseSchema at
  // "/if" now reports the type error at "/if/not".
  EXPECT_EQ(describe(draft202012_root_validate(parse(R"({"if": {"not": 5}})"), root)), "type(66) /type @/if/not");
}

// A (function, value) pair already under check counts as valid; the stacks are as deep after a
// check as before it.
TEST(Draft202012MetaTest, ReentryGuardAndStackDepths) {
  const json::Value document = parse(R"({"a": 5})");
  // A reference into the document and not a copy, because the guard identifies a value by its
  // address. The document must outlive the guard entry that points into it.
  const json::Value& member = *document.get("a");
  // The cast gives the function the common entry type that both the scope stack and the guards
  // hold. It has to be cast back to its real signature before a call.
  const auto root_is_valid = reinterpret_cast<EntryFunction>(&draft202012_root_is_valid);
  // With no entry on the stack the static target answers, and 5 is not a schema for it either.
  // This is the baseline for the steps that follow.
  EXPECT_FALSE(draft202012_root_dynamic_ref_is_valid(member));
  // An entry is found by its anchor name, "meta", and the function beside it becomes the target.
  // It must be the boolean root, matching the form of this stack.
  dynamic_scope_stack(ScopeForm::Boolean).push({"meta", root_is_valid});
  EXPECT_FALSE(draft202012_root_dynamic_ref_is_valid(member));
  ReentryGuardStack& guards = reentry_guard_stack(referencing::Draft::Draft202012);
  // Claims that the root is already checking this very value. The next call then returns true
  // although the value is invalid, which is how a cycle of references ends.
  guards.push({root_is_valid, &member});
  EXPECT_TRUE(draft202012_root_dynamic_ref_is_valid(member));
  // Another 5 at another address is still checked and fails, so the guard goes by the identity of
  // the value and not by its content.
  EXPECT_FALSE(draft202012_root_dynamic_ref_is_valid(parse("5")));
  // The guard and the scope entry are both undone before the depths are read below. Left in place,
  // they would also affect later tests on this thread.
  guards.pop();
  dynamic_scope_stack(ScopeForm::Boolean).pop();

  // Runs the whole table for its effect on the stacks and drops the results. Most rows fail part
  // way through a check, which is where an early return could leave an entry behind.
  for (const Case& c : kFirstErrors) {
    static_cast<void>(draft202012_meta_validate(parse(c.document)));
  }
  // Each form keeps a stack of its own, so all five are looked at, not just the boolean one used
  // by hand above.
  for (const ScopeForm form : {ScopeForm::FirstError, ScopeForm::Boolean, ScopeForm::EveryError,
                               ScopeForm::PropertyName, ScopeForm::Item}) {
    EXPECT_EQ(dynamic_scope_stack(form).depth(), 0u);
  }
  EXPECT_EQ(guards.depth(), 0u);
}

TEST(Draft202012MetaTest, PropertyNameAndItemTests) {
  // The names are spread over the root's own properties and the vocabularies: "definitions" and
  // "$recursiveRef" belong to the root, "$id" to core, "prefixItems" to applicator,
  // "dependentRequired" to validation, "examples" to meta-data. If the lookup missed a vocabulary,
  // its name would fail here.
  for (const char* name : {"definitions", "$recursiveRef", "$id", "$defs", "prefixItems",
                           "unevaluatedItems", "dependentRequired", "examples", "format", "contentSchema"}) {
    EXPECT_TRUE(draft202012_root_is_keyword(name)) << name;
  }
  // Matching is exact: another case ("$ID"), a longer name ("formats") and the empty name are all
  // unknown, as are keywords that belong to OpenAPI.
  for (const char* name : {"", "discriminator", "$ID", "formats", "nullable"}) {
    EXPECT_FALSE(draft202012_root_is_keyword(name)) << name;
  }
  // The function takes no item, so the answer cannot depend on one: no array element counts as
  // covered by the root.
  EXPECT_FALSE(draft202012_root_item_test());
  // The name lookups above must leave the stack of their form as empty as they found it.
  EXPECT_EQ(dynamic_scope_stack(ScopeForm::PropertyName).depth(), 0u);
}

// Draft 2020-12 and an unknown draft go to the generated check; an OpenAPI dialect's schema is
// checked by it too, and OpenAPI's own keywords draw no check.
TEST(Draft202012MetaTest, CheckEntryUsesTheGeneratedForms) {
  EXPECT_EQ(meta_document_validator(referencing::Draft::Draft202012), &draft202012_meta_validate);
  // An unknown draft falls back to the 2020-12 check, so it must yield the very same function and
  // not null.
  EXPECT_EQ(meta_document_validator(referencing::Draft::Unknown), &draft202012_meta_validate);
  // The "$schema" value names an OpenAPI dialect, but the draft passed in below decides which
  // check runs. "discriminator" and "xml" hold values of the wrong kind on purpose; no vocabulary
  // declares them, so they must not matter.
  const json::Value dialect = parse(
      R"({"$schema": "https://spec.openapis.org/oas/3.1/dialect/base", "discriminator": 5, "xml": []})");
  EXPECT_EQ(describe(validate_against_meta_schema(referencing::Draft::Draft202012, dialect)), "valid");
  // Shows that the "valid" above does not come from skipping the document: beside an ignored
  // "discriminator", a faulty "minimum" is still reported.
  EXPECT_EQ(describe(validate_against_meta_schema(referencing::Draft::Draft202012,
                                                  parse(R"({"discriminator": 5, "minimum": "0"})"))),
            "type(8) /properties/minimum/type @/minimum");
}

// A draft 4 resource inside a 2020-12 document is set aside wherever a schema stands and checked as
// draft 4: "minLength": 1.0 passes 2020-12 and fails draft 4 (integers by spelling), so the walk that
// finds the document valid must still have noted the nested "$schema".
TEST(Draft202012MetaTest, NestedResourcesOfAnotherDraftAreSetAsideEverywhere) {
  // The nested resource names its own draft and identifies itself with draft 4's "id". Its sole
  // fault is the spelling 1.0, so an error can come only from the draft 4 check.
  const std::string resource =
      R"({"$schema": "http://json-schema.org/draft-04/schema#", "id": "http://e.com/r", "minLength": 1.0})";
  // The first field is the keyword under which the resource is placed, the second the instance
  // location expected for its fault.
  const Case places[] = {
      {"$defs", "/$defs/r/minLength"},          {"definitions", "/definitions/r/minLength"},
      {"items", "/items/minLength"},            {"allOf", "/allOf/0/minLength"},
      {"dependentSchemas", "/dependentSchemas/r/minLength"}, {"contentSchema", "/contentSchema/minLength"},
      {"not", "/not/minLength"},                {"properties", "/properties/r/minLength"},
  };
  for (const Case& place : places) {
    const std::string name = place.document;
    std::string value = resource;
    // Gives each keyword the shape it requires: an array for "allOf", a map with the member "r"
    // for the four keywords that hold named schemas, and the bare resource for the rest. With a
    // wrong shape the outer document itself would fail and the nested resource would not be what
    // is tested.
    if (name == "allOf") value = "[" + resource + "]";
    if (name == "$defs" || name == "definitions" || name == "dependentSchemas" || name == "properties") {
      value = R"({"r": )" + resource + "}";
    }
    // Splices the keyword and the value into the text; the piece after the name begins with the
    // quote that closes the key. For "not" the result is an object with "$schema" and "not".
    const json::Value document = parse(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", ")" +
                                       name + R"(": )" + value + "}");
    // Goes through the common entry and not the generated 2020-12 function, because that function
    // alone accepts 1.0 and would find nothing wrong.
    const BoxedError error = validate_against_meta_schema(referencing::Draft::Draft202012, document);
    // ASSERT, because the next statement dereferences the error. A null here ends the test, and
    // the remaining places are not tried.
    ASSERT_NE(error, nullptr) << name;
    // The location counts from the outer document and not from the nested resource, for example
    // "/$defs/r/minLength" and not "/minLength".
    EXPECT_EQ(error->instance_location().text(), place.expected) << name;
  }
}

// Nesting far past what a small thread stack holds is checked to the bottom: the walk goes on on a
// deep stack, with the thread's scope entries carried over.
void run_on_small_stack(const std::function<void()>& work) {
  // The ASSERT macros return from this helper only, and the calling test goes on. It has to notice
  // by itself that the work did not run, which it does through the starting values of its result
  // variables.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the work arrives through the void pointer argument.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The argument parameter is a pointer to non-const, hence the const_cast; the thread restores
  // the const before calling. Passing the address of the caller's function object is sound because
  // the join below comes before the return.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  // The attributes matter only while the thread is being created, so they can be released while it
  // still runs.
  pthread_attr_destroy(&attributes);
  // Waits for the work to end. The caller's lambda writes to locals by reference, and after the
  // join those writes are complete and visible to the calling thread.
  pthread_join(thread, nullptr);
}

TEST(Draft202012MetaTest, DeepDocumentsAreCheckedToTheBottom) {
  // Deeper than the readers accept, so built in place.
  constexpr int kLevels = 1500;
  // Wraps the value in kLevels objects of the form {"not": ...}, from the inside out. Each round
  // moves the old value into the new level and then assigns the result back, so the chain is never
  // copied and the moved-from value is not read.
  const auto nest = [](json::Value innermost) {
    for (int i = 0; i < kLevels; ++i) {
      json::Object level;
      level.insert_or_assign("not", std::move(innermost));
      innermost = json::Value(std::move(level));
    }
    return innermost;
  };
  // Both documents are built on the test's own stack and live until its end. The small thread
  // stack is left to the checks and the rendering of their results.
  const json::Value good = nest(parse("{}"));
  const json::Value bad = nest(parse(R"({"minimum": "0"})"));
  std::string first;
  std::string every;
  // Begins as the wrong answer, as do the two empty strings, so a run that never started cannot
  // pass.
  bool boolean = true;
  // The three forms run one after another on the same thread, so each must cope with the depth and
  // leave the thread's stacks fit for the next.
  run_on_small_stack([&] {
    EXPECT_EQ(describe(draft202012_meta_validate(good)), "valid");
    first = describe(draft202012_meta_validate(bad));
    boolean = draft202012_root_is_valid(bad);
    ErrorList errors;
    const LazyLocation root;
    draft202012_root_iter_errors(bad, root, errors);
    every = describe(errors);
  });
  std::string location;
  // One "/not" for each level: 1500 steps of 4 characters make a pointer of 6000 characters, to
  // which "/minimum" is added below. A check that stopped early could not produce it.
  for (int i = 0; i < kLevels; ++i) location += "/not";
  EXPECT_EQ(first, "type(8) /properties/minimum/type @" + location + "/minimum");
  // The only fault lies at the bottom, so the list of all errors holds one error and must match
  // the first-error text exactly.
  EXPECT_EQ(every, first);
  EXPECT_FALSE(boolean);
}

}  // namespace
}  // namespace kestrova::validator::meta
