/*
 * Checks what validation errors report: their message, code, output keyword and locations, first
 * on errors built by hand and then on errors that compiled schemas produce. Hand-built errors
 * mostly come from error_on, which borrows the instance, so the JSON value passed in has to
 * outlive the error. The tests in the middle follow an error through its life: make_error records
 * where it arose, finalize_error_paths settles its evaluation path, and into_owned_error ends its
 * dependence on the instance. The last part turns a table of shapes into recursive schemas and
 * nested instances, and walks the resulting tree of anyOf errors down to the bottom.
 */
#include "validator/node/error.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compiler_fixtures.h"
#include "json/reader.h"
#include "spine_fixtures.h"
#include "support/small_stack.h"

namespace kestrova::validator {
namespace {

using testing::parse;
using referencing::Draft;
using numbers::JsonType;
using numbers::JsonTypeSet;

// The error keeps the address of the instance, so a temporary such as parse("5") must not be
// passed here. Both locations are fixed, with "/k" as the keyword location; the output keywords
// the tests expect therefore come from the kind and not from this path.
BoxedError error_on(ValidationErrorKind kind, const json::Value& instance) {
  return std::make_unique<ValidationError>(std::move(kind), &instance, empty_location(),
                                           Location::from_text("/k"));
}

// Both branches stay empty, which is enough here because the anyOf and oneOf messages name the
// instance and the keyword but nothing from the branches.
SubschemaErrors two_branches() {
  SubschemaErrors branches(2);
  return branches;
}

// One row per kind: the code, the output keyword and the message, all as users see them.
TEST(ValidationErrorKinds, MessagesKeywordsAndCodes) {
  const json::Value five = parse("5");
  const json::Value text = parse(R"("ab")");
  const json::Value list = parse(R"([1,"a",null])");
  // "b" is written before "a" on purpose: the messages below show {"a":[true],"b":1}, so values
  // are printed in key order, not in input order.
  const json::Value object = parse(R"({"b":1,"a":[true]})");
  struct Case {
    ValidationErrorKind kind;
    // Borrowed: add stores the address of its argument, which is either one of the locals above or
    // an element of extra_instances.
    const json::Value* instance;
    int code;
    std::string_view keyword;
    std::string_view message;
  };
  std::vector<Case> cases;
  std::deque<json::Value> extra_instances;  // errors borrow their instance: keep each one alive
  const auto add = [&](ValidationErrorKind kind, const json::Value& instance, int code,
                       std::string_view keyword, std::string_view message) {
    cases.push_back({std::move(kind), &instance, code, keyword, message});
  };
  // Adding at the end of a deque leaves existing elements where they are, so the references handed
  // out earlier stay valid as more instances are kept. A vector could move them when it grows and
  // leave the rows with dangling pointers.
  const auto keep = [&](std::string_view text) -> const json::Value& {
    return extra_instances.emplace_back(parse(text));
  };
  // The argument is the index of the first extra item, not a count: in [1,"a",null], index 2
  // leaves only null, hence the singular "was".
  add(ValidationErrorKind::additional_items(2), list, 9, "additionalItems",
      "Additional items are not allowed (null was unexpected)");
  add(ValidationErrorKind::additional_properties({"foo"}), object, 10, "additionalProperties",
      "Additional properties are not allowed ('foo' was unexpected)");
  add(ValidationErrorKind::additional_properties({"a", "b"}), object, 10, "additionalProperties",
      "Additional properties are not allowed ('a', 'b' were unexpected)");
  add(ValidationErrorKind::any_of(two_branches()), five, 11, "anyOf",
      "5 is not valid under any of the schemas listed in the 'anyOf' keyword");
  // Only a parse error shows its position. The compile and execute errors below carry a position
  // of 0, and their messages leave it out.
  add(ValidationErrorKind::pattern_error({regex::PatternEngineError::Kind::Parse, 3, "bad"}), text,
      12, "pattern", "Parsing error at position 3: bad");
  add(ValidationErrorKind::pattern_error({regex::PatternEngineError::Kind::Compile, 0, "big"}),
      text, 12, "pattern", "Error compiling regex: big");
  add(ValidationErrorKind::pattern_error({regex::PatternEngineError::Kind::Execute, 0, "limit"}),
      text, 12, "pattern", "Error executing regex: limit");
  add(ValidationErrorKind::pattern_evaluation_failed("Regex engine failed to evaluate pattern 'x'"),
      text, 13, "pattern", "Regex engine failed to evaluate pattern 'x'");
  // The expected value is parsed with a space after the comma and printed without it, so the
  // message holds the value written out again in compact form and not the source text.
  add(ValidationErrorKind::constant(parse(R"({"a":[1, 2]})")), five, 14, "const",
      R"({"a":[1,2]} was expected)");
  add(ValidationErrorKind::contains(), list, 15, "contains",
      R"(None of [1,"a",null] are valid under the given schema)");
  add(ValidationErrorKind::content_encoding("base64"), text, 16, "contentEncoding",
      R"("ab" is not compliant with "base64" content encoding)");
  add(ValidationErrorKind::content_media_type("application/json"), text, 17, "contentMediaType",
      R"("ab" is not compliant with "application/json" media type)");
  // A custom kind brings its own keyword and message, and both come out unchanged; the instance 5
  // does not appear in the text.
  add(ValidationErrorKind::custom("x-even", "odd number"), five, 18, "x-even", "odd number");
  add(ValidationErrorKind::custom("", "Unexpected type"), five, 18, "", "Unexpected type");
  // With five options the message names the first two and counts the other three.
  add(ValidationErrorKind::enumeration(parse("[1,2,3,4,5]")), keep("7"), 19, "enum",
      "7 is not one of 1, 2 or 3 other candidates");
  add(ValidationErrorKind::exclusive_maximum(parse("5")), five, 20, "exclusiveMaximum",
      "5 is greater than or equal to the maximum of 5");
  // The limit keeps its own spelling: 5.0 is not shortened to 5, and the maximum further down
  // stays 1e2 rather than becoming 100.
  add(ValidationErrorKind::exclusive_minimum(parse("5.0")), five, 21, "exclusiveMinimum",
      "5 is less than or equal to the minimum of 5.0");
  add(ValidationErrorKind::false_schema(), object, 22, "falseSchema",
      R"(False schema does not allow {"a":[true],"b":1})");
  add(ValidationErrorKind::format("date"), text, 23, "format", R"("ab" is not a "date")");
  // The fields are the bytes, the index where valid text ends, and the length of the bad sequence.
  // Here the very first byte is bad, so the index is 0 and the length 1.
  add(ValidationErrorKind::content_not_utf8({"\xff", 0, 1}), text, 24, "contentEncoding",
      "invalid utf-8 sequence of 1 bytes from index 0");
  // No length means the input ended in the middle of a character: "a" is valid up to index 1, and
  // the lead byte after it needs two more bytes but gets one.
  add(ValidationErrorKind::content_not_utf8({"a\xe2\x82", 1, std::nullopt}), text, 24,
      "contentEncoding", "incomplete utf-8 byte sequence from index 1");
  add(ValidationErrorKind::max_items(1), list, 25, "maxItems", R"([1,"a",null] has more than 1 item)");
  add(ValidationErrorKind::max_items(2), list, 25, "maxItems", R"([1,"a",null] has more than 2 items)");
  add(ValidationErrorKind::maximum(parse("1e2")), five, 26, "maximum",
      "5 is greater than the maximum of 1e2");
  // The noun is singular for a limit of exactly 1. A limit of 0, in the next row, takes the
  // plural.
  add(ValidationErrorKind::max_length(1), text, 27, "maxLength", R"("ab" is longer than 1 character)");
  add(ValidationErrorKind::max_length(0), text, 27, "maxLength", R"("ab" is longer than 0 characters)");
  add(ValidationErrorKind::max_properties(1), object, 28, "maxProperties",
      R"({"a":[true],"b":1} has more than 1 property)");
  add(ValidationErrorKind::min_items(4), list, 29, "minItems", R"([1,"a",null] has less than 4 items)");
  add(ValidationErrorKind::minimum(parse("-1")), five, 30, "minimum",
      "5 is less than the minimum of -1");
  add(ValidationErrorKind::min_length(3), text, 31, "minLength", R"("ab" is shorter than 3 characters)");
  add(ValidationErrorKind::min_properties(1), keep("{}"), 32, "minProperties",
      "{} has less than 1 property");
  add(ValidationErrorKind::min_properties(3), keep("{}"), 32, "minProperties",
      "{} has less than 3 properties");
  add(ValidationErrorKind::multiple_of(parse("0.5")), five, 33, "multipleOf",
      "5 is not a multiple of 0.5");
  add(ValidationErrorKind::negation(parse(R"({"type": "string"})")), five, 34, "not",
      R"({"type":"string"} is not allowed for 5)");
  add(ValidationErrorKind::one_of_multiple_valid(two_branches()), five, 35, "oneOf",
      "5 is valid under more than one of the schemas listed in the 'oneOf' keyword");
  add(ValidationErrorKind::one_of_not_valid(two_branches()), five, 36, "oneOf",
      "5 is not valid under any of the schemas listed in the 'oneOf' keyword");
  add(ValidationErrorKind::pattern("^a+$"), text, 37, "pattern", R"("ab" does not match "^a+$")");
  add(ValidationErrorKind::required(json::Value::string("id")), object, 39, "required",
      R"("id" is a required property)");
  add(ValidationErrorKind::type(ExpectedTypes::one(JsonType::String)), five, 40, "type",
      R"(5 is not of type "string")");
  // String goes into the set before Null, yet the message lists "null" first: the order comes from
  // the set and not from the order of insertion.
  add(ValidationErrorKind::type(
          ExpectedTypes::several(JsonTypeSet(JsonType::String).insert(JsonType::Null))),
      five, 40, "type", R"(5 is not of types "null", "string")");
  // Unevaluated items arrive as ready-made texts and are put in quotes, so the item shows as '1',
  // whereas additional_items prints the JSON values themselves without quotes.
  add(ValidationErrorKind::unevaluated_items({"1"}), list, 41, "unevaluatedItems",
      "Unevaluated items are not allowed ('1' was unexpected)");
  add(ValidationErrorKind::unevaluated_properties({"a", "b"}), object, 42, "unevaluatedProperties",
      "Unevaluated properties are not allowed ('a', 'b' were unexpected)");
  add(ValidationErrorKind::unique_items(), list, 43, "uniqueItems",
      R"([1,"a",null] has non-unique elements)");

  // The rows are taken by mutable reference because each kind is moved into its error. After that
  // only the row's instance, code, keyword and message may be used.
  for (Case& c : cases) {
    const BoxedError error = error_on(std::move(c.kind), *c.instance);
    EXPECT_EQ(error->kind().code(), c.code) << c.message;
    EXPECT_EQ(error->message(), c.message);
    const OutputEntry entry = error_to_output_entry(*error);
    EXPECT_EQ(entry.keyword, c.keyword) << c.message;
    EXPECT_EQ(entry.message, c.message);
  }
}

// Counting from index 2 of four items leaves null and {}, which are both listed and turn the verb
// into "were".
TEST(ValidationErrorKinds, AdditionalItemsListsEveryExtraItem) {
  const json::Value list = parse(R"([1,"a",null,{}])");
  EXPECT_EQ(error_on(ValidationErrorKind::additional_items(2), list)->message(),
            "Additional items are not allowed (null, {} were unexpected)");
}

// Up to three options are all named, with "or" before the last. From four on, the first two are
// named and the rest counted, so [1,2,3,4] ends in "2 other candidates".
TEST(ValidationErrorKinds, EnumOptionsByCount) {
  const json::Value seven = parse("7");
  const auto message = [&](std::string_view options) {
    return error_on(ValidationErrorKind::enumeration(parse(options)), seven)->message();
  };
  EXPECT_EQ(message("[]"), "7 is not one of ");
  EXPECT_EQ(message("[1]"), "7 is not one of 1");
  EXPECT_EQ(message("[1,2]"), "7 is not one of 1 or 2");
  EXPECT_EQ(message("[1,2,3]"), "7 is not one of 1, 2 or 3");
  EXPECT_EQ(message("[1,2,3,4]"), "7 is not one of 1, 2 or 2 other candidates");
}

TEST(ValidationErrorKinds, ReferenceErrorsShowTheirOwnMessage) {
  using referencing::ReferenceError;
  const json::Value five = parse("5");
  // The order of this table matters: the loop below expects the code of each error to equal its
  // index, from 0 for Unretrievable to 8 for CircularMetaschema.
  const ReferenceError errors[] = {
      ReferenceError::Unretrievable{"x", referencing::SourceError::plain("gone")},
      ReferenceError::PointerToNowhere{"/a"},
      ReferenceError::InvalidPercentEncoding{"/%FF", {}},
      ReferenceError::InvalidArrayIndex{"/a/b", "b", referencing::IndexParseFailure::InvalidDigit},
      ReferenceError::NoSuchAnchor{"foo"},
      ReferenceError::InvalidAnchor{"a/b"},
      ReferenceError::InvalidUri{text::UriError{text::UriError::Parse{"a b", true, {}}}},
      ReferenceError::UnknownSpecification{"http://x.test/meta"},
      ReferenceError::CircularMetaschema{"http://x.test/meta"},
  };
  // The bound is the last index of the table and has to grow with it, or a row added at the end
  // would not be checked.
  for (std::uint8_t variant = 0; variant <= 8; ++variant) {
    const BoxedError error = error_on(ValidationErrorKind::referencing(errors[variant]), five);
    EXPECT_EQ(error->kind().code(), variant);
    EXPECT_EQ(error_to_output_entry(*error).keyword, "$ref");
    EXPECT_EQ(error->message(), errors[variant].message());
  }
  // The loop compares each message only with that of the ReferenceError it was made from, so one
  // text is spelled out here. Index 4 is the NoSuchAnchor row.
  const BoxedError missing = error_on(ValidationErrorKind::referencing(errors[4]), five);
  EXPECT_EQ(missing->message(), "Anchor 'foo' does not exist");
}

TEST(ValidationErrorKinds, PropertyNamesUnwrapsToTheInnermostMessage) {
  const json::Value name = parse(R"("Ab")");
  BoxedError pattern = error_on(ValidationErrorKind::pattern("^[a-z]+$"), name);
  BoxedError wrapped = error_on(ValidationErrorKind::property_names(std::move(pattern)), name);
  // Each wrapper takes ownership of the error inside it. The code and the output keyword are then
  // read from the outermost wrapper, while the message is looked up through both layers to the
  // pattern error.
  BoxedError twice = error_on(ValidationErrorKind::property_names(std::move(wrapped)), name);
  EXPECT_EQ(twice->kind().code(), 38);
  EXPECT_EQ(twice->message(), R"("Ab" does not match "^[a-z]+$")");
  EXPECT_EQ(error_to_output_entry(*twice).keyword, "propertyNames");
}

TEST(ValidationErrorKinds, AlternateFormIndentsValues) {
  const json::Value instance = parse(R"({"a":[1]})");
  const BoxedError error = error_on(ValidationErrorKind::false_schema(), instance);
  // Passing true selects the indented form, with two spaces per level; the default form would
  // print the same value as {"a":[1]}.
  EXPECT_EQ(error->message(true), "False schema does not allow {\n  \"a\": [\n    1\n  ]\n}");
}

TEST(ValidationError, AbsoluteLocationIsNeverOverwritten) {
  const json::Value five = parse("5");
  const BoxedError error = error_on(ValidationErrorKind::unique_items(), five);
  // An empty location leaves the field unset and does not use up the single write, so the next
  // call can still fill it.
  set_absolute_location(*error, {});
  EXPECT_FALSE(error->absolute_keyword_location());
  set_absolute_location(*error, make_absolute_location("http://x.test/inner#/type"));
  // The second location is ignored because one is already set. The schema nearest to the failure
  // thus keeps its place when an outer one tries to set its own.
  set_absolute_location(*error, make_absolute_location("http://x.test/outer#/allOf/0"));
  EXPECT_EQ(error->absolute_keyword_location()->text(), "http://x.test/inner#/type");
}

TEST(ValidationError, EvaluationPathSettling) {
  const json::Value five = parse("5");
  const Location keyword = Location::from_text("/definitions/a/minimum");
  const LazyLocation root;

  // Outside any crossing the keyword location stands for the path.
  BoxedError plain = make_error(ValidationErrorKind::minimum(parse("7")), keyword, five, root, nullptr);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(plain->raw_evaluation_path()));
  // finalize_error_paths takes the error over and hands it back, so the result has to be assigned
  // again.
  plain = finalize_error_paths(std::move(plain));
  EXPECT_EQ(std::get<Location>(plain->raw_evaluation_path()).text(), "/definitions/a/minimum");

