// The worked examples of canonical number text and of the exact number machinery, as one table:
// each row names an operation, its input and the text it must give. Then the divisor fold against
// the fold as the model states it, and what it spends of the step budget.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/model/numeric.h"
#include "validator/numbers/multiple_of.h"

namespace kestrova::validator::canonical {
namespace {

// The result may borrow from the input text, so the view is copied into a string before it is
// returned.
std::string canonical(std::string_view text) {
  return std::string(canonical_number_text(text).view());
}

// Each text must have a value to dereference: a number beyond the double range, such as 1e309, has
// none and may not be passed here.
std::vector<BoundRational> rationals(std::initializer_list<std::string_view> texts) {
  std::vector<BoundRational> list;
  for (const std::string_view text : texts) list.push_back(*parse_canonical_number_value(text));
  return list;
}

// The entries are joined in the order they are held, so an expected text checks the sorting as
// well as the numbers.
std::string texts_of(const std::vector<BoundRational>& list) {
  std::string out;
  for (const BoundRational& entry : list) {
    if (!out.empty()) out += ' ';
    out += entry.limit.text();
  }
  return out;
}

// Folding replaces divisors by their least common multiple: of the numerators, over the greatest
// common divisor of the denominators. For 0.1 and 0.15, that is 1/10 and 3/20, it gives lcm(1, 3)
// / gcd(10, 20) = 3/10, so the text is "0.3".
std::string folded(std::initializer_list<std::string_view> texts) {
  return texts_of(fold_divisors(rationals(texts), shapes::scratch_context()).folded);
}

// The members are the divisors as they were given, sorted and without repeats, next to the folded
// list in which they are merged.
std::string fold_members(std::initializer_list<std::string_view> texts) {
  return texts_of(fold_divisors(rationals(texts), shapes::scratch_context()).members);
}

BoundNumber bound(std::string_view text, bool inclusive) {
  return BoundNumber{parse_canonical_number(text), inclusive};
}

// A minimum moves up to the next multiple and a maximum moves down: 0.3 against 0.25 is 1.2 steps,
// so a minimum goes to 2 steps, 0.5, and a maximum of -3 against 2 goes to -4. An exclusive limit
// that is itself a multiple moves one full step, so an exclusive minimum of 4 becomes 6. The
// result is inclusive in every row; the word "exclusive" would show one that is not.
std::string rounded(std::string_view divisor, std::string_view limit, bool inclusive,
                    BoundSide side) {
  const auto result =
      round_bound_to_multiple(*parse_canonical_number_value(divisor), bound(limit, inclusive), side);
  if (!result) return "none";
  return std::string(result->limit.text()) + (result->inclusive ? "" : " exclusive");
}

// Minimums round up and maximums round down, also below zero: -2.5 gives -2 as a minimum and -3 as
// a maximum. An exclusive integer limit moves by one, so exclusive minimum 2 gives 3.
std::string integer_bound(std::string_view limit, bool inclusive, BoundSide side) {
  const auto result = integer_bound_of_number_bound(bound(limit, inclusive), side);
  return result ? result->to_mpz().get_str(10) : "none";
}

// mpq_class does not reduce the pair it is given, so callers pass lowest terms with a positive
// denominator. A fraction such as 1/3, which has no finite decimal, gives "none".
std::string rendered(long numerator, long denominator) {
  const auto text = render_exact_decimal(numbers::ExactNumber::rational(mpq_class(numerator, denominator)));
  return text ? std::string(text->text()) : "none";
}

// Two kinds of absence are told apart: "none" when the text has no value at all, as for 1e309, and
// "missing" when the canonical text is kept but no exact fraction goes with it, as for 1e-2000000.
std::string value_of(std::string_view text) {
  const auto value = parse_canonical_number_value(text);
  if (!value) return "none";
  return std::string(value->limit.text()) + " " +
         (value->value ? value->value->value().get_str(10) : "missing");
}

// The operation is held as a function, so it runs inside the checking loop and not while the table
// is being built.
struct Row {
  std::string operation;
  std::function<std::string()> actual;
  std::string expected;
};

TEST(WorkedExamples, NumberTextAndExactNumbers) {
  // A 1 followed by these zeros has 1048576 digits, the longest integer still written plainly. In
  // a fraction the same zeros followed by a 1 make 1048576 decimals, again exactly the limit.
  const std::string million_zeros(1048575, '0');
  // One digit more than the plain limit, so even an integer written out in full turns scientific.
  const std::string huge_integer(1048577, '7');
  // The plain limit counts the digits that would have to be written, not the exponent in the
  // input. -12.5e-1048576 is 125 at the 1048577th decimal, one too many, and becomes
  // -1.25e-1048575. The normalize rows work the other way round from the fold rows: a member that
  // is a multiple of another is dropped, so 4, 2, 6, 2 leaves 2, while folding 2 and 4 gives 4.
  // Two lambdas capture the local strings by reference, which holds because the table does not
  // outlive them.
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
      {"fold 4 6", [] { return folded({"4", "6"}); }, "12"},
      {"fold 0.5 0.75", [] { return folded({"0.5", "0.75"}); },
       "1.5"},
      {"fold 1 2.5", [] { return folded({"1", "2.5"}); }, "5"},
      {"fold 2 4", [] { return folded({"2", "4"}); }, "4"},
      {"fold 0.1 0.15", [] { return folded({"0.1", "0.15"}); },
       "0.3"},
      {"fold 3 3 members", [] { return fold_members({"3", "3"}); },
       "3"},
      {"fold 3 3 folded", [] { return folded({"3", "3"}); }, "3"},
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

// The result borrows the input when the text is canonical already. A trailing zero, a negative
// zero or an exponent that must be expanded forces a new string.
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
  // Neither number has an exact value to divide by, so only equality can be established. The
  // answer is false although twice the divisor is a multiple in arithmetic.
  EXPECT_FALSE(canonical_number_is_multiple_of(tiny, twice));
  const auto six = *parse_canonical_number_value("6");
  EXPECT_TRUE(canonical_number_is_multiple_of(*parse_canonical_number_value("1.5"), six));
  EXPECT_TRUE(canonical_number_is_multiple_of(*parse_canonical_number_value("0.25"),
                                              *parse_canonical_number_value("1")));
  EXPECT_FALSE(canonical_number_is_multiple_of(*parse_canonical_number_value("0.2"),
                                               *parse_canonical_number_value("0.5")));
  // Zero is a multiple of 6, as of any number other than zero.
  EXPECT_TRUE(canonical_number_is_multiple_of(six, *parse_canonical_number_value("0")));
  EXPECT_TRUE(normalize_divisor_members({}).empty());
  // Each 2 is a multiple of the other, so dropping every member that has a divisor in the list
  // would leave nothing. One of them must stay.
  EXPECT_EQ(texts_of(normalize_divisor_members(rationals({"2", "2"}))), "2");
}

TEST(WorkedExamples, FoldingSplitsSharedFactorsWhenTheMultipleIsTooLarge) {
  // 8p and 2q for primes whose product overflows every double: no least common multiple folds,
  // so 2q loses the factor 2 it shares with 8p.
  const mpz_class p("1000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "000000000000000000000000000000000000000000000000000000000000000000000000000007");
  // The second prime is the next one after the first, so the two are distinct and nearly the same
  // size.
  mpz_class prime_p;
  mpz_nextprime(prime_p.get_mpz_t(), p.get_mpz_t());
  mpz_class prime_q;
  mpz_nextprime(prime_q.get_mpz_t(), prime_p.get_mpz_t());
  const std::string v = mpz_class(8 * prime_p).get_str(10);
  const std::string j = mpz_class(2 * prime_q).get_str(10);
  const Divisors divisors = fold_divisors(rationals({v, j}), shapes::scratch_context());
  // The split goes one way only. 2q shares the factor 2, and 8p is divisible by it, so q is enough
  // next to 8p. From 8p the shared part would be 8, which does not divide 2q, so 8p stays whole.
  // In sorted order q comes first.
  EXPECT_EQ(texts_of(divisors.folded), prime_q.get_str(10) + " " + v);
  // The split touches the folded list alone; the members are still the two divisors that were
  // given.
  EXPECT_EQ(divisors.members.size(), 2u);
}

TEST(WorkedExamples, ZeroDivisorsNeitherLoopNorDivideByZero) {
  // The prime-factor step would spin forever on gcd(0, 3) = 3; zero takes no part in it.
  const Divisors divisors = fold_divisors(rationals({"0", "3", "0"}), shapes::scratch_context());
  EXPECT_EQ(texts_of(divisors.members), "0 3");
  // No nonzero multiple of zero exists to round to, so the answer is empty.
  EXPECT_FALSE(round_bound_to_multiple(*parse_canonical_number_value("0"), bound("5", true),
                                       BoundSide::Minimum));
}

// An absent limit means unbounded on that side. The first pair is the outer range, the second the
// one that must lie inside it, and equal ends still count as inside.
TEST(WorkedExamples, BoundsContainAndCompare) {
  const auto big = [](long value) { return numbers::BigInteger::from_i64(value); };
  EXPECT_TRUE(bounds_contain({std::nullopt, big(10)}, {big(0), big(5)}));
  EXPECT_FALSE(bounds_contain({big(0), big(10)}, {std::nullopt, big(5)}));
  EXPECT_TRUE(bounds_contain({big(-5), big(5)}, {big(-5), big(5)}));
  EXPECT_FALSE(compare_number_with_bound(bound("5", false), "5", BoundSide::Maximum));
  EXPECT_TRUE(compare_number_with_bound(bound("5", true), "5", BoundSide::Maximum));
  // 1e400 is beyond every double, so the comparison cannot rest on doubles. 1e300 is below it,
  // while -1e300 lies above a maximum of -1e400.
  EXPECT_TRUE(compare_number_with_bound(bound("1e400", true), "1e300", BoundSide::Maximum));
  EXPECT_FALSE(compare_number_with_bound(bound("-1e400", true), "-1e300", BoundSide::Maximum));
}

}  // namespace
}  // namespace kestrova::validator::canonical

namespace kestrova::validator::canonical {
namespace {

// Each call gives a full step budget and no remembered pairs, so costs and verdicts do not depend
// on what was folded before.
CanonicalContext fresh_context() {
  return new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
}

// The texts of 10^99 + step * i + offset for i from 0 to count - 1: numbers of a hundred digits
// whose least common multiples leave the double range after two or three folds.
std::vector<std::string> near_ten_to_99(int count, int step, int offset) {
  mpz_class base;
  mpz_ui_pow_ui(base.get_mpz_t(), 10, 99);
  std::vector<std::string> texts;
  // Two of these numbers differ by little, and their greatest common divisor divides that
  // difference, so a multiple of two is close to their product: about 10^198, then 10^297 with a
  // third, and past the largest double with a fourth. With step 2 and offset 1 they are all odd.
  for (int i = 0; i < count; ++i) texts.push_back(mpz_class(base + step * i + offset).get_str());
  return texts;
}

// The same as rationals, for texts computed at run time; here too each text must have a value.
std::vector<BoundRational> values_of(const std::vector<std::string>& texts) {
  std::vector<BoundRational> list;
  for (const std::string& text : texts) list.push_back(*parse_canonical_number_value(text));
  return list;
}

// fold_divisors as the model states it, on texts: the list sorted again after every change, every
// scan started over from the first pair, every candidate rendered and read back as a canonical
// number (so "reads as a finite double" is the reader's own verdict).
std::vector<BoundRational> fold_as_stated(std::vector<BoundRational> list) {
  // std::unique removes neighbours only, so the sort has to come first.
  const auto sort_unique = [](std::vector<BoundRational>& entries) {
    std::ranges::stable_sort(entries, [](const BoundRational& a, const BoundRational& b) {
      return compare_bound_rationals(a, b) < 0;
    });
    entries.erase(std::unique(entries.begin(), entries.end(), bound_rationals_equal), entries.end());
  };
  // Three things rule a candidate out: no finite decimal, a text that does not read as a finite
  // double, and no exact value after reading. The caller then leaves the pair as it is.
  const auto read_back = [](const mpq_class& value) -> std::optional<BoundRational> {
    const auto text = render_exact_decimal(numbers::ExactNumber::rational(value));
    if (!text) return std::nullopt;
    auto entry = parse_canonical_number_value(text->text());
    if (!entry || !entry->value) return std::nullopt;
    return entry;
  };
  // An entry such as 1e-2000000 has no exact value. Both steps below pass over it, so it reaches
  // the result unchanged.
  const auto rational = [](const BoundRational& entry) {
    return entry.value && entry.value->is_rational();
  };
  const auto positive_integer = [&](const BoundRational& entry) {
    return rational(entry) && entry.value->value().get_den() == 1 && entry.value->value() > 0;
  };
  sort_unique(list);
  // Any change ends both inner scans through their !changed conditions and starts over. The loop
  // comes to an end because a fold makes the list one shorter and a split divides an entry by at
  // least 2.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < list.size() && !changed; ++i) {
      for (std::size_t j = i + 1; j < list.size() && !changed; ++j) {
        if (!rational(list[i]) || !rational(list[j])) continue;
        const mpq_class& a = list[i].value->value();
        const mpq_class& b = list[j].value->value();
        const mpz_class p = abs(a.get_num());
        const mpz_class r = abs(b.get_num());
        // For 1.5 and 2.5, that is 3/2 and 5/2, this is lcm(3, 5) / gcd(2, 2) = 15/2. If a
        // numerator is 0 the multiple is 0, the only multiple of zero; the test also keeps gcd(0,
        // 0) = 0 from becoming a divisor.
        mpq_class multiple(p == 0 || r == 0 ? mpz_class(0) : mpz_class(p / gcd(p, r) * r),
                           gcd(a.get_den(), b.get_den()));
        multiple.canonicalize();
        if (auto entry = read_back(multiple)) {
          list[i] = std::move(*entry);
          // j is greater than i, so erasing it does not move the entry just written. The
          // references a and b are not used after this point.
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
          sort_unique(list);
          changed = true;
        }
      }
    }
    // Splitting is tried only when no pair folded in this pass, since changed is still false only
    // then.
    for (std::size_t v = 0; v < list.size() && !changed; ++v) {
      for (std::size_t j = 0; j < list.size() && !changed; ++j) {
        if (j == v || !positive_integer(list[v]) || !positive_integer(list[j])) continue;
        const mpz_class other = list[j].value->value().get_num();
        mpz_class x = list[v].value->value().get_num();
        mpz_class y = 1;
        // Moves into y the whole part of x built from primes it shares with the other entry. One
        // gcd is not enough: for 8 against 2 it finds 2 three times, until x is 1 and y is 8.
        for (mpz_class g = gcd(x, other); g != 1; g = gcd(x, other)) {
          y *= g;
          x /= g;
        }
        // The part may go only if the other entry is divisible by all of it, because then every
        // multiple of the other entry brings that part along. With y = 1 nothing is shared.
        if (y == 1 || other % y != 0) continue;
        if (auto entry = read_back(mpq_class(x))) {
          list[v] = std::move(*entry);
          sort_unique(list);
          changed = true;
        }
      }
    }
  }
  // A split can leave a bare 1. It only demands an integer, and another entry that is integral
  // demands that already. Next to entries that are not integral, such as 1e-2000000, the 1 says
  // something of its own and stays.
  const bool integral_other = std::ranges::any_of(list, [](const BoundRational& entry) {
    return entry.limit.text() != "1" &&
           numbers::classify_integrality(entry.limit.text()) != numbers::Integrality::NotIntegral;
  });
  if (integral_other) std::erase_if(list, [](const BoundRational& e) { return e.limit.text() == "1"; });
  return list;
}

// Divisor texts: small integers and decimals, numbers of a hundred and more digits whose least
// common multiples leave the double range after two or three folds, and the two neighbours of the
// double range's edge (2^1024 - 2^970) halved, whose multiple by 2 lies just inside and just outside.
std::vector<std::string> divisor_pool() {
  std::vector<std::string> pool = {"0", "1", "2", "3", "4", "6", "9", "12", "0.5", "0.25", "0.75",
                                   "1.5", "2.5", "0.1", "0.15", "1e-2000000"};
  const std::vector<std::string> near = near_ten_to_99(6, 2, 1);
  pool.insert(pool.end(), near.begin(), near.end());
  // These two are multiples of numbers already in the pool, so the folds also meet large entries
  // that share large factors.
  pool.push_back(mpz_class(3 * mpz_class(near[0])).get_str());
  pool.push_back(mpz_class(6 * mpz_class(near[1])).get_str());
  mpz_class edge;
  mpz_ui_pow_ui(edge.get_mpz_t(), 2, 1023);
  mpz_class low;
  mpz_ui_pow_ui(low.get_mpz_t(), 2, 969);
  edge -= low;  // (2^1024 - 2^970) / 2
  // The largest double is 2^1024 - 2^971, and reading rounds to infinity from 2^1024 - 2^970 on.
  // Twice the first value is 2 below that point, twice the second is 2 above it. Keep them last in
  // the pool: the fold test picks them by position from the end.
  pool.push_back(mpz_class(edge - 1).get_str());
  pool.push_back(mpz_class(edge + 1).get_str());
  return pool;
}

TEST(DivisorFold, AgreesWithTheFoldAsStated) {
  const std::vector<std::string> pool = divisor_pool();
  // A fixed seed makes every run draw the same lists, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator modulo 2^32 repeat after short cycles, so they are shifted
    // out before the remainder is taken.
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<BoundRational> list;
    // Between 2 and 10 entries, drawn with repetition, so duplicates occur as well.
    const std::uint32_t size = 2 + next(9);
    for (std::uint32_t k = 0; k < size; ++k) {
      list.push_back(*parse_canonical_number_value(pool[next(static_cast<std::uint32_t>(pool.size()))]));
    }
    // A new context for each round keeps pairs remembered from earlier lists out of the result.
    CanonicalContext context = fresh_context();
    const Divisors folded = fold_divisors(list, context);
    EXPECT_EQ(texts_of(folded.folded), texts_of(fold_as_stated(list))) << texts_of(list);
    // Had the budget run out, the list might be folded only in part, and the comparison with the
    // full fold would mean nothing.
    EXPECT_FALSE(context.inexact);
  }
  // At the edge of the double range: 2 times the lower neighbour folds, the upper one does not.
  const std::string inside = pool[pool.size() - 2];
  const std::string outside = pool[pool.size() - 1];
  CanonicalContext context = fresh_context();
  // One entry left means that the pair folded, two that the multiple was refused.
  EXPECT_EQ(fold_divisors(rationals({"2", inside}), context).folded.size(), 1u);
  EXPECT_EQ(fold_divisors(rationals({"2", outside}), context).folded.size(), 2u);
}

