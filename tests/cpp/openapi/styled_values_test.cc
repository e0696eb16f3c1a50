/*
 * Checks how the text of path, query, header and cookie parameters is turned into JSON values. The
 * candidate functions fill a ValueCandidates list with the readings that the declared types allow,
 * while the coerce functions and styled_path_structure return a single value. The style table goes
 * through the target builders first, so the schema decides there how the text is read; the other
 * tests pass types or a shape directly. Results are compared as compact JSON text, which keeps an
 * integer apart from a float and a string apart from both.
 */
#include "openapi/record/values/styled_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "openapi/load/target_builders.h"
#include "openapi/record/parameter_evaluation.h"
#include "openapi/route/query_map.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::referencing::Draft;
using testing::typed;
using namespace testing::type_bits;

std::vector<std::string> texts(const ValueCandidates& candidates) {
  std::vector<std::string> out;
  for (const json::Value& value : candidates) out.push_back(json::to_compact(value));
  return out;
}

constexpr std::string_view kPrimitive = R"({"type": "string"})";
constexpr std::string_view kArray = R"({"type": "array", "items": {"type": "string"}})";
// The integer type of each property is what turns "100" into 100. With no properties declared, as
// in StyledPathStructure, the values stay strings.
constexpr std::string_view kObject =
    R"({"type": "object", "properties": {"R": {"type": "integer"}, "G": {"type": "integer"}, "B": {"type": "integer"}}})";

// Selects the target builder and the reader used for a row in the switch below.
enum class Where { Path, Query, Header };

