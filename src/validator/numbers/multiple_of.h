// multipleOf arithmetic: divisibility of numbers as they are written in decimal, so that 0.3 is a
// multiple of 0.1 although their doubles do not divide.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "validator/numbers/exact_number.h"

namespace kestrova::validator::numbers {

// A double as m × 10^(-scale), from its shortest round-trip digits.
struct DecimalDigits {
  __int128 mantissa = 0;
  std::int32_t scale = 0;
};

// Nothing for a non-finite double or digits beyond 128 bits.
[[nodiscard]] std::optional<DecimalDigits> decimal_digits_of_f64(double value) noexcept;

enum class Divisibility : std::uint8_t { NotMultiple = 0, Multiple = 1, Undecided = 2 };

// Whether `dividend` is a multiple of `divisor` by their shortest decimal digits, in 128-bit
// integers; Undecided when either is not finite, the divisor's digits are zero, or the digits do
// not fit.
[[nodiscard]] Divisibility f64_is_multiple_of(double dividend, double divisor) noexcept;

// A number text against a double divisor, exact where the decimal digits cannot decide.
[[nodiscard]] bool number_text_is_multiple_of_f64(std::string_view text, double divisor);

// Zero is a multiple of everything (even zero); nothing else is a multiple of zero; an infinite
// or NaN operand counts as a multiple.
[[nodiscard]] bool exact_is_multiple_of(const ExactNumber& dividend, const ExactNumber& divisor);

// A dividend text against a divisor text (note the order of the arguments), the divisor read as a
// BigInteger, else an exact fraction, else a double.
[[nodiscard]] bool number_text_is_multiple_of(std::string_view divisor_text,
                                              std::string_view dividend_text);

enum class Integrality : std::uint8_t { Integral = 0, Undetermined = 1, NotIntegral = 2 };

[[nodiscard]] Integrality classify_integrality(std::string_view text);

}  // namespace kestrova::validator::numbers
