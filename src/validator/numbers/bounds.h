// Exact numeric bounds: the sign tests of a number text, and the comparisons of an ExactNumber or
// BigInteger limit with an instance already read into a machine form. (Two number texts of any
// magnitude are ordered by compare_number_texts, readings.h.)
#pragma once

#include <cstdint>
#include <string_view>

#include "validator/numbers/big_integer.h"
#include "validator/numbers/exact_number.h"

namespace kestrova::validator::numbers {

// "greater than 0" and "at least 0", decided on the text's sign and digits (a tiny 1e-2000000 is
// positive). False for a text that is not a number.
[[nodiscard]] bool number_text_is_positive(std::string_view text) noexcept;
[[nodiscard]] bool number_text_is_non_negative(std::string_view text) noexcept;

// An ExactNumber limit against a machine-form instance; each is named for the limit's relation to
// the instance ("exact_above_f64": limit > instance). A double instance stands for the decimal
// number it prints as (exact_from_f64).
[[nodiscard]] bool exact_above_f64(double instance, const ExactNumber& limit);
[[nodiscard]] bool exact_at_least_f64(double instance, const ExactNumber& limit);
[[nodiscard]] bool exact_below_f64(double instance, const ExactNumber& limit);
[[nodiscard]] bool exact_at_most_f64(double instance, const ExactNumber& limit);
[[nodiscard]] bool exact_at_most_i64(std::int64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_below_i64(std::int64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_at_least_i64(std::int64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_above_i64(std::int64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_at_most_u64(std::uint64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_below_u64(std::uint64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_at_least_u64(std::uint64_t instance, const ExactNumber& limit) noexcept;
[[nodiscard]] bool exact_above_u64(std::uint64_t instance, const ExactNumber& limit) noexcept;

// A double instance against a BigInteger limit through the limit's double approximation. Not
// exact: only for instances that no exact reading takes.
[[nodiscard]] bool f64_below_big_integer(double instance, const BigInteger& limit) noexcept;
[[nodiscard]] bool f64_at_most_big_integer(double instance, const BigInteger& limit) noexcept;
[[nodiscard]] bool f64_above_big_integer(double instance, const BigInteger& limit) noexcept;
[[nodiscard]] bool f64_at_least_big_integer(double instance, const BigInteger& limit) noexcept;

}  // namespace kestrova::validator::numbers
