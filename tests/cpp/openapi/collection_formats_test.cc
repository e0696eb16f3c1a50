/*
 * Checks how one text, or several texts of a repeated parameter, become JSON values under the
 * collection formats csv, ssv, tsv, pipes and multi. The outer format comes from the caller and
 * the format of nested arrays from their own schema, and the type of the items decides how each
 * piece is read. Where several types are admitted, the result is an ordered list of candidates.
 * Results are compared as compact JSON text, which keeps 1, 1.0, true and "1" apart.
 */
#include "openapi/record/values/collection_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using testing::typed;
using namespace testing::type_bits;

std::vector<std::string> texts(const ValueCandidates& candidates) {
  std::vector<std::string> out;
  for (const json::Value& value : candidates) out.push_back(json::to_compact(value));
  return out;
}

// Splitting works from the outside in. For "1|2 3,4" the comma gives "1|2 3" and "4", the space
// then gives "1|2" and "3", and the pipe gives 1 and 2, so the result is [[[1,2],[3]],[[4]]]. An
// inner array with no format, or with multi, is split at commas. Empty pieces are kept: "a  b" has
// three, and an empty text is one empty piece, which stays a string even where integers are asked
// for.
TEST(CollectionFormats, SplitsAndNestsByFormat) {
  struct Case {
    CollectionFormat format;
    std::string_view schema;
    std::string_view text;
    std::string_view value;
  } cases[] = {
      {CollectionFormat::Pipes,
       R"({"type": "array", "items": {"type": "array", "collectionFormat": "csv", "items": {"type": "integer"}}})",
       "1,2|3,4", "[[1,2],[3,4]]"},
      {CollectionFormat::Pipes, R"({"type": "array", "items": {"type": "array", "items": {"type": "integer"}}})",
       "1,2|3,4", "[[1,2],[3,4]]"},
      {CollectionFormat::Pipes,
       R"({"type": "array", "items": {"type": "array", "collectionFormat": "multi", "items": {"type": "integer"}}})",
       "1,2|3,4", "[[1,2],[3,4]]"},
      {CollectionFormat::Csv,
       R"({"type": "array", "items": {"type": "array", "collectionFormat": "ssv",
           "items": {"type": "array", "collectionFormat": "pipes", "items": {"type": "integer"}}}})",
       "1|2 3,4", "[[[1,2],[3]],[[4]]]"},
      {CollectionFormat::Ssv, R"({"type": "array", "items": {"type": "string"}})", "a  b", R"(["a","","b"])"},
      {CollectionFormat::Ssv, R"({"type": "array", "items": {"type": "integer"}})", "", R"([""])"},
      {CollectionFormat::Tsv, R"({"type": "array", "items": {"type": "number"}})", "1\t2.5", "[1.0,2.5]"},
      // Without "items" no piece is read as a number.
      {CollectionFormat::Csv, R"({"type": "array"})", "5,true", R"(["5",true])"},
      {CollectionFormat::Multi, R"({"type": "array", "items": {"type": "integer"}})", "1,2", R"("1,2")"},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    EXPECT_EQ(json::to_compact(coerce_collection_text(c.text, typed(kArr), c.format, schema, schema)), c.value)
        << c.text;
  }
}

