// The generated draft 6 and draft 7 meta-schema checks: the first error with its kind, payload and
// both locations, every error in order, the per-member boolean test, the three forms agreeing, and
// the per-thread "uri" and "uri-reference" caches of each draft.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../spine_fixtures.h"
#include "error_description.h"
#include "validator/meta/draft6_meta.h"
#include "validator/meta/draft7_meta.h"
#include "validator/meta/meta_check.h"
#include "validator/meta/meta_frame.h"
#include "validator/node/location.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;
using validator::testing::describe;
using validator::testing::parse;

// Bundles the entry points of one draft as function pointers, so that a test can run the same rows
// against draft 6 and draft 7 by looping over two constants. The first-error, boolean and
// every-error forms take a whole schema document, while the fourth takes a single member as name
// and value. Rows that hold for both drafts sit in a shared table, and members known to draft 7
// alone have their own, which draft 6 must accept. The tests after the tables cover what a
// rendered text cannot show: ownership of the reported name, enum payloads, cache sizes and
// dispatch by draft.
struct Forms {
  // Goes into the failure messages, since a shared row can fail for one draft and pass for the
  // other.
  const char* name;
  // Returns null for a valid document, otherwise the first error.
  BoxedError (*first_error)(const json::Value&);
  bool (*is_valid)(const json::Value&);
  // Reports through the list it is given and returns nothing; the location argument is the point
  // below which the reported instance locations are built.
  void (*every_error)(const json::Value&, const LazyLocation&, ErrorList&);
  // Has the opposite sense of is_valid: true means that the member fails.
  bool (*entry_is_invalid)(std::string_view, const json::Value&);
};
const Forms kDraft6{"draft6", &draft6_meta_validate, &draft6_root_is_valid, &draft6_root_iter_errors,
                    &draft6_root_entry_is_invalid};
const Forms kDraft7{"draft7", &draft7_meta_validate, &draft7_root_is_valid, &draft7_root_iter_errors,
                    &draft7_root_entry_is_invalid};

// Serves the first-error tables and the every-error table alike, so what the expected text covers
// depends on the test that reads the row.
struct Case {
  const char* document;
  // Errors of a list are joined by " ;; " in reporting order, while "|" separates the branches
  // inside a single anyOf error.
  const char* expected;  // describe() of the first error or of every error; "valid" for none
};

// Runs the every-error form from the document root and renders the outcome. The result is a plain
// string that does not refer to the document, so callers may pass a temporary straight from
// parse().
std::string every_error(const Forms& forms, const json::Value& document) {
  ErrorList errors;
  const LazyLocation root;
  forms.every_error(document, root, errors);
  // Gives an empty list the same "valid" that the tables use, so callers need no separate case for
  // it.
  return errors.empty() ? std::string("valid") : describe(errors);
}

