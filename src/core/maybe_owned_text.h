// A text that is either borrowed from its caller's input or owned, for functions that usually hand
// their input back unchanged and only sometimes build a new text. Moving it keeps the text valid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::core {

class MaybeOwnedText {
 public:
  MaybeOwnedText() = default;
  static MaybeOwnedText borrow(std::string_view text) {
    MaybeOwnedText result;
    result.borrowed_ = text;
    return result;
  }
  static MaybeOwnedText own(std::string text) {
    MaybeOwnedText result;
    result.owned_ = std::move(text);
    return result;
  }

  [[nodiscard]] std::string_view view() const noexcept { return owned_ ? std::string_view(*owned_) : borrowed_; }
  [[nodiscard]] bool is_owned() const noexcept { return owned_.has_value(); }
  [[nodiscard]] std::string into_string() && { return owned_ ? std::move(*owned_) : std::string(borrowed_); }

 private:
  std::string_view borrowed_;
  std::optional<std::string> owned_;
};

}  // namespace kestrova::core
