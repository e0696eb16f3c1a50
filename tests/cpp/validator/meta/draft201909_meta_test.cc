// The generated draft 2019-09 meta-schema check: the first error with its kind, payload and both
// locations, the every-error and boolean forms agreeing with it, "$recursiveRef" resolved through
// the recursive-anchor entries of the thread's stacks (or its static target without one), the
// every-error root inside the document entry's scope, and deep "$recursiveRef" chains.
#include "validator/meta/draft201909_meta.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>

#include "../spine_fixtures.h"
#include "error_description.h"
#include "forms_agree.h"
#include "support/small_stack.h"
#include "validator/meta/meta_check.h"
#include "validator/meta/meta_frame.h"

namespace kestrova::validator::meta {
namespace {

using validator::testing::describe;
using validator::testing::parse;
using validator::testing::root_type_errors;

// One table row: a JSON text and the rendering its check must give. An error reads as
// kind(payload), the schema location, then "@" and the instance location, so "type(66) /type @" is
// an error at the document's root. An anyOf lists its branches in brackets, separated by " | ".
struct Case {
  const char* document;
  std::string expected;  // describe() of the first error (or of every error), or "valid"
};

// type payloads: object 64, array 32, string 16, number 8, integer 4, boolean 2; 66 is {object,
// boolean}.
const Case kFirstErrors[] = {
    // Vocabulary order wins over key order; within one vocabulary, key order.
    {R"({"deprecated": 1, "maximum": "a"})", "type(8) /properties/maximum/type @/maximum"},
    {R"({"enum": 1, "items": 5})",
     "anyOf([" + root_type_errors(7, "/items") +
         " | type(32) /$defs/schemaArray/type @/items]) /properties/items/anyOf @/items"},
    {R"({"maxLength": "a", "minLength": "b"})", "type(4) /$defs/nonNegativeInteger/type @/maxLength"},
    {R"({"properties": {"a": 5}})", "type(66) /type @/properties/a"},
    {R"({"not": {"type": 5}})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/not/type | type(32) /properties/type/anyOf/1/type "
     "@/not/type]) /properties/type/anyOf @/not/type"},
    {R"({"definitions": 1, "dependencies": 1})", "type(64) /properties/definitions/type @/definitions"},
    {R"({"dependencies": {"a": 5}})",
     "anyOf([" + root_type_errors(7, "/dependencies/a") +
         " | type(32) /$defs/stringArray/type @/dependencies/a]) "
         "/properties/dependencies/additionalProperties/anyOf @/dependencies/a"},
    {R"({"type": "strin"})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/type | type(32) /properties/type/anyOf/1/type "
     "@/type]) /properties/type/anyOf @/type"},
    {"true", "valid"},
    {"{}", "valid"},
    {"5", "type(66) /type @"},
    {"null", "type(66) /type @"},
    {R"({"discriminator": 5, "nullable": 5, "x-a": [], "$dynamicRef": 1, "prefixItems": 1})", "valid"},
    // core: plain strings and inline patterns, no shared definitions
    {R"({"$id": "a#b"})", "pattern(^[^#]*#?$) /properties/$id/pattern @/$id"},
    {R"({"$id": "a#"})", "valid"},
    {R"({"$id": 5})", "type(16) /properties/$id/type @/$id"},
    {R"({"$anchor": "_a"})", "pattern(^[A-Za-z][-A-Za-z0-9.:_]*$) /properties/$anchor/pattern @/$anchor"},
    {R"({"$anchor": "a:b.c_d-1"})", "valid"},
    {R"({"$anchor": 1})", "type(16) /properties/$anchor/type @/$anchor"},
    {R"({"$schema": "not a uri", "$ref": "::", "$recursiveRef": "#", "$vocabulary": {"no uri": true}})", "valid"},
    {R"({"$schema": 5})", "type(16) /properties/$schema/type @/$schema"},
    {R"({"$ref": []})", "type(16) /properties/$ref/type @/$ref"},
    {R"({"$recursiveRef": 5})", "type(16) /properties/$recursiveRef/type @/$recursiveRef"},
    {R"({"$recursiveAnchor": "a"})", "type(2) /properties/$recursiveAnchor/type @/$recursiveAnchor"},
    {R"({"$recursiveAnchor": false})", "valid"},
    {R"({"$vocabulary": {"u": 1}})", "type(2) /properties/$vocabulary/additionalProperties/type @/$vocabulary/u"},
    {R"({"$defs": {"a": 5}})", "type(66) /type @/$defs/a"},
    {R"({"$defs": {"a": {"$anchor": "1"}}})",
     "pattern(^[A-Za-z][-A-Za-z0-9.:_]*$) /properties/$anchor/pattern @/$defs/a/$anchor"},
    {R"({"$defs": 1})", "type(64) /properties/$defs/type @/$defs"},
    // applicator, with "items" a schema or a schema array
    {R"({"items": [{}, true]})", "valid"},
    {R"({"items": {"minimum": "0"}})",
     "anyOf([type(8) /properties/minimum/type @/items/minimum | type(32) /$defs/schemaArray/type @/items]) "
     "/properties/items/anyOf @/items"},
    {R"({"items": 5})",
     "anyOf([" + root_type_errors(7, "/items") +
         " | type(32) /$defs/schemaArray/type @/items]) /properties/items/anyOf @/items"},
    {R"({"items": []})",
     "anyOf([" + root_type_errors(7, "/items") +
         " | minItems(1) /$defs/schemaArray/minItems @/items]) /properties/items/anyOf @/items"},
    {R"({"items": [{}, 5]})",
     "anyOf([" + root_type_errors(7, "/items") +
         " | " + root_type_errors(7, "/items/1") + "]) /properties/items/anyOf @/items"},
    {R"({"additionalItems": 5})", "type(66) /type @/additionalItems"},
    {R"({"unevaluatedItems": {"title": 1}})", "type(16) /properties/title/type @/unevaluatedItems/title"},
    {R"({"allOf": []})", "minItems(1) /$defs/schemaArray/minItems @/allOf"},
    {R"({"oneOf": [true, 3]})", "type(66) /type @/oneOf/1"},
    {R"({"properties": {"a": true, "b": 3}})", "type(66) /type @/properties/b"},
    {R"({"patternProperties": {"[": {}}})", "valid"},
    {R"({"dependentSchemas": {"a": {"minimum": "0"}}})", "type(8) /properties/minimum/type @/dependentSchemas/a/minimum"},
    {R"({"not": {"not": {"not": {"$anchor": 1}}}})", "type(16) /properties/$anchor/type @/not/not/not/$anchor"},
    // The vocabularies run in allOf order before the key order: applicator before validation.
    {R"({"maximum": "x", "not": 5})", "type(66) /type @/not"},
    // validation, meta-data, format, content
    {R"({"type": ["string", "null"]})", "valid"},
    {R"({"type": "strin"})",
     "anyOf([enum(options) /$defs/simpleTypes/enum @/type | type(32) /properties/type/anyOf/1/type "
     "@/type]) /properties/type/anyOf @/type"},
    {R"({"minContains": -1})", "minimum(0) /$defs/nonNegativeInteger/minimum @/minContains"},
    {R"({"maxItems": 1.5})", "type(4) /$defs/nonNegativeInteger/type @/maxItems"},
    {R"({"multipleOf": 0})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"required": ["a", 1]})", "type(16) /$defs/stringArray/items/type @/required/1"},
    {R"({"dependentRequired": {"a": ["x", "x"]}})", "uniqueItems() /$defs/stringArray/uniqueItems @/dependentRequired/a"},
    {R"({"readOnly": 1})", "type(2) /properties/readOnly/type @/readOnly"},
    {R"({"examples": {}})", "type(32) /properties/examples/type @/examples"},
    {R"({"format": 5})", "type(16) /properties/format/type @/format"},
    {R"({"contentSchema": {"title": 5}})", "type(16) /properties/title/type @/contentSchema/title"},
    {R"({"contentEncoding": 1})", "type(16) /properties/contentEncoding/type @/contentEncoding"},
    // the root's own properties
    {R"({"definitions": []})", "type(64) /properties/definitions/type @/definitions"},
    {R"({"definitions": {"a": {"items": 5}}})",
     "anyOf([" + root_type_errors(7, "/definitions/a/items") +
         " | type(32) /$defs/schemaArray/type @/definitions/a/items]) /properties/items/anyOf "
         "@/definitions/a/items"},
    {R"({"dependencies": {"a": ["x"], "b": {}, "c": []}})", "valid"},
    {R"({"dependencies": {"a": 5}})",
     "anyOf([" + root_type_errors(7, "/dependencies/a") +
         " | type(32) /$defs/stringArray/type @/dependencies/a]) "
         "/properties/dependencies/additionalProperties/anyOf @/dependencies/a"},
};

// Each row goes through parse, the first-error form and describe(), and a null result has to
// render as "valid". The expected text therefore fixes which of several faults wins as well as its
// wording: {"deprecated": 1, "maximum": "a"} has two, and the one at "/maximum" must come back
// because validation runs before meta-data.
TEST(Draft201909MetaTest, FirstErrorHasItsKindPayloadAndLocations) {
  for (const Case& c : kFirstErrors) {
    // The row's document is streamed into the message because all rows share this one expectation.
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(describe(draft201909_meta_validate(parse(c.document))), c.expected) << c.document;
  }
}

// The table is shared with the test above, so a row added there is also run through the boolean
// and every-error forms. Those two are the root functions, which nested references reach, while
// the first-error form is the document entry.
TEST(Draft201909MetaTest, FormsAgree) {
  validator::testing::expect_forms_agree(kFirstErrors, draft201909_meta_validate, draft201909_root_is_valid,
                                         draft201909_root_iter_errors);
}

// The every-error root run inside the document entry's scope (the root's entries at the bottom of
// every stack, as the check entry leaves them): each "$recursiveRef" reaches the root's every-error
// form, so nested schemas report all their errors.
TEST(Draft201909MetaTest, EveryErrorRootInsideTheDocumentScope) {
  // Here `expected` lists all errors of a document, joined by " ;; ", while errors inside one
  // anyOf branch are joined by "; ". Within a vocabulary the order is that of the sorted keys, not
  // of the text: "$id" is written before "$anchor" but reported after it. One value can break
  // several rules: "minLength": -1.5 gives both the integer type error and the minimum error,
  // whereas "maxContains": 2.0 counts as an integer and gives none.
  const Case cases[] = {
      {"{}", "valid"},
      {R"({"$id": 5, "$anchor": 1})",
       "type(16) /properties/$anchor/type @/$anchor ;; type(16) /properties/$id/type @/$id"},
      {R"({"not": {"title": 1}, "allOf": [{"title": 2}]})",
       "type(16) /properties/title/type @/allOf/0/title ;; type(16) /properties/title/type @/not/title"},
      {R"({"items": [{"title": 1}, {"readOnly": 1}]})",
       "anyOf([" + root_type_errors(7, "/items") +
           " | type(16) /properties/title/type @/items/0/title; type(2) /properties/readOnly/type "
           "@/items/1/readOnly]) /properties/items/anyOf @/items"},
      {R"({"title": 1, "$comment": 2, "definitions": 5})",
       "type(16) /properties/$comment/type @/$comment ;; type(16) /properties/title/type @/title ;; "
       "type(64) /properties/definitions/type @/definitions"},
      {R"({"$id": "#/$defs/schemaArray"})", "pattern(^[^#]*#?$) /properties/$id/pattern @/$id"},
      {R"({"$id": "a#", "$anchor": "1a"})",
       "pattern(^[A-Za-z][-A-Za-z0-9.:_]*$) /properties/$anchor/pattern @/$anchor"},
      // No format asserts in this draft.
      {R"({"$schema": "meta", "pattern": "(", "patternProperties": {"(": {}}})", "valid"},
      {R"({"$vocabulary": {"a": 1, "b": true}})",
       "type(2) /properties/$vocabulary/additionalProperties/type @/$vocabulary/a"},
      {R"({"$defs": {"a": 1}})", root_type_errors(7, "/$defs/a", " ;; ")},
      {R"({"allOf": []})", "minItems(1) /$defs/schemaArray/minItems @/allOf"},
      {R"({"allOf": 5})", "type(32) /$defs/schemaArray/type @/allOf"},
      {R"({"allOf": [1]})", root_type_errors(7, "/allOf/0", " ;; ")},
      {R"({"items": 5})",
       "anyOf([" + root_type_errors(7, "/items") +
           " | type(32) /$defs/schemaArray/type @/items]) /properties/items/anyOf @/items"},
      {R"({"minLength": -1.5, "maxContains": 2.0})",
       "type(4) /$defs/nonNegativeInteger/type @/minLength ;; minimum(0) "
       "/$defs/nonNegativeInteger/minimum @/minLength"},
      {R"({"required": ["a", "a", 1]})",
       "uniqueItems() /$defs/stringArray/uniqueItems @/required ;; type(16) "
       "/$defs/stringArray/items/type @/required/2"},
      {R"({"dependentRequired": {"a": "b"}})", "type(32) /$defs/stringArray/type @/dependentRequired/a"},
      {R"({"type": ["string", 5]})",
       "anyOf([enum(options) /$defs/simpleTypes/enum @/type | enum(options) /$defs/simpleTypes/enum "
       "@/type/1]) /properties/type/anyOf @/type"},
      {R"({"multipleOf": 0})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
      {R"({"multipleOf": "2"})", "type(8) /properties/multipleOf/type @/multipleOf"},
      // Core, then validation, then meta-data.
      {R"({"$id": 5, "minimum": "a", "title": 5})",
       "type(16) /properties/$id/type @/$id ;; type(8) /properties/minimum/type @/minimum ;; type(16) "
       "/properties/title/type @/title"},
      {R"({"examples": {}, "default": 1, "const": null})", "type(32) /properties/examples/type @/examples"},
      {R"({"definitions": {"a": {"title": 1}, "b": {"$defs": {"c": {"format": 1}}}}})",
       "type(16) /properties/title/type @/definitions/a/title ;; type(16) /properties/format/type "
       "@/definitions/b/$defs/c/format"},
  };
  // Builds a scope entry whose second member, 1, marks the function's schema as carrying the
  // recursive anchor; an entry with 0 there is passed over. The cast erases the signature so that
  // forms with different parameters fit one entry type. Such a pointer may be called only after
  // being cast back to its real type.
  const auto flagged = [](auto* function) {
    return RecursiveScopeEntry{reinterpret_cast<EntryFunction>(function), 1};
  };
  // Every form has a stack of its own, and the entry pushed must be the root function of that same
  // form: the boolean root here, the every-error root on the next stack. Without these entries a
  // nested "$recursiveRef" would fall back to its static target and report falseSchema errors in
  // place of the detailed ones expected above.
  recursive_scope_stack(ScopeForm::Boolean).push(flagged(&draft201909_root_is_valid));
  recursive_scope_stack(ScopeForm::EveryError).push(flagged(&draft201909_root_iter_errors));
  for (const Case& c : cases) {
    // A new list for each row, so that no row sees the errors of an earlier one.
    ErrorList errors;
    const LazyLocation root;
    draft201909_root_iter_errors(parse(c.document), root, errors);
    EXPECT_EQ(describe(errors), c.expected) << c.document;
  }
  ErrorList errors;
  const LazyLocation root;
  draft201909_root_iter_errors(parse("5"), root, errors);
  // The number 5 is neither an object nor a boolean, so each of the six vocabularies reports its
  // own type error and the root adds one: 6 + 1 = 7. The same count is passed to root_type_errors
  // in the expected texts.
  EXPECT_EQ(errors.size(), 7u);
  // The stacks belong to the thread and outlive this test. An entry left behind would change how
  // references resolve in later tests on the same thread, above all in those that count on finding
  // no entry.
  recursive_scope_stack(ScopeForm::EveryError).pop();
  recursive_scope_stack(ScopeForm::Boolean).pop();
  // With the two entries pushed by hand removed again, a depth of 0 on all five stacks shows that
  // the runs above, failing documents included, popped whatever they pushed.
  for (const ScopeForm form : {ScopeForm::FirstError, ScopeForm::Boolean, ScopeForm::EveryError,
                               ScopeForm::PropertyName, ScopeForm::Item}) {
    EXPECT_EQ(recursive_scope_stack(form).depth(), 0u);
  }
  // The re-entry guards are kept per draft rather than per form, so one look covers the forms used
  // here.
  EXPECT_EQ(reentry_guard_stack(referencing::Draft::Draft201909).depth(), 0u);
}

// Verdicts on whole documents: nested schemas meet the whole meta-schema through "$recursiveRef",
// keys are compared exactly, and no format asserts.
TEST(Draft201909MetaTest, DocumentVerdicts) {
  // A document and whether it is a valid schema. Only the verdict is compared, which keeps rows
  // short where the error's text is not the point.
  struct Verdict {
    const char* document;
    bool valid;
  };
  // Rows often come in pairs around a boundary. "maxLength": 1.0 passes and 1.5 fails, since an
  // integer is judged by value and not by spelling. "Type" and "MINIMUM" pass with bad values
  // because a key in another case is an unknown key. The anchor "a\n" must fail: the "$" of the
  // pattern may not match before a trailing newline. The nested "properties" row has its fault
  // three schemas down.
  const Verdict verdicts[] = {
      {"true", true}, {"false", true}, {"{}", true}, {"1", false}, {R"("a")", false},
      {"null", false}, {"[]", false},
      {R"({"Type": 1, "MINIMUM": "a"})", true}, {R"({"type": 1})", false},
      {R"({"definitions": []})", false}, {R"({"dependencies": 1})", false},
      {R"({"definitions": {"a": 1}})", false},
      {R"({"definitions": {"a": {"type": "strin"}}})", false},
      {R"({"dependencies": {"a": ["b", "c"], "d": {}}})", true},
      {R"({"dependencies": {"a": ["b", "b"]}})", false}, {R"({"dependencies": {"a": [1]}})", false},
      {R"({"$id": "a#"})", true}, {R"({"$id": "a"})", true}, {R"({"$id": "a#b"})", false},
      {R"({"$anchor": "a-b.c:d_9"})", true}, {R"({"$anchor": "9a"})", false},
      {R"({"$anchor": ""})", false}, {R"({"$anchor": "\u00e9"})", false},
      {R"({"$anchor": "a\n"})", false},
      {R"({"$vocabulary": {"x": true, "y": false}})", true},
      {R"({"$vocabulary": {"x": 1}})", false},
      {R"({"type": "string"})", true}, {R"({"type": ["string", "null"]})", true},
      {R"({"type": []})", false}, {R"({"type": ["null", "null"]})", false},
      {R"({"type": ["strin"]})", false},
      {R"({"maxLength": 1.0, "minItems": 0})", true}, {R"({"maxLength": -1})", false},
      {R"({"maxLength": 1.5})", false}, {R"({"maxLength": "1"})", false},
      {R"({"multipleOf": 0.5})", true}, {R"({"multipleOf": 0})", false},
      {R"({"multipleOf": -2})", false},
      {R"({"pattern": "(", "format": "no-such-format"})", true}, {R"({"format": 1})", false},
      {R"({"items": {}})", true}, {R"({"items": [{}]})", true}, {R"({"items": []})", false},
      {R"({"allOf": []})", false},
      {R"({"properties": {"a": {"properties": {"b": {"properties": {"c": {"minimum": "1"}}}}}}})",
       false},
      {R"({"contentSchema": false, "examples": []})", true}, {R"({"contentSchema": 1})", false},
      {R"({"examples": {}})", false},
  };
  for (const Verdict& v : verdicts) {
    // The first-error form returns null for a valid document, so the comparison with nullptr turns
    // the error into a verdict.
    EXPECT_EQ(draft201909_meta_validate(parse(v.document)) == nullptr, v.valid) << v.document;
  }
}

// Without an entry carrying the recursive anchor a "$recursiveRef" resolves to the resource it
// stands in, and the entry forms report one falseSchema error at the reference; an entry without
// the anchor is passed over.
TEST(Draft201909MetaTest, StaticTargetsAndUnflaggedEntries) {
  // The forms called below take the instance location as a parameter. An empty one makes their
  // locations count from the value passed in.
  const LazyLocation root;
  // No scope entry exists yet, so the value of "if", {"not": 5}, is checked against the applicator
  // vocabulary alone. The 5 fails there, but the error stands at "/if", where the reference is,
  // and not at "/if/not".
  EXPECT_EQ(describe(draft201909_applicator_entry_validate(parse(R"({"if": {"not": 5}})"), root)),
            "falseSchema() /properties/if/$ref @/if");
  // The same for core: "$comment": 1 is a fault that core itself declares, so its static target is
  // enough to reject the member "a".
  EXPECT_EQ(describe(draft201909_core_entry_validate(parse(R"({"$defs": {"a": {"$comment": 1}}})"), root)),
            "falseSchema() /properties/$defs/additionalProperties/$ref @/$defs/a");
  // The first element, {}, passes, so the location must name index 1.
  EXPECT_EQ(describe(draft201909_schema_array_validate(parse("[{}, 5]"), root)),
            "falseSchema() /$defs/schemaArray/items/$ref @/1");
  ErrorList errors;
  // This form is the reference on its own, here the one in the first anyOf branch of "items". The
  // schema location is that position, and the instance location stays empty because 5 is passed as
  // the root value.
  draft201909_applicator_recursive_ref_iter_errors(parse("5"), root, errors);
  EXPECT_EQ(describe(errors), "falseSchema() /properties/items/anyOf/0/$ref @");

  // A value that tells the two targets apart: applicator does not declare "minimum" and accepts
  // it, while the whole meta-schema rejects the string "0". It is a named object because the guard
  // pushed further down identifies it by its address.
  const json::Value member = parse(R"({"minimum": "0"})");
  EXPECT_FALSE(draft201909_recursive_ref_is_valid(member));  // the root's own check
  const auto root_is_valid = reinterpret_cast<EntryFunction>(&draft201909_root_is_valid);
  // The flag 0 says that the entry has no recursive anchor. The reference must skip it and use the
  // static applicator target, which knows no "minimum", hence true.
  recursive_scope_stack(ScopeForm::Boolean).push({root_is_valid, 0});
  EXPECT_TRUE(draft201909_applicator_recursive_ref_is_valid(member));
  recursive_scope_stack(ScopeForm::Boolean).pop();
  // The same function with the flag 1 is now taken as the target, and the whole meta-schema
  // rejects the string minimum. Only the flag differs from the step before, so it alone changes
  // the answer.
  recursive_scope_stack(ScopeForm::Boolean).push({root_is_valid, 1});
  EXPECT_FALSE(draft201909_applicator_recursive_ref_is_valid(member));
  ReentryGuardStack& guards = reentry_guard_stack(referencing::Draft::Draft201909);
  // Marks this function and value as already being checked. The reference then answers true
  // instead of entering the root again, although the same call has just returned false. This is
  // what ends a cycle.
  guards.push({root_is_valid, &member});
  EXPECT_TRUE(draft201909_applicator_recursive_ref_is_valid(member));
  // Both pops undo pushes made by hand above. A guard left in place would hold the address of a
  // local that is about to go away, and a scope entry would redirect later references on this
  // thread.
  guards.pop();
  recursive_scope_stack(ScopeForm::Boolean).pop();
}

// The pointer comparison shows that the dispatcher picks this draft's check, and the second
// expectation goes through the common entry. The anchor "_x" suits both: 2019-09 requires a letter
// first, while 2020-12 also allows an underscore, so a mix-up of the two drafts would let it pass.
TEST(Draft201909MetaTest, CheckEntryUsesTheGeneratedForms) {
  EXPECT_EQ(meta_document_validator(referencing::Draft::Draft201909), &draft201909_meta_validate);
  EXPECT_EQ(describe(validate_against_meta_schema(referencing::Draft::Draft201909,
                                                  parse(R"({"not": {"$anchor": "_x"}})"))),
            "pattern(^[A-Za-z][-A-Za-z0-9.:_]*$) /properties/$anchor/pattern @/not/$anchor");
}

// A chain of "$recursiveRef" positions far deeper than a 256 KiB stack holds ("additionalItems", "$defs",
// "contentSchema", alternating) is checked to the bottom in all three forms.
TEST(Draft201909MetaTest, DeepRecursiveRefChainOnASmallStack) {
  // The three keys take turns, so 1500 levels give 500 of each and the chain crosses the
  // applicator, core and content vocabularies in turn.
  constexpr int kLevels = 1500;
  const char* const keys[] = {"additionalItems", "$defs", "contentSchema"};
  // Wraps a value in kLevels schemas and hands back the JSON pointer to it through `location`. It
  // builds from the inside out, so the loop counts down and the last key added, keys[0], is the
  // outermost.
  const auto nest = [&](json::Value innermost, std::string& location) {
    std::string path;
    for (int i = kLevels - 1; i >= 0; --i) {
      const std::string key = keys[i % 3];
      json::Object level;
      // "$defs" holds a map of named schemas and not a schema, so this level needs one more
      // object, whose member "d" carries the nested value.
      if (key == "$defs") {
        json::Object holder;
        holder.insert_or_assign("d", std::move(innermost));
        level.insert_or_assign(key, json::Value(std::move(holder)));
      } else {
        level.insert_or_assign(key, std::move(innermost));
      }
      // The old value was moved into the new level, so `innermost` is given a new value here
      // before anything reads it again. Moving also avoids copying the whole chain at each level.
      innermost = json::Value(std::move(level));
    }
    // Counts up, from the outermost key to the innermost, the reverse of the building loop. The
    // first three steps give "/additionalItems/$defs/d/contentSchema"; the "/d" has to match the
    // extra object made for "$defs".
    for (int i = 0; i < kLevels; ++i) path += std::string("/") + keys[i % 3] + (i % 3 == 1 ? "/d" : "");
    location = path;
    return innermost;
  };
  std::string location;
  const json::Value good = nest(parse("{}"), location);
  // Both calls yield the same path, as it depends on the levels alone. The two documents are built
  // out here and outlive the run, so the small stack carries the checks and not the construction.
  const json::Value bad = nest(parse(R"({"minimum": "0"})"), location);
  std::string first;
  std::string every;
  // Starts as the wrong answer, like the two empty strings. If the work below did not run, the
  // expectations after it would fail.
  bool boolean = true;
  // The results leave through locals captured by reference and are compared after the run.
  kestrova::testing::run_on_small_stack([&] {
    EXPECT_EQ(describe(draft201909_meta_validate(good)), "valid");
    first = describe(draft201909_meta_validate(bad));
    boolean = draft201909_root_is_valid(bad);
    ErrorList errors;
    const LazyLocation root;
    draft201909_root_iter_errors(bad, root, errors);
    every = describe(errors);
  });
  EXPECT_EQ(first, "type(8) /properties/minimum/type @" + location + "/minimum");
  // The document has a single fault, at the very bottom, so the list of all errors must render
  // exactly like the first error.
  EXPECT_EQ(every, first);
  EXPECT_FALSE(boolean);
}

}  // namespace
}  // namespace kestrova::validator::meta
