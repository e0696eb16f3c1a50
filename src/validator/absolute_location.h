// The absolute keyword location of a keyword: the URI of the schema resource with the keyword's
// pointer as fragment. Stand-in for the shared parsed URI of the referencing layer, which is still
// to come: only the full text is kept. A default-constructed handle means "none".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/ref.h"

namespace kestrova::validator {

class SharedUri : public core::RefCounted<SharedUri> {
 public:
  explicit SharedUri(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string_view text() const noexcept { return text_; }

 private:
  std::string text_;
};

using AbsoluteLocation = core::Ref<SharedUri>;

[[nodiscard]] inline AbsoluteLocation make_absolute_location(std::string text) {
  return core::make_ref<SharedUri>(std::move(text));
}

}  // namespace kestrova::validator
