// Canonical number text: the text is taken apart into sign, digits and exponent, and written again
// plain or scientific. Exponents are read into 64 bits with saturation for the choice of form (any
// exponent past the plain limit picks the scientific form); the scientific exponent itself is
// computed from the exponent's text with GMP, so it stays exact beyond 64 bits.
#include "validator/canonical/model/canonical_json.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "core/internal_error.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::canonical {

namespace {

// Far enough below the 64-bit limit that negating it, or taking a fraction's digit count from it
// as rewrite does, cannot overflow.
constexpr std::int64_t kSaturated = std::int64_t{1} << 62;

// The parts are views into the text given to split_number, so they must not outlive it.
struct NumberParts {
  bool negative = false;
  std::string_view integer_digits;
  std::string_view fraction_digits;
  std::string_view exponent_text;  // digits with an optional leading "-"; "+" dropped; may be empty
};

// Splits without validating: each part is whatever digits stand at its place, and the exponent is
// simply the rest of the text. For example "-12.50e+3" gives negative, "12", "50" and "3".
NumberParts split_number(std::string_view text) {
  NumberParts parts;
  std::size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    parts.negative = true;
    ++at;
  }
  std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  parts.integer_digits = text.substr(start, at - start);
  if (at < text.size() && text[at] == '.') {
    start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    parts.fraction_digits = text.substr(start, at - start);
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    // GMP's string reader takes a leading minus but no plus, and scientific hands it this text.
    if (at < text.size() && text[at] == '+') ++at;
    parts.exponent_text = text.substr(at);
  }
  return parts;
}

std::int64_t saturating_exponent(std::string_view text) {
  bool negative = false;
  std::size_t at = 0;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    at = 1;
  }
  std::int64_t value = 0;
  for (; at < text.size() && value < kSaturated; ++at) {
    const std::int64_t digit = text[at] - '0';
    // The test comes before the multiplication, so value * 10 + digit never passes kSaturated.
    // Once it is reached the loop ends, however many digits are left.
    value = value > (kSaturated - digit) / 10 ? kSaturated : value * 10 + digit;
  }
  return negative ? -value : value;
}

// True only when rewrite would have nothing to change, which lets the caller's text be borrowed.
// Leading zeros are not looked for, so the text is expected to follow JSON's number grammar.
bool already_canonical(std::string_view text) {
  if (text.find_first_of("eE") != std::string_view::npos) return false;
  // Zero has one spelling, "0". Forms such as "-0.0" are caught below by their trailing zero.
  if (text == "-0") return false;
  const std::size_t point = text.find('.');
  const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
  const std::size_t integer_length = (point == std::string_view::npos ? text.size() : point) - sign;
  if (integer_length > kPlainDigitLimit) return false;
  if (point == std::string_view::npos) return true;
  const std::size_t fraction_length = text.size() - point - 1;
  // A fraction ending in zero has a shorter spelling: "2.50" becomes "2.5" and "1.0" becomes "1".
  return fraction_length <= kPlainDigitLimit && text.back() != '0';
}

// Needs digits without leading zeros and with at least one other digit, since the first one
// becomes the digit before the point. With n digits, F of them from the fraction, "12.5e400" gives
// digits "125", n = 3 and F = 1, so E = 400 + 3 - 1 - 1 = 401 and the result is "1.25e401".
std::string scientific(bool negative, std::string_view digits, std::string_view exponent_text,
                       std::size_t fraction_count) {
  // E = exponent + n - F - 1, exactly.
  mpz_class exponent(0);
  if (!exponent_text.empty()) exponent = mpz_class(std::string(exponent_text), 10);
  exponent += mpz_class(static_cast<unsigned long>(digits.size()));
  exponent -= mpz_class(static_cast<unsigned long>(fraction_count));
  exponent -= 1;
  // Dropping trailing zeros leaves the exponent alone, because it was counted from the first digit
  // using the full length.
  const std::size_t last = digits.find_last_not_of('0');
  const std::string_view significant = digits.substr(0, last + 1);
  std::string out;
  if (negative) out += '-';
  out += significant[0];
  if (significant.size() > 1) {
    out += '.';
    out.append(significant.substr(1));
  }
  out += 'e';
  out += exponent.get_str(10);
  return out;
}

