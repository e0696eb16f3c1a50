// The worked examples of canonical number text and of the exact number machinery, as one table:
// each row names an operation, its input and the text it must give.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/numeric.h"

namespace kestrova::validator::canonical {
namespace {

std::string canonical(std::string_view text) {
  return std::string(canonical_number_text(text).view());
}

std::vector<BoundRational> rationals(std::initializer_list<std::string_view> texts) {
  std::vector<BoundRational> list;
  for (const std::string_view text : texts) list.push_back(*parse_canonical_number_value(text));
  return list;
}

std::string texts_of(const std::vector<BoundRational>& list) {
  std::string out;
  for (const BoundRational& entry : list) {
    if (!out.empty()) out += ' ';
    out += entry.limit.text();
  }
  return out;
}

BoundNumber bound(std::string_view text, bool inclusive) {
  return BoundNumber{parse_canonical_number(text), inclusive};
}

std::string rounded(std::string_view divisor, std::string_view limit, bool inclusive,
                    BoundSide side) {
  const auto result =
      round_bound_to_multiple(*parse_canonical_number_value(divisor), bound(limit, inclusive), side);
  if (!result) return "none";
  return std::string(result->limit.text()) + (result->inclusive ? "" : " exclusive");
}

std::string integer_bound(std::string_view limit, bool inclusive, BoundSide side) {
  const auto result = integer_bound_of_number_bound(bound(limit, inclusive), side);
  return result ? result->to_mpz().get_str(10) : "none";
}

std::string rendered(long numerator, long denominator) {
  const auto text = render_exact_decimal(numbers::ExactNumber::rational(mpq_class(numerator, denominator)));
  return text ? std::string(text->text()) : "none";
}

std::string value_of(std::string_view text) {
  const auto value = parse_canonical_number_value(text);
  if (!value) return "none";
  return std::string(value->limit.text()) + " " +
         (value->value ? value->value->value().get_str(10) : "missing");
}

struct Row {
  std::string operation;
  std::function<std::string()> actual;
  std::string expected;
};

TEST(WorkedExamples, NumberTextAndExactNumbers) {
  const std::string million_zeros(1048575, '0');
  const std::string huge_integer(1048577, '7');
  const std::vector<Row> rows = {
      {"canonical 0", [] { return canonical("0"); }, "0"},
      {"canonical -0", [] { return canonical("-0"); }, "0"},
      {"canonical 0.0", [] { return canonical("0.0"); }, "0"},
      {"canonical -0.0", [] { return canonical("-0.0"); }, "0"},
      {"canonical 0e7", [] { return canonical("0e7"); }, "0"},
      {"canonical -0.000E-3", [] { return canonical("-0.000E-3"); }, "0"},
      {"canonical 7", [] { return canonical("7"); }, "7"},
      {"canonical -17", [] { return canonical("-17"); }, "-17"},
      {"canonical 30 digits", [] { return canonical("123456789012345678901234567890"); },
       "123456789012345678901234567890"},
      {"canonical 1.0", [] { return canonical("1.0"); }, "1"},
      {"canonical 1.000", [] { return canonical("1.000"); }, "1"},
      {"canonical 100e-2", [] { return canonical("100e-2"); }, "1"},
      {"canonical 10E-1", [] { return canonical("10E-1"); }, "1"},
      {"canonical 1.50", [] { return canonical("1.50"); }, "1.5"},
      {"canonical -0.50", [] { return canonical("-0.50"); }, "-0.5"},
      {"canonical -0.5", [] { return canonical("-0.5"); }, "-0.5"},
      {"canonical 12.340", [] { return canonical("12.340"); }, "12.34"},
      {"canonical 0.001", [] { return canonical("0.001"); }, "0.001"},
      {"canonical 5.000", [] { return canonical("5.000"); }, "5"},
      {"canonical 5e3", [] { return canonical("5e3"); }, "5000"},
      {"canonical 1e2", [] { return canonical("1e2"); }, "100"},
      {"canonical 1E2", [] { return canonical("1E2"); }, "100"},
      {"canonical 1e+2", [] { return canonical("1e+2"); }, "100"},
      {"canonical 0.1e3", [] { return canonical("0.1e3"); }, "100"},
      {"canonical 1.5e1", [] { return canonical("1.5e1"); }, "15"},
      {"canonical 1.25e1", [] { return canonical("1.25e1"); }, "12.5"},
      {"canonical 125e-2", [] { return canonical("125e-2"); }, "1.25"},
      {"canonical 1e-2", [] { return canonical("1e-2"); }, "0.01"},
      {"canonical -1.5e-3", [] { return canonical("-1.5e-3"); }, "-0.0015"},
      {"canonical 2.5e0", [] { return canonical("2.5e0"); }, "2.5"},
      {"canonical 1e1048575", [] { return canonical("1e1048575"); }, "1" + million_zeros},
      {"canonical 1e1048576", [] { return canonical("1e1048576"); }, "1e1048576"},
      {"canonical 1.5e1048576", [] { return canonical("1.5e1048576"); }, "1.5e1048576"},
      {"canonical 1.000e2000000", [] { return canonical("1.000e2000000"); }, "1e2000000"},
      {"canonical 1e-1048576", [] { return canonical("1e-1048576"); }, "0." + million_zeros + "1"},
      {"canonical 1e-1048577", [] { return canonical("1e-1048577"); }, "1e-1048577"},
      {"canonical -12.5e-1048576", [] { return canonical("-12.5e-1048576"); }, "-1.25e-1048575"},
      {"canonical 0.000123e-1048571", [] { return canonical("0.000123e-1048571"); },
       "1.23e-1048575"},
      {"canonical 0.000123e-5000000", [] { return canonical("0.000123e-5000000"); },
       "1.23e-5000004"},
      {"canonical 1e99999999999999999999", [] { return canonical("1e99999999999999999999"); },
       "1e99999999999999999999"},
      {"canonical 1e-99999999999999999999", [] { return canonical("1e-99999999999999999999"); },
       "1e-99999999999999999999"},
      {"canonical 1,048,577-digit integer + .0", [&] { return canonical(huge_integer + ".0"); },
       "7." + std::string(1048576, '7') + "e1048576"},
      {"integer of 1.0", [] { return integer_from_number_text("1.0")->to_mpz().get_str(10); }, "1"},
      {"integer of -0.0", [] { return integer_from_number_text("-0.0")->to_mpz().get_str(10); }, "0"},
      {"integer of 1.5", [] { return integer_from_number_text("1.5") ? "some" : "none"; }, "none"},
      {"integer of 1e1048576", [] { return integer_from_number_text("1e1048576") ? "some" : "none"; },
       "none"},
      {"render 3/2", [] { return rendered(3, 2); }, "1.5"},
      {"render 1/8", [] { return rendered(1, 8); }, "0.125"},
      {"render 1/5", [] { return rendered(1, 5); }, "0.2"},
      {"render -7/20", [] { return rendered(-7, 20); }, "-0.35"},
      {"render 1/3", [] { return rendered(1, 3); }, "none"},
      {"value of 1e309", [] { return value_of("1e309"); }, "none"},
      {"value of 1.5", [] { return value_of("1.5"); }, "1.5 3/2"},
      {"value of 1e-2000000", [] { return value_of("1e-2000000"); }, "1e-2000000 missing"},
      {"exact value of 1.50", [] { return parse_exact_number_text("1.50") ? "some" : "none"; },
       "none"},
      {"fold 4 6", [] { return texts_of(fold_divisors(rationals({"4", "6"})).folded); }, "12"},
      {"fold 0.5 0.75", [] { return texts_of(fold_divisors(rationals({"0.5", "0.75"})).folded); },
       "1.5"},
      {"fold 1 2.5", [] { return texts_of(fold_divisors(rationals({"1", "2.5"})).folded); }, "5"},
      {"fold 2 4", [] { return texts_of(fold_divisors(rationals({"2", "4"})).folded); }, "4"},
      {"fold 0.1 0.15", [] { return texts_of(fold_divisors(rationals({"0.1", "0.15"})).folded); },
       "0.3"},
      {"fold 3 3 members", [] { return texts_of(fold_divisors(rationals({"3", "3"})).members); },
       "3"},
      {"fold 3 3 folded", [] { return texts_of(fold_divisors(rationals({"3", "3"})).folded); }, "3"},
      {"normalize 4 2 6 2",
       [] { return texts_of(normalize_divisor_members(rationals({"4", "2", "6", "2"}))); }, "2"},
      {"normalize 3 0.5", [] { return texts_of(normalize_divisor_members(rationals({"3", "0.5"}))); },
       "0.5"},
      {"normalize 0.75 0.5",
       [] { return texts_of(normalize_divisor_members(rationals({"0.75", "0.5"}))); }, "0.5 0.75"},
      {"round minimum 3 to 2", [] { return rounded("2", "3", true, BoundSide::Minimum); }, "4"},
      {"round exclusive minimum 4 to 2", [] { return rounded("2", "4", false, BoundSide::Minimum); },
       "6"},
      {"round maximum 7 to 2", [] { return rounded("2", "7", true, BoundSide::Maximum); }, "6"},
      {"round exclusive maximum 6 to 2", [] { return rounded("2", "6", false, BoundSide::Maximum); },
       "4"},
      {"round maximum -3 to 2", [] { return rounded("2", "-3", true, BoundSide::Maximum); }, "-4"},
      {"round minimum 0.3 to 0.25", [] { return rounded("0.25", "0.3", true, BoundSide::Minimum); },
       "0.5"},
      {"round exclusive maximum 6 to 3", [] { return rounded("3", "6", false, BoundSide::Maximum); },
       "3"},
      {"integer bound minimum 2.5", [] { return integer_bound("2.5", true, BoundSide::Minimum); },
       "3"},
      {"integer bound maximum 2.5", [] { return integer_bound("2.5", true, BoundSide::Maximum); },
       "2"},
      {"integer bound exclusive minimum 2", [] { return integer_bound("2", false, BoundSide::Minimum); },
       "3"},
      {"integer bound exclusive maximum -2",
       [] { return integer_bound("-2", false, BoundSide::Maximum); }, "-3"},
      {"integer bound maximum -2.5", [] { return integer_bound("-2.5", true, BoundSide::Maximum); },
       "-3"},
      {"integer bound minimum -2.5", [] { return integer_bound("-2.5", true, BoundSide::Minimum); },
       "-2"},
      {"integer bound minimum 1e-2000000",
       [] { return integer_bound("1e-2000000", true, BoundSide::Minimum); }, "none"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.actual(), row.expected) << row.operation;
  }
}

TEST(WorkedExamples, CanonicalTextIsBorrowedOnlyWhenUnchanged) {
  EXPECT_FALSE(canonical_number_text("12.5").is_owned());
  EXPECT_FALSE(canonical_number_text("-0.001").is_owned());
  EXPECT_TRUE(canonical_number_text("12.50").is_owned());
  EXPECT_TRUE(canonical_number_text("-0").is_owned());
  EXPECT_TRUE(canonical_number_text("1e2").is_owned());
  // A fraction of exactly the limit stays plain and borrowed; one digit more goes scientific.
  const std::string at_limit = "0." + std::string(kPlainDigitLimit - 1, '0') + "3";
  EXPECT_FALSE(canonical_number_text(at_limit).is_owned());
  EXPECT_EQ(canonical(at_limit + "3"), "3.3e-1048576");
  // Every canonical text reads back as a JSON number with exactly that text.
  EXPECT_EQ(parse_canonical_number("-12.5e-1048576").text(), "-1.25e-1048575");
}

TEST(WorkedExamples, MultiplesOfValuesWithoutExactForm) {
  const auto tiny = *parse_canonical_number_value("1e-2000000");
  const auto twice = *parse_canonical_number_value("2e-2000000");
  EXPECT_TRUE(canonical_number_is_multiple_of(tiny, tiny));
  EXPECT_FALSE(canonical_number_is_multiple_of(tiny, twice));
  const auto six = *parse_canonical_number_value("6");
  EXPECT_TRUE(canonical_number_is_multiple_of(*parse_canonical_number_value("1.5"), six));
  EXPECT_TRUE(canonical_number_is_multiple_of(*parse_canonical_number_value("0.25"),
                                              *parse_canonical_number_value("1")));
  EXPECT_FALSE(canonical_number_is_multiple_of(*parse_canonical_number_value("0.2"),
                                               *parse_canonical_number_value("0.5")));
  EXPECT_TRUE(canonical_number_is_multiple_of(six, *parse_canonical_number_value("0")));
  EXPECT_TRUE(normalize_divisor_members({}).empty());
  EXPECT_EQ(texts_of(normalize_divisor_members(rationals({"2", "2"}))), "2");
}

TEST(WorkedExamples, FoldingSplitsSharedFactorsWhenTheMultipleIsTooLarge) {
  // 8p and 2q for primes whose product overflows every double: no least common multiple folds,
  // so 2q loses the factor 2 it shares with 8p.
  const mpz_class p("1000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "000000000000000000000000000000000000000000000000000000000000000000000000000007");
  mpz_class prime_p;
  mpz_nextprime(prime_p.get_mpz_t(), p.get_mpz_t());
  mpz_class prime_q;
  mpz_nextprime(prime_q.get_mpz_t(), prime_p.get_mpz_t());
  const std::string v = mpz_class(8 * prime_p).get_str(10);
  const std::string j = mpz_class(2 * prime_q).get_str(10);
  const Divisors divisors = fold_divisors(rationals({v, j}));
  EXPECT_EQ(texts_of(divisors.folded), prime_q.get_str(10) + " " + v);
  EXPECT_EQ(divisors.members.size(), 2u);
}

TEST(WorkedExamples, ZeroDivisorsNeitherLoopNorDivideByZero) {
  // The prime-factor step would spin forever on gcd(0, 3) = 3; zero takes no part in it.
  const Divisors divisors = fold_divisors(rationals({"0", "3", "0"}));
  EXPECT_EQ(texts_of(divisors.members), "0 3");
  EXPECT_FALSE(round_bound_to_multiple(*parse_canonical_number_value("0"), bound("5", true),
                                       BoundSide::Minimum));
}

TEST(WorkedExamples, BoundsContainAndCompare) {
  const auto big = [](long value) { return numbers::BigInteger::from_i64(value); };
  EXPECT_TRUE(bounds_contain({std::nullopt, big(10)}, {big(0), big(5)}));
  EXPECT_FALSE(bounds_contain({big(0), big(10)}, {std::nullopt, big(5)}));
  EXPECT_TRUE(bounds_contain({big(-5), big(5)}, {big(-5), big(5)}));
  EXPECT_FALSE(compare_number_with_bound(bound("5", false), "5", BoundSide::Maximum));
  EXPECT_TRUE(compare_number_with_bound(bound("5", true), "5", BoundSide::Maximum));
  EXPECT_TRUE(compare_number_with_bound(bound("1e400", true), "1e300", BoundSide::Maximum));
  EXPECT_FALSE(compare_number_with_bound(bound("-1e400", true), "-1e300", BoundSide::Maximum));
}

}  // namespace
}  // namespace kestrova::validator::canonical
