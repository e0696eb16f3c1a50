// ExactNumber: an exact rational, or an infinity, or NaN, made from a number's decimal text or
// from a machine number; and the exact comparisons of a number text with a 64-bit or double limit.
//
// The order is total: NaN equals NaN and lies below everything else, the infinities lie beyond
// every rational, rationals go by value, and the zeros of either sign are one value. Rationals are
// GMP fractions in lowest terms; infinities and NaN hold no storage.
//
// A double becomes an ExactNumber as the decimal number it prints as, not its binary value:
// exact_from_f64(0.1) is 1/10. The conversion scales by powers of ten until the product is
// integral, which makes it asymmetric on purpose: a positive double below 2^-52 is integral at
// once and gives 0, while a negative one keeps scaling and keeps its value.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include <gmpxx.h>

#include "validator/numbers/big_integer.h"

namespace kestrova::validator::numbers {

class ExactNumber {
 public:
  enum class Form : std::uint8_t { Rational, Infinity, NaN };

  // Zero.
  ExactNumber() : rational_(std::in_place) {}

  [[nodiscard]] static ExactNumber rational(mpq_class value);
  [[nodiscard]] static ExactNumber infinity(bool negative) noexcept;
  [[nodiscard]] static ExactNumber nan() noexcept;
  [[nodiscard]] static ExactNumber from_integer(const BigInteger& value);

  [[nodiscard]] Form form() const noexcept { return form_; }
  [[nodiscard]] bool is_rational() const noexcept { return form_ == Form::Rational; }
  [[nodiscard]] bool is_nan() const noexcept { return form_ == Form::NaN; }
  [[nodiscard]] bool is_infinite() const noexcept { return form_ == Form::Infinity; }
  // A negative rational or negative infinity; zero is never negative here.
  [[nodiscard]] bool is_negative() const noexcept;
  [[nodiscard]] bool is_zero() const noexcept;
  // A rational whose denominator is 1.
  [[nodiscard]] bool is_integer() const noexcept;
  // The fraction of a rational; calling it on another form is a broken invariant.
  [[nodiscard]] const mpq_class& value() const;

  // A double close to the value (numerator and denominator each approximated and divided);
  // infinities and NaN map to themselves.
  [[nodiscard]] double to_f64() const noexcept;

 private:
  ExactNumber(Form form, bool negative) noexcept : form_(form), negative_infinity_(negative) {}

  Form form_ = Form::Rational;
  bool negative_infinity_ = false;
  std::optional<mpq_class> rational_;
};

[[nodiscard]] std::strong_ordering compare_exact_numbers(const ExactNumber& a,
                                                         const ExactNumber& b) noexcept;
[[nodiscard]] bool exact_numbers_equal(const ExactNumber& a, const ExactNumber& b) noexcept;

[[nodiscard]] ExactNumber exact_from_f64(double value);
[[nodiscard]] ExactNumber exact_from_i64(std::int64_t value);
[[nodiscard]] ExactNumber exact_from_u64(std::uint64_t value);

// a / b, exactly. Nothing when b is a rational zero: no quotient is defined, and the caller
// decides what that means for its question. NaN in, NaN out; a rational over an infinity is 0;
// an infinity over a rational is an infinity of the combined sign; two infinities give NaN.
[[nodiscard]] std::optional<ExactNumber> exact_divide(const ExactNumber& a, const ExactNumber& b);

// The exact value of a number text that is not written as an integer: 1.5, -2.5, 1.0, 15e-1,
// 1.0e0. Declines (nothing) texts that read as signed 64-bit integers; integer texts without
// point or exponent; texts whose exponent makes them integers (1e3, 1.5e1); texts outside the
// number grammar; an exponent below -1000000; and a denominator beyond 10^4294967295.
[[nodiscard]] std::optional<ExactNumber> parse_exact_fraction(std::string_view text);

// The comparisons of a number text (its value, read exactly) with a machine limit. Each answers
// the order of the text relative to the limit, or nothing (undecided) when the caller's cheap
// comparison of the text's double reading `x` with the limit is already right. They read exact
// forms only when that cheap answer may be wrong: when x ties with the limit, lies outside the
// 64-bit range, or (for integer limits) is at least 2^53 in magnitude, where a limit that no
// double can hold may lie between the text's value and its rounded double.
//
// compare_text_with_int always reads the text (machine readings first, then the exact ones);
// compare_text_with_u64 is the same comparison with the gate above applied for the caller.
[[nodiscard]] std::optional<std::strong_ordering> compare_text_with_int(std::string_view text,
                                                                        std::uint64_t limit);
[[nodiscard]] std::optional<std::strong_ordering> compare_text_with_u64(std::string_view text,
                                                                        double x,
                                                                        std::uint64_t limit);
[[nodiscard]] std::optional<std::strong_ordering> compare_text_with_i64(std::string_view text,
                                                                        double x,
                                                                        std::int64_t limit);
// The limit is a double and never NaN. A zero limit is decided by the text's spelling, so a tiny
// non-zero text whose double is 0 still counts as above or below it.
[[nodiscard]] std::optional<std::strong_ordering> compare_text_with_f64(std::string_view text,
                                                                        double x, double limit);

}  // namespace kestrova::validator::numbers