  const Location step = Location::from_text("/properties/x/$ref");
  const Location base = Location::from_text("/definitions/a");
  // The node pairs the way in, step, with the place it leads to, base. The path of a keyword below
  // base is step plus what follows base: "/definitions/a/minimum" loses "/definitions/a" and
  // becomes "/properties/x/$ref/minimum".
  const EvaluationPathNode crossing(step, base, nullptr);
  BoxedError deferred =
      make_error(ValidationErrorKind::minimum(parse("7")), keyword, five, root, &crossing);
  EXPECT_TRUE(std::holds_alternative<DeferredErrorPath>(deferred->raw_evaluation_path()));
  // The path can be read before settling too. Settling changes the stored form from
  // DeferredErrorPath to a plain Location, and the text stays the same.
  EXPECT_EQ(deferred->evaluation_path().text(), "/properties/x/$ref/minimum");
  deferred = finalize_error_paths(std::move(deferred));
  EXPECT_EQ(std::get<Location>(deferred->raw_evaluation_path()).text(), "/properties/x/$ref/minimum");
  EXPECT_FALSE(deferred->owns_instance()) << "settling keeps a borrowed instance borrowed";
}

TEST(ValidationError, DeferredInstanceIsProducedOnce) {
  int produced = 0;
  // The callback counts its runs through a reference to the local produced, so the test can tell a
  // stored result from one made again.
  DeferredInstance deferred{[&] {
                              ++produced;
                              return json::Value::string("late");
                            },
                            std::nullopt};
  auto error = std::make_unique<ValidationError>(ValidationErrorKind::format("uri"),
                                                 std::move(deferred), empty_location(),
                                                 Location::from_text("/format"));
  EXPECT_EQ(error->message(), R"("late" is not a "uri")");
  EXPECT_EQ(error->message(), R"("late" is not a "uri")");
  EXPECT_EQ(produced, 1);
  // Settling must reuse the value the messages already produced. The error owns that value, unlike
  // the borrowed instance in the test above, which stays borrowed.
  error = finalize_error_paths(std::move(error));
  EXPECT_EQ(produced, 1);
  EXPECT_TRUE(error->owns_instance());
}

// An owned error, nested branch errors included, must survive the instance it was built from.
// Under AddressSanitizer a borrowed leftover shows up as a use after free.
TEST(ValidationError, OwnedErrorsOutliveTheirInstance) {
  BoxedError owned;
  {
    // The instance is on the heap and freed at the end of this block, together with the locations
    // root and tags, while owned lives on outside.
    auto instance = std::make_unique<json::Value>(parse(R"({"name":"x","tags":[1,1]})"));
    const LazyLocation root;
    const LazyLocation tags = root.push_property("tags");
    const json::Value& tag_list = *instance->get("tags");
    // The two branches cover two ways of nesting: the first holds a plain error, the second a
    // propertyNames error that holds another error inside its payload.
    SubschemaErrors branches(2);
    branches[0].push_back(make_error(ValidationErrorKind::unique_items(),
                                     Location::from_text("/anyOf/0/uniqueItems"), tag_list, tags,
                                     nullptr));
    BoxedError inner = make_error(ValidationErrorKind::min_length(3),
                                  Location::from_text("/anyOf/1/propertyNames/minLength"),
                                  *instance->get("name"), root.push_property("name"), nullptr);
    branches[1].push_back(make_error(ValidationErrorKind::property_names(std::move(inner)),
                                     Location::from_text("/anyOf/1/propertyNames"), *instance,
                                     root, nullptr));
    // The conversion has to reach the whole tree, since every error in it borrows from the
    // instance: the anyOf error, both branch errors and the one wrapped in propertyNames.
    owned = into_owned_error(make_error(ValidationErrorKind::any_of(std::move(branches)),
                                        Location::from_text("/anyOf"), *instance, root, nullptr));
  }
  EXPECT_EQ(owned->message(),
            R"({"name":"x","tags":[1,1]} is not valid under any of the schemas listed in the 'anyOf' keyword)");
  const auto& branches = std::get<SubschemaErrors>(owned->kind().payload());
  EXPECT_EQ(branches[0][0]->message(), "[1,1] has non-unique elements");
  EXPECT_EQ(branches[0][0]->instance_location().text(), "/tags");
  EXPECT_EQ(branches[1][0]->message(), R"("x" is shorter than 3 characters)");
  // This is the deepest error, two payloads below the top. It would be the one still borrowing if
  // the conversion stopped at the branches.
  const auto& inner = std::get<BoxedError>(branches[1][0]->kind().payload());
  EXPECT_TRUE(inner->owns_instance());
  EXPECT_EQ(inner->instance_location().text(), "/name");
}

TEST(ErrorConstructors, FillTheCommonFields) {
  const json::Value object = parse(R"({"a":1})");
  const LazyLocation root;
  const LazyLocation at = root.push_property("p");
  const Location keyword = Location::from_text("/properties/p/required");
  const AbsoluteLocation absolute = make_absolute_location("http://x.test/#/properties/p/required");
  const BoxedError error = required_error(keyword, object, at, nullptr, "id", absolute);
  EXPECT_EQ(error->message(), R"("id" is a required property)");
  EXPECT_EQ(error->instance_location().text(), "/p");
  // The keyword location is expected to share its text with the one passed in rather than hold a
  // copy of it.
  EXPECT_TRUE(error->keyword_location().shares_text_with(keyword));
  // Comparing addresses shows that the constructor borrows the instance.
  EXPECT_EQ(&error->instance(), &object);
  EXPECT_EQ(error->absolute_keyword_location()->text(), "http://x.test/#/properties/p/required");
  EXPECT_EQ(false_schema_error(keyword, object, root, nullptr)->message(),
            R"(False schema does not allow {"a":1})");
  EXPECT_EQ(contains_error(keyword, object, root, nullptr)->kind().code(), 15);
  // format_error takes its instance location as a finished Location, here "/x", where the
  // constructors above take a LazyLocation.
  const BoxedError format = format_error(keyword, {}, Location::from_text("/x"), object, "email");
  EXPECT_EQ(format->message(), R"({"a":1} is not a "email")");
  EXPECT_EQ(format->instance_location().text(), "/x");
}

TEST(ErrorConstructors, OutputEntriesKeepOrder) {
  const json::Value five = parse("5");
  ErrorList errors;
  EXPECT_TRUE(errors_to_output_entries(errors).empty());
  errors.push_back(error_on(ValidationErrorKind::minimum(parse("6")), five));
  errors.push_back(error_on(ValidationErrorKind::multiple_of(parse("2")), five));
  const auto entries = errors_to_output_entries(errors);
  ASSERT_EQ(entries.size(), 2u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(entries[0], (OutputEntry{"minimum", "5 is less than the minimum of 6"}));
  EXPECT_EQ(entries[1], (OutputEntry{"multipleOf", "5 is not a multiple of 2"}));
}

// ---- errors of deep chains ----

// A chain of one applicator nested through "$ref": "#" `depth` levels deep, each level an anyOf of
// the whole schema and a type that fails, around a value below the minimum. Every level fails its
// anyOf and nests the errors of the level below; each error's instance location, keyword location
// and evaluation path are checked against the text a level adds, down to the innermost error.
struct ChainShape {
  const char* name;
  Draft draft;
  const char* applicator;  // "%" stands for the anyOf of a level
  const char* wrap;        // an instance level; "%" stands for the level below
  const char* step;        // the instance location a level adds
  const char* keyword;     // the keyword location of a level's anyOf, within the schema
};

// Each step is a JSON Pointer token, so the key "b~/" is written b~0~1, with "~" as ~0 and "/" as
// ~1. In the rows with a leading item, such as [0, %], the level below is at index 1.
// TenThousandLevelsOnASmallStack picks rows by index, so inserting or moving a row changes which
// shapes it runs.
constexpr ChainShape kChainShapes[] = {
    {"properties", Draft::Draft202012, R"("properties": {"a": %})", R"({"a": %})", "/a", "/properties/a/anyOf"},
    {"additionalProperties", Draft::Draft202012, R"("additionalProperties": %)", R"({"b~/": %})", "/b~0~1",
     "/additionalProperties/anyOf"},
    {"patternProperties", Draft::Draft202012, R"("patternProperties": {"^p": %})", R"({"pq": %})", "/pq",
     "/patternProperties/^p/anyOf"},
    {"items", Draft::Draft202012, R"("items": %)", "[%]", "/0", "/items/anyOf"},
    {"prefixItems", Draft::Draft202012, R"("prefixItems": [true, %])", "[0, %]", "/1", "/prefixItems/1/anyOf"},
    {"dependentSchemas", Draft::Draft202012, R"("dependentSchemas": {"d": {"properties": {"d": %}}})",
     R"({"d": %})", "/d", "/dependentSchemas/d/properties/d/anyOf"},
    {"items (draft 7)", Draft::Draft7, R"("items": %)", "[%]", "/0", "/items/anyOf"},
    {"items array (draft 7)", Draft::Draft7, R"("items": [%])", "[%]", "/0", "/items/0/anyOf"},
    {"additionalItems (draft 7)", Draft::Draft7, R"("items": [true], "additionalItems": %)", "[0, %]", "/1",
     "/additionalItems/anyOf"},
    {"dependencies (draft 7)", Draft::Draft7, R"("dependencies": {"d": {"properties": {"d": %}}})", R"({"d": %})",
     "/d", "/dependencies/d/properties/d/anyOf"},
    {"dependencies (draft 2019-09)", Draft::Draft201909, R"("dependentSchemas": {"d": {"properties": {"d": %}}})",
     R"({"d": %})", "/d", "/dependentSchemas/d/properties/d/anyOf"},
};

// Replaces the first "%" only, and the pattern must contain one. The filling is not searched, so
// text that is already expanded can be passed in again.
std::string replace_hole(std::string_view pattern, std::string_view filling) {
  const std::size_t hole = pattern.find('%');
  return std::string(pattern.substr(0, hole)) + std::string(filling) + std::string(pattern.substr(hole + 1));
}

// For the "items" row this gives {"items": {"anyOf": [{"$ref": "#"}, {"type": "string"}]},
// "minimum": 0}. minimum ignores arrays and objects, so it fails only on the number at the bottom,
// while the type branch fails at every level because no level is a string.
std::string chain_schema(const ChainShape& shape) {
  return "{" + replace_hole(shape.applicator, R"({"anyOf": [{"$ref": "#"}, {"type": "string"}]})") +
         R"(, "minimum": 0})";
}

json::Value chain_instance(const ChainShape& shape, std::size_t depth) {
  std::string text = "-1";
  // The text grows from the inside out: for "items" and depth 2, -1 becomes [-1] and then [[-1]].
  for (std::size_t level = 0; level < depth; ++level) text = replace_hole(shape.wrap, text);
  json::ReadOptions deep;
  // The reader's nesting limit is raised with the depth, since the deepest chains here have 10000
  // levels; depth 3 gets a limit of 20.
  deep.max_depth = 4 * depth + 8;
  auto value = json::read_json(text, deep);
  EXPECT_TRUE(value.has_value()) << shape.name;
  return value ? std::move(*value) : json::Value();
}

// The errors of the chain, level by level from the outermost: each level's anyOf error with the
// type error of its second branch, and the minimum error at the bottom.
void expect_chain_errors(const ValidationError& top, const ChainShape& shape, std::size_t depth) {
  const std::string keyword = shape.keyword;
  // The way from one level to the next: the first anyOf branch and the reference in it. As "#"
  // leads back to the root, the keyword location is the same at each level while the evaluation
  // path grows. For "items" at level 2 they are "/items/anyOf" and
  // "/items/anyOf/0/$ref/items/anyOf".
  const std::string crossing = keyword + "/0/$ref";
  std::string instance;
  std::string path;
  const ValidationError* level = &top;
  for (std::size_t k = 1; k <= depth; ++k) {
    // Added before the checks because the anyOf applies to the child: the first error is already
    // one step below the root.
    instance += shape.step;
    SCOPED_TRACE(std::string(shape.name) + " level " + std::to_string(k));
    // A failed ASSERT leaves this function only, before std::get or an index can hit a payload of
    // another form; the caller carries on with its next check.
    ASSERT_EQ(level->kind().code(), static_cast<int>(ErrorCode::AnyOf));
    EXPECT_EQ(level->instance_location().text(), instance);
    EXPECT_EQ(level->keyword_location().text(), keyword);
    EXPECT_EQ(level->evaluation_path().text(), path + keyword);
    const auto& branches = std::get<SubschemaErrors>(level->kind().payload());
    ASSERT_EQ(branches.size(), 2u);
    ASSERT_EQ(branches[0].size(), 1u);
    ASSERT_EQ(branches[1].size(), 1u);
    const ValidationError& type = *branches[1][0];
    EXPECT_EQ(type.kind().code(), static_cast<int>(ErrorCode::Type));
    EXPECT_EQ(type.instance_location().text(), instance);
    EXPECT_EQ(type.keyword_location().text(), keyword + "/1/type");
    EXPECT_EQ(type.evaluation_path().text(), path + keyword + "/1/type");
    // Extended only after the checks, since both errors of this level lie before the reference.
    // What follows belongs to the level below.
    path += crossing;
    // A plain pointer into the tree that top owns, so nothing is moved or copied on the way down.
    level = branches[0][0].get();
  }
  EXPECT_EQ(level->message(), "-1 is less than the minimum of 0") << shape.name;
  EXPECT_EQ(level->instance_location().text(), instance) << shape.name;
  EXPECT_EQ(level->keyword_location().text(), "/minimum") << shape.name;
  EXPECT_EQ(level->evaluation_path().text(), path + "/minimum") << shape.name;
}

// Depths below and above where a chain starts to share its texts (16 levels, a few hundred bytes).
TEST(DeepChainErrors, EveryLevelNamesItsPlacesInEveryForm) {
  for (const ChainShape& shape : kChainShapes) {
    const auto compiled = testing::compile(chain_schema(shape), shape.draft);
    for (const std::size_t depth : {3u, 20u, 130u}) {
      const json::Value instance = chain_instance(shape, depth);
      const BoxedError first = compiled.get().validate(instance);
      ASSERT_NE(first, nullptr) << shape.name << " " << depth;
      expect_chain_errors(*first, shape, depth);
      // The root itself fails only through its applicator, so the list has one entry and the other
      // errors are nested inside it.
      const ErrorList every = compiled.get().iter_errors(instance);
      ASSERT_EQ(every.size(), 1u) << shape.name << " " << depth;
      expect_chain_errors(*every[0], shape, depth);
      // The tree reads the same once the instance it was found in is gone.
      BoxedError owned;
      {
        const json::Value copy = chain_instance(shape, depth);
        // copy is destroyed at the end of this block. No into_owned_error is called here, so the
        // error returned by validate must own its values already.
        owned = compiled.get().validate(copy);
      }
      ASSERT_NE(owned, nullptr);
      EXPECT_TRUE(owned->owns_instance());
      expect_chain_errors(*owned, shape, depth);
    }
  }
}

// Chains ten thousand levels deep validate to the bottom on a thread with a small stack, as a
// Python thread may have, their innermost error naming the whole way down; dropping the tree of
// errors does not take a frame per level either.
TEST(DeepChainErrors, TenThousandLevelsOnASmallStack) {
  constexpr std::size_t kDepth = 10000;
  // The rows are properties, items and the draft 7 dependencies: an object level, an array level
  // and one with a schema between the two.
  for (const ChainShape& shape : {kChainShapes[0], kChainShapes[3], kChainShapes[9]}) {
    const auto compiled = testing::compile(chain_schema(shape), shape.draft);
    const json::Value instance = chain_instance(shape, kDepth);
    // The starting values are the opposite of what is expected, so the checks fail if the work on
    // the small stack ends early.
    bool valid = true;
    std::size_t levels = 0;
    std::size_t innermost = 0;
    std::string path_end;
    // The instance is built before this call and the results are checked after it. Both error
    // trees are local to the lambda, so they are destroyed on the small stack as well.
    kestrova::testing::run_on_small_stack([&] {
      valid = compiled.get().is_valid(instance);
      const ErrorList every = compiled.get().iter_errors(instance);
      if (every.size() != 1) return;
      const ValidationError* level = every[0].get();
      // Follows the first branch in a loop, without recursion, until the payload is not a list of
      // branches, which is the minimum error at the bottom.
      while (const auto* branches = std::get_if<SubschemaErrors>(&level->kind().payload())) {
        ++levels;
        level = (*branches)[0][0].get();
      }
      innermost = level->instance_location().text().size();
      // Only the last 13 characters are kept, the length of "/$ref/minimum", because the whole
      // path repeats the crossing ten thousand times.
      path_end = std::string(level->evaluation_path().text().substr(level->evaluation_path().text().size() - 13));
      BoxedError first = compiled.get().validate(instance);
    });
    EXPECT_FALSE(valid) << shape.name;
    EXPECT_EQ(levels, kDepth) << shape.name;
    // Each level adds one step to the location: "/a" has two characters, so the innermost location
    // for properties has 20000.
    EXPECT_EQ(innermost, kDepth * std::string_view(shape.step).size()) << shape.name;
    EXPECT_EQ(path_end, "/$ref/minimum") << shape.name;
  }
}

}  // namespace
}  // namespace kestrova::validator
