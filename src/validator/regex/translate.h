// Translation of an ECMA-262 pattern into the engine syntax (parser.h), so that the constructs on
// which the two dialects disagree keep their ECMA-262 meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::validator::regex {

// The translated text: the input itself when nothing had to change (no copy), or an owned text.
class TranslatedPattern {
 public:
  [[nodiscard]] static TranslatedPattern unchanged(std::string_view input) {
    TranslatedPattern out;
    out.view_ = input;
    return out;
  }
  [[nodiscard]] static TranslatedPattern changed(std::string text) {
    TranslatedPattern out;
    out.owned_ = std::move(text);
    out.changed_ = true;
    return out;
  }

  [[nodiscard]] bool is_unchanged() const noexcept { return !changed_; }
  // Refers to the input when unchanged, so it lives as long as the input does.
  [[nodiscard]] std::string_view text() const noexcept {
    return changed_ ? std::string_view(owned_) : view_;
  }

 private:
  std::string_view view_;
  std::string owned_;
  bool changed_ = false;
};

// None when the pattern cannot be given its ECMA-262 meaning in the engine syntax; callers treat
// that like a pattern that does not compile. Pure; safe from any thread.
[[nodiscard]] std::optional<TranslatedPattern> translate_ecma_pattern(std::string_view pattern);

}  // namespace kestrova::validator::regex
