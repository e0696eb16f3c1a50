// JSON equality with exact numbers, integrality of number text, and the all-distinct test.
//
// Numbers are equal when their texts denote the same value, whatever the spelling: 1, 1.0, 1e0,
// 10e-1 and 100e-2 are one number, 9007199254740993 is not 9007199254740992. Strings and object
// keys compare byte for byte (no Unicode normalisation).
#pragma once

#include <span>
#include <string_view>

#include "json/value.h"

namespace kestrova::validator::numbers {

// The two texts denote the same number. Reads each text in the first form that holds it (big
// integer, exact fraction, unsigned, signed, finite double) and builds exact forms only when the
// machine readings cannot settle it. A left text that no reading takes (1e1000001) equals nothing,
// not even itself; a text beyond the exact readers is otherwise compared through its double
// reading, so 1e-1000001 equals 0.
[[nodiscard]] bool numbers_equal(std::string_view left, std::string_view right);

[[nodiscard]] bool deep_equal_values(const json::Value& left, const json::Value& right);

// The value of the text is an integer (1.0, 1e2, 1.5e1 and 400-digit integers are; 1.5 is not;
// 1e1000001, with no exact reading and an infinite double, is not).
[[nodiscard]] bool number_text_is_integral(std::string_view text);

// No two items are equal under deep_equal_values. Up to 15 items are compared pairwise without
// allocating; longer sequences go through one hash set keyed by the JSON value hash.
[[nodiscard]] bool array_items_all_distinct(std::span<const json::Value> items);
// The same test, for callers outside the keyword validators.
[[nodiscard]] bool values_all_distinct(std::span<const json::Value> items);

// The two routes of the distinct test, for tests that check them against each other.
namespace detail {
[[nodiscard]] bool all_distinct_pairwise(std::span<const json::Value> items);
[[nodiscard]] bool all_distinct_hashed(std::span<const json::Value> items);
}  // namespace detail

}  // namespace kestrova::validator::numbers
