/*
 * Pins down how JSON type names, sets of type flags and integer tests on number texts behave.
 * Names must convert to types and back without loss, and a set must give its flags from the lowest
 * up, both when iterated and when printed. A set is a mask with one bit per type, so the tests
 * build sets from raw masks as well as from types, including masks with a bit that stands for no
 * type. The last test contrasts judging a number by its spelling with judging it by its value.
 */
#include "validator/numbers/json_type.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/integral.h"

namespace kestrova::validator::numbers {
namespace {

TEST(JsonType, ParsesOnlyExactNames) {
  const std::pair<std::string_view, JsonType> names[] = {
      {"null", JsonType::Null},     {"boolean", JsonType::Boolean}, {"integer", JsonType::Integer},
      {"number", JsonType::Number}, {"string", JsonType::String},   {"array", JsonType::Array},
      {"object", JsonType::Object}};
  for (const auto& [name, type] : names) {
    EXPECT_EQ(parse_json_type(name), type) << name;
    EXPECT_EQ(json_type_name(type), name);
  }
  // Near misses in case, length and trailing space, and the empty name, must all be declined:
  // there is no trimming, case folding or prefix match.
  for (const std::string_view bad : {"Integer", "Null", "nul", "int", "numbers", "number ", ""}) {
    EXPECT_EQ(parse_json_type(bad), std::nullopt) << bad;
  }
}

// Works on its own copy of the set: next_json_type removes the flag it returns, so the loop ends
// once nothing is left, and the set must then be empty.
std::vector<int> drain(JsonTypeSet set) {
  std::vector<int> flags;
  while (const auto type = next_json_type(set)) flags.push_back(static_cast<int>(*type));
  EXPECT_TRUE(set.empty());
  return flags;
}

TEST(JsonTypeSet, IteratesLowestFlagFirst) {
  EXPECT_EQ(drain(JsonTypeSet(0x7F)), (std::vector<int>{1, 2, 4, 8, 16, 32, 64}));
  // 0x14 is 0x10 + 0x04, so the flags come out as 4 and then 16.
  EXPECT_EQ(drain(JsonTypeSet(0x14)), (std::vector<int>{4, 16}));
  EXPECT_EQ(drain(JsonTypeSet()), std::vector<int>{});
  // Insertion order does not matter.
  EXPECT_EQ(drain(JsonTypeSet(JsonType::String).insert(JsonType::Null)), (std::vector<int>{1, 16}));
}

TEST(JsonTypeSet, DebugFormListsNamesInParentheses) {
  const auto show = [](JsonTypeSet set) {
    std::string out;
    debug_json_type_set(out, set);
    return out;
  };
  EXPECT_EQ(show(JsonTypeSet(0x7F)), "(null, boolean, integer, number, string, array, object)");
  EXPECT_EQ(show(JsonTypeSet(JsonType::Integer).insert(JsonType::String)), "(integer, string)");
  EXPECT_EQ(show(JsonTypeSet()), "()");
}

TEST(JsonTypeSet, Bit7IsABrokenInvariant) {
  // The highest type flag is 64, so 0x80 names no type; the failure message gives the mask in
  // decimal, as 128.
  JsonTypeSet set(0x80);
  try {
    (void)next_json_type(set);
    FAIL() << "no failure for bit 7";
  } catch (const core::InternalError& error) {
    EXPECT_TRUE(std::string_view(error.what()).starts_with("Invalid JsonType representation: 128"))
        << error.what();
  }
  std::string out;
  // 0x81 also holds the valid flag 1; a good flag ahead of the bad bit must not hide it.
  EXPECT_THROW(debug_json_type_set(out, JsonTypeSet(0x81)), core::InternalError);
}

TEST(Integral, SpellingAndValueRules) {
  // by_spelling asks for digits without a fraction or exponent, by_value for a whole number
  // however written: "100e-2" is 1, so it is false by spelling and true by value.
  struct Case {
    std::string_view text;
    bool by_spelling;
    bool by_value;
  };
  const Case cases[] = {
      {"12", true, true},
      {"-3", true, true},
      {"-0", true, true},
      {"18446744073709551615", true, true},
      {"18446744073709551616", true, true},
      {"1234567890123456789012345678901234567890", true, true},
      {"1.0", false, true},
      {"-1.00", false, true},
      {"1e2", false, true},
      {"1.5e1", false, true},
      {"1.0e0", false, true},
      {"0.1e1", false, true},
      {"2.50e1", false, true},
      {"1.5", false, false},
      {"1.5e-1", false, false},
      {"1e-2", false, false},
      {"100e-2", false, true},
      {"1e1000001", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_integer_text(c.text), c.by_spelling) << c.text;
    EXPECT_EQ(number_text_is_integral(c.text), c.by_value) << c.text;
  }
  // 400 digits exceed the largest double, about 1.8e308, so a finite double reading cannot give
  // this answer.
  EXPECT_TRUE(number_text_is_integral(std::string(400, '7')));
}

}  // namespace
}  // namespace kestrova::validator::numbers
