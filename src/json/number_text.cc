#include "json/number_text.h"

#include <algorithm>
#include <cmath>

#include "core/ascii.h"
#include "json/writer.h"

namespace kestrova::json {

bool is_number_text(std::string_view text, NumberGrammar grammar) noexcept {
  const bool json = grammar == NumberGrammar::Json;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '-' || (!json && text[i] == '+'))) ++i;
  const std::size_t integer_start = i;
  while (i < n && core::is_ascii_digit(text[i])) ++i;
  const std::size_t integer_digits = i - integer_start;
  // JSON: at least one integer digit, and no leading zero before another digit.
  if (json && (integer_digits == 0 || (integer_digits > 1 && text[integer_start] == '0'))) return false;
  std::size_t fraction_digits = 0;
  if (i < n && text[i] == '.') {
    ++i;
    const std::size_t fraction_start = i;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
    fraction_digits = i - fraction_start;
    // JSON: digits after the point.
    if (json && fraction_digits == 0) return false;
  }
  if (integer_digits + fraction_digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !core::is_ascii_digit(text[i])) return false;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
  }
  return i == n;
}

std::string stored_number_text(std::string_view text) {
  std::string stored(text);
  std::replace(stored.begin(), stored.end(), 'E', 'e');
  return stored;
}

bool append_double_text(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  append_float(out, value);
  return true;
}

std::optional<std::string> double_text(double value) {
  std::string text;
  if (!append_double_text(text, value)) return std::nullopt;
  return text;
}

}  // namespace kestrova::json
