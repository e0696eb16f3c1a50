/*
 * Compiles enum option lists written as JSON text and checks four things about the result: which
 * internal form was chosen, which instances it accepts, what its errors carry and what it traces.
 * Most tests go through the compile helper, then use form_of to look behind the generic validator
 * or call is_valid, validate and trace on it. The forms are meant to differ in speed and layout
 * but not in answers, so the membership tables cross the borders between them. A last test pins
 * the byte packing behind string comparison.
 */
#include "validator/keywords/enum.h"

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "json/writer.h"

namespace kestrova::validator::keywords {
namespace {

using testing::parse;

// A failed compile marks the test as failed and yields null instead of stopping it, so a caller
// that dereferences the result relies on the options being valid. The parsed options are local and
// end with this call, so the validator must hold on to whatever it needs from them.
BoxedValidator compile(std::string_view options_json) {
  const json::Value value = parse(options_json);
  auto compiled = compile_enum(Location::from_text("/properties/a"), value);
  EXPECT_TRUE(compiled.has_value()) << options_json;
  return compiled ? std::move(*compiled) : nullptr;
}

// The cast is to a reference, so a validator outside the EnumValidator family throws std::bad_cast
// here rather than giving a null pointer.
EnumForm form_of(const KeywordValidator& validator) {
  return dynamic_cast<const EnumValidator&>(validator).form();
}

struct FormCase {
  const char* options;
  EnumForm form;
};

// One option gives Single whatever its type. Ten strings stay a list and eleven entries become a
// set, with null counted among them: ten strings plus null is already StringSetOrNull. Integers
// keep an integer set up to 9223372036854775807; one more falls back to TypeFilter, as do
// fractions, exponent spellings such as 1e2, and mixed types. An empty list and a list of nulls
// count as string lists.
TEST(EnumCompile, FormFollowsTheShapeOfTheOptions) {
  const FormCase cases[] = {
      {R"(["a"])", EnumForm::Single},
      {R"([null])", EnumForm::Single},
      {R"([{"x": 1}])", EnumForm::Single},
      {R"([])", EnumForm::StringList},
      {R"(["a", "b"])", EnumForm::StringList},
      {R"(["a", null])", EnumForm::StringListOrNull},
      {R"([null, null])", EnumForm::StringListOrNull},
      {R"(["a","b","c","d","e","f","g","h","i","j"])", EnumForm::StringList},
      {R"(["a","b","c","d","e","f","g","h","i","j","k"])", EnumForm::StringSet},
      {R"(["a","b","c","d","e","f","g","h","i","j",null])", EnumForm::StringSetOrNull},
      {R"([3, 1, 3, 2])", EnumForm::IntegerSet},
      {R"([1, null])", EnumForm::IntegerSetOrNull},
      {R"([9223372036854775807, 1])", EnumForm::IntegerSet},
      {R"([9223372036854775808, 1])", EnumForm::TypeFilter},
      {R"([1, "a"])", EnumForm::TypeFilter},
      {R"([1.5, 2])", EnumForm::TypeFilter},
      {R"([1e2, 5])", EnumForm::TypeFilter},
      {R"([true, false])", EnumForm::TypeFilter},
  };
  for (const FormCase& c : cases) {
    const BoxedValidator validator = compile(c.options);
    // Stops here when compile returned null, since the next lines dereference the validator.
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(form_of(*validator), c.form) << c.options;
    EXPECT_EQ(validator->keyword_location().text(), "/properties/a/enum");
  }
}

TEST(EnumCompile, TypeFilterKindsNeverHoldInteger) {
  const BoxedValidator validator = compile(R"([1, "a"])");
  const auto& filter = dynamic_cast<const EnumTypeFilterValidator&>(*validator);
  // The option 1 is filed under Number and not Integer, so a filter on kinds has one entry for
  // numbers however they are spelled, and 1.0 can still reach the comparison with 1.
  EXPECT_TRUE(filter.kinds().contains(numbers::JsonType::Number));
  EXPECT_TRUE(filter.kinds().contains(numbers::JsonType::String));
  EXPECT_FALSE(filter.kinds().contains(numbers::JsonType::Integer));
}

TEST(EnumCompile, NonArrayIsTypeErrorExpectingArray) {
  const json::Value value = parse(R"({"a": 1})");
  auto compiled = compile_enum(Location::from_text("/x"), value);
  ASSERT_FALSE(compiled.has_value());
  const CompileError& error = *compiled.error();
  EXPECT_EQ(error.kind().code(), static_cast<std::uint8_t>(ErrorCode::Type));
  EXPECT_EQ(std::get<ExpectedTypes>(error.kind().payload()),
            ExpectedTypes::one(numbers::JsonType::Array));
  EXPECT_EQ(error.keyword_location().text(), "/x/enum");
  // The keyword location gains the "/enum" suffix, while the value location stays the empty
  // pointer, which denotes the root of the offending value.
  EXPECT_EQ(error.value_location().text(), "");
  EXPECT_EQ(error.value(), value);
}

struct MembershipCase {
  const char* options;
  const char* instance;
  bool valid;
};

// Every form must agree with deep equality against every option.
TEST(EnumValidate, MembershipMatchesDeepEquality) {
  // Numbers match by value, so 2, 2.0 and 2e0 are one option, while the string "2" is not. The
  // rows with 9223372036854775808 lie one past the signed 64-bit range; 9223372036854775809 rounds
  // to the same double, so rejecting it needs an exact comparison. In the 20-byte strings only the
  // tenth byte differs, outside both the first eight and the last eight bytes, so comparing the
  // ends alone would accept the wrong one.
  const MembershipCase cases[] = {
      {"[]", "null", false},
      {"[]", R"("")", false},
      {"[1, 2, 3]", "2", true},
      {"[1, 2, 3]", "2.0", true},
      {"[1, 2, 3]", "2e0", true},
      {"[1, 2, 3]", R"("2")", false},
      {"[1, 2, 3]", "null", false},
      {"[1, 2, 3]", "4", false},
      {"[1, 2, null]", "null", true},
      {"[-5, 7]", "-5.00", true},
      {"[1, 2.5]", "2.50", true},
      {"[1, 2.5]", R"("1")", false},
      {"[1, 2.5]", "1.0", true},
      {R"(["a", "b"])", R"("a")", true},
      {R"(["a", "b"])", "1", false},
      {R"(["a", "b"])", "null", false},
      {R"(["a", null])", "null", true},
      {R"(["a", null])", R"("ab")", false},
      {R"([{"a": 1}])", R"({"a": 1.0})", true},
      {R"([{"a": 1}])", R"({"a": 1, "b": 2})", false},
      {"[1, 9223372036854775808]", "9223372036854775808", true},
      {"[1, 9223372036854775808]", "9223372036854775808.0", true},
      {"[1, 9223372036854775808]", "1.0", true},
      {"[1, 9223372036854775808]", "9223372036854775809", false},
      {"[[1], true]", "[1.0]", true},
      {"[[1], true]", "false", false},
      // Strings longer than 16 bytes that agree in length, head and tail.
      {R"(["abcdefghiXklmnopqrst", "x"])", R"("abcdefghiYklmnopqrst")", false},
      {R"(["abcdefghiXklmnopqrst", "x"])", R"("abcdefghiXklmnopqrst")", true},
      {R"(["abc", "abcd", "abcdefg", "abcdefgh"])", R"("abcdefg")", true},
      {R"(["abc", "abcd", "abcdefg", "abcdefgh"])", R"("abcdefh")", false},
      {R"(["", "a"])", R"("")", true},
  };
  // One context serves all the rows, so an earlier check must leave nothing in it that changes a
  // later answer.
  ValidationContext context;
  for (const MembershipCase& c : cases) {
    const BoxedValidator validator = compile(c.options);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(validator->is_valid(instance, context), c.valid) << c.options << " " << c.instance;
    // A null error means valid, so this holds validate to the same answer as is_valid on each row.
    EXPECT_EQ(validator->validate(instance, LazyLocation(), nullptr, context) == nullptr, c.valid)
        << c.options << " " << c.instance;
  }
}

// The list form (10 options) and the hashed set (11) must accept and reject alike.
TEST(EnumValidate, ListAndSetFormsAgree) {
  // The second list repeats "kappa", so both hold the same ten distinct strings and must give the
  // same answers. The repeat still lifts the count to eleven, which shows that the form is chosen
  // from the options as written, before duplicates are merged.
  const char* ten = R"(["alpha","beta","gamma","delta","epsilon","zeta","eta","theta","iota","kappa"])";
  const char* eleven =
      R"(["alpha","beta","gamma","delta","epsilon","zeta","eta","theta","iota","kappa","kappa"])";
  const BoxedValidator list = compile(ten);
  const BoxedValidator set = compile(eleven);
  // Without these two checks a moved threshold would leave the loop comparing two validators of
  // the same form.
  ASSERT_EQ(form_of(*list), EnumForm::StringList);
  ASSERT_EQ(form_of(*set), EnumForm::StringSet);
  ValidationContext context;
  // "alph" and "kappaa" miss an option by one character at the end; the empty string, null and 1
  // cover the shortest string and the other types.
  for (const char* instance :
       {R"("alpha")", R"("kappa")", R"("theta")", R"("alph")", R"("kappaa")", R"("")", "null", "1"}) {
    const json::Value value = parse(instance);
    EXPECT_EQ(list->is_valid(value, context), set->is_valid(value, context)) << instance;
  }
}

TEST(EnumValidate, ErrorCarriesOptionsAsWritten) {
  const BoxedValidator validator = compile(R"([1, 1, null, 2.50])");
  const json::Value instance = parse("7");
  ValidationContext context;
  const LazyLocation root;
  const LazyLocation item = root.push_property("a");
  const BoxedError error = validator->validate(instance, item, nullptr, context);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::get<json::Value>(error->kind().payload()), parse("[1, 1, null, 2.50]"));
  // The written text is checked besides the value, because 2.50 and 2.5 are the same number and a
  // value comparison need not notice a lost zero.
  EXPECT_EQ(json::to_compact(std::get<json::Value>(error->kind().payload())), "[1,1,null,2.50]");
  EXPECT_EQ(error->instance_location().text(), "/a");
  EXPECT_EQ(error->keyword_location().text(), "/properties/a/enum");
  // Of the four options the first two are printed and the rest counted. The repeated 1 is printed
  // twice and so uses up both places.
  EXPECT_EQ(error->message(), "7 is not one of 1, 1 or 2 other candidates");
}

TEST(EnumValidate, EmptyEnumMessageListsNothing) {
  const BoxedValidator validator = compile("[]");
  ValidationContext context;
  const json::Value instance = parse("1");
  const BoxedError error = validator->validate(instance, LazyLocation(), nullptr, context);
  ASSERT_NE(error, nullptr);
  // With no options the list part is empty, and the message keeps the space after "of".
  EXPECT_EQ(error->message(), "1 is not one of ");
}

TEST(EnumTrace, NeverNotApplicable) {
  const BoxedValidator validator = compile(R"(["a", "b"])");
  ValidationContext context;
  testing::TraceRecorder recorder;
  const json::Value good = parse(R"("a")");
  const json::Value number = parse("5");
  EXPECT_TRUE(validator->trace(good, LazyLocation(), recorder, context));
  // A number against string options is a violation, not a skipped check: enum applies to instances
  // of every type, unlike a bound or multipleOf.
  EXPECT_FALSE(validator->trace(number, LazyLocation(), recorder, context));
  const std::vector<testing::RecordedEvent> expected = {
      {"", "/properties/a/enum", testing::kSatisfied},
      {"", "/properties/a/enum", testing::kViolated},
  };
  EXPECT_EQ(recorder.events, expected);
}

// The first byte lands in the lowest bits, so "ab" (0x61, 0x62) packs to 0x6261 with no tail. For
// "abcde" head takes the first four bytes and tail the last four, "bcde", so the two overlap and
// together cover all five. With nine bytes the tail is the last eight, "bcdefghi".
TEST(StringKeyWords, PackEndsLittleEndian) {
  EXPECT_EQ(string_key_words("").head, 0u);
  EXPECT_EQ(string_key_words("ab").head, 0x6261u);
  EXPECT_EQ(string_key_words("ab").tail, 0u);
  EXPECT_EQ(string_key_words("abcde").head, 0x64636261u);
  EXPECT_EQ(string_key_words("abcde").tail, 0x65646362u);
  EXPECT_EQ(string_key_words("abcdefghi").tail, 0x6968676665646362u);
}

}  // namespace
}  // namespace kestrova::validator::keywords
