// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::json {

[[nodiscard]] bool is_json_number_text(std::string_view text) noexcept;

// The stored form of valid number text: the exponent marker "E" becomes "e".
[[nodiscard]] std::string stored_number_text(std::string_view text);

// The one text every double is written as when it becomes a JSON number: the shortest digits that
// read back to the same double. With the decimal point after the n-th digit of those digits
// (d.ddd x 10^(n-1)), a value with -5 < n <= 16 is written in plain decimal notation, a whole value
// with ".0" after it (5.0, 1000.0, 0.001, 1234567890123456.0); any other value with an exponent,
// a lower-case "e", no "+" and no ".0" (1e16, 1.5e-7, -2.5e300). Negative zero is "-0.0".
// Nothing for infinities and NaN, which JSON cannot hold.
[[nodiscard]] std::optional<std::string> double_text(double value);
// The same, appended to `out`; returns false (and appends nothing) for a non-finite value.
bool append_double_text(std::string& out, double value);

}  // namespace kestrova::json
