// Pattern shapes: the literal patterns that need no engine (a prefix, a whole text, a list of
// alternatives, or "no white space"), recognised from the pattern text alone and matched with byte
// comparisons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::validator::regex {

enum class PatternShapeKind : std::uint8_t {
  Prefix = 0,
  Exact = 1,
  Alternatives = 2,  // literals in ascending byte order, duplicates kept
  NoWhitespace = 3,
};

class PatternShape {
 public:
  [[nodiscard]] static PatternShape prefix(std::string literal);
  [[nodiscard]] static PatternShape exact(std::string literal);
  // Literals that point into a pattern text the caller keeps alive.
  [[nodiscard]] static PatternShape borrowed(PatternShapeKind kind, std::string_view literal);
  [[nodiscard]] static PatternShape alternatives(std::vector<std::string> sorted);
  [[nodiscard]] static PatternShape no_whitespace();

  [[nodiscard]] PatternShapeKind kind() const noexcept { return kind_; }
  // Prefix and Exact.
  [[nodiscard]] std::string_view literal() const noexcept {
    return owns_literal_ ? std::string_view(owned_) : borrowed_;
  }
  [[nodiscard]] bool literal_is_borrowed() const noexcept { return !owns_literal_; }
  [[nodiscard]] const std::vector<std::string>& alternatives() const noexcept {
    return alternatives_;
  }
  // A copy whose literal no longer points into the pattern text.
  [[nodiscard]] PatternShape into_owned() const;

 private:
  PatternShapeKind kind_ = PatternShapeKind::Prefix;
  std::string_view borrowed_;
  std::string owned_;
  bool owns_literal_ = true;
  std::vector<std::string> alternatives_;
};

// The shape of a pattern, or none when it needs an engine. Prefix and Exact literals without an
// escape point into `pattern`.
[[nodiscard]] std::optional<PatternShape> classify_pattern(std::string_view pattern);

// As classify_pattern, with every literal owned.
[[nodiscard]] std::optional<PatternShape> prepare_pattern_shape(std::string_view pattern);

[[nodiscard]] bool shape_matches(const PatternShape& shape, std::string_view text);

// Whether the (valid UTF-8) text holds ECMA-262 white space or a line terminator.
[[nodiscard]] bool contains_ecma_whitespace(std::string_view text);

}  // namespace kestrova::validator::regex
