// The machine readings of a JSON number's decimal text, and the grammar in which the exact readers
// take a text apart.
//
// A number is kept as its text; every keyword that looks at it tries a fixed family of readings,
// each declining what another handles: unsigned and signed 64-bit integers, a big integer, an exact
// fraction, and the nearest double as the last resort. These are the cheap ones, and none of them
// allocates. The readings accept an optional leading "+" (which JSON never writes) so that texts
// made by other code read the same.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::validator::numbers {

// Digits with one optional leading "+", within unsigned 64 bits.
[[nodiscard]] std::optional<std::uint64_t> read_u64(std::string_view text) noexcept;

// An optional "+" or "-" and digits, within signed 64 bits.
[[nodiscard]] std::optional<std::int64_t> read_i64(std::string_view text) noexcept;

// The nearest double, or nothing when the text is not a decimal number (the JSON grammar with an
// optional leading "+"). Beyond the double range the reading is an infinity of the text's sign,
// below it a zero of the text's sign.
[[nodiscard]] std::optional<double> read_f64(std::string_view text) noexcept;

// The reading of read_f64 when it is finite.
[[nodiscard]] std::optional<double> read_finite_f64(std::string_view text) noexcept;

// The parts of a number text: the integer digits followed by the fraction digits (no sign, point
// or exponent), how many of them followed the point, the exponent and the sign.
struct DecomposedNumber {
  std::string digits;
  std::uint64_t fraction_digits = 0;
  std::int64_t exponent = 0;
  bool negative = false;
};

// Accepts -?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)? with an exponent within signed 64 bits, and
// nothing else (no leading "+", no bare point); leading zeros are allowed.
[[nodiscard]] std::optional<DecomposedNumber> decompose_number_text(std::string_view text);

// The sign of the value the text denotes, from its spelling alone: -1, 0 or 1, or nothing when the
// text is not a number. Unlike the double reading it never loses a tiny value (1e-2000000 is
// positive), and it needs no exact form.
[[nodiscard]] std::optional<int> number_text_sign(std::string_view text) noexcept;

// The exact order of the values two number texts denote, from their spelling alone: any number of
// digits, any exponent (1e1048576 below 1e1048577, 1e-2000000 below 2e-2000000), with no reading
// into a machine or exact form. Nothing when either text is not a number.
[[nodiscard]] std::optional<std::strong_ordering> compare_number_texts(std::string_view a,
                                                                       std::string_view b);

}  // namespace kestrova::validator::numbers
