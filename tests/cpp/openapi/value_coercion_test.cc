/*
 * Checks how parameter text becomes JSON values under the types a schema admits. The cases run
 * from single scalars through whole JSON documents to delimited arrays and objects, and compare
 * results mostly as compact JSON, so that 5, 5.0 and "5" stay distinct. The last test covers the
 * step before that, in which the coercion options for a property, an item or a repeated item are
 * derived from a schema. Text that fits no admitted type is generally kept as a string and not
 * reported as an error.
 */
#include "openapi/record/values/value_coercion.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::numbers::JsonTypeSet;
using testing::typed;
using namespace testing::type_bits;

// The schema is passed twice, as the schema of the value and as the root, so a "$ref" in it is
// resolved within itself.
std::string read(std::string_view text, const CoercionOptions& options, NestedStyle nested = {},
                 const json::Value& schema = new_empty_object()) {
  return json::to_compact(coerce_scalar_text(text, options, nested, schema, schema));
}

// Null is tried first, then boolean, integer, number and string. That is why "1" with every type
// admitted gives true, while "01", which is no boolean word, goes on to the integer reading and
// gives 1.
TEST(CoerceScalarText, ReadsByTheAdmittedTypesInFixedOrder) {
  // Leading zeros are accepted when integer is admitted alone ("07" gives 7), but "007" stays text
  // once number is admitted too. Integers reach from -9223372036854775808 to 18446744073709551615;
  // one more than the upper end is read as a double if number is admitted and stays text
  // otherwise. Text beyond the double range, such as "1e400", comes out as null.
  struct Case {
    const char* text;
    std::uint8_t types;
    bool digit_strings;
    const char* value;
  } cases[] = {
      {"NULL", kNull | kStr, false, "null"},
      {"Null", kNull, false, "null"},
      {"nul", kNull | kStr, false, "\"nul\""},
      {"null", kStr, false, "\"null\""},
      {"yes", kBool, false, "true"},
      {"ON", kBool, false, "true"},
      {"False", kBool, false, "false"},
      {"0", kBool, false, "false"},
      {"01", kBool, false, "\"01\""},
      {"01", kBool | kInt, false, "1"},
      {"007", kInt | kNum, false, "\"007\""},
      {"00", kInt | kNum, false, "\"00\""},
      {"07", kInt, false, "7"},
      {"-0", kInt, false, "0"},
      {"+7", kInt, false, "7"},
      {"-007", kInt, false, "-7"},
      {"+", kInt | kNum, false, "\"+\""},
      {"-", kInt | kNum, false, "\"-\""},
      {"", kInt | kNum, false, "\"\""},
      {"-9223372036854775808", kInt, false, "-9223372036854775808"},
      {"-9223372036854775809", kInt, false, "\"-9223372036854775809\""},
      {"18446744073709551615", kInt, false, "18446744073709551615"},
      {"18446744073709551616", kInt, false, "\"18446744073709551616\""},
      {"18446744073709551616", kInt | kNum, false, "1.8446744073709552e+19"},
      {"5.0", kInt, false, "\"5.0\""},
      {"5.0", kInt | kNum, false, "5.0"},
      {"5", kNum, false, "5.0"},
      {"1e3", kNum, false, "1000.0"},
      {"-.5", kNum, false, "-0.5"},
      {"1e-400", kNum, false, "0.0"},
      {"nan", kNum, false, "null"},
      {"Infinity", kNum, false, "null"},
      {"-inf", kNum, false, "null"},
      {"1e400", kNum, false, "null"},
      {" 5", kNum | kInt, false, "\" 5\""},
      {"0x10", kNum | kInt, false, "\"0x10\""},
      {"42", kInt | kStr, false, "42"},
      {"42", kInt | kStr, true, "\"42\""},
      {"42", kInt, true, "42"},  // digit strings only matter when strings are admitted
      {"1", 127, false, "true"},
      {"1,2", kInt | kStr, false, "\"1,2\""},
  };
  for (const Case& c : cases) {
    // The types are cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(read(c.text, typed(c.types, c.digit_strings)), c.value) << c.text << " types " << int(c.types);
  }
}

