// Cross-checks the number readers, comparisons, equality, integrality and divisibility against
// answers computed with Python's fractions and decimal modules (make_number_fixture.py wrote
// number_fixture.tsv). Every text in the fixture lies within the exact readers' limits, so every
// answer here must be exact.
#include <gtest/gtest.h>

#include <compare>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "validator/numbers/equality.h"
#include "validator/numbers/multiple_of.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {
namespace {

// One line of the fixture, split at tabs. For "big", "frac" and "int" the fields are the text and
// the expected result; for "cmp" they are two texts and their order; for "mult" and "multf" they
// are divisor, dividend and "1" when the dividend is a multiple.
struct Row {
  std::string op;
  std::vector<std::string> fields;
};

// A file that cannot be opened gives no lines and so an empty result, not an error. The loops over
// rows would then pass without checking anything, which is why IsPresentAndComplete asks for
// minimum counts.
std::vector<Row> load_fixture() {
  std::ifstream in(std::string(KESTROVA_TEST_DIR) + "/numbers/number_fixture.tsv");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Row row;
    std::getline(fields, row.op, '\t');
    // An empty field between two tabs is kept as an empty string, but nothing is added for one
    // after a final tab.
    for (std::string field; std::getline(fields, field, '\t');) row.fields.push_back(field);
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<Row>& fixture() {
  // Loaded on first use and then shared, so the file is parsed once for all tests in the process.
  static const std::vector<Row> rows = load_fixture();
  return rows;
}

// Any text other than "-1" and "1" reads as equal, not just "0".
std::strong_ordering ordering_from(const std::string& text) {
  return text == "-1" ? std::strong_ordering::less
                      : text == "1" ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Neither argument may be NaN, which would fail both comparisons and come out as equal. The
// callers pass finite readings and converted integers.
std::strong_ordering order_doubles(double a, double b) {
  return a < b ? std::strong_ordering::less : a > b ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::size_t count_rows(const std::string& op) {
  std::size_t count = 0;
  for (const Row& row : fixture()) count += row.op == op;
  return count;
}

TEST(NumberFixture, IsPresentAndComplete) {
  EXPECT_GT(count_rows("big"), 100u);
  EXPECT_GT(count_rows("cmp"), 3000u);
  EXPECT_GT(count_rows("mult"), 1000u);
  EXPECT_GT(count_rows("multf"), 100u);
}

TEST(NumberFixture, ReadersMatchExactValues) {
  // Both fields are taken before the operation is looked at, so every row needs at least two
  // fields, whatever its operation.
  for (const Row& row : fixture()) {
    const std::string& text = row.fields[0];
    const std::string& expected = row.fields[1];
    if (row.op == "big") {
      const std::optional<BigInteger> value = parse_big_integer(text);
      // A "-" in the fixture means that the reader must decline the text, so a wrongly accepted
      // text fails as well as a wrong value.
      EXPECT_EQ(value ? value->to_mpz().get_str() : "-", expected) << "parse_big_integer " << text;
    } else if (row.op == "frac") {
      const std::optional<ExactNumber> value = parse_exact_fraction(text);
      // Numerator and denominator are joined by hand because GMP leaves out a denominator of 1
      // when it prints a fraction: the value 1 has to read "1/1" here.
      EXPECT_EQ(value ? value->value().get_num().get_str() + "/" + value->value().get_den().get_str() : "-",
                expected)
          << "parse_exact_fraction " << text;
    } else if (row.op == "int") {
      const bool integral = expected == "1";
      EXPECT_EQ(number_text_is_integral(text), integral) << text;
      EXPECT_EQ(classify_integrality(text), integral ? Integrality::Integral : Integrality::NotIntegral) << text;
    }
  }
}

TEST(NumberFixture, EqualityAndTextOrderMatchExactOrder) {
  for (const Row& row : fixture()) {
    if (row.op != "cmp") continue;
    const std::string& a = row.fields[0];
    const std::string& b = row.fields[1];
    const std::strong_ordering order = ordering_from(row.fields[2]);
    EXPECT_EQ(numbers_equal(a, b), order == 0) << a << " == " << b;
    EXPECT_EQ(numbers_equal(b, a), order == 0) << b << " == " << a;
    EXPECT_EQ(compare_number_texts(a, b), std::optional(order)) << a << " <=> " << b;
    // Comparing 0 with an ordering reverses it, so less becomes greater and equal stays equal.
    EXPECT_EQ(compare_number_texts(b, a), std::optional(0 <=> order)) << b << " <=> " << a;
  }
}

// The text comparisons either decide exactly or leave a comparison of doubles that is right.
TEST(NumberFixture, TextComparisonsAreRightOrUndecidedSafely) {
  for (const Row& row : fixture()) {
    if (row.op != "cmp") continue;
    const std::string& a = row.fields[0];
    const std::string& b = row.fields[1];
    const std::strong_ordering order = ordering_from(row.fields[2]);
    // Empty when the text lies outside the finite double range; the gated comparisons below take
    // this double, so they are skipped then.
    const std::optional<double> x = read_finite_f64(a);
    if (const std::optional<std::uint64_t> limit = read_u64(b)) {
      // No answer is acceptable here and goes unchecked; an answer that is given must be exact.
      if (const std::optional<std::strong_ordering> exact = compare_text_with_int(a, *limit)) {
        EXPECT_EQ(*exact, order) << a << " vs unsigned " << b;
      }
      if (x) {
        const std::optional<std::strong_ordering> gated = compare_text_with_u64(a, *x, *limit);
        // No answer from the gated comparison means that comparing the doubles is good enough, so
        // the test does just that and demands the right order. For 9007199254740993 against
        // 9007199254740992 both doubles are 9007199254740992 and would look equal, so declining
        // would fail; the text has to decide.
        EXPECT_EQ(gated ? *gated : order_doubles(*x, static_cast<double>(*limit)), order)
            << a << " vs unsigned " << b;
      }
    }
    if (const std::optional<std::int64_t> limit = read_i64(b); limit && x) {
      const std::optional<std::strong_ordering> gated = compare_text_with_i64(a, *x, *limit);
      EXPECT_EQ(gated ? *gated : order_doubles(*x, static_cast<double>(*limit)), order)
          << a << " vs signed " << b;
      // Integers up to 2^53 are exact doubles, so the double limit stands for the same value.
      if (*limit >= -(std::int64_t{1} << 53) && *limit <= (std::int64_t{1} << 53)) {
        const double l = static_cast<double>(*limit);
        const std::optional<std::strong_ordering> by_f64 = compare_text_with_f64(a, *x, l);
        EXPECT_EQ(by_f64 ? *by_f64 : order_doubles(*x, l), order) << a << " vs double " << b;
      }
    }
  }
}

TEST(NumberFixture, DivisibilityMatchesExactQuotients) {
  for (const Row& row : fixture()) {
    // The prefix test comes first because only the two divisibility operations are sure to have a
    // third field; other rows stop there and get an unused false.
    const bool expected = row.op.starts_with("mult") && row.fields[2] == "1";
    if (row.op == "mult") {
      EXPECT_EQ(number_text_is_multiple_of(row.fields[0], row.fields[1]), expected)
          << row.fields[1] << " multiple of " << row.fields[0];
    } else if (row.op == "multf") {
      // The divisor field is dereferenced without a check, so each "multf" row must start with a
      // text that read_f64 accepts.
      EXPECT_EQ(number_text_is_multiple_of_f64(row.fields[1], *read_f64(row.fields[0])), expected)
          << row.fields[1] << " multiple of double " << row.fields[0];
    }
  }
}

}  // namespace
}  // namespace kestrova::validator::numbers
