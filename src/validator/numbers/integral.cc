// Integrality of number text by spelling (draft 4).
#include "validator/numbers/integral.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "validator/numbers/equality.h"

namespace kestrova::validator::numbers {

namespace {

// from_chars takes no plus sign, so one is dropped first; a second sign, trailing characters as in
// 1.0, or a value above 64 bits makes this false.
bool reads_as_u64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Adds the negative integers, since from_chars accepts a leading minus only for signed types.
bool reads_as_i64(std::string_view text) noexcept {
  if (text.empty()) return false;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Integers too long for 64 bits fail both reads and pass for lack of a point or exponent. The
// grammar is not checked: even empty text passes.
bool is_integer_text(std::string_view text) noexcept {
  if (reads_as_u64(text) || reads_as_i64(text)) return true;
  return text.find_first_of(".eE") == std::string_view::npos;
}

// Goes by spelling, so 1.0 and 1e2 are not integers here, unlike in number_is_integral.
bool number_is_integer_by_spelling(const json::Number& number) noexcept {
  switch (number.form()) {
    case json::NumberForm::Unsigned:
    case json::NumberForm::Signed: return true;
    case json::NumberForm::Double:
    case json::NumberForm::Nearest:
    case json::NumberForm::Other: break;
  }
  return is_integer_text(number.text());
}

bool number_is_integral(const json::Number& number) {
  switch (number.form()) {
    case json::NumberForm::Unsigned:
    case json::NumberForm::Signed: return true;
    // 2.0 equals its truncation; 2.5 truncates to 2 and fails.
    case json::NumberForm::Double: return std::trunc(number.as_f64()) == number.as_f64();
    case json::NumberForm::Nearest:
    case json::NumberForm::Other: break;
  }
  return number_text_is_integral(number.text());
}

}  // namespace kestrova::validator::numbers
