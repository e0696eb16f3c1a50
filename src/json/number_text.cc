#include "json/number_text.h"

#include <algorithm>

#include "core/ascii.h"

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

}  // namespace kestrova::json