TEST(CoerceScalarText, ModesOtherThanTypedIgnoreTheTypes) {
  // The options admit only boolean, yet "true" stays a string, which shows that the mode is
  // decided before the types are looked at.
  CoercionOptions text = typed(kBool);
  text.mode = CoercionMode::Text;
  EXPECT_EQ(read("true", text), "\"true\"");
  EXPECT_EQ(read("5", text), "\"5\"");
  CoercionOptions json_mode = typed(kStr);
  json_mode.mode = CoercionMode::Json;
  // Whitespace around the document is allowed, but in the next case anything else after it turns
  // the whole text, not just the rest, into a string.
  EXPECT_EQ(read(" [1, \"a\"]\n", json_mode), "[1,\"a\"]");
  EXPECT_EQ(read("[1] x", json_mode), "\"[1] x\"");
  EXPECT_EQ(read("word", json_mode), "\"word\"");
}

TEST(TextToValue, ParsesOneDocumentUpToTheNestingLimit) {
  // The limit is 127 nested arrays. One more is not an error: the text comes back unchanged as a
  // string.
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(text_to_value(deep_ok, false).is_array());
  EXPECT_EQ(text_to_value(too_deep, false), json::Value::string(too_deep));
  // With the second argument true a text of digits stays a string.
  EXPECT_EQ(text_to_value("12", true), json::Value::string("12"));
  EXPECT_EQ(json::to_compact(text_to_value("1.50", false)), "1.50");  // the number keeps its text
}

