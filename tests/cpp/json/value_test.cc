#include "json/value.h"

#include <gtest/gtest.h>

namespace kestrova::json {
namespace {

TEST(Object, KeepsMembersSortedByKeyBytesWithLastDuplicateWinning) {
  Object object = Object::from_members({
      {"b", Value::integer(1)},
      {"\xc3\xa9", Value::integer(2)},  // é sorts after every ASCII key
      {"B", Value::integer(3)},
      {"a", Value::integer(4)},
      {"b", Value::integer(5)},
  });
  std::vector<std::string> keys;
  for (const Member& m : object) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(object.find("b")->number_text(), "5");
  EXPECT_EQ(object.find("missing"), nullptr);
}

TEST(Object, InsertTakeAndTryInsertKeepOrder) {
  Object object;
  object.insert_or_assign("m", Value::string("x"));
  object.insert_or_assign("a", Value::null());
  object.insert_or_assign("z", Value::boolean(true));
  object.insert_or_assign("m", Value::string("y"));
  EXPECT_FALSE(object.try_insert("a", Value::boolean(false)));
  EXPECT_TRUE(object.try_insert("b", Value::boolean(false)));
  std::vector<std::string> keys;
  for (const Member& m : object) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "m", "z"}));
  EXPECT_EQ(object.find("m")->as_string(), "y");
  EXPECT_TRUE(object.find("a")->is_null());
  auto taken = object.take("m");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->as_string(), "y");
  EXPECT_FALSE(object.take("m"));
  EXPECT_EQ(object.size(), 3u);
}

TEST(Value, NumbersKeepTheirTextWithLowerCaseExponent) {
  struct Case {
    const char* text;
    const char* stored;  // nullptr: not a JSON number
  } cases[] = {
      {"1.50", "1.50"}, {"-0", "-0"}, {"1E5", "1e5"}, {"1E+5", "1e+5"}, {"2.5e-3", "2.5e-3"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"01", nullptr}, {"+1", nullptr}, {"1.", nullptr}, {".5", nullptr}, {"1e", nullptr},
      {"-", nullptr}, {"", nullptr}, {"0x10", nullptr}, {"NaN", nullptr}, {"1 ", nullptr},
  };
  for (const Case& c : cases) {
    auto value = Value::number(c.text);
    if (c.stored == nullptr) {
      EXPECT_FALSE(value) << c.text;
    } else {
      ASSERT_TRUE(value) << c.text;
      EXPECT_EQ(value->number_text(), c.stored);
    }
  }
}

TEST(Value, DeepCopyIsIndependentAndEqualityIsStructural) {
  Object inner;
  inner.insert_or_assign("list", Value(Array{Value::integer(1), Value::string("two")}));
  Value original(Object{inner});
  Value copy = original;
  EXPECT_EQ(copy, original);
  copy.as_object().find("list")->as_array().push_back(Value::null());
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.as_object().find("list")->as_array().size(), 2u);

  // Numbers compare by text here; numeric equality belongs to the validator.
  EXPECT_NE(*Value::number("1.0"), *Value::number("1"));
  EXPECT_NE(Value::string("1"), *Value::number("1"));
  EXPECT_NE(Value::boolean(false), Value::null());
}

}  // namespace
}  // namespace kestrova::json
