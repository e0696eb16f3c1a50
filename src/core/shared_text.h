// SharedText: an immutable UTF-8 text behind a shared handle (atomic count), for texts that many
// owners hold at once and nobody changes: translated patterns, and the names, patterns, media types
// and excluded strings of canonical schema nodes. Copying a Ref<SharedText> shares the one text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/ref.h"

namespace kestrova::core {

class SharedText : public RefCounted<SharedText> {
 public:
  explicit SharedText(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string_view view() const noexcept { return text_; }

 private:
  std::string text_;
};

[[nodiscard]] inline Ref<SharedText> make_shared_text(std::string_view text) {
  return make_ref<SharedText>(std::string(text));
}

}  // namespace kestrova::core
