/*
 * Checks how a form-encoded body becomes a JSON object under a schema. Names and values are
 * percent-decoded, each field is matched to a property, by bracket groups if it has them, and the
 * property's type or a caller's hint decides how the text is read. The tests compare compact JSON,
 * so they also pin down the types of the values.
 */
#include "openapi/record/bodies/form_body.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;

std::string decode(std::string_view body, std::string_view schema_text, const PropertyDecodings& hints = {}) {
  const json::Value schema = parse(schema_text);
  return json::to_compact(decode_form_body(body, schema, hints));
}

// The name a is a string at the top level but an object inside user, so a case can tell which of
// the two was consulted. user is reached through a $ref, which the decoder has to follow to find
// its properties.
constexpr std::string_view kUserSchema = R"({
  "type": "object",
  "properties": {
    "age": {"type": "integer"},
    "name": {"type": "string"},
    "a": {"type": "string"},
    "tags": {"type": "array", "items": {"type": "string"}},
    "ids": {"type": "array", "items": {"type": "integer"}},
    "user": {"$ref": "#/$defs/user"},
    "list": {"type": "array"}
  },
  "$defs": {"user": {"type": "object", "properties": {"name": {"type": "string"}, "age": {"type": "integer"},
                                                      "a": {"type": "object"}}}}
})";

// A repeated field keeps its last value unless the property is an array, which collects them all.
// Indices give the order and not the position, so tags[0] and tags[5] make two elements, and
// tags[x] is dropped. Bracketed fields replace a plain one of the same name. A name with broken
// brackets, or one whose base is no property, is kept whole.
TEST(DecodeFormBody, ReadsFieldsByTheirProperties) {
  struct Case {
    std::string_view body;
    std::string_view value;
  } cases[] = {
      {"", "{}"},
      {"age=42", R"({"age":42})"},
      {"name=42", R"({"name":"42"})"},
      {"a=1&a=2", R"({"a":"2"})"},
      {"ids=1&ids=2", R"({"ids":[1,2]})"},
      {"tags=x&age=3&tags=y+z", R"({"age":3,"tags":["x","y z"]})"},
      {"user[name]=Ann&user[age]=7", R"({"user":{"age":7,"name":"Ann"}})"},
      {"user=plain&user[name]=Ann", R"({"user":{"name":"Ann"}})"},
      {"tags[0]=a&tags[5]=b", R"({"tags":["a","b"]})"},
      {"tags[1]=b&tags[0]=a", R"({"tags":["a","b"]})"},
      {"tags[0]=a&tags[x]=b", R"({"tags":["a"]})"},
      {"user[a]=1&user[a][b]=2", R"({"user":{"a":"1"}})"},
      {"list[]=1&list[]=2", R"({"list":{"":"2"}})"},
      {"a[b]c=x&a[b=true", R"({"a[b":true,"a[b]c":"x"})"},
      {"x[y]=1", R"({"x[y]":true})"},  // the default options read 1 as a boolean
      {"tags=q&tags[0]=a", R"({"tags":["a"]})"},
      {"%61ge=%34%32&=e&&", R"({"":"e","age":42})"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.body, kUserSchema), c.value) << c.body;
}

TEST(DecodeFormBody, WithoutPropertiesReadsEveryFieldAlike) {
  // The default options take digit strings for strings, so numbers stay texts.
  EXPECT_EQ(decode("age=42&age=007&x[y]=true", R"({"type": "object"})"), R"({"age":"007","x[y]":true})");
  // The $ref leads to an object without properties, so the field is read as in the case above.
  EXPECT_EQ(decode("age=42", R"({"$ref": "#/$defs/o", "$defs": {"o": {"type": "object"}}})"), R"({"age":"42"})");
}

// The schema makes age an integer, but the hint keeps it as text. For ids the hint turns exploding
// off: each field is then a full comma list, the later one replaces the earlier, and the result is
// [3] instead of a collection of all three numbers.
TEST(DecodeFormBody, PropertyHintsOverrideTheProbe) {
  PropertyDecoding text_only;
  text_only.types = validator::numbers::JsonTypeSet(16);
  PropertyDecoding unexploded_array;
  unexploded_array.types = validator::numbers::JsonTypeSet(32);
  unexploded_array.explode = false;
  const PropertyDecodings hints = {{"age", text_only}, {"ids", unexploded_array}};
  EXPECT_EQ(decode("age=42&ids=1,2&ids=3", kUserSchema, hints), R"({"age":"42","ids":[3]})");
}

TEST(DecodeFormBody, DeepBracketNamesStayBounded) {
  std::string deep = "user";
  for (int i = 0; i < 100000; ++i) deep += "[a]";
  deep += "=1";
  // Far more groups than the limit: the name is read whole, as a plain name.
  const json::Value schema = parse(kUserSchema);
  const json::Value value = decode_form_body(deep, schema, {});
  ASSERT_TRUE(value.is_object());
  // One entry under some other name than user shows that no group was opened at all, rather than
  // the nesting being cut off at the limit.
  EXPECT_EQ(value.as_object().size(), 1u);
  EXPECT_FALSE(value.as_object().contains("user"));
  std::string nested = "user";
  // Exactly as many groups as the limit still count as nesting, so the field is found under user.
  for (std::size_t i = 0; i < kMaxFormNameGroups; ++i) nested += "[k]";
  nested += "=1";
  EXPECT_TRUE(decode_form_body(nested, schema, {}).as_object().contains("user"));
}

}  // namespace
}  // namespace kestrova::openapi