TEST(CollectionFormats, CandidatesOfSeveralTypes) {
  // The same list is passed to every call below. Each call replaces what the one before it left,
  // so the expected texts hold the values of the last call alone.
  ValueCandidates candidates;
  // multi never splits: string and object admitted give the text twice.
  query_collection_candidates("a,b", typed(kStr | kObj), CollectionFormat::Multi, parse("{}"), candidates);
  EXPECT_EQ(texts(candidates), (std::vector<std::string>{"\"a,b\"", "\"a,b\""}));
  // No "type": the scalar readings, then the same split array twice.
  path_header_collection_candidates("1,x", typed(127), CollectionFormat::Csv, parse("{}"), candidates);
  // Without items the piece "1" is read as a boolean, which makes it true, while "x" stays text.
  // The whole text "1,x" is no boolean or number, so its one scalar reading is the string.
  EXPECT_EQ(texts(candidates), (std::vector<std::string>{"\"1,x\"", R"([true,"x"])", R"([true,"x"])"}));
  path_header_collection_candidates("1", typed(kBool | kInt | kNum | kStr), CollectionFormat::Csv, parse("{}"),
                                    candidates);
  // A text that fits several scalar types gives one candidate for each, in the order boolean,
  // integer, number, string.
  EXPECT_EQ(texts(candidates), (std::vector<std::string>{"true", "1", "1.0", "\"1\""}));
  // One admitted type: exactly one value.
  const json::Value ints = parse(R"({"type": "array", "items": {"type": "integer"}})");
  path_header_collection_candidates("1|2", typed(kArr), CollectionFormat::Pipes, ints, candidates);
  EXPECT_EQ(texts(candidates), std::vector<std::string>{"[1,2]"});
  // Text mode turns off the reading by type: "7" stays a string although an integer is admitted.
  CoercionOptions text = typed(kInt);
  text.mode = CoercionMode::Text;
  query_collection_candidates("7", text, CollectionFormat::Csv, ints, candidates);
  EXPECT_EQ(texts(candidates), std::vector<std::string>{"\"7\""});
  // When no admitted type can read the text, the text itself is the one candidate, so the list
  // does not end up empty.
  query_collection_candidates("x", typed(kInt | kBool), CollectionFormat::Csv, ints, candidates);
  EXPECT_EQ(texts(candidates), std::vector<std::string>{"\"x\""});
}

// Each text becomes one element, read by the items schema. Items that are arrays themselves split
// their text again, by commas here since no format is given: "1,2" and "3" become [1,2] and [3].
TEST(CollectionFormats, MultiValuesOnePerText) {
  const std::vector<std::string_view> two = {"1", "2"};
  const json::Value plain = parse(R"({"type": "array", "items": {"type": "integer"}})");
  std::vector<json::Value> values = multi_collection_values(two, plain, plain);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(json::to_compact(values[0]), "1");
  const std::vector<std::string_view> lists = {"1,2", "3"};
  const json::Value nested = parse(R"({"type": "array", "items": {"type": "array", "items": {"type": "integer"}}})");
  values = multi_collection_values(lists, nested, nested);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(json::to_compact(values[0]), "[1,2]");
  EXPECT_EQ(json::to_compact(values[1]), "[3]");
  // No texts give no values, unlike an empty text, which the split above turns into one empty
  // piece.
  EXPECT_TRUE(multi_collection_values({}, plain, plain).empty());
}

TEST(CollectionFormats, NestedNameFormatsAndCycles) {
  // A schema counts as a nested collection when its type is the plain string "array". A format
  // that is not a string falls back to csv, while a type list or a bare $ref gives no format at
  // all.
  EXPECT_EQ(nested_collection_format(parse(R"({"type": "array", "collectionFormat": "tsv"})")), CollectionFormat::Tsv);
  EXPECT_EQ(nested_collection_format(parse(R"({"type": "array", "collectionFormat": 3})")), CollectionFormat::Csv);
  EXPECT_EQ(nested_collection_format(parse(R"({"type": ["array"]})")), std::nullopt);
  EXPECT_EQ(nested_collection_format(parse(R"({"$ref": "#/x"})")), std::nullopt);
  // Items that lead back to the schema itself nest only up to the bound, never without end.
  const json::Value cyclic = parse(R"({"type": "array", "items": {"type": "array", "$ref": "#"}})");
  const json::Value value = split_collection(CollectionFormat::Csv, "1", cyclic, cyclic);
  std::size_t depth = 0;
  // Walks down the first elements and counts the arrays, the outermost one included. front() is
  // allowed because splitting "1" leaves one piece at each level.
  for (const json::Value* level = &value; level->is_array(); level = &level->as_array().front()) ++depth;
  EXPECT_LE(depth, kMaxCollectionNesting + 1);
}

}  // namespace
}  // namespace kestrova::openapi
