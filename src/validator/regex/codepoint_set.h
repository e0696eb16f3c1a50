// A set of Unicode code points kept as sorted, disjoint, non-adjacent closed ranges. Every
// operation leaves the ranges in that canonical form, so two equal sets have equal range lists and
// the printed form of a class in the syntax tree is stable.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kestrova::validator::regex {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

struct CodePointRange {
  char32_t first = 0;
  char32_t last = 0;

  friend bool operator==(const CodePointRange&, const CodePointRange&) = default;
};

class CodePointSet {
 public:
  CodePointSet() = default;
  explicit CodePointSet(std::vector<CodePointRange> ranges);  // any order, overlaps allowed
  [[nodiscard]] static CodePointSet single(char32_t code_point);
  [[nodiscard]] static CodePointSet range(char32_t first, char32_t last);
  [[nodiscard]] static CodePointSet everything();

  void add(char32_t code_point) { add_range(code_point, code_point); }
  void add_range(char32_t first, char32_t last);
  void add_set(const CodePointSet& other);

  [[nodiscard]] CodePointSet complement() const;
  [[nodiscard]] CodePointSet intersect(const CodePointSet& other) const;
  [[nodiscard]] CodePointSet subtract(const CodePointSet& other) const;
  [[nodiscard]] CodePointSet symmetric_difference(const CodePointSet& other) const;

  [[nodiscard]] bool contains(char32_t code_point) const noexcept;
  [[nodiscard]] bool empty() const noexcept { return ranges_.empty(); }
  [[nodiscard]] bool is_everything() const noexcept;
  [[nodiscard]] std::span<const CodePointRange> ranges() const noexcept { return ranges_; }

  friend bool operator==(const CodePointSet&, const CodePointSet&) = default;

 private:
  void normalize();

  std::vector<CodePointRange> ranges_;
};

// Decodes one UTF-8 scalar value at `pos` (advancing it); none for a malformed sequence, an
// overlong form or a surrogate.
[[nodiscard]] bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& code_point);

}  // namespace kestrova::validator::regex
