/*
 * Checks how the applicator keywords are turned into validators by calling their compile functions
 * directly on members of a small JSON root. The tests in the first half go through compile_member,
 * then look at the concrete validator class, its reported location, or the error that stopped the
 * compile. The second half builds the preselection for "oneOf", which maps the string value of one
 * property to the index of the element that demands it. Those tests mostly check when such a map
 * may exist, because one element that pins no value is enough to prevent it. RootContext supplies
 * the schema and the compile context to both halves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applicator_fixtures.h"
#include "compile_fixtures.h"
#include "validator/keywords/combinators.h"
#include "validator/keywords/conditional.h"
#include "validator/keywords/dependencies.h"
#include "validator/keywords/not.h"
#include "validator/keywords/preselection.h"

namespace kestrova::validator::keywords {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Compile = CompileResult (*)(const CompileContext&, const json::Value&, const json::Value&);

// Compiles the root's member `keyword` with `compile`.
CompileResult compile_member(const RootContext& root, std::string_view keyword, Compile compile) {
  // The whole schema goes along with the member because a keyword may depend on its siblings:
  // compile_if is handed the value of "if" and has to find "then" and "else" beside it.
  return compile(root.context(), root.schema(), root.member(keyword));
}

// Separates three outcomes that all end in null: a failed compile, a compile that made no
// validator, and a validator of another class. Only the first is reported here, with the compile
// error's message; callers assert on the pointer for the other two. The pointer aims at the
// validator held by `result`, so it is good only as long as that result lives.
template <class T>
const T* as(const CompileResult& result) {
  // The error is read only when there is one, so the message expression holds for successful
  // results too.
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error()->message());
  return result && *result ? dynamic_cast<const T*>(result->get()) : nullptr;
}

// Expects a compile refused because the keyword's own value has the wrong JSON type. The return
// type has to be void for ASSERT_FALSE, which leaves only this helper on failure; the calling test
// goes on with its next check.
void expect_type_error(const CompileResult& result, std::string_view keyword_location,
                       numbers::JsonType expected) {
  // This has to stop the helper, since the next line dereferences an error that exists only on
  // failure.
  ASSERT_FALSE(result.has_value());
  const CompileError& error = *result.error();
  EXPECT_EQ(error.kind().code(), static_cast<std::uint8_t>(ErrorCode::Type));
  // The payload is a variant, and std::get throws if it holds another alternative, so an error of
  // a different kind ends the test here.
  EXPECT_EQ(std::get<ExpectedTypes>(error.kind().payload()), ExpectedTypes::one(expected));
  EXPECT_EQ(error.keyword_location().text(), keyword_location);
  // The location inside the value is empty because the offending value is the keyword's value
  // itself, not something nested in it.
  EXPECT_TRUE(error.value_location().empty());
}

// One subschema selects a special single form, while zero or several select the general one. The
// classes differ by keyword, so each is checked by its concrete type.
TEST(ApplicatorCompile, FormsFollowTheNumberOfSubschemas) {
  {
    const RootContext root(R"({"allOf": [{"type": "string"}]})");
    const auto compiled = compile_member(root, "allOf", compile_all_of);
    ASSERT_TRUE(as<SingleAllOfValidator>(compiled));
    // The single "allOf" form takes the location of its only element, "/allOf/0", whereas the
    // general form below stays at "/allOf".
    EXPECT_EQ((*compiled)->keyword_location().text(), "/allOf/0");
  }
  {
    const RootContext root(R"({"allOf": [{}, {}], "anyOf": [], "oneOf": [{}]})");
    const auto all_of = compile_member(root, "allOf", compile_all_of);
    ASSERT_TRUE(as<AllOfValidator>(all_of));
    EXPECT_EQ((*all_of)->keyword_location().text(), "/allOf");
    EXPECT_TRUE(as<AnyOfValidator>(compile_member(root, "anyOf", compile_any_of)));
    EXPECT_TRUE(as<SingleOneOfValidator>(compile_member(root, "oneOf", compile_one_of_keyword)));
  }
  {
    const RootContext root(R"({"anyOf": [{"type": "string"}], "allOf": []})");
    const auto any_of = compile_member(root, "anyOf", compile_any_of);
    ASSERT_TRUE(as<SingleAnyOfValidator>(any_of));
    // Unlike single "allOf", the single "anyOf" form keeps the keyword's own location without the
    // index.
    EXPECT_EQ((*any_of)->keyword_location().text(), "/anyOf");
    const auto all_of = compile_member(root, "allOf", compile_all_of);
    ASSERT_TRUE(as<AllOfValidator>(all_of));
    // An empty "allOf" has no subschema that could fail, so it accepts any instance, here the
    // number 1.
    EXPECT_TRUE(valid(**all_of, parse("1")));
  }
}

// Each keyword names the type it wants: an array for the three combinators, an object for
// "dependencies". An object that would be a fine schema, as under "anyOf" here, is still refused
// in place of the array.
TEST(ApplicatorCompile, ValuesOfTheWrongTypeFail) {
  const RootContext root(
      R"({"allOf": {}, "anyOf": {"type": "string"}, "oneOf": {}, "dependencies": ["a"]})");
  expect_type_error(compile_member(root, "allOf", compile_all_of), "/allOf", numbers::JsonType::Array);
  expect_type_error(compile_member(root, "anyOf", compile_any_of), "/anyOf", numbers::JsonType::Array);
  expect_type_error(compile_member(root, "oneOf", compile_one_of_keyword), "/oneOf",
                    numbers::JsonType::Array);
  expect_type_error(compile_member(root, "dependencies", compile_dependencies), "/dependencies",
                    numbers::JsonType::Object);

  // "not" takes a schema instead of an array, so 5 is refused for being no schema. The check stops
  // at the error code and location and leaves the expected types open, which is why
  // expect_type_error isn't used.
  const RootContext not_schema(R"({"not": 5})");
  const auto refused = compile_member(not_schema, "not", compile_not);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error()->kind().code(), static_cast<std::uint8_t>(ErrorCode::Type));
  EXPECT_EQ(refused.error()->keyword_location().text(), "/not");
}

// An error inside a subschema fails the whole keyword and keeps the location of the innermost
// fault. The valid first element of "allOf" doesn't save it, and the index of the second one shows
// in "/allOf/1/type".
TEST(ApplicatorCompile, SubschemaErrorsFailTheKeyword) {
  const RootContext root(
      R"({"allOf": [{}, {"type": 7}], "if": {}, "then": {}, "else": {"type": "nothing"}})");
  const auto all_of = compile_member(root, "allOf", compile_all_of);
  ASSERT_FALSE(all_of.has_value());
  EXPECT_EQ(all_of.error()->keyword_location().text(), "/allOf/1/type");
  // The fault sits in "else", a sibling that compile_if compiles along with "if". Its location
  // starts at "/else" and not below "/if", since that is where the subschema stands in the
  // document.
  const auto conditional = compile_member(root, "if", compile_if);
  ASSERT_FALSE(conditional.has_value());
  EXPECT_EQ(conditional.error()->keyword_location().text(), "/else/type");
}

// The second element, false, accepts nothing, so the answer of the "anyOf" rests on the draft-4
// element alone. If that element were read by value instead of by spelling, 1.0 would count as an
// integer and pass.
TEST(ApplicatorCompile, ElementsReadTheirOwnDraft) {
  // Draft 4 tells integers by their spelling: 1.0 is not one there.
  const RootContext root(
      R"({"anyOf": [{"$schema": "http://json-schema.org/draft-04/schema#", "type": "integer"}, false]})");
  const auto any_of = compile_member(root, "anyOf", compile_any_of);
  ASSERT_TRUE(any_of.has_value());
  EXPECT_FALSE(valid(**any_of, parse("1.0")));
  EXPECT_TRUE(valid(**any_of, parse("1")));
}

// The error of a failed "not" carries the forbidden subschema itself as its payload, so the
// validator has to retain that value after compiling. The string "abc" matches the inner type and
// so makes the negation fail.
TEST(ApplicatorCompile, NotKeepsItsValue) {
  const RootContext root(R"({"not": {"type": "string"}})");
  const auto negation = compile_member(root, "not", compile_not);
  ASSERT_TRUE(as<NotValidator>(negation));
  EXPECT_EQ((*negation)->keyword_location().text(), "/not");
  const json::Value text = parse(R"("abc")");
  const BoxedError error = first_error(**negation, text);
  ASSERT_TRUE(error);
  EXPECT_EQ(std::get<json::Value>(error->kind().payload()), parse(R"({"type": "string"})"));
}

// An "if" without a branch can't affect the outcome, so it compiles successfully to a null
// validator, which differs from a compile error. Each other combination of branches gets its own
// class.
TEST(ApplicatorCompile, IfNeedsABranch) {
  const struct {
    std::string_view schema;
    std::string_view variant;  // empty: no validator
  } cases[] = {
      {R"({"if": {}})", ""},
      {R"({"if": {}, "then": {}})", "then"},
      {R"({"if": {}, "else": {}})", "else"},
      {R"({"if": {}, "then": {}, "else": {}})", "both"},
  };
  for (const auto& c : cases) {
    const RootContext root(c.schema);
    const auto compiled = compile_member(root, "if", compile_if);
    ASSERT_TRUE(compiled.has_value()) << c.schema;
    // A null pointer inside a successful result is a legal answer here, so it is fetched raw and
    // compared instead of going through the helper that treats null as a mismatch.
    const KeywordValidator* validator = compiled->get();
    if (c.variant.empty()) {
      EXPECT_EQ(validator, nullptr) << c.schema;
      continue;
    }
    ASSERT_NE(validator, nullptr) << c.schema;
    EXPECT_EQ(validator->keyword_location().text(), "/if");
    // All three casts are compared with the expected variant, so the test also proves that the
    // validator is not one of the other two classes.
    const bool is_then = dynamic_cast<const IfThenValidator*>(validator) != nullptr;
    const bool is_else = dynamic_cast<const IfElseValidator*>(validator) != nullptr;
    const bool is_both = dynamic_cast<const IfThenElseValidator*>(validator) != nullptr;
    EXPECT_EQ(is_then, c.variant == "then") << c.schema;
    EXPECT_EQ(is_else, c.variant == "else") << c.schema;
    EXPECT_EQ(is_both, c.variant == "both") << c.schema;
  }
}

// Entries come out sorted by property name, not in the order written: "c", "a", "a/b", "e" becomes
// "a", "a/b", "c", "e". An array value and a schema value give the same kind of entry, told apart
// by is_property_list.
TEST(ApplicatorCompile, DependenciesEntriesAndLocations) {
  const RootContext root(
      R"({"dependencies": {"c": {"type": "object"}, "a": ["b"], "a/b": {}, "e": []}})");
  const auto compiled = compile_member(root, "dependencies", compile_dependencies);
  const auto* dependencies = as<DependenciesValidator>(compiled);
  ASSERT_TRUE(dependencies);
  const auto& entries = dependencies->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].property, "a");
  EXPECT_TRUE(entries[0].is_property_list);
  EXPECT_EQ(entries[0].requirement.location().text(), "/dependencies/a");
  ASSERT_EQ(entries[0].requirement.body().entries().size(), 1u);
  // Inside a property list the entry's location points at the single name, "/dependencies/a/0",
  // while its validator reports the whole list, "/dependencies/a".
  EXPECT_EQ(entries[0].requirement.body().entries()[0].location.text(), "/dependencies/a/0");
  EXPECT_EQ(entries[0].requirement.body().entries()[0].validator->keyword_location().text(),
            "/dependencies/a");
  EXPECT_EQ(entries[1].property, "a/b");
  // A slash inside a property name is written "~1" in a JSON pointer, so "a/b" can't be mistaken
  // for a member "b" below "a".
  EXPECT_EQ(entries[1].requirement.location().text(), "/dependencies/a~1b");
  EXPECT_EQ(entries[2].property, "c");
  EXPECT_FALSE(entries[2].is_property_list);
  EXPECT_EQ(entries[3].property, "e");
  // "e" demands an empty list, so its presence requires nothing, while "a" demands "b" and the
  // object with "a" alone fails.
  EXPECT_TRUE(valid(*dependencies, parse(R"({"e": 1})")));
  EXPECT_FALSE(valid(*dependencies, parse(R"({"a": 1})")));

  // One element that isn't a string refuses the whole keyword, even though "b" before it is fine.
  const RootContext bad(R"({"dependencies": {"a": ["b", 2]}})");
  const auto refused = compile_member(bad, "dependencies", compile_dependencies);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error()->kind().code(), static_cast<std::uint8_t>(ErrorCode::Type));
}

// ---- preselection build ----

// The preselection over the elements of the root's "oneOf", read as compile_one_of reads them.
std::optional<SubschemaPreselection> preselection_of(std::string_view schema,
                                                     Draft draft = Draft::Draft202012,
                                                     ValidationOptions options = {}) {
  // The child context puts the builder at "/oneOf", and the elements are passed as the raw JSON
  // array, so no validator is compiled for them here.
  const RootContext root(schema, draft, std::move(options));
  const json::Array& elements = root.member("oneOf").as_array();
  return build_subschema_preselection(root.context().child("oneOf"), elements);
}

// Three shapes told apart by "kind"; `extra` goes into each element.
std::string shapes(std::string_view pin = R"({"const": "%"})", std::string_view extra = "") {
  // With the default pin the first element reads {"required": ["kind"], "properties": {"kind":
  // {"const": "circle"}}}. Text in `extra` lands after the "properties" member and so has to begin
  // with its own comma.
  std::string out = R"({"oneOf": [)";
  const char* names[] = {"circle", "square", "line"};
  for (int i = 0; i < 3; ++i) {
    std::string pinned(pin);
    // Only the first "%" is replaced, and `pin` must contain one: without it find gives npos and
    // replace throws std::out_of_range.
    pinned.replace(pinned.find('%'), 1, names[i]);
    if (i > 0) out += ", ";
    out += R"({"required": ["kind"], "properties": {"kind": )" + pinned + "}" +
           std::string(extra) + "}";
  }
  return out + "]}";
}

// The map gives the position in the "oneOf" array, so a "kind" of "square" leads to element 1.
TEST(PreselectionBuild, FindsThePinnedProperty) {
  const auto built = preselection_of(shapes());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->property, "kind");
  EXPECT_EQ(built->by_value.at("circle"), 0u);
  EXPECT_EQ(built->by_value.at("square"), 1u);
  EXPECT_EQ(built->by_value.at("line"), 2u);
}

// A property discriminates when each element both requires it and pins it to one string. The table
// varies one condition at a time: a second enum value, a number in place of a string, a missing
// "required", or too few elements. In the "title" row the name is placed where it pins nothing.
TEST(PreselectionBuild, WhatDiscriminatesAndWhatDoesNot) {
  const struct {
    std::string schema;
    Draft draft;
    bool built;
  } cases[] = {
      {shapes(R"({"enum": ["%"]})"), Draft::Draft202012, true},
      {shapes(R"({"enum": ["%", "oval"]})"), Draft::Draft202012, false},
      {shapes(R"({"const": 1, "title": "%"})"), Draft::Draft202012, false},
      // Draft 4 has no "const"; a one-string "enum" still pins.
      {shapes(), Draft::Draft4, false},
      {shapes(R"({"enum": ["%"]})"), Draft::Draft4, true},
      {shapes(R"({"const": "%"})", R"(, "type": "object")"), Draft::Draft7, true},
      // Two subschemas only.
      {R"({"oneOf": [{"required": ["k"], "properties": {"k": {"const": "a"}}},
                     {"required": ["k"], "properties": {"k": {"const": "b"}}}]})",
       Draft::Draft202012, false},
      // Pinned but not required.
      {R"({"oneOf": [{"properties": {"k": {"const": "a"}}}, {"properties": {"k": {"const": "b"}}},
                     {"properties": {"k": {"const": "c"}}}]})",
       Draft::Draft202012, false},
      // Required through "allOf", pinned through a "$ref" to a definition.
      {R"({"$defs": {"c": {"const": "c"}},
           "oneOf": [{"allOf": [{"required": ["k"]}], "properties": {"k": {"const": "a"}}},
                     {"required": ["k"], "properties": {"k": {"const": "b"}}},
                     {"required": ["k"], "properties": {"k": {"$ref": "#/$defs/c"}}}]})",
       Draft::Draft202012, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preselection_of(c.schema, c.draft).has_value(), c.built) << c.schema;
  }
}

// "kind" is "x" in two elements, so its value couldn't single one out, and the search goes on to
// "shape" with its distinct "a", "b" and "c".
TEST(PreselectionBuild, RepeatedValuesMoveOnToTheNextName) {
  const auto built = preselection_of(
      R"({"oneOf": [{"required": ["kind", "shape"], "properties": {"kind": {"const": "x"}, "shape": {"const": "a"}}},
                    {"required": ["kind", "shape"], "properties": {"kind": {"const": "x"}, "shape": {"const": "b"}}},
                    {"required": ["kind", "shape"], "properties": {"kind": {"const": "y"}, "shape": {"const": "c"}}}]})");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->property, "shape");
  // Both names discriminate: the first in byte order wins.
  const auto first = preselection_of(
      R"({"oneOf": [{"required": ["type", "kind"], "properties": {"kind": {"const": "a"}, "type": {"const": "a"}}},
                    {"required": ["type", "kind"], "properties": {"kind": {"const": "b"}, "type": {"const": "b"}}},
                    {"required": ["type", "kind"], "properties": {"kind": {"const": "c"}, "type": {"const": "c"}}}]})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->property, "kind");
}

// Under draft 7 the first element is only its "$ref", so its "required" and "properties" don't
// count and one of three elements pins nothing. Draft 2019-09 reads the siblings as well, and the
// same text then yields a map.
TEST(PreselectionBuild, RefHidesItsSiblingsUpToDraft7) {
  const std::string schema =
      R"({"definitions": {"base": {"type": "object"}},
          "oneOf": [{"$ref": "#/definitions/base", "required": ["k"], "properties": {"k": {"const": "a"}}},
                    {"required": ["k"], "properties": {"k": {"const": "b"}}},
                    {"required": ["k"], "properties": {"k": {"const": "c"}}}]})";
  EXPECT_FALSE(preselection_of(schema, Draft::Draft7));
  EXPECT_TRUE(preselection_of(schema, Draft::Draft201909));
}

// A custom keyword may give one of these names another meaning, so the facts read from it can't be
// relied on. Registering the name is enough: shapes() uses no "enum", "allOf" or "$ref", yet each
// of them prevents the map.
TEST(PreselectionBuild, CustomKeywordsOfTheFactNamesPreventIt) {
  class Nothing final : public KeywordFactory {
   public:
    core::Result<BoxedCustomKeyword, BoxedError> make(const json::Value&, const json::Value&,
                                                      const Location&,
                                                      std::string_view) const override {
      return core::fail(BoxedError());
    }
  };
  for (const std::string_view name : {"required", "properties", "const", "enum", "allOf", "$ref"}) {
    // Fresh options for each name keep the registrations apart, and they are moved into the call.
    ValidationOptions options;
    options.keywords.emplace(std::string(name), core::make_ref<Nothing>());
    EXPECT_FALSE(preselection_of(shapes(), Draft::Draft202012, std::move(options))) << name;
  }
  ValidationOptions unrelated;
  unrelated.keywords.emplace("x-other", core::make_ref<Nothing>());
  EXPECT_TRUE(preselection_of(shapes(), Draft::Draft202012, std::move(unrelated)));
}

// An element that names another draft is read under that draft: a draft-4 element ignores
// "const", so it pins nothing and must not be skipped for an instance it accepts.
TEST(PreselectionBuild, ElementsAreReadUnderTheirOwnDraft) {
  const std::string_view schema =
      R"({"oneOf": [{"$schema": "http://json-schema.org/draft-04/schema#",
                     "required": ["kind"], "properties": {"kind": {"const": "circle"}}},
                    {"required": ["kind"], "properties": {"kind": {"const": "square"}}},
                    {"required": ["kind"], "properties": {"kind": {"const": "line"}}}]})";
  // The other two elements still pin "square" and "line", but a single element without a pin is
  // enough to give up the whole map.
  EXPECT_FALSE(preselection_of(schema));
  // A draft-7 element lets "$ref" hide the facts beside it.
  const std::string_view hidden =
      R"({"$defs": {"any": {}},
          "oneOf": [{"$schema": "http://json-schema.org/draft-07/schema#", "$ref": "#/$defs/any",
                     "required": ["kind"], "properties": {"kind": {"const": "circle"}}},
                    {"required": ["kind"], "properties": {"kind": {"const": "square"}}},
                    {"required": ["kind"], "properties": {"kind": {"const": "line"}}}]})";
  EXPECT_FALSE(preselection_of(hidden));
  // What the element's own draft does pin still counts.
  const std::string_view pinned =
      R"({"oneOf": [{"$schema": "http://json-schema.org/draft-04/schema#",
                     "required": ["kind"], "properties": {"kind": {"enum": ["circle"]}}},
                    {"required": ["kind"], "properties": {"kind": {"const": "square"}}},
                    {"required": ["kind"], "properties": {"kind": {"const": "line"}}}]})";
  EXPECT_TRUE(preselection_of(pinned));
}

TEST(PreselectionBuild, NeedsTheValidationVocabularyFromDraft2019) {
  // A 2020-12 root whose meta-schema is unknown gets no vocabularies: nothing is preselected.
  const std::string plain = shapes();
  // The same schema and draft build a map here, so the refusal below can come only from the
  // vocabularies.
  EXPECT_TRUE(preselection_of(plain, Draft::Draft202012));
  const RootContext root(plain, Draft::Draft202012);
  // The scope is put together by hand to swap in an empty vocabulary set. It holds plain pointers
  // into the root's context, so `root` and `none` have to outlive its use.
  PreselectionScope scope{Draft::Draft202012, nullptr, &root.context().config(),
                          &root.context().resolver()};
  const VocabularySet none;
  scope.vocabularies = &none;
  EXPECT_FALSE(build_subschema_preselection(scope, root.member("oneOf").as_array()));
}

}  // namespace
}  // namespace kestrova::validator::keywords