// The parameter "color" as the "Style Examples" table of the OpenAPI Specification serialises the
// string "blue", the array ["blue", "black", "brown"] and the object {"R": 100, "G": 200, "B": 150}
// (label without explode as in its 3.1 edition: items separated by ',').
TEST(StyleExamples, EveryStyleDecodesToTheSerialisedValue) {
  struct Case {
    Where where;
    // One byte holds either enum, so it must be cast back according to the location. Header rows
    // store 0, which their branch never reads.
    std::uint8_t style;  // PathStyle for Path, QueryStyle for Query
    bool explode;
    std::string_view schema;
    std::string_view raw;  // the path capture, the query text, or the header value
    std::string_view value;
  };
  constexpr auto kMatrix = static_cast<std::uint8_t>(PathStyle::Matrix);
  constexpr auto kLabel = static_cast<std::uint8_t>(PathStyle::Label);
  constexpr auto kSimple = static_cast<std::uint8_t>(PathStyle::Simple);
  constexpr auto kForm = static_cast<std::uint8_t>(QueryStyle::Form);
  constexpr auto kSpace = static_cast<std::uint8_t>(QueryStyle::SpaceDelimited);
  constexpr auto kPipe = static_cast<std::uint8_t>(QueryStyle::PipeDelimited);
  constexpr auto kDeep = static_cast<std::uint8_t>(QueryStyle::DeepObject);
  // The parts arrive in the order R, G, B, but the compact text lists the keys as B, G, R, so the
  // expected text has to do the same.
  const std::string_view blue = R"("blue")", colours = R"(["blue","black","brown"])",
                         rgb = R"({"B":150,"G":200,"R":100})";
  // Without explode the name stands once before a joined list, as in "color=R,100,G,200,B,150".
  // With explode an array repeats the name or the separator, and a form or matrix object drops
  // "color" altogether and uses its property names: "R=100&G=200&B=150". A name without a value,
  // ";color" or "color=", and a lone "." give the empty string.
  const Case cases[] = {
      {Where::Path, kMatrix, false, kPrimitive, ";color", R"("")"},
      {Where::Path, kMatrix, false, kPrimitive, ";color=blue", blue},
      {Where::Path, kMatrix, false, kArray, ";color=blue,black,brown", colours},
      {Where::Path, kMatrix, false, kObject, ";color=R,100,G,200,B,150", rgb},
      {Where::Path, kMatrix, true, kPrimitive, ";color=blue", blue},
      {Where::Path, kMatrix, true, kArray, ";color=blue;color=black;color=brown", colours},
      {Where::Path, kMatrix, true, kObject, ";R=100;G=200;B=150", rgb},
      {Where::Path, kLabel, false, kPrimitive, ".", R"("")"},
      {Where::Path, kLabel, false, kPrimitive, ".blue", blue},
      {Where::Path, kLabel, false, kArray, ".blue,black,brown", colours},
      {Where::Path, kLabel, false, kObject, ".R,100,G,200,B,150", rgb},
      {Where::Path, kLabel, true, kArray, ".blue.black.brown", colours},
      {Where::Path, kLabel, true, kObject, ".R=100.G=200.B=150", rgb},
      {Where::Path, kSimple, false, kPrimitive, "blue", blue},
      {Where::Path, kSimple, false, kArray, "blue,black,brown", colours},
      {Where::Path, kSimple, false, kObject, "R,100,G,200,B,150", rgb},
      {Where::Path, kSimple, true, kObject, "R=100,G=200,B=150", rgb},
      {Where::Header, 0, false, kPrimitive, "blue", blue},
      {Where::Header, 0, false, kArray, "blue,black,brown", colours},
      {Where::Header, 0, false, kObject, "R,100,G,200,B,150", rgb},
      {Where::Header, 0, true, kArray, "blue,black,brown", colours},
      {Where::Header, 0, true, kObject, "R=100,G=200,B=150", rgb},
      {Where::Query, kForm, false, kPrimitive, "color=", R"("")"},
      {Where::Query, kForm, false, kPrimitive, "color=blue", blue},
      {Where::Query, kForm, false, kArray, "color=blue,black,brown", colours},
      {Where::Query, kForm, false, kObject, "color=R,100,G,200,B,150", rgb},
      {Where::Query, kForm, true, kPrimitive, "color=blue", blue},
      {Where::Query, kForm, true, kArray, "color=blue&color=black&color=brown", colours},
      {Where::Query, kForm, true, kObject, "R=100&G=200&B=150", rgb},
      {Where::Query, kSpace, false, kArray, "color=blue%20black%20brown", colours},
      {Where::Query, kSpace, false, kObject, "color=R%20100%20G%20200%20B%20150", rgb},
      {Where::Query, kPipe, false, kArray, "color=blue|black|brown", colours},
      {Where::Query, kPipe, false, kObject, "color=R|100|G|200|B|150", rgb},
      {Where::Query, kDeep, true, kObject, "color[R]=100&color[G]=200&color[B]=150", rgb},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    ValueCandidates candidates;
    // Only the query reader reports whether it found the parameter. Path and header rows keep the
    // initial true.
    bool found = true;
    switch (c.where) {
      case Where::Path: {
        auto target = build_openapi3_path_parameter_map("color", static_cast<PathStyle>(c.style), c.explode, schema,
                                                        Draft::Draft202012);
        // The target is dereferenced on the next line, so a builder that returns nothing must stop
        // the test here. This ends the whole test, and later rows are not run.
        ASSERT_TRUE(target);
        path_value_candidates(c.raw, *target, candidates);
        break;
      }
      case Where::Header: {
        auto target = build_openapi3_header_parameter_map("color", c.explode, schema, Draft::Draft202012);
        ASSERT_TRUE(target);
        header_value_candidates(c.raw, *target, candidates);
        break;
      }
      case Where::Query: {
        const auto style = static_cast<QueryStyle>(c.style);
        auto target = build_styled_query_parameter_map("color", style, c.explode, ContentMediaClass::None, schema,
                                                       Draft::Draft202012);
        ASSERT_TRUE(target);
        QueryMap query = new_query_map();
        // The flag is set for deepObject alone, where the property is part of the name:
        // "color[R]=100" has to be found under "color" with the key "R".
        parse_query_text(query, c.raw, style == QueryStyle::DeepObject);
        found = query_value_candidates(query, *target, candidates);
        break;
      }
    }
    ASSERT_TRUE(found) << c.raw;
    // Each schema in the table declares one type, so exactly one reading is expected.
    EXPECT_EQ(texts(candidates), std::vector<std::string>{std::string(c.value)})
        << c.raw << " style " << int(c.style) << " explode " << c.explode;
  }
}

