// Deep equality with exact numbers, integrality by value, the JSON value hash and the distinct
// test on both of its routes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/integral.h"
#include "validator/numbers/value_hash.h"

namespace kestrova::validator::numbers {
namespace {

// A text that fails to parse is recorded as a test failure and yields a default Value, so the
// caller keeps running. ASSERT_TRUE would not compile here, since it needs a function returning
// void.
json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

TEST(NumberEquality, SpellingsOfOneValueAreEqual) {
  // Its 23 digits exceed the 20 of the largest unsigned 64-bit integer, so these rows cannot be
  // settled in machine integers.
  const std::string twenty_three = "12345678901234567890123";
  const struct {
    std::string left, right;
    bool equal;
  } cases[] = {
      {"1", "1.0", true},
      {"1", "1e0", true},
      {"1", "10e-1", true},
      {"1", "100e-2", true},
      {"1", "0.1e1", true},
      {"0.1", "0.10", true},
      {"0.1", "1e-1", true},
      {"1e2", "100", true},
      {"-0", "0", true},
      {"-0", "0.0", true},
      {"9007199254740993", "9007199254740992", false},
      {"1e-1000001", "0", true},
      {"1", "1.0000001", false},
      {"0.1", "0.1000000000000000055511151231257827", false},
      {twenty_three, "1.2345678901234567890123e22", true},
      {"-" + twenty_three, twenty_three, false},
      {"18446744073709551615", "18446744073709551615.0", true},
      {"-9223372036854775808", "-9223372036854775808.00", true},
      {"-5", "18446744073709551611", false},
      {"3", "-3", false},
      // A text beyond the exact readers is compared through its double; with no finite double it
      // equals nothing, not even its own spelling.
      {"1e1000001", "1e1000001", false},
      {"-1e-1000001", "1e-1000001", true},
      // Left has an exact reading, right has none: the spellings are compared as decimals.
      {"1e1000000", "1e1000001", false},
      {"0.5", "5e-1000001", false},
  };
  // Rows run in both directions, so a rule that looks only at the left text's reading is caught.
  // The 1e1000001 row has the same text on both sides, and swapping it would only repeat the call.
  for (const auto& c : cases) {
    EXPECT_EQ(numbers_equal(c.left, c.right), c.equal) << c.left << " vs " << c.right;
    if (c.left != "1e1000001") {
      EXPECT_EQ(numbers_equal(c.right, c.left), c.equal) << c.right << " vs " << c.left;
    }
  }
  // A plain integer text of a million digits is read directly and meets its short spelling.
  const std::string million_digit = "1" + std::string(1000001, '0');
  // One followed by 1000001 zeros is 10^1000001. The short spelling does not equal itself in the
  // table, but here the left text has an exact reading, so the two are compared as decimals.
  EXPECT_TRUE(numbers_equal(million_digit, "1e1000001"));
}

TEST(DeepEquality, ValuesOfEveryKind) {
  const struct {
    const char* left;
    const char* right;
    bool equal;
  } cases[] = {
      {"null", "null", true},
      {"true", "1", false},
      {"false", "false", true},
      {R"("abc")", R"("abc")", true},
      {R"("\u00e9")", R"("e\u0301")", false},
      {"[1, 2]", "[2, 1]", false},
      {"[1, 2]", "[1.0, 2e0]", true},
      {"[1, 2]", "[1, 2, 3]", false},
      {R"({"a": 1, "b": [null]})", R"({"b": [null], "a": 1.0})", true},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {R"({"a": 1})", R"({"b": 1})", false},
      {"{}", "[]", false},
  };
  // Array order counts and member order does not. The two spellings of an accented e stay unequal
  // because strings are compared without Unicode normalization.
  for (const auto& c : cases) {
    EXPECT_EQ(deep_equal_values(parse(c.left), parse(c.right)), c.equal) << c.left << " vs " << c.right;
  }
}

TEST(Integrality, ByValue) {
  // About 9.3e399, past the largest finite double of roughly 1.8e308, so the answer has to come
  // from the digits.
  const std::string four_hundred_digits = "9" + std::string(399, '3');
  for (const std::string& text : {std::string("12"), std::string("-3"), std::string("1.0"), std::string("-1.00"),
                                  std::string("1e2"), std::string("1.5e1"), std::string("1.0e0"),
                                  std::string("0.1e1"), four_hundred_digits, std::string("1e-1000001")}) {
    EXPECT_TRUE(number_text_is_integral(text)) << text;
  }
  // 1.5e-1 is 0.15, while 1.5e1 above is 15. 1e1000001 is refused although it is mathematically
  // whole, whereas 1e-1000001 above passes, in line with its equality to 0.
  for (const char* text : {"1.5", "1.5e-1", "1e1000001", "-0.5", "1.05"}) {
    EXPECT_FALSE(number_text_is_integral(text)) << text;
  }
}

// Both integer rules answer from a number's machine reading what they answer from its text.
TEST(Integrality, MachineReadingAgreesWithTheText) {
  for (const char* text : {"0", "-0", "12", "-3", "+4", "1.0", "-0.0", "1.5", "1e2", "1.5e1", "2.5e-1",
                           "1e22", "9007199254740993.0", "1.0000000000000000001", "18446744073709551616",
                           "-9223372036854775809", "1e-400", "1e400", "1e1000001"}) {
    // The text functions supply the expected answers, so this loop proves agreement only; the test
    // above pins the answers by value.
    const json::Number number(text);
    EXPECT_EQ(number_is_integral(number), number_text_is_integral(text)) << text;
    EXPECT_EQ(number_is_integer_by_spelling(number), is_integer_text(text)) << text;
  }
}

// Digests depend on the process key, so tests compare them with each other and never with a stored
// constant.
std::uint64_t digest(std::string_view text) { return json_value_digest(parse(text)); }

TEST(JsonValueHash, EqualValuesWriteTheSameInput) {
  EXPECT_EQ(digest("1"), digest("1.0"));
  EXPECT_EQ(digest("1"), digest("1e0"));
  EXPECT_EQ(digest("0"), digest("-0.0"));
  EXPECT_EQ(digest(R"({"a": 1, "b": "x"})"), digest(R"({"b": "x", "a": 1.0})"));
  EXPECT_EQ(digest(R"("same bytes")"), digest(R"("same bytes")"));
  // An empty array writes nothing, so arrays of empty arrays collide with it on purpose.
  EXPECT_EQ(digest("[]"), digest("[[], []]"));
  // A hasher that was given no input is the reference for "writes nothing".
  EXPECT_EQ(digest("[]"), KeyedHasher(process_hash_key()).finish());
  // Texts without a finite double write nothing either.
  EXPECT_EQ(digest("[1e400]"), digest("[]"));
  EXPECT_NE(digest("null"), digest("false"));
  // Both arrays concatenate to abc, so the hash input must also show where each string ends.
  EXPECT_NE(digest(R"(["ab", "c"])"), digest(R"(["a", "bc"])"));
  EXPECT_NE(digest(R"({"a": 1})"), digest(R"({"a": 2})"));
}

TEST(KeyedHasher, ByteAndWordWritesFormOneStream) {
  KeyedHasher split(process_hash_key());
  split.write_bytes("abc");
  // The word enters the stream lowest byte first, as 01 to 08. After three bytes it starts at
  // offset 3, so it straddles an eight-byte boundary.
  split.write_u64(0x0807060504030201ULL);
  split.write_bytes("defghijklmno");
  KeyedHasher whole(process_hash_key());
  // The literals are joined with + because a hex escape takes every hex digit that follows:
  // written together, \x08 would swallow the letters def.
  whole.write_bytes(std::string("abc") + "\x01\x02\x03\x04\x05\x06\x07\x08" + "defghijklmno");
  EXPECT_EQ(split.finish(), whole.finish());
}

// Returns the array by value because the parsed Value is a temporary that ends with this call.
json::Array items_of(std::string_view text) { return parse(text).as_array(); }

TEST(DistinctItems, PairwiseAndHashedRoutes) {
  EXPECT_TRUE(array_items_all_distinct(items_of("[]")));
  EXPECT_TRUE(array_items_all_distinct(items_of("[null]")));
  EXPECT_FALSE(array_items_all_distinct(items_of("[1, 1.0]")));
  EXPECT_FALSE(array_items_all_distinct(items_of("[0, -0]")));
  EXPECT_TRUE(array_items_all_distinct(items_of(R"([1, "1"])")));
  EXPECT_TRUE(array_items_all_distinct(items_of("[true, 1]")));
  EXPECT_FALSE(array_items_all_distinct(items_of(R"([{"a": 1, "b": 2}, {"b": 2, "a": 1.0}])")));
  EXPECT_FALSE(array_items_all_distinct(items_of("[1, 2, 1.0]")));
  // Fifteen items, one fewer than the arrays below.
  EXPECT_FALSE(array_items_all_distinct(items_of("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 2.0]")));

  const json::Array sixteen = items_of(
      R"([{"a": 1}, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, {"a": 1.0}])");
  ASSERT_EQ(sixteen.size(), 16u);
  EXPECT_FALSE(array_items_all_distinct(sixteen));
  // Calls the hashed route directly, so it is covered whichever route the size selects. The equal
  // objects sit at the two ends.
  EXPECT_FALSE(detail::all_distinct_hashed(sixteen));
  const json::Array distinct = items_of(
      R"([[], [[]], {}, null, true, false, 0, 0.5, "", "0", [0], {"": 0}, 1e400, 9007199254740993, 9007199254740992, -1])");
  ASSERT_EQ(distinct.size(), 16u);
  // Several items share a digest: [], [[]] and 1e400 write nothing, and the two large integers
  // round to one double. Only a real equality check after a hash match keeps them distinct.
  EXPECT_TRUE(array_items_all_distinct(distinct));
  EXPECT_TRUE(values_all_distinct(distinct));
}

// Hash collisions between unequal values (the same double, or nothing written) must not make
// the hashed route report duplicates, and both routes must agree on every array.
TEST(DistinctItems, RoutesAgreeOnRandomArrays) {
  // Holds equal pairs in different spellings, such as 0.1 and 1e-1, beside unequal values that
  // collide in the hash.
  const char* pool[] = {"1", "1.0", "2", "9007199254740993", "9007199254740992", "1e400", "1e401",
                        "[]", "[[]]", "null", "\"a\"", "{\"a\": 1}", "{\"a\": 1e0}", "0", "-0", "0.1",
                        "1e-1", "true"};
  // The fixed seed gives the same arrays on every run, so a reported round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    json::Array items;
    // Sizes run from 2 to 31. With 18 texts in the pool, longer arrays must repeat a spelling.
    const std::size_t size = 2 + random() % 30;
    for (std::size_t i = 0; i < size; ++i) items.push_back(parse(pool[random() % std::size(pool)]));
    const bool pairwise = detail::all_distinct_pairwise(items);
    EXPECT_EQ(detail::all_distinct_hashed(items), pairwise) << round;
    EXPECT_EQ(array_items_all_distinct(items), pairwise) << round;
  }
  // Random arrays of this length nearly always contain a duplicate, so this one fixes sixteen
  // distinct items, colliding ones included, for the hashed route to accept.
  EXPECT_TRUE(detail::all_distinct_hashed(items_of(
      "[9007199254740993, 9007199254740992, 1e400, 1e401, [], [[]], 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]")));
}

}  // namespace
}  // namespace kestrova::validator::numbers
