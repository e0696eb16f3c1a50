// Class sequences: anchored patterns that are a row of ASCII characters and classes, each repeated
// a fixed or bounded number of times (^[A-Z]{3}-[0-9]{4,6}$, ^[a-z0-9-]+$, ^\+?[0-9 ()-]{7,20}$),
// where every item that may take a varying number of characters takes none that an item able to
// come right after it (or the end) could take. In such a row each item takes exactly as many
// characters as it can, so one greedy pass over the text answers, with no backtracking. Both
// engines answer these patterns the same way and never run out of steps on them (nothing is
// given back), so a compiled pattern with a sequence answers ASCII texts from it and leaves any
// other text to its engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "validator/regex/syntax_tree.h"

namespace kestrova::validator::regex {

class ClassSequence {
 public:
  // The sequence of a parsed pattern, or none when it is not one.
  [[nodiscard]] static std::optional<ClassSequence> of(const Node& root);

  // Whether the text matches; none when the text holds a byte outside ASCII (the engine answers
  // those, ill-formed UTF-8 included).
  [[nodiscard]] std::optional<bool> match(std::string_view text) const noexcept;

 private:
  // The ASCII bytes a class admits, by byte (the bytes from 0x80 on are never set).
  struct ByteSet {
    std::uint64_t bits[4] = {};

    [[nodiscard]] bool admits(unsigned char c) const noexcept {
      return ((bits[c >> 6] >> (c & 63)) & 1U) != 0;
    }
    void add(unsigned c) noexcept { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
    [[nodiscard]] bool shares_with(const ByteSet& other) const noexcept {
      return ((bits[0] & other.bits[0]) | (bits[1] & other.bits[1])) != 0;
    }
  };
  struct Item {
    ByteSet set;
    std::uint32_t min = 0;
    std::uint32_t max = 0;  // kUnbounded: no upper bound
  };
  // What one step of the pass checks: a run of `count` characters of fixed classes, one each
  // (`fixed`, from positions_[first]), or one item of varying count (items_[first]).
  struct Step {
    bool fixed = false;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  static constexpr std::uint32_t kUnbounded = UINT32_MAX;
  // Items of a fixed count up to this are spelled out as positions.
  static constexpr std::uint32_t kSpelledOut = 64;

  std::vector<Item> items_;
  std::vector<ByteSet> positions_;
  std::vector<Step> steps_;
};

}  // namespace kestrova::validator::regex
