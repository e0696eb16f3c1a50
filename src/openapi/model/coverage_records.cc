/*
 * Converts response keys between three-character text, per-position patterns and numeric statuses.
 * Parsing fixes digit positions and leaves the rest free; matching compares only the fixed ones.
 * Going back to text slices a table built at compile time, so no string is allocated.
 */
#include "openapi/model/coverage_records.h"

#include <array>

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
      // Nothing is stored for X because positions start out free; a lowercase x breaks the
      // invariant.
      core::check_invariant(c == 'X', "a status pattern position is a digit or X");
    }
  }
  return pattern;
}

int StatusPattern::specificity() const noexcept {
  int fixed = 0;
  for (const Position& position : positions_) fixed += position.fixed ? 1 : 0;
  return fixed;
}

bool StatusPattern::matches(std::uint16_t status) const noexcept {
  const std::uint8_t digits[3] = {static_cast<std::uint8_t>(status / 100 % 10),
                                  static_cast<std::uint8_t>(status / 10 % 10),
                                  static_cast<std::uint8_t>(status % 10)};
  // The digits above are taken modulo 10, so without this check 1200 would match "200"; even "XXX"
  // refuses such a status.
  if (status > 999) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (positions_[i].fixed && positions_[i].digit != digits[i]) return false;
  }
  return true;
}

namespace {

// Every three-character key, positions indexed by digit (0 to 9) or 10 for 'X'.
constexpr std::size_t kFree = 10;
constexpr auto kPatternTexts = [] {
  std::array<char, 11 * 11 * 11 * 3> texts{};
  auto symbol = [](std::size_t position) { return position == kFree ? 'X' : static_cast<char>('0' + position); };
  for (std::size_t h = 0; h <= kFree; ++h) {
    for (std::size_t t = 0; t <= kFree; ++t) {
      for (std::size_t u = 0; u <= kFree; ++u) {
        const std::size_t at = ((h * 11 + t) * 11 + u) * 3;
        texts[at] = symbol(h);
        texts[at + 1] = symbol(t);
        texts[at + 2] = symbol(u);
      }
    }
  }
  return texts;
}();

}  // namespace

std::string_view status_pattern_text(const StatusPattern& pattern) {
  std::size_t index[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (!pattern.is_fixed(i)) {
      index[i] = kFree;
      continue;
    }
    // fix() accepts any byte, and a digit of 10 would equal kFree and print as X.
    core::check_invariant(pattern.digit(i) <= 9, "a status pattern digit is a decimal digit");
    index[i] = pattern.digit(i);
  }
  if (index[0] != kFree && (index[0] < 1 || index[0] > 5)) return {};
  // Same base-11 layout as the table: "4XX" gives ((4 * 11 + 10) * 11 + 10) * 3 = 1812.
  const std::size_t at = ((index[0] * 11 + index[1]) * 11 + index[2]) * 3;
  // The view outlives the pattern but has no terminating null: the next key follows directly.
  return std::string_view(kPatternTexts.data() + at, 3);
}

}  // namespace kestrova::openapi
