// Integrality of number text by spelling (draft 4).
#include "validator/numbers/integral.h"

#include <charconv>
#include <cstdint>

namespace kestrova::validator::numbers {

namespace {

bool reads_as_u64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool reads_as_i64(std::string_view text) noexcept {
  if (text.empty()) return false;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool is_integer_text(std::string_view text) noexcept {
  if (reads_as_u64(text) || reads_as_i64(text)) return true;
  return text.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace kestrova::validator::numbers