// type payloads: object 64, array 32, string 16, number 8, integer 4, boolean 2; 66 is the root's
// {object, boolean}.
const Case kSharedFirstErrors[] = {
    {"true", "valid"},
    {"false", "valid"},
    {"{}", "valid"},
    {"5", "type(66) /type @"},
    {"null", "type(66) /type @"},
    {R"("a")", "type(66) /type @"},
    {"[]", "type(66) /type @"},
    {R"({"const": null, "default": [], "nullable": 5, "minLenght": -1, "$defs": 5})", "valid"},
    {R"({"type": "Integer"})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/type | type(32) "
     "/properties/type/anyOf/1/type @/type]) /properties/type/anyOf @/type"},
    {R"({"type": []})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/type | minItems(1) "
     "/properties/type/anyOf/1/minItems @/type]) /properties/type/anyOf @/type"},
    {R"({"type": ["string", "string"]})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/type | uniqueItems() "
     "/properties/type/anyOf/1/uniqueItems @/type]) /properties/type/anyOf @/type"},
    {R"({"type": ["string", "null"]})", "valid"},
    // Members in byte order: "$ref" before "title", "$id" before "type", "maxLength" before "type".
    {R"({"title": 1, "$ref": 2})", "type(16) /properties/$ref/type @/$ref"},
    {R"({"type": 5, "$id": 5})", "type(16) /properties/$id/type @/$id"},
    {R"({"type": 3, "maxLength": -1})", "minimum(0) /definitions/nonNegativeInteger/minimum @/maxLength"},
    // Integers by value: 1.0 and 1e2 are integers here.
    {R"({"minLength": 1.0, "maxItems": 1e2, "minProperties": 2.0})", "valid"},
    {R"({"minLength": 1.5})", "type(4) /definitions/nonNegativeInteger/type @/minLength"},
    {R"({"maxProperties": "1"})", "type(4) /definitions/nonNegativeInteger/type @/maxProperties"},
    {R"({"minItems": 123456789012345678901234567890})", "valid"},
    {R"({"multipleOf": 0})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": 0.0})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": -1})", "exclusiveMinimum(0) /properties/multipleOf/exclusiveMinimum @/multipleOf"},
    {R"({"multipleOf": 1e-400})", "valid"},
    {R"({"multipleOf": "a"})", "type(8) /properties/multipleOf/type @/multipleOf"},
    {R"({"required": []})", "valid"},
    {R"({"required": ["a", 1, "a"]})", "uniqueItems() /definitions/stringArray/uniqueItems @/required"},
    {R"({"required": ["a", 1]})", "type(16) /definitions/stringArray/items/type @/required/1"},
    {R"({"required": "a"})", "type(32) /definitions/stringArray/type @/required"},
    {R"({"enum": []})", "valid"},
    {R"({"enum": {}})", "type(32) /properties/enum/type @/enum"},
    {R"({"examples": [1, 1]})", "valid"},
    {R"({"allOf": []})", "minItems(1) /definitions/schemaArray/minItems @/allOf"},
    {R"({"allOf": {}})", "type(32) /definitions/schemaArray/type @/allOf"},
    {R"({"allOf": [{"type": 5}]})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/allOf/0/type | type(32) "
     "/properties/type/anyOf/1/type @/allOf/0/type]) /properties/type/anyOf @/allOf/0/type"},
    {R"({"items": 5})",
     "anyOf([type(66) /type @/items | type(32) /definitions/schemaArray/type @/items]) "
     "/properties/items/anyOf @/items"},
    {R"({"items": [{}]})", "valid"},
    {R"({"items": true})", "valid"},
    // The anyOf error of "items", not the nested "not" error.
    {R"({"items": {"not": 5}})",
     "anyOf([type(66) /type @/items/not | type(32) /definitions/schemaArray/type @/items]) "
     "/properties/items/anyOf @/items"},
    {R"({"additionalProperties": {"not": 5}})", "type(66) /type @/additionalProperties/not"},
    {R"({"dependencies": {"a": ["b", "b"]}})",
     "anyOf([type(66) /type @/dependencies/a | uniqueItems() /definitions/stringArray/uniqueItems "
     "@/dependencies/a]) /properties/dependencies/additionalProperties/anyOf @/dependencies/a"},
    {R"({"dependencies": {"a": [], "b": {}, "c": false}})", "valid"},
    {R"({"dependencies": []})", "type(64) /properties/dependencies/type @/dependencies"},
    // Every name is tested before any value: "!" holds a bad value but "(" is the error.
    {R"({"patternProperties": {"!": 5, "(": {}}})",
     "format(regex) /properties/patternProperties/propertyNames/format @/patternProperties"},
    {R"({"patternProperties": {"a": 5}})", "type(66) /type @/patternProperties/a"},
    {R"({"pattern": "("})", "format(regex) /properties/pattern/format @/pattern"},
    {R"({"$schema": "draft-06"})", "format(uri) /properties/$schema/format @/$schema"},
    {R"({"$schema": 5})", "type(16) /properties/$schema/type @/$schema"},
    {R"({"$ref": "#/definitions/schemaArray", "$id": "relative/ref"})", "valid"},
    {R"({"$ref": "a b"})", "format(uri-reference) /properties/$ref/format @/$ref"},
    {R"({"definitions": {"a": {"title": 1}}, "title": 2})",
     "type(16) /properties/title/type @/definitions/a/title"},
    {R"({"properties": {"a": {"allOf": [{"type": 5}]}}})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/properties/a/allOf/0/type | type(32) "
     "/properties/type/anyOf/1/type @/properties/a/allOf/0/type]) /properties/type/anyOf "
     "@/properties/a/allOf/0/type"},
    {R"({"uniqueItems": 1})", "type(2) /properties/uniqueItems/type @/uniqueItems"},
};

// Members only draft 7 lists; draft 6 passes over them.
const Case kDraft7OnlyFirstErrors[] = {
    {R"({"if": 5})", "type(66) /type @/if"},
    {R"({"then": {"type": 5}, "else": true})",
     "anyOf([enum(options) /definitions/simpleTypes/enum @/then/type | type(32) "
     "/properties/type/anyOf/1/type @/then/type]) /properties/type/anyOf @/then/type"},
    {R"({"else": []})", "type(66) /type @/else"},
    {R"({"$comment": 5})", "type(16) /properties/$comment/type @/$comment"},
    {R"({"readOnly": "x"})", "type(2) /properties/readOnly/type @/readOnly"},
    {R"({"writeOnly": 0})", "type(2) /properties/writeOnly/type @/writeOnly"},
    {R"({"contentMediaType": 5})", "type(16) /properties/contentMediaType/type @/contentMediaType"},
    {R"({"contentEncoding": []})", "type(16) /properties/contentEncoding/type @/contentEncoding"},
};

// Both drafts must give identical text for the shared rows, rule locations included. Members are
// visited in byte order, not in the order written: {"title": 1, "$ref": 2} reports "$ref", because
// "$" sorts before "t". A change that alters this order would change which error comes first, even
// though the document would still be rejected.
TEST(Draft6And7MetaTest, FirstErrorHasItsKindPayloadAndLocations) {
  for (const Forms* forms : {&kDraft6, &kDraft7}) {
    for (const Case& c : kSharedFirstErrors) {
      // The parsed temporary lives until the end of the full expression, so it is still there
      // while describe() reads the error. Keeping the error for a later statement would need a
      // named document, as in the tests below.
      EXPECT_EQ(describe(forms->first_error(parse(c.document))), c.expected)
          << forms->name << " " << c.document;
    }
  }
  // Each of these rows is checked twice, with opposite outcomes: {"if": 5} is a type error in
  // draft 7 and valid in draft 6, where "if" is an unknown member and its value is not looked at.
  for (const Case& c : kDraft7OnlyFirstErrors) {
    EXPECT_EQ(describe(draft7_meta_validate(parse(c.document))), c.expected) << c.document;
    EXPECT_EQ(describe(draft6_meta_validate(parse(c.document))), "valid") << c.document;
  }
}

// Shows what the first-error form leaves out. For {"required": ["a", 1, "a", 2]} the rule on the
// whole array comes first, uniqueItems for the repeated "a", followed by one type error for each
// bad item, at indexes 1 and 3. In {"type": 5, "additionalItems": 5, "$ref": 5} the three errors
// come in byte order of the names: "$ref", "additionalItems", "type".
TEST(Draft6And7MetaTest, EveryErrorFormListsAllInOrder) {
  // Valid parts leave no trace in the list: of the four "allOf" items 5, {}, {"type": 5} and true,
  // just indexes 0 and 2 appear. The "maxLength" row has two errors for one value, since -1.5 is
  // neither an integer nor at least 0, whereas 2.0 passes because integers are judged by value.
  const Case shared[] = {
      {R"({"const": 5, "default": 5, "nullable": 5})", "valid"},
      {R"({"not": 5})", "type(66) /type @/not"},
      {R"({"not": {"minimum": "x"}})", "type(8) /properties/minimum/type @/not/minimum"},
      {R"({"$id": 5, "type": 5})",
       "type(16) /properties/$id/type @/$id ;; anyOf([enum(options) /definitions/simpleTypes/enum "
       "@/type | type(32) /properties/type/anyOf/1/type @/type]) /properties/type/anyOf @/type"},
      {R"({"$schema": "definitions"})", "format(uri) /properties/$schema/format @/$schema"},
      {R"({"$id": "definitions", "$ref": "definitions"})", "valid"},
      {R"({"required": ["a", 1, "a", 2]})",
       "uniqueItems() /definitions/stringArray/uniqueItems @/required ;; "
       "type(16) /definitions/stringArray/items/type @/required/1 ;; "
       "type(16) /definitions/stringArray/items/type @/required/3"},
      {R"({"maxLength": -1.5})",
       "type(4) /definitions/nonNegativeInteger/type @/maxLength ;; "
       "minimum(0) /definitions/nonNegativeInteger/minimum @/maxLength"},
      {R"({"minLength": -1})", "minimum(0) /definitions/nonNegativeInteger/minimum @/minLength"},
      {R"({"maxItems": 2.0})", "valid"},
      {R"({"minItems": "2"})", "type(4) /definitions/nonNegativeInteger/type @/minItems"},
      {R"({"multipleOf": "2"})", "type(8) /properties/multipleOf/type @/multipleOf"},
      {R"({"allOf": [5, {}, {"type": 5}, true]})",
       "type(66) /type @/allOf/0 ;; anyOf([enum(options) /definitions/simpleTypes/enum "
       "@/allOf/2/type | type(32) /properties/type/anyOf/1/type @/allOf/2/type]) "
       "/properties/type/anyOf @/allOf/2/type"},
      {R"({"items": []})",
       "anyOf([type(66) /type @/items | minItems(1) /definitions/schemaArray/minItems @/items]) "
       "/properties/items/anyOf @/items"},
      {R"({"type": ["strin"]})",
       "anyOf([enum(options) /definitions/simpleTypes/enum @/type | enum(options) "
       "/definitions/simpleTypes/enum @/type/0]) /properties/type/anyOf @/type"},
      {R"({"type": ["string", 5]})",
       "anyOf([enum(options) /definitions/simpleTypes/enum @/type | enum(options) "
       "/definitions/simpleTypes/enum @/type/1]) /properties/type/anyOf @/type"},
      {R"({"dependencies": {"a": 5, "b": [], "c": ["x", "x"]}})",
       "anyOf([type(66) /type @/dependencies/a | type(32) /definitions/stringArray/type "
       "@/dependencies/a]) /properties/dependencies/additionalProperties/anyOf @/dependencies/a ;; "
       "anyOf([type(66) /type @/dependencies/c | uniqueItems() /definitions/stringArray/uniqueItems "
       "@/dependencies/c]) /properties/dependencies/additionalProperties/anyOf @/dependencies/c"},
      // Name errors (owning their name) before the values' errors.
      {R"({"patternProperties": {"(": 5, "[": {"type": 5}}})",
       "format(regex) /properties/patternProperties/propertyNames/format @/patternProperties ;; "
       "format(regex) /properties/patternProperties/propertyNames/format @/patternProperties ;; "
       "type(66) /type @/patternProperties/( ;; anyOf([enum(options) /definitions/simpleTypes/enum "
       "@/patternProperties/[/type | type(32) /properties/type/anyOf/1/type "
       "@/patternProperties/[/type]) /properties/type/anyOf @/patternProperties/[/type"},
      {R"({"definitions": 5})", "type(64) /properties/definitions/type @/definitions"},
      {R"({"definitions": {"a": 5, "b": {}}})", "type(66) /type @/definitions/a"},
      {R"({"properties": {"title": {"type": 5}}})",
       "anyOf([enum(options) /definitions/simpleTypes/enum @/properties/title/type | type(32) "
       "/properties/type/anyOf/1/type @/properties/title/type]) /properties/type/anyOf "
       "@/properties/title/type"},
      {R"({"type": 5, "additionalItems": 5, "$ref": 5})",
       "type(16) /properties/$ref/type @/$ref ;; type(66) /type @/additionalItems ;; "
       "anyOf([enum(options) /definitions/simpleTypes/enum @/type | type(32) "
       "/properties/type/anyOf/1/type @/type]) /properties/type/anyOf @/type"},
      {R"({"enum": {}, "uniqueItems": 1})",
       "type(32) /properties/enum/type @/enum ;; type(2) /properties/uniqueItems/type @/uniqueItems"},
  };
  for (const Forms* forms : {&kDraft6, &kDraft7}) {
    for (const Case& c : shared) {
      EXPECT_EQ(every_error(*forms, parse(c.document)), c.expected) << forms->name << " " << c.document;
    }
  }
  // Written in reverse on purpose of the order check: the errors must come out as "if",
  // "readOnly", "writeOnly".
  const char* const draft7_only = R"({"writeOnly": 1, "readOnly": 0, "if": 5})";
  EXPECT_EQ(every_error(kDraft7, parse(draft7_only)),
            "type(66) /type @/if ;; type(2) /properties/readOnly/type @/readOnly ;; "
            "type(2) /properties/writeOnly/type @/writeOnly");
  // Draft 6 must report nothing at all for the same text, not merely fewer errors.
  EXPECT_EQ(every_error(kDraft6, parse(draft7_only)), "valid");
}

// The boolean form fails exactly where the first-error form reports, and the every-error form's
// first error is the first-error form's, for every case of this file.
TEST(Draft6And7MetaTest, FormsAgree) {
  // Runs the three forms of one draft on the same parsed document and compares them with each
  // other. The expected texts of the tables are not used here, so a row with a wrong expectation
  // still gives a meaningful comparison.
  const auto check = [](const Forms& forms, const char* text) {
    const json::Value document = parse(text);
    const BoxedError first = forms.first_error(document);
    // Null from the first-error form means valid, so the two sides have to be equal for good and
    // bad documents alike.
    EXPECT_EQ(forms.is_valid(document), first == nullptr) << forms.name << " " << text;
    ErrorList every;
    const LazyLocation root;
    forms.every_error(document, root, every);
    // ASSERT returns from the lambda alone, so the loops below go on with the next row. It has to
    // come before front() is used, which is undefined on an empty list.
    ASSERT_EQ(every.empty(), first == nullptr) << forms.name << " " << text;
    if (first) {
      // Compares the rendered text, which covers kind, payload and both locations of the two
      // separately created errors.
      EXPECT_EQ(describe(*every.front()), describe(first)) << forms.name << " " << text;
    }
  };
  for (const Forms* forms : {&kDraft6, &kDraft7}) {
    for (const Case& c : kSharedFirstErrors) check(*forms, c.document);
    // The draft 7 rows go through draft 6 as well, where the three forms have to agree that the
    // document is valid.
    for (const Case& c : kDraft7OnlyFirstErrors) check(*forms, c.document);
  }
}

// The per-member test answers true when the member fails; the whole object {name: value} is valid
// exactly when it answers false.
TEST(Draft6And7MetaTest, EntryTestIsTrueForAFailingMember) {
  // One member with the expected answer of each draft. The two answers are kept apart because
  // {"if": 5} fails in draft 7 and passes in draft 6.
  struct Entry {
    const char* name;
    const char* value;
    bool fails_draft6;
    bool fails_draft7;
  };
  // Pairs of rows mark the border of a rule. "#anchor" is fine for "$id", which takes a relative
  // reference, while "relative" fails for "$schema", which needs a full URI. For "minLength", 1.0
  // passes as an integer by value and -1 fails the minimum. Names without a rule, such as
  // "nullable", must answer false whatever the value.
  const Entry entries[] = {
      {"$id", "5", true, true},
      {"$id", R"("#anchor")", false, false},
      {"$schema", R"("relative")", true, true},
      {"$schema", R"("http://json-schema.org/draft-07/schema#")", false, false},
      {"default", "{\"x\": 5}", false, false},
      {"const", "5", false, false},
      {"nullable", "5", false, false},
      {"minLength", "1.0", false, false},
      {"minLength", "-1", true, true},
      {"multipleOf", "0", true, true},
      {"items", "[]", true, true},
      {"items", "[true, {}]", false, false},
      {"items", "{\"type\": 5}", true, true},
      {"type", "[]", true, true},
      {"type", R"("integer")", false, false},
      {"dependencies", R"({"a": [], "b": true})", false, false},
      {"dependencies", R"({"a": 5})", true, true},
      {"patternProperties", R"({"(": {}})", true, true},
      {"patternProperties", R"({"^a": {}})", false, false},
      {"properties", R"({"a": 5})", true, true},
      {"required", R"(["a", "a"])", true, true},
      {"if", "5", false, true},
      {"readOnly", "1", false, true},
      {"$comment", R"("note")", false, false},
  };
  for (const Entry& entry : entries) {
    const json::Value value = parse(entry.value);
    json::Object alone;
    // Builds the object {name: value} that the whole-document forms need, while the value itself
    // stays available for the direct member test below.
    alone.insert_or_assign(entry.name, value);
    const json::Value object(std::move(alone));
    // Pairs each draft with its own expected answer, so one loop body serves both.
    for (const auto& [forms, fails] : {std::pair{&kDraft6, entry.fails_draft6},
                                       std::pair{&kDraft7, entry.fails_draft7}}) {
      // Passes name and value without an object around them. That this can match the whole-object
      // result depends on rules that look at one member at a time; draft 4, where
      // "exclusiveMaximum" requires "maximum" beside it, has rules that do not.
      EXPECT_EQ(forms->entry_is_invalid(entry.name, value), fails)
          << forms->name << " " << entry.name << ": " << entry.value;
      // The negation reflects the opposite senses: fails is true when the member is bad, is_valid
      // when the object is good.
      EXPECT_EQ(forms->is_valid(object), !fails) << forms->name << " " << entry.name;
      EXPECT_EQ(forms->first_error(object) == nullptr, !fails) << forms->name << " " << entry.name;
    }
  }
}

// A bad "patternProperties" name is reported on a string holding the name, which the error owns:
// it outlives the check (the sanitized build reads freed memory otherwise).
TEST(Draft6And7MetaTest, NameErrorsOwnTheirName) {
  for (const Forms* forms : {&kDraft6, &kDraft7}) {
    // The value {} is a valid schema, so the bad name "(" is the sole cause of failure and the
    // list below must hold exactly one error.
    const json::Value document = parse(R"({"patternProperties": {"(": {}}})");
    const BoxedError first = forms->first_error(document);
    ErrorList every;
    const LazyLocation root;
    forms->every_error(document, root, every);
    // Both assertions guard the next loop, which dereferences first and takes the front of the
    // list.
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(every.size(), 1u);
    // The raw pointers are borrowed; first and every keep the errors alive through the loop.
    for (const ValidationError* error : {first.get(), every.front().get()}) {
      EXPECT_TRUE(error->owns_instance()) << forms->name;
      // The instance is the name as a JSON string, so its compact form includes the quotes.
      EXPECT_EQ(json::to_compact(error->instance()), R"("(")") << forms->name;
      // The location is that of the object holding the name, without a further "/(" step. An error
      // about the value under that name would have the longer location.
      EXPECT_EQ(error->instance_location().text(), "/patternProperties") << forms->name;
    }
  }
}

TEST(Draft6And7MetaTest, EnumErrorCarriesTheSevenTypeNames) {
  // Both functions must have the same signature, since the braced list needs one common pointer
  // type.
  for (auto* iter : {&draft6_simple_types_iter_errors, &draft7_simple_types_iter_errors}) {
    // A JSON string that is close to a permitted name but not equal to it.
    const json::Value document = parse(R"("int")");
    ErrorList errors;
    const LazyLocation root;
    iter(document, root, errors);
    // Stops the test before front() is called on a list that might be empty.
    ASSERT_EQ(errors.size(), 1u);
    // Reads the payload itself, because describe() prints just "options" for it and the tables
    // would not notice a wrong or missing name.
    EXPECT_EQ(json::to_compact(std::get<json::Value>(errors.front()->kind().payload())),
              R"(["array","boolean","integer","null","number","object","string"])");
  }
}

// Each draft fills its own pair of caches, and its document check starts them empty.
TEST(Draft6And7MetaTest, EachDraftKeepsItsOwnUriCaches) {
  // A new thread is needed because the caches are kept per thread: earlier tests on the main
  // thread have already run both drafts, so counts such as the zero for draft 6 could not be
  // relied on there. The join makes the test wait for the checks inside.
  std::thread([] {
    // Holds three relative references but two distinct texts, "x1" once and "x2" twice, the second
    // one inside a nested schema. "a:b" is the single text under "$schema".
    const json::Value document =
        parse(R"({"$id": "x1", "$ref": "x2", "properties": {"a": {"$ref": "x2"}}, "$schema": "a:b"})");
    EXPECT_EQ(draft7_meta_validate(document), nullptr);
    EXPECT_EQ(format_cache_size(Draft::Draft7, true), 2u);  // "x1", "x2": the repeat is answered
    // The flag chooses the cache: true for "uri-reference", which "$id" and "$ref" use, and false
    // for "uri", which "$schema" uses. The one entry here is "a:b".
    EXPECT_EQ(format_cache_size(Draft::Draft7, false), 1u);
    // Running draft 7 must leave the caches of draft 6 untouched.
    EXPECT_EQ(format_cache_size(Draft::Draft6, true), 0u);
    // The same text under "uri" fails, under "uri-reference" it passes: two caches.
    EXPECT_NE(draft7_meta_validate(parse(R"({"$id": "x1", "$schema": "x1"})")), nullptr);
    // Down from 2 to 1: the second check dropped the earlier "x1" and "x2" and then added "x1"
    // again. "$id" comes before "$schema" in byte order, so it was tested before the failure ended
    // the check.
    EXPECT_EQ(format_cache_size(Draft::Draft7, true), 1u);
    // The old "a:b" is gone and the one entry is "x1", which failed as a URI; a negative answer
    // takes up an entry too.
    EXPECT_EQ(format_cache_size(Draft::Draft7, false), 1u);
    EXPECT_EQ(draft6_meta_validate(document), nullptr);
    EXPECT_EQ(format_cache_size(Draft::Draft6, true), 2u);
    // Still the count left by the previous draft 7 check: the draft 6 run neither cleared nor
    // filled it.
    EXPECT_EQ(format_cache_size(Draft::Draft7, true), 1u);
    // A document without any reference makes the clearing at the start visible, as nothing is
    // added afterwards.
    EXPECT_EQ(draft7_meta_validate(parse("{}")), nullptr);
    EXPECT_EQ(format_cache_size(Draft::Draft7, true), 0u);
    // The draft 6 entries survive the draft 7 check, so clearing is limited to the draft being
    // run.
    EXPECT_EQ(format_cache_size(Draft::Draft6, true), 2u);
  }).join();
}

// The check entry runs the generated forms for drafts 6 and 7, and a nested resource of another
// draft that only the boolean pre-check of "items" walks is still set aside and checked with its
// own draft.
TEST(Draft6And7MetaTest, CheckEntryRunsTheGeneratedForms) {
  for (Draft draft : {Draft::Draft6, Draft::Draft7}) {
    // Comparing addresses shows that the lookup gives this draft's own generated function. Results
    // alone could not tell the two drafts apart for a document on which both agree.
    EXPECT_EQ(meta_document_validator(draft),
              draft == Draft::Draft6 ? &draft6_meta_validate : &draft7_meta_validate);
    // The same error text as from calling the form directly, so the entry point adds nothing to it
    // and changes neither location.
    EXPECT_EQ(describe(validate_against_meta_schema(draft, parse(R"({"minLength": -1})"))),
              "minimum(0) /definitions/nonNegativeInteger/minimum @/minLength");
    // The nested value has to be good in the outer draft and bad in its own. In drafts 6 and 7
    // "exclusiveMinimum" is a number, so 5 passes; draft 4 requires "minimum" beside it. An error
    // can therefore come from the draft 4 check alone.
    const json::Value nested = parse(
        R"({"items": {"$schema": "http://json-schema.org/draft-04/schema#", "id": "http://e.com/a",
            "exclusiveMinimum": 5}})");
    // The location is given from the outer document, "@/items", although the failed rule belongs
    // to the draft 4 meta-schema. The missing "minimum" is reported ahead of the wrong type of 5,
    // because draft 4 tests its dependencies before the members.
    EXPECT_EQ(describe(validate_against_meta_schema(draft, nested)),
              R"(required("minimum") /dependencies/exclusiveMinimum @/items)")
        << referencing::draft_name(draft);
  }
}

}  // namespace
}  // namespace kestrova::validator::meta