std::string plain_integer(bool negative, std::string_view digits, std::size_t zeros) {
  std::string out;
  out.reserve(digits.size() + zeros + 1);
  if (negative) out += '-';
  out.append(digits);
  out.append(zeros, '0');
  return out;
}

// Treats the number as an integer of all its digits times ten to the power of shift, then picks
// the form from shift and the digit count. "1.5e3" has digits "15" and shift 3 - 1 = 2, giving
// "1500".
std::string rewrite(std::string_view text) {
  const NumberParts parts = split_number(text);
  std::string all_digits;
  all_digits.reserve(parts.integer_digits.size() + parts.fraction_digits.size());
  all_digits.append(parts.integer_digits);
  all_digits.append(parts.fraction_digits);
  const std::size_t first = all_digits.find_first_not_of('0');
  // All digits are zero, so sign and exponent no longer matter. Past this point digits starts with
  // a nonzero digit, which scientific and the cases below rely on.
  if (first == std::string::npos) return "0";
  const std::string_view digits = std::string_view(all_digits).substr(first);
  const auto fraction_count = static_cast<std::int64_t>(parts.fraction_digits.size());
  const std::int64_t shift = saturating_exponent(parts.exponent_text) - fraction_count;
  const auto length = static_cast<std::int64_t>(digits.size());
  const auto limit = static_cast<std::int64_t>(kPlainDigitLimit);

  if (shift >= 0) {
    // When the digits alone exceed the limit the right side is negative, so even a shift of zero
    // goes to the scientific form.
    if (shift <= limit - length) {
      return plain_integer(parts.negative, digits, static_cast<std::size_t>(shift));
    }
    return scientific(parts.negative, digits, parts.exponent_text, parts.fraction_digits.size());
  }
  const std::int64_t places = -shift;
  // The value may still be an integer if the digits behind the point are all zeros: "1.00" has
  // digits "100" and places 2, so "00" is dropped and "1" is kept. kept cannot be empty here, as
  // the leading nonzero digit would then be among those dropped.
  if (places <= length) {
    const std::string_view dropped = digits.substr(static_cast<std::size_t>(length - places));
    if (dropped.find_first_not_of('0') == std::string_view::npos) {
      const std::string_view kept = digits.substr(0, static_cast<std::size_t>(length - places));
      if (static_cast<std::int64_t>(kept.size()) <= limit) {
        return plain_integer(parts.negative, kept, 0);
      }
      // Passes the full digits and not kept, because the exponent formula needs the digit count
      // and fraction count to belong together.
      return scientific(parts.negative, digits, parts.exponent_text, parts.fraction_digits.size());
    }
  }
  const std::string_view significant = digits.substr(0, digits.find_last_not_of('0') + 1);
  const auto kept = static_cast<std::int64_t>(significant.size());
  // Each trailing zero removed takes one place off the fraction. "12.50" has places 2 and digits
  // "1250", so significant is "125" and after_point is 2 - (4 - 3) = 1, giving "12.5". The result
  // is at least 1, since integers have returned above.
  const std::int64_t after_point = places - (length - kept);
  if (after_point > limit) {
    return scientific(parts.negative, digits, parts.exponent_text, parts.fraction_digits.size());
  }
  std::string out;
  if (parts.negative) out += '-';
  if (kept > after_point) {
    out.append(significant.substr(0, static_cast<std::size_t>(kept - after_point)));
    out += '.';
    out.append(significant.substr(static_cast<std::size_t>(kept - after_point)));
  } else {
    // No digit is left before the point, so zeros fill the gap: "0.050" gives significant "5" and
    // after_point 2, hence one zero and "0.05".
    out += "0.";
    out.append(static_cast<std::size_t>(after_point - kept), '0');
    out.append(significant);
  }
  return out;
}

std::optional<numbers::BigInteger> read_integer(std::string_view text) {
  if (const std::optional<std::uint64_t> u = numbers::read_u64(text)) {
    return numbers::BigInteger::from_u64(*u);
  }
  if (const std::optional<std::int64_t> i = numbers::read_i64(text)) {
    return numbers::BigInteger::from_i64(*i);
  }
  return numbers::parse_big_integer(text);
}

