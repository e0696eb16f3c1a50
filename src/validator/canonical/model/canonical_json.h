// Canonical JSON: the one text of every JSON number in the canonical schema model, and JSON values
// whose numbers are all in that text. Two numbers are equal exactly when their canonical texts are
// equal, so the model compares, hashes and orders numbers by text.
//
// Canonical number text is "0" for zero, plain decimal digits without redundant zeros (an optional
// "-", no "+", no exponent; a fraction never ends in "0"), or, when the plain form would need more
// than kPlainDigitLimit digits (before the point for an integer, after it for a fraction), the
// scientific form d[.ddd]e[-]N with one non-zero digit before the point. The exponent of the
// scientific form is computed with GMP integers from the exponent's text, so 1e99999999999999999999
// keeps its exponent exactly and 1e999999999 stays a few bytes long.
//
// A CanonicalJson is a shared, immutable JSON value of the JSON library whose numbers are canonical
// (object members are sorted by key bytes already, as every JSON value keeps them). The order of
// canonical values is the model's fixed sort order, not numeric order (see compare_canonical_json).
// Values recurse once per nesting level, as every JSON value does; their depth is the reader's limit.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/maybe_owned_text.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "validator/numbers/big_integer.h"
#include "validator/numbers/exact_number.h"

namespace kestrova::validator::canonical {

using CanonicalJson = json::ValueRef;

// The largest number of digits the plain form takes (before the point for an integral value,
// after it for a fractional one).
inline constexpr std::size_t kPlainDigitLimit = std::size_t{1} << 20;

// The canonical text of JSON number text `text` (which must follow the JSON number grammar);
// borrows the input when it is canonical already.
[[nodiscard]] core::MaybeOwnedText canonical_number_text(std::string_view text);

// A number of the JSON library whose text is canonical_number_text(text).
[[nodiscard]] json::Number parse_canonical_number(std::string_view text);

// The integer a number text denotes when its canonical text is plain digits (with an optional
// "-"): 1.0 and 1e3 give integers; 1.5 and 1e1048576 (scientific) give nothing. Zero is unsigned.
[[nodiscard]] std::optional<numbers::BigInteger> integer_from_number_text(std::string_view text);

// The plain decimal text of an exact value, as a number of the JSON library; nothing for an
// infinity, NaN, or a fraction without a terminating decimal expansion (1/3). No digit limit
// applies, so the text differs from the canonical one exactly when that one is scientific.
[[nodiscard]] std::optional<json::Number> render_exact_decimal(const numbers::ExactNumber& value);

// The exact value of a number text in the first reading that holds it: an integer (machine or
// big), an exact fraction, else the finite double reading. Nothing when none applies.
[[nodiscard]] std::optional<numbers::ExactNumber> read_exact_number(std::string_view text);

// The canonical copy of a JSON value (numbers in canonical text); `value` is not changed.
[[nodiscard]] json::Value canonical_json_value(const json::Value& value);
[[nodiscard]] CanonicalJson to_canonical_json(const json::Value& value);

// The same JSON type and equal content; numbers by their (canonical) texts. A shared payload is
// equal to itself without being read.
[[nodiscard]] bool json_values_equal(const CanonicalJson& a, const CanonicalJson& b);

// The model's order of canonical values: by type (null, boolean, number, string, array, object),
// then within the type: false before true; strings, and object keys, by bytes (a prefix first);
// arrays and objects element by element, the shorter first. Numbers go by class: 64-bit unsigned
// integers, then signed ones, then finite doubles by their IEEE bit patterns read as unsigned
// integers (ties by text), then everything else by text. So 5 sorts before -3, 1.5 before -1.0,
// and -0.5 before -1.5: a fixed order for sorted lists, not the numeric one.
[[nodiscard]] std::strong_ordering compare_canonical_json(const json::Value& a,
                                                          const json::Value& b);
[[nodiscard]] std::strong_ordering compare_canonical_json(const CanonicalJson& a,
                                                          const CanonicalJson& b);

}  // namespace kestrova::validator::canonical