// Two lists in normal form merged: the normal form of both together, whichever list a member
// came from.
TEST(DivisorFold, MergedExclusionsAreTheNormalFormOfBoth) {
  // The pool holds two numbers without an exact value, which can match only themselves, and two
  // integers past 64 bits of which one is three times the other.
  const std::vector<std::string> pool = {"0", "1", "2", "3", "4", "6", "8", "12", "0.5", "0.25",
                                         "1.5", "0.75", "1e-2000000", "2e-2000000",
                                         "1" + std::string(100, '0'), "3" + std::string(100, '0')};
  std::uint32_t seed = 99;
  const auto next = [&](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  const auto draw = [&] {
    std::vector<BoundRational> list;
    // The count is drawn once, from 0 to 5, so empty lists are merged too.
    for (std::uint32_t k = next(6); k > 0; --k) {
      list.push_back(*parse_canonical_number_value(pool[next(static_cast<std::uint32_t>(pool.size()))]));
    }
    // The merge expects both of its inputs in normal form, so each draw is normalized before it is
    // handed on.
    return normalize_divisor_members(std::move(list));
  };
  // All rounds draw on one budget, and enough of it must be left for the cost check at the end.
  CanonicalContext context = fresh_context();
  for (int round = 0; round < 500; ++round) {
    const std::vector<BoundRational> first = draw();
    const std::vector<BoundRational> second = draw();
    std::vector<BoundRational> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(texts_of(merge_divisor_members(first, second, context)),
              texts_of(normalize_divisor_members(both)))
        << texts_of(first) << " | " << texts_of(second);
  }
  // Each pair across the lists costs a step at least.
  const std::uint64_t before = context.intersection_budget;
  // The offsets 1 and 3 with step 4 keep the two lists apart, and all the numbers lie far below
  // twice the smallest, so none is a multiple of another. Nothing is dropped: 50 + 50 = 100.
  EXPECT_EQ(merge_divisor_members(values_of(near_ten_to_99(50, 4, 1)),
                                  values_of(near_ten_to_99(50, 4, 3)), context)
                .size(),
            100u);
  EXPECT_GE(before - context.intersection_budget, 50u * 50u);
}

// The least common multiple of positive entries (numerators' over denominators' greatest common
// divisor): the one number whose multiples are the multiples of every entry.
mpq_class common_multiple_of(const std::vector<BoundRational>& list) {
  // lcm with 1 and gcd with 0 return the other operand, so these starting values leave the first
  // entry as it is. The list may not be empty, because the denominator would stay 0, and every
  // entry must have an exact value.
  mpz_class numerator = 1;
  mpz_class denominator = 0;
  for (const BoundRational& entry : list) {
    numerator = lcm(numerator, entry.value->value().get_num());
    denominator = gcd(denominator, entry.value->value().get_den());
  }
  mpq_class result(numerator, denominator);
  result.canonicalize();
  return result;
}

// The fold spends the step budget by the size of its numbers, remembers the pairs that gave
// nothing (so the growing lists of an intersection chain test each pair once), and, out of budget,
// stops with a list that still has the members' multiples.
TEST(DivisorFold, ChargesTheBudgetBySize) {
  const std::vector<BoundRational> big = values_of(near_ten_to_99(120, 2, 1));
  std::vector<BoundRational> small;
  // The odd numbers 1001 to 1239: as many entries as the big list, so the costs differ by the size
  // of the numbers and not by their count.
  for (int i = 0; i < 120; ++i) {
    small.push_back(*parse_canonical_number_value(std::to_string(1000 + 2 * i + 1)));
  }
  // The budget only goes down during a fold, so the unsigned difference is the cost. It depends on
  // the context as well, because pairs remembered there are cheaper.
  const auto spent = [](const std::vector<BoundRational>& list, CanonicalContext& context) {
    const std::uint64_t before = context.intersection_budget;
    (void)fold_divisors(list, context);
    return before - context.intersection_budget;
  };
  CanonicalContext big_context = fresh_context();
  CanonicalContext small_context = fresh_context();
  const std::uint64_t big_cost = spent(big, big_context);
  const std::uint64_t small_cost = spent(small, small_context);
  EXPECT_GT(big_cost, small_cost);
  // The big fold finished within its budget; its result is the complete one that the cut list is
  // compared with below.
  EXPECT_FALSE(big_context.inexact);
  // Folded again, every pair that gave nothing costs one step and no arithmetic.
  EXPECT_LT(spent(big, big_context), big_cost);

  // The chain an "allOf" of 120 such divisors folds: each list one member longer than the last.
  CanonicalContext chain = fresh_context();
  // All folds share one context, which is what makes the chain affordable: the lists from 2 to 120
  // members contain 287980 pairs of members taken together, but only 7140 different ones.
  for (std::size_t n = 2; n <= big.size(); ++n) {
    (void)fold_divisors(std::vector<BoundRational>(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(n)), chain);
  }
  EXPECT_FALSE(chain.inexact);
  // The bound leaves room: the whole chain has to cost less than half of the initial budget.
  EXPECT_GT(chain.intersection_budget, CanonicalContext::kInitialIntersectionBudget / 2);

  CanonicalContext poor = fresh_context();
  // Fifty steps are far too few for 120 numbers of a hundred digits, so the fold has to stop
  // partway.
  poor.intersection_budget = 50;
  const Divisors cut = fold_divisors(big, poor);
  EXPECT_TRUE(poor.inexact);
  EXPECT_EQ(poor.intersection_budget, 0u);
  // The cut list is longer because folds are still outstanding. Folding in big_context again is
  // cheap, since it has seen these pairs.
  EXPECT_GT(cut.folded.size(), fold_divisors(big, big_context).folded.size());
  // A fold stopped early may be longer than needed but never wrong: its entries together still
  // have the same common multiple as the input.
  EXPECT_EQ(common_multiple_of(cut.folded), common_multiple_of(big));
}

}  // namespace
}  // namespace kestrova::validator::canonical
