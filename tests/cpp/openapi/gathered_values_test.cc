/*
 * Checks how raw query text becomes JSON values under a schema. Query text is parsed into a query
 * map, its entries are selected or grouped for a parameter, and a builder then turns the strings
 * into an object or array whose compact JSON is compared whole. The expectations fix which keys
 * take part, when repeats are kept, and that text not fitting its declared type stays a string.
 */
#include "openapi/record/values/gathered_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;

std::string dotted(std::vector<DottedPair> pairs, std::string_view schema) {
  return json::to_compact(coerce_parameter_value(pairs, parse(schema)));
}

QueryMap query_of(std::string_view text, bool deep_objects = false) {
  QueryMap query = new_query_map();
  parse_query_text(query, text, deep_objects);
  return query;
}

TEST(DottedReadings, ObjectsArraysAndScalarsByTheSchemasOwnType) {
  // Only "age" has a declared type, so "30" becomes a number. The expected text lists "age" first
  // although "name" was given first.
  EXPECT_EQ(dotted({{"name", "x"}, {"age", "30"}},
                   R"({"type": "object", "properties": {"age": {"type": "integer"}}})"),
            R"({"age":30,"name":"x"})");
  // Elements are ordered by index, not by arrival: "2", "0" and "+1" give c, a and b, which come
  // out as a, b, c. The path "x" is no index and is dropped.
  EXPECT_EQ(dotted({{"2", "c"}, {"0", "a"}, {"+1", "b"}, {"x", "d"}},
                   R"({"type": "array", "items": {"type": "string"}})"),
            R"(["a","b","c"])");
  // Gaps close up: the element at index 5 directly follows the one at 0, with no nulls between.
  EXPECT_EQ(dotted({{"0", "a"}, {"5", "b"}}, R"({"type": "array"})"), R"(["a","b"])");
  EXPECT_EQ(dotted({{"1", "a"}, {"01", "b"}, {"-1", "c"}, {"4294967296", "d"}}, R"({"type": "array"})"), R"(["a"])");
  EXPECT_EQ(dotted({{"a.b", "1"}, {"a.c", "2"}},
                   R"({"type": "object", "properties": {"a": {"type": "object"}}})"),
            R"({"a":{"b":true,"c":2}})");  // members of "a" read by the empty schema
  // Without "properties" the member gets the empty schema: the scalar rule keeps the first value,
  // which every type admitted reads as the boolean true.
  EXPECT_EQ(dotted({{"a.b", "1"}, {"a.c", "2"}}, R"({"type": "object"})"), R"({"a":true})");
  // A group with a deeper path ignores the pairs that end at it.
  EXPECT_EQ(dotted({{"a", "1"}, {"a.b", "2"}},
                   R"({"type": "object", "properties": {"a": {"type": "object", "properties": {"b": {"type": "integer"}}}}})"),
            R"({"a":{"b":2}})");
  // A list of types takes the scalar rule: the first raw value only.
  EXPECT_EQ(dotted({{"a", "1"}, {"b", "2"}}, R"({"type": ["object", "null"]})"), R"("1")");
}

TEST(DottedReadings, PairsComeFromKeysNamedAfterTheParameter) {
  // Of these keys, "f" has no dot, "fa.b" and "g.c" belong to other names, and "f." has an empty
  // path. The repeated "f.b" keeps its first value, 5.
  const QueryMap query = query_of("f.a=1&f=2&fa.b=3&f.=4&f.b=5&f.b=6&g.c=7");
  const auto pairs = collect_dotted_pairs(query.params, "f");
  ASSERT_TRUE(pairs);
  std::vector<std::string> seen;
  for (const DottedPair& pair : *pairs) seen.push_back(std::string(pair.path) + "=" + std::string(pair.value));
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=5"}));
  // No matching key gives no result at all, which differs from an empty list of pairs.
  EXPECT_FALSE(collect_dotted_pairs(query.params, "h"));
}

TEST(DeepObjectReadings, RepeatedKeysGiveArraysAndUnknownMembersStayStrings) {
  const json::Value schema =
      parse(R"({"type": "object", "properties": {"n": {"type": "integer"}}, "additionalProperties": false})");
  // The repeat makes an array even though "n" is declared an integer. The undeclared "s" is kept
  // as text despite "additionalProperties" being false, and the unclosed "filter[n" adds nothing.
  const QueryMap query = query_of("filter[n]=1&filter[n]=2&filter[s]=07&filter[n", true);
  const auto found = query.deep_objects.find("filter");
  ASSERT_NE(found, query.deep_objects.end());
  EXPECT_EQ(json::to_compact(build_deep_object_value(found->second, schema)), R"({"n":[1,2],"s":"07"})");
}

TEST(ExplodedObjectReadings, MembersByPropertiesAndFreeFormKeys) {
  const json::Value schema = parse(R"({"type": "object", "properties": {
      "n": {"type": "integer"}, "tags": {"type": "array", "items": {"type": "integer"}}, "gone": {}}})");
  // An integer property takes the first of its values, while an array property takes them all.
  // "gone" has no key and "other" is not a property, so neither appears.
  const QueryMap query = query_of("n=5&n=6&tags=1&tags=x&other=1");
  EXPECT_EQ(json::to_compact(build_exploded_object_value(query, schema.get("properties")->as_object(), schema)),
            R"({"n":5,"tags":[1,"x"]})");

  const json::Value free = parse(R"({"type": "object", "additionalProperties": {"type": "integer"}})");
  const QueryMap keys = query_of("sort[asc]=1&sort.x=2&sorting=3&sort=4&page=x");
  // A claimed name also covers its bracketed and dotted forms, so "sort", "sort[asc]" and "sort.x"
  // drop out. "sorting" merely begins with the same letters and stays.
  const std::vector<std::string> claimed = {"sort"};
  EXPECT_EQ(json::to_compact(build_free_form_object_value(keys.params, *additional_properties_schema(free), free,
                                                          claimed)),
            R"({"page":"x","sorting":3})");
  EXPECT_EQ(additional_properties_schema(parse(R"({"additionalProperties": false})")), nullptr);
  EXPECT_NE(additional_properties_schema(parse(R"({"additionalProperties": true})")), nullptr);
}

TEST(GatherArrayFields, RepeatedFieldsBecomeArraysAndDecodedArraysAreSpliced) {
  const json::Value schema = parse(R"({"properties": {
      "ids": {"type": "array", "items": {"type": "integer"}},
      "names": {"type": "array", "items": {"type": "string"}},
      "grid": {"type": "array", "items": {"type": "array"}}}})");
  json::Object output;
  // The gathered "ids" must overwrite this value, while "other", which has no collected field,
  // must survive.
  output.insert_or_assign("ids", json::Value::string("replaced"));
  output.insert_or_assign("other", json::Value::string("kept"));
  CollectedFields fields;
  fields.push_back({"ids", {std::string("1"), std::string("x")}});
  fields.push_back({"names", {std::string("a"), parse(R"(["b", "c"])")}});
  // Here the items are arrays themselves, so the decoded [1, 2] stays one element instead of being
  // spliced as ["b", "c"] is under "names".
  fields.push_back({"grid", {parse("[1, 2]")}});
  // A field missing from "properties" must not reach the output.
  fields.push_back({"undeclared", {std::string("z")}});
  gather_array_fields(output, fields, schema.get("properties")->as_object(), schema);
  EXPECT_EQ(json::to_compact(json::Value(std::move(output))),
            R"({"grid":[[1,2]],"ids":[1,"x"],"names":["a","b","c"],"other":"kept"})");
}

}  // namespace
}  // namespace kestrova::openapi
