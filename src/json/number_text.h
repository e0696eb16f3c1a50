// Number text: the one scanner of decimal number grammars, and the one text a double is written as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::json {

// The number grammars read from outside text.
enum class NumberGrammar : std::uint8_t {
  // JSON: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  Json,
  // Parameter text as recording reads it into a number: [+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?
  // (either sign, leading zeros, a '.' with digits on at least one side).
  ParameterText,
};

// Whether the whole text is one number of the grammar.
[[nodiscard]] bool is_number_text(std::string_view text, NumberGrammar grammar) noexcept;
[[nodiscard]] inline bool is_json_number_text(std::string_view text) noexcept {
  return is_number_text(text, NumberGrammar::Json);
}

// Number text read as a double.
struct DoubleReading {
  // The nearest double, with the text's sign. A magnitude below the smallest double reads as zero;
  // one beyond the largest as infinity, and `overflow` is set.
  double value = 0.0;
  bool overflow = false;
};

// The one reader of outside number text into a double (parameter text and XML bodies read their
// numbers here): nothing when the whole text is not one number of the grammar.
[[nodiscard]] std::optional<DoubleReading> read_double(std::string_view text, NumberGrammar grammar) noexcept;

// The stored form of valid number text: the exponent marker "E" becomes "e".
[[nodiscard]] std::string stored_number_text(std::string_view text);

// The one text every double is written as when it becomes a JSON number: the JSON writer's float
// form (append_float in json/writer.h): the shortest digits that read back to the same double, in
// plain decimal notation with ".0" after a whole value while the decimal exponent of the first digit
// lies in [-5, 15] (5.0, 1000.0, 0.00001, 1234567890123456.0), otherwise with a lower-case "e" and a
// signed exponent (1e+16, 1.5e-7, -2.5e+300). Negative zero is "-0.0".
// Nothing for infinities and NaN, which JSON cannot hold.
[[nodiscard]] std::optional<std::string> double_text(double value);
// The same, appended to `out`; returns false (and appends nothing) for a non-finite value.
bool append_double_text(std::string& out, double value);

}  // namespace kestrova::json