// The readings come in a fixed order: null or boolean first, then integer, number and string. The
// text "1" with four types allowed gives true, 1, 1.0 and "1".
TEST(ScalarCandidates, AppendsEveryReadingThatApplies) {
  struct Case {
    const char* text;
    std::uint8_t types;
    // When set, a text of digits is read as a string only: "5" gives just "\"5\"" although integer
    // and number are allowed too.
    bool digit_strings;
    // One leading zero or a plus sign is accepted for integers, so "01" gives 1 and "+7" gives 7,
    // but "007" and "00" give nothing. 18446744073709551616 is 2 to the power of 64, too large for
    // a 64-bit integer, so only the number reading remains. "nan", "inf" and the overflowing
    // "1e999" are read as numbers, but JSON cannot write such values and the text shows null.
    std::vector<std::string> values;
  } cases[] = {
      {"TRUE", kBool | kStr, false, {"true", "\"TRUE\""}},
      {"5", kInt | kNum | kStr, false, {"5", "5.0", "\"5\""}},
      {"5", kInt | kNum | kStr, true, {"\"5\""}},
      {"1", kBool | kInt | kNum | kStr, false, {"true", "1", "1.0", "\"1\""}},
      {"null", kNull | kStr, false, {"null", "\"null\""}},
      {"01", kInt, false, {"1"}},
      {"+7", kInt, false, {"7"}},
      {"-0", kInt, false, {"0"}},
      {"007", kInt | kNum, false, {}},
      {"00", kInt | kNum, false, {}},
      {"+", kInt | kNum, false, {}},
      {"18446744073709551616", kInt | kNum, false, {"1.8446744073709552e+19"}},
      {"nan", kNum, false, {"null"}},
      {"inf", kNum, false, {"null"}},
      {"1e999", kNum, false, {"null"}},
      {"1e3", kNum, false, {"1000.0"}},
  };
  for (const Case& c : cases) {
    ValueCandidates candidates;
    scalar_candidates(c.text, typed(c.types, c.digit_strings), candidates);
    EXPECT_EQ(texts(candidates), c.values) << c.text;
  }
}

TEST(StyledPathStructure, ArraysAndObjectsByStyle) {
  const json::Value items = parse(R"({"type": "array", "items": {"type": "string"}})");
  // No properties are declared, so every object value in the table stays a string.
  const json::Value object = parse(R"({"type": "object"})");
  struct Case {
    PathStyle style;
    bool explode;
    // Passed to the function and also used to choose the schema below, so that the two agree.
    NestedShape shape;
    // Empty text depends on the style: simple gives an array with one empty string, label gives an
    // empty array. Any number of leading '.' or ';' is dropped before an object, as in "..a,1" and
    // ";;p=a,1".
    const char* text;
    // Without explode an object is read as alternating names and values, so the last name in
    // "a,1,b" has no value and is dropped, while "a,1,b," gives "b" an empty string. With explode
    // each part is split at its first '=', which turns "c=x=y" into "x=y". A part without '=' is
    // dropped, and the last of two equal names wins.
    const char* value;
  } cases[] = {
      {PathStyle::Simple, false, NestedShape::Array, "a,,b,", R"(["a","","b",""])"},
      {PathStyle::Simple, false, NestedShape::Array, "", R"([""])"},
      {PathStyle::Label, false, NestedShape::Array, "", "[]"},
      {PathStyle::Label, true, NestedShape::Array, ".", "[]"},
      {PathStyle::Label, true, NestedShape::Array, ".a.b", R"(["a","b"])"},
      {PathStyle::Label, false, NestedShape::Array, ".a.b", R"(["a.b"])"},
      {PathStyle::Matrix, false, NestedShape::Array, ";x", "[]"},
      {PathStyle::Matrix, true, NestedShape::Array, ";x", "[]"},
      {PathStyle::Matrix, true, NestedShape::Array, ";color=blue;color=black;size=L", R"(["blue","black","L"])"},
      // Without the leading ';' and without explode the text after '=' is split all the same.
      {PathStyle::Matrix, false, NestedShape::Array, "color=a,b", R"(["a","b"])"},
      {PathStyle::Matrix, false, NestedShape::Array, ";color=a,b", R"(["a","b"])"},
      {PathStyle::Simple, false, NestedShape::Object, "a,1,b", R"({"a":"1"})"},
      {PathStyle::Simple, false, NestedShape::Object, "a,1,b,", R"({"a":"1","b":""})"},
      {PathStyle::Simple, false, NestedShape::Object, "", "{}"},
      {PathStyle::Simple, true, NestedShape::Object, "a=1,b,c=x=y", R"({"a":"1","c":"x=y"})"},
      {PathStyle::Simple, true, NestedShape::Object, "a=1,a=2", R"({"a":"2"})"},
      {PathStyle::Label, false, NestedShape::Object, "..a,1", R"({"a":"1"})"},
      {PathStyle::Matrix, false, NestedShape::Object, ";;p=a,1", R"({"a":"1"})"},
      {PathStyle::Matrix, false, NestedShape::Object, ";p", "{}"},
  };
  for (const Case& c : cases) {
    const json::Value& schema = c.shape == NestedShape::Array ? items : object;
    // The name "p" is not compared with the names in the text: the exploded matrix row takes the
    // values of both "color" and "size".
    const PathStyleSpec spec{"p", c.style, c.explode};
    EXPECT_EQ(json::to_compact(styled_path_structure(spec, c.text, c.shape, schema, schema)), c.value)
        << c.text << " style " << int(c.style) << " explode " << c.explode;
  }
}

