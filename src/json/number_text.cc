#include "json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

bool append_double_text(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  // The scientific form of to_chars carries the shortest round-trip digits and their exponent.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return false;
  const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = written.find('e');
  std::string_view mantissa = written.substr(0, e);
  std::string_view exponent_text = written.substr(e + 1);  // "+16" or "-07"
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (!mantissa.empty() && mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  digits.reserve(mantissa.size());
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (point > -5 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point >= count) {
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(point));
    }
    return true;
  }
  out.push_back(digits.front());
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  char exponent_digits[8];
  const auto written_exponent = std::to_chars(exponent_digits, exponent_digits + sizeof exponent_digits, exponent);
  out.append(std::string_view(exponent_digits, static_cast<std::size_t>(written_exponent.ptr - exponent_digits)));
  return true;
}

std::optional<std::string> double_text(double value) {
  std::string text;
  if (!append_double_text(text, value)) return std::nullopt;
  return text;
}

}  // namespace kestrova::json