// Tries the narrowest reading first, so a lower class wins when several readings succeed.
// compare_numbers dereferences the same reading without checking it again, so the two must stay in
// step.
int number_class(std::string_view text) {
  if (numbers::read_u64(text)) return 0;
  if (numbers::read_i64(text)) return 1;
  if (numbers::read_finite_f64(text)) return 2;
  return 3;
}

// A total order for sorting, not a numeric one: the class decides first, so 5 (unsigned) comes
// before -3 (signed only).
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  if (a == b) return std::strong_ordering::equal;
  const int class_a = number_class(a);
  const int class_b = number_class(b);
  if (class_a != class_b) return class_a <=> class_b;
  switch (class_a) {
    case 0: return *numbers::read_u64(a) <=> *numbers::read_u64(b);
    case 1: return *numbers::read_i64(a) <=> *numbers::read_i64(b);
    case 2: {
      // Comparing bit patterns gives a strong order, which <=> on doubles does not. The sign bit
      // is the highest, so negative values come after positive ones.
      const auto bits_a = std::bit_cast<std::uint64_t>(*numbers::read_finite_f64(a));
      const auto bits_b = std::bit_cast<std::uint64_t>(*numbers::read_finite_f64(b));
      if (bits_a != bits_b) return bits_a <=> bits_b;
      // Different texts can round to the same double; the text comparison at the end keeps them
      // apart.
      break;
    }
    default: break;
  }
  return a <=> b;
}

}  // namespace

// The result may borrow the argument's characters, so the text must outlive it.
core::MaybeOwnedText canonical_number_text(std::string_view text) {
  if (already_canonical(text)) return core::MaybeOwnedText::borrow(text);
  return core::MaybeOwnedText::own(rewrite(text));
}

json::Number parse_canonical_number(std::string_view text) {
  const core::MaybeOwnedText canonical = canonical_number_text(text);
  std::optional<json::Value> number = json::Value::number(canonical.view());
  core::check_invariant(number.has_value(), "canonical number text parses");
  return number->as_number();
}

// Canonicalising first lets "1.0" and "1e2" count as integers, as they become "1" and "100". Text
// that stays in scientific form gives no result, even when its value is whole, so a huge exponent
// is never expanded.
std::optional<numbers::BigInteger> integer_from_number_text(std::string_view text) {
  const core::MaybeOwnedText canonical = canonical_number_text(text);
  const std::string_view digits = canonical.view();
  if (digits.find_first_of(".e") != std::string_view::npos) return std::nullopt;
  if (const std::optional<numbers::BigInteger> small = read_integer(digits)) return small;
  // Only digits and an optional minus are left here, so GMP can read the text at whatever length.
  return numbers::BigInteger::from_mpz(mpz_class(std::string(digits), 10));
}

// A fraction has a finite decimal only if its reduced denominator is made of twos and fives. 3/8
// has three twos, so places is 3, scale is 1000 and 3 * 125 gives "0.375"; 1/3 leaves a rest of 3
// and gives no result.
std::optional<json::Number> render_exact_decimal(const numbers::ExactNumber& value) {
  if (!value.is_rational()) return std::nullopt;
  const mpq_class& fraction = value.value();
  mpz_class rest = fraction.get_den();
  const auto twos = mpz_remove(rest.get_mpz_t(), rest.get_mpz_t(), mpz_class(2).get_mpz_t());
  const auto fives = mpz_remove(rest.get_mpz_t(), rest.get_mpz_t(), mpz_class(5).get_mpz_t());
  if (rest != 1) return std::nullopt;
  // The smallest power of ten the denominator divides, which makes the division below exact.
  const auto places = std::max(twos, fives);
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, places);
  const mpz_class magnitude = abs(fraction.get_num()) * (scale / fraction.get_den());
  const std::string digits = magnitude.get_str(10);
  std::string out;
  if (fraction < 0) out += '-';
  if (places == 0) {
    out += digits;
  } else if (digits.size() > places) {
    out.append(digits, 0, digits.size() - places);
    out += '.';
    out.append(digits, digits.size() - places);
  } else {
    out += "0.";
    // Restores zeros that the integer magnitude cannot show: 1/80 has places 4 and magnitude 125,
    // so one zero gives "0.0125".
    out.append(places - digits.size(), '0');
    out += digits;
  }
  std::optional<json::Value> number = json::Value::number(out);
  if (!number) return std::nullopt;
  return number->as_number();
}