TEST(CookieValueCandidates, ByModeTypesAndExplode) {
  const json::Value any = parse("{}");
  ValueCandidates candidates;
  // With explode the text is not split at ',', so the string, array and object readings all fall
  // back to the same whole text and three equal candidates are expected.
  cookie_value_candidates("a,b", typed(kStr | kArr | kObj), true, any, candidates);
  EXPECT_EQ(texts(candidates), (std::vector<std::string>{"\"a,b\"", "\"a,b\"", "\"a,b\""}));
  // The list still holds three values from the call above. The expectation after this call shows
  // that the function replaces them instead of appending.
  cookie_value_candidates("a,b", typed(kStr | kArr | kObj), false, any, candidates);
  EXPECT_EQ(texts(candidates), (std::vector<std::string>{"\"a,b\"", R"(["a","b"])", R"({"a":"b"})"}));
  CoercionOptions text = typed(kBool);
  // Text mode overrides the boolean type, so "true" stays a string.
  text.mode = CoercionMode::Text;
  cookie_value_candidates("true", text, false, any, candidates);
  EXPECT_EQ(texts(candidates), std::vector<std::string>{"\"true\""});
  cookie_value_candidates("7", typed(kInt), false, any, candidates);
  EXPECT_EQ(texts(candidates), std::vector<std::string>{"7"});
  // No reading applies: the text itself.
  cookie_value_candidates("x", typed(kInt | kBool), false, any, candidates);
  EXPECT_EQ(texts(candidates), std::vector<std::string>{"\"x\""});
}

TEST(LocationReaders, ScalarFirstThenTheLocationsStructure) {
  const json::Value ints = parse(R"({"type": "array", "items": {"type": "integer"}})");
  // Items are converted one by one: "x" is no integer and stays a string between two numbers.
  EXPECT_EQ(json::to_compact(coerce_header_value("1,x,3", typed(kArr), false, ints, ints)), R"([1,"x",3])");
  // The integer reading is tried before the array, so the result is 5 and not [5].
  EXPECT_EQ(json::to_compact(coerce_header_value("5", typed(kInt | kArr), false, ints, ints)), "5");
  // An exploded cookie array is not split and comes back as the whole string. The next line shows
  // the same text split without explode.
  EXPECT_EQ(json::to_compact(coerce_cookie_value("1,2", typed(kArr), true, ints, ints)), R"("1,2")");
  EXPECT_EQ(json::to_compact(coerce_cookie_value("1,2", typed(kArr), false, ints, ints)), "[1,2]");
  const PathStyleSpec label{"p", PathStyle::Label, true};
  EXPECT_EQ(json::to_compact(coerce_path_value(".1.2", typed(kArr), label, ints, ints)), "[1,2]");
  // "x" is no integer and no array is allowed, so the raw text is returned.
  EXPECT_EQ(json::to_compact(coerce_path_value("x", typed(kInt), label, ints, ints)), R"("x")");
}

}  // namespace
}  // namespace kestrova::openapi
