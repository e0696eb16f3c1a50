/*
 * Parses three-character status patterns such as "4XX", matches status codes against them and
 * turns them back into text; each position holds a fixed digit or a wildcard.
 */
#include "openapi/coverage_records.h"

#include "core/internal_error.h"

namespace kestrova::openapi {

StatusPattern StatusPattern::from_text(std::string_view three) {
  core::check_invariant(three.size() == 3, "a status pattern has three positions");
  StatusPattern pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = three[i];
    if (c >= '0' && c <= '9') {
      pattern.fix(i, static_cast<std::uint8_t>(c - '0'));
    } else {
      // Lowercase is refused too: "4xx" breaks the invariant.
      core::check_invariant(c == 'X', "a status pattern position is a digit or X");
    }
  }
  return pattern;
}

// Counts the fixed digits, so a narrower pattern scores higher: "404" gives 3, "4XX" 1 and "XXX"
// 0.
int StatusPattern::specificity() const noexcept {
  int fixed = 0;
  for (const Position& position : positions_) fixed += position.fixed ? 1 : 0;
  return fixed;
}

bool StatusPattern::matches(std::uint16_t status) const noexcept {
  const std::uint8_t digits[3] = {static_cast<std::uint8_t>(status / 100 % 10),
                                  static_cast<std::uint8_t>(status / 10 % 10),
                                  static_cast<std::uint8_t>(status % 10)};
  // The digits above keep just the last three places, so without this check 1404 would match
  // "404".
  if (status > 999) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (positions_[i].fixed && positions_[i].digit != digits[i]) return false;
  }
  return true;
}

std::string StatusPattern::text() const {
  std::string out;
  for (const Position& position : positions_) {
    out.push_back(position.fixed ? static_cast<char>('0' + position.digit) : 'X');
  }
  return out;
}

}  // namespace kestrova::openapi