// The double reading comes last because it can round: its result is the exact value of the double,
// not necessarily of the decimal written.
std::optional<numbers::ExactNumber> read_exact_number(std::string_view text) {
  if (const std::optional<numbers::BigInteger> integer = read_integer(text)) {
    return numbers::ExactNumber::from_integer(*integer);
  }
  if (std::optional<numbers::ExactNumber> fraction = numbers::parse_exact_fraction(text)) {
    return fraction;
  }
  if (const std::optional<double> reading = numbers::read_finite_f64(text)) {
    return numbers::exact_from_f64(*reading);
  }
  return std::nullopt;
}

// Rebuilds arrays and objects from their canonicalised children, keeping keys as they are; kinds
// that hold no number are copied.
json::Value canonical_json_value(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Number: return json::Value(parse_canonical_number(value.number_text()));
    case json::Kind::Array: {
      json::Array items;
      items.reserve(value.as_array().size());
      for (const json::Value& item : value.as_array()) items.push_back(canonical_json_value(item));
      return json::Value(std::move(items));
    }
    case json::Kind::Object: {
      std::vector<json::Member> members;
      members.reserve(value.as_object().size());
      for (const json::Member& member : value.as_object()) {
        members.push_back(json::Member{member.key, canonical_json_value(member.value)});
      }
      return json::Value(json::Object::from_members(std::move(members)));
    }
    default: return value;
  }
}

CanonicalJson to_canonical_json(const json::Value& value) {
  return json::make_shared_value(canonical_json_value(value));
}

bool json_values_equal(const CanonicalJson& a, const CanonicalJson& b) {
  // Shared handles are answered by identity, which saves walking the whole value.
  return a.get() == b.get() || a->value() == b->value();
}

// Values of different kinds are ordered by kind alone. Numbers are compared by their text, so both
// sides should be canonical already: "1.0" and "1" would otherwise differ.
std::strong_ordering compare_canonical_json(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return a.kind() <=> b.kind();
  switch (a.kind()) {
    case json::Kind::Null: return std::strong_ordering::equal;
    case json::Kind::Bool: return a.as_bool() <=> b.as_bool();
    case json::Kind::Number: return compare_numbers(a.number_text(), b.number_text());
    case json::Kind::String: return std::string_view(a.as_string()) <=> std::string_view(b.as_string());
    case json::Kind::Array: {
      const json::Array& left = a.as_array();
      const json::Array& right = b.as_array();
      const std::size_t common = std::min(left.size(), right.size());
      for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_canonical_json(left[i], right[i]); order != 0) return order;
      }
      // With an equal common prefix the shorter array comes first: [1,2] precedes [1,2,0], while
      // [2] follows [1,5].
      return left.size() <=> right.size();
    }
    case json::Kind::Object: {
      const auto left = a.as_object().members();
      const auto right = b.as_object().members();
      const std::size_t common = std::min(left.size(), right.size());
      for (std::size_t i = 0; i < common; ++i) {
        // Members are paired by position as members() lists them, and a key decides before its
        // value is looked at.
        if (const auto order = left[i].key.view() <=> right[i].key.view(); order != 0) return order;
        if (const auto order = compare_canonical_json(left[i].value, right[i].value); order != 0) {
          return order;
        }
      }
      return left.size() <=> right.size();
    }
  }
  return std::strong_ordering::equal;
}

// Handles that differ are dereferenced, so neither may then be null.
std::strong_ordering compare_canonical_json(const CanonicalJson& a, const CanonicalJson& b) {
  if (a.get() == b.get()) return std::strong_ordering::equal;
  return compare_canonical_json(a->value(), b->value());
}

}  // namespace kestrova::validator::canonical
