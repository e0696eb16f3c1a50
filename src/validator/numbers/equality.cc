// Deep equality, integrality and distinct items.
//
// Number equality reads the left text in its first form (big integer, exact fraction, unsigned,
// signed, finite double) and the right one in the order that matches it best; two machine
// integers compare without any exact form, a big integer meets a machine integer digit by digit,
// and only mixed forms become ExactNumbers. Where the left text has an exact reading and the right
// one none (a text beyond the readers' exponent limits), the two spellings are compared as decimal
// numbers directly: significant digits and the power of ten of the last one.
//
// The distinct test compares up to 15 items pairwise; from 16 items on it fills an open-addressing
// table of (digest, index) sized for a load of seven eighths, and compares only items whose
// digests are equal.
#include "validator/numbers/equality.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "validator/numbers/big_integer.h"
#include "validator/numbers/exact_number.h"
#include "validator/numbers/readings.h"
#include "validator/numbers/value_hash.h"

namespace kestrova::validator::numbers {

namespace {

// Both powers of two are exact as doubles, while the largest 64-bit integers are not, so the range
// tests compare strictly below these.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;
constexpr std::size_t kLargestPairwiseCount = 15;

// A canonical form: the value is significant times ten to last_digit_power, so equal numbers have
// equal fields however they are spelled. 1.50e3 becomes "15" with power 2.
struct DecimalValue {
  bool zero = true;
  bool negative = false;
  std::string significant;  // no leading or trailing zeros
  __int128 last_digit_power = 0;
};

std::optional<DecimalValue> decimal_value(std::string_view text) {
  std::optional<DecomposedNumber> parts = decompose_number_text(text);
  if (!parts) return std::nullopt;
  DecimalValue value;
  const std::size_t first = parts->digits.find_first_not_of('0');
  // Zero keeps the defaults, including negative = false, so -0 and 0 come out the same whatever
  // their exponents.
  if (first == std::string::npos) return value;
  const std::size_t last = parts->digits.find_last_not_of('0');
  value.zero = false;
  value.negative = parts->negative;
  value.significant = parts->digits.substr(first, last - first + 1);
  // Computed in 128 bits because the exponent may lie near the 64-bit limits, where subtracting
  // the fraction digits could overflow. For 1.50e3 this is 3 - 2 + 1 = 2.
  value.last_digit_power = static_cast<__int128>(parts->exponent) -
                           static_cast<__int128>(parts->fraction_digits) +
                           static_cast<__int128>(parts->digits.size() - 1 - last);
  return value;
}

// Compares without expanding the power of ten, so huge exponents cost nothing extra: 10e1000000
// and 1e1000001 both reduce to "1" with power 1000001. A text that does not decompose equals
// nothing.
bool decimal_texts_equal(std::string_view left, std::string_view right) {
  const std::optional<DecimalValue> a = decimal_value(left);
  const std::optional<DecimalValue> b = decimal_value(right);
  if (!a || !b) return false;
  if (a->zero || b->zero) return a->zero == b->zero;
  return a->negative == b->negative && a->last_digit_power == b->last_digit_power &&
         a->significant == b->significant;
}

// The range test must precede the cast, since converting an out-of-range double to an integer is
// undefined. NaN fails the comparisons, and trunc rejects fractions such as 2.5 that the cast
// would cut to 2.
bool f64_equals_u64(double x, std::uint64_t u) noexcept {
  return x >= 0 && x < kTwoPow64 && std::trunc(x) == x && static_cast<std::uint64_t>(x) == u;
}

// The lower bound is inclusive because -2^63 is itself an int64 value; 2^63 is not, so the upper
// one is exclusive.
bool f64_equals_i64(double x, std::int64_t v) noexcept {
  return x >= -kTwoPow63 && x < kTwoPow63 && std::trunc(x) == x && static_cast<std::int64_t>(x) == v;
}

// left_text is carried along only for the final comparison by spelling, when no reading of the
// right text succeeds.
bool big_equals_text(const BigInteger& left, std::string_view left_text, std::string_view right) {
  if (const std::optional<BigInteger> n = parse_big_integer(right)) {
    return left.sign() == n->sign() && digit_vectors_equal(left.digits(), n->digits());
  }
  if (const std::optional<std::uint64_t> u = read_u64(right)) return left.compare_u64(*u) == 0;
  if (const std::optional<std::int64_t> v = read_i64(right)) return left.compare_i64(*v) == 0;
  if (const std::optional<ExactNumber> q = parse_exact_fraction(right)) {
    return exact_numbers_equal(ExactNumber::from_integer(left), *q);
  }
  if (const std::optional<double> y = read_finite_f64(right)) {
    return exact_numbers_equal(ExactNumber::from_integer(left), exact_from_f64(*y));
  }
  return decimal_texts_equal(left_text, right);
}

// Tries the fraction reading first, as the likeliest match for a fractional left; every other form
// of the right text is lifted to an ExactNumber.
bool exact_equals_text(const ExactNumber& left, std::string_view left_text, std::string_view right) {
  if (const std::optional<ExactNumber> q = parse_exact_fraction(right)) return exact_numbers_equal(left, *q);
  if (const std::optional<BigInteger> n = parse_big_integer(right)) {
    return exact_numbers_equal(left, ExactNumber::from_integer(*n));
  }
  if (const std::optional<std::uint64_t> u = read_u64(right)) return exact_numbers_equal(left, exact_from_u64(*u));
  if (const std::optional<std::int64_t> v = read_i64(right)) return exact_numbers_equal(left, exact_from_i64(*v));
  if (const std::optional<double> y = read_finite_f64(right)) {
    return exact_numbers_equal(left, exact_from_f64(*y));
  }
  return decimal_texts_equal(left_text, right);
}

// A machine-integer left against a right that is not a machine integer.
bool exact_left_equals_other(const ExactNumber& left, std::string_view right) {
  if (const std::optional<BigInteger> n = parse_big_integer(right)) {
    return exact_numbers_equal(left, ExactNumber::from_integer(*n));
  }
  if (const std::optional<ExactNumber> q = parse_exact_fraction(right)) return exact_numbers_equal(left, *q);
  if (const std::optional<double> y = read_finite_f64(right)) {
    return exact_numbers_equal(left, exact_from_f64(*y));
  }
  // Unlike the two functions above, there is no comparison by spelling here: a right text without
  // a reading is unequal.
  return false;
}

bool u64_equals_text(std::uint64_t left, std::string_view right) {
  if (const std::optional<std::uint64_t> u = read_u64(right)) return left == *u;
  // The sign test guards the cast, which would wrap a negative value to a large unsigned one.
  if (const std::optional<std::int64_t> v = read_i64(right)) return *v >= 0 && static_cast<std::uint64_t>(*v) == left;
  // Integers spelled with a point or exponent arrive here: 1e3 becomes the BigInteger 1000, which
  // equals a left of 1000.
  if (const std::optional<BigInteger> n = parse_big_integer(right)) return n->compare_u64(left) == 0;
  return exact_left_equals_other(exact_from_u64(left), right);
}

bool i64_equals_text(std::int64_t left, std::string_view right) {
  if (const std::optional<std::uint64_t> u = read_u64(right)) {
    // Without the sign test, -1 would wrap to 18446744073709551615 and equal that number.
    return left >= 0 && static_cast<std::uint64_t>(left) == *u;
  }
  if (const std::optional<std::int64_t> v = read_i64(right)) return left == *v;
  if (const std::optional<BigInteger> n = parse_big_integer(right)) return n->compare_i64(left) == 0;
  return exact_left_equals_other(exact_from_i64(left), right);
}

// The integer on the right is not rounded to a double: 9007199254740993 would round to
// 9007199254740992 and wrongly match it.
bool f64_equals_text(double left, std::string_view right) {
  if (const std::optional<std::uint64_t> u = read_u64(right)) return f64_equals_u64(left, *u);
  if (const std::optional<std::int64_t> v = read_i64(right)) return f64_equals_i64(left, *v);
  return exact_left_equals_other(exact_from_f64(left), right);
}

}  // namespace

// parse_big_integer declines plain integers up to 2^53 in magnitude, which leaves them to the
// cheaper machine readings further down.
bool numbers_equal(std::string_view left, std::string_view right) {
  if (const std::optional<BigInteger> n = parse_big_integer(left)) return big_equals_text(*n, left, right);
  if (const std::optional<ExactNumber> q = parse_exact_fraction(left)) return exact_equals_text(*q, left, right);
  if (const std::optional<std::uint64_t> u = read_u64(left)) return u64_equals_text(*u, right);
  if (const std::optional<std::int64_t> v = read_i64(left)) return i64_equals_text(*v, right);
  if (const std::optional<double> x = read_finite_f64(left)) return f64_equals_text(*x, right);
  return false;
}

bool deep_equal_values(const json::Value& left, const json::Value& right) {
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case json::Kind::Null:
      return true;
    case json::Kind::Bool:
      return left.as_bool() == right.as_bool();
    case json::Kind::Number:
      // Compared by value, not spelling, so 1 equals 1.0.
      return numbers_equal(left.number_text(), right.number_text());
    case json::Kind::String:
      return left.as_string() == right.as_string();
    case json::Kind::Array: {
      const json::Array& a = left.as_array();
      const json::Array& b = right.as_array();
      // Equal sizes also keep b[i] in range in the loop below.
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!deep_equal_values(a[i], b[i])) return false;
      }
      return true;
    }
    case json::Kind::Object: {
      const std::span<const json::Member> a = left.as_object().members();
      const std::span<const json::Member> b = right.as_object().members();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Members are paired by position, so equal objects must list their keys in the same order.
        if (a[i].key != b[i].key || !deep_equal_values(a[i].value, b[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

bool number_text_is_integral(std::string_view text) {
  if (read_i64(text) || read_u64(text)) return true;
  const std::size_t point = text.find('.');
  if (point != std::string_view::npos && text.find_first_of("eE", point) == std::string_view::npos) {
    // Without an exponent the text alone decides: 3.00 is integral, 3.05 is not. The check of the
    // part before the point also turns away an exponent placed there.
    return text.find_first_not_of('0', point + 1) == std::string_view::npos &&
           text.substr(0, point).find_first_not_of("0123456789-") == std::string_view::npos;
  }
  if (parse_big_integer(text)) return true;
  if (const std::optional<ExactNumber> q = parse_exact_fraction(text)) {
    // An ExactNumber that is not rational counts as integral.
    return !q->is_rational() || q->is_integer();
  }
  const std::optional<double> x = read_finite_f64(text);
  return x && std::trunc(*x) == *x;
}

namespace detail {

// Each pair is tested once, at most 105 comparisons for 15 items.
bool all_distinct_pairwise(std::span<const json::Value> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (deep_equal_values(items[i], items[j])) return false;
    }
  }
  return true;
}

// Relies on equal values having equal digests, across spellings such as 1 and 1.0 too; otherwise a
// duplicate would be missed. Differing values may share a digest, as deep_equal_values settles
// those.
bool all_distinct_hashed(std::span<const json::Value> items) {
  struct Slot {
    std::uint64_t digest = 0;
    std::size_t index = 0;  // item index + 1; 0 marks an empty slot
  };
  // Capacity stays a power of two so that mask can replace a modulo. 28 items fit in 32 slots (224
  // against 224), while 29 need 64. The load limit leaves empty slots, without which the probe
  // loop might never end.
  std::size_t capacity = 16;
  while (capacity * 7 < items.size() * 8) capacity *= 2;
  std::vector<Slot> table(capacity);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::uint64_t digest = json_value_digest(items[i]);
    std::size_t position = static_cast<std::size_t>(digest) & mask;
    // Slots are never cleared, so an earlier item with the same digest lies on this probe path
    // before the first empty slot.
    while (table[position].index != 0) {
      const Slot& slot = table[position];
      if (slot.digest == digest && deep_equal_values(items[slot.index - 1], items[i])) return false;
      position = (position + 1) & mask;
    }
    table[position] = Slot{digest, i + 1};
  }
  return true;
}

}  // namespace detail

// Both strategies give the same answer; the count only picks the cheaper one. Zero or one item is
// distinct by definition.
bool array_items_all_distinct(std::span<const json::Value> items) {
  if (items.size() < 2) return true;
  if (items.size() <= kLargestPairwiseCount) return detail::all_distinct_pairwise(items);
  return detail::all_distinct_hashed(items);
}

bool values_all_distinct(std::span<const json::Value> items) { return array_items_all_distinct(items); }

}  // namespace kestrova::validator::numbers