TEST(CoerceDelimitedText, SplitsArraysAndPairsByStyle) {
  const json::Value int_items = parse(R"({"type": "array", "items": {"type": "integer"}})");
  const CoercionOptions array = typed(kArr);
  const NestedStyle form{false, QueryStyle::Form};
  EXPECT_EQ(read("1,2,3", array, form, int_items), "[1,2,3]");
  // The trailing comma leaves an empty last piece, which is no integer and so stays an empty
  // string.
  EXPECT_EQ(read("1,2,", array, form, int_items), "[1,2,\"\"]");
  // Empty text is one empty piece, not an empty array.
  EXPECT_EQ(read("", array, form, int_items), "[\"\"]");
  // With the first member of NestedStyle set to true the text is not split at all. DeepObject, in
  // the next case, has no separator and leaves it whole as well.
  EXPECT_EQ(read("1,2,3", array, {true, QueryStyle::Form}, int_items), "\"1,2,3\"");
  EXPECT_EQ(read("1,2", array, {false, QueryStyle::DeepObject}, int_items), "\"1,2\"");
  // Only the separator of the given style splits. Here "2|3" remains one piece and, being no
  // integer, a string; the pipe style below splits the same text the other way.
  EXPECT_EQ(read("1 2|3", array, {false, QueryStyle::SpaceDelimited}, int_items), "[1,\"2|3\"]");
  EXPECT_EQ(read("1 2|3", array, {false, QueryStyle::PipeDelimited}, int_items), "[\"1 2\",3]");
  // Without "items" the pieces are read as null, booleans or strings, never as numbers.
  EXPECT_EQ(read("5,true,null", array, form), "[\"5\",true,null]");
  // An "items" reached through "$ref" inside the root.
  const json::Value referenced =
      parse(R"({"$ref": "#/$defs/a", "$defs": {"a": {"type": "array", "items": {"type": "number"}}}})");
  EXPECT_EQ(read("1,x", array, form, referenced), "[1.0,\"x\"]");

  const json::Value object_schema = parse(R"({"type": "object", "properties": {"n": {"type": "integer"}}})");
  const CoercionOptions object = typed(kObj);
  // Pieces are taken in pairs of key and value, so the last "b", which has no value, is dropped.
  // Without a schema for "a" its value stays the string "1".
  EXPECT_EQ(read("a|1|b", object, {false, QueryStyle::PipeDelimited}), "{\"a\":\"1\"}");
  // A repeated key keeps its last value: "n" is 5 first and 6 at the end. "s" has no property
  // schema, so its 5 is read as a string.
  EXPECT_EQ(read("n,5,s,5,n,6", object, form, object_schema), "{\"n\":6,\"s\":\"5\"}");
  EXPECT_EQ(read("abc", object, form, object_schema), "{}");
  // Array comes before object; neither is reached when a scalar reading applies.
  EXPECT_EQ(read("1,2", typed(kArr | kObj), form), "[true,\"2\"]");
  EXPECT_EQ(read("7", typed(kInt | kArr), form), "7");
}

// Options for properties and items leave array and object out of the admitted types, while options
// for a repeated item keep them. So the "items" schema below gives string alone in one case and
// array or string in the other.
TEST(CoercionDerivations, DifferInContainersAndDigitStrings) {
  const json::Value schema = parse(R"({
    "type": "object",
    "properties": {"s": {"type": "string"}, "a": {"type": ["array", "integer"]}, "bad": {"type": 5}},
    "additionalProperties": {"type": "boolean"},
    "items": {"type": ["array", "string"], "pattern": "^\\d+$"}
  })");
  ReadingOptions s = property_coercion_options(schema, schema, "s");
  EXPECT_EQ(s.options.types, JsonTypeSet(kStr));
  EXPECT_TRUE(s.options.digit_strings);
  ReadingOptions a = property_coercion_options(schema, schema, "a");
  EXPECT_EQ(a.options.types, JsonTypeSet(kInt));
  EXPECT_FALSE(a.options.digit_strings);
  // A "type" of 5 names no type, so the member falls back to all scalar types, with digit strings
  // kept as strings.
  ReadingOptions bad = property_coercion_options(schema, schema, "bad");
  EXPECT_EQ(bad.options.types, kScalarJsonTypes);
  EXPECT_TRUE(bad.options.digit_strings);
  ReadingOptions other = property_coercion_options(schema, schema, "other");
  EXPECT_EQ(other.options.types, JsonTypeSet(kBool));
  // The returned schema is a pointer into the schema passed in, which must therefore outlive it.
  EXPECT_EQ(other.schema, schema.get("additionalProperties"));

  ReadingOptions items = item_coercion_options(schema, schema);
  EXPECT_EQ(items.options.types, JsonTypeSet(kStr));
  EXPECT_TRUE(items.options.digit_strings);
  RepeatedItemOptions repeated = repeated_item_options(schema, schema);
  EXPECT_EQ(repeated.options.types, JsonTypeSet(kArr | kStr));
  EXPECT_TRUE(repeated.options.digit_strings);
  EXPECT_EQ(repeated.item_schema, *schema.get("items"));

  // A member missing with a boolean "additionalProperties" is read as a string.
  const json::Value closed = parse(R"({"additionalProperties": true})");
  EXPECT_EQ(property_schema(closed, closed, "x"), nullptr);
  EXPECT_EQ(property_coercion_options(closed, closed, "x").options.types, JsonTypeSet(kStr));

  // An "items" whose "type" is unusable, and a "$ref" that does not resolve inside the schema.
  const json::Value unusable = parse(R"({"items": {"type": 3}})");
  EXPECT_EQ(item_coercion_options(unusable, unusable).options.types, kScalarJsonTypes);
  EXPECT_TRUE(item_coercion_options(unusable, unusable).options.digit_strings);
  const json::Value dangling = parse(R"({"$ref": "#/nowhere", "items": {"type": "integer"}})");
  // The "items" beside the unresolved "$ref" is still used.
  EXPECT_EQ(item_coercion_options(dangling, dangling).options.types, JsonTypeSet(kInt));
  // An empty schema restricts nothing, so a repeated item admits every type, containers included.
  EXPECT_EQ(repeated_item_options(parse("{}"), parse("{}")).options.types, kEveryJsonType);
}

}  // namespace
}  // namespace kestrova::openapi
