#include "json/number_text.h"

#include <algorithm>
#include <cmath>

#include "core/ascii.h"
#include "json/writer.h"

namespace kestrova::json {

bool is_json_number_text(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n) return false;
  if (text[i] == '0') {
    ++i;
  } else if (core::is_ascii_digit(text[i])) {
    while (i < n && core::is_ascii_digit(text[i])) ++i;
  } else {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !core::is_ascii_digit(text[i])) return false;
    while (i < n && core::is_ascii_digit(text[i])) ++i;
  }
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
