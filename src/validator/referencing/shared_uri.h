// SharedUri: a URI text kept once and shared by reference count between the registry's maps, its
// resolution cache, resolvers on any thread and the absolute keyword locations of errors. It holds
// the text and, when it was made from a parsed URI, the offsets of its components, so that it can
// serve as a base for resolution without being parsed again.
//
// Keys compare by text; where the registry asks whether two handles are the very same URI object
// it compares the handles themselves.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/internal_error.h"
#include "core/ref.h"
#include "text/uri.h"

namespace kestrova::validator::referencing {

class SharedUri : public core::RefCounted<SharedUri> {
 public:
  // A parsed URI.
  explicit SharedUri(text::OwnedUri uri) noexcept : uri_(std::move(uri)), parsed_(true) {}
  // A text that was never parsed (an absolute keyword location made for display only).
  explicit SharedUri(std::string text) noexcept : uri_(std::move(text), text::UriParts{}) {}

  [[nodiscard]] std::string_view text() const noexcept { return uri_.text(); }
  [[nodiscard]] bool is_parsed() const noexcept { return parsed_; }

  // The parsed form; asking an unparsed text for it is a broken invariant.
  [[nodiscard]] text::UriReference parsed() const {
    core::check_invariant(parsed_, "shared URI was made from unparsed text");
    return uri_.view();
  }
  [[nodiscard]] const text::OwnedUri& owned() const noexcept { return uri_; }

 private:
  text::OwnedUri uri_;
  bool parsed_ = false;
};

using SharedUriRef = core::Ref<const SharedUri>;

[[nodiscard]] inline SharedUriRef make_shared_uri(text::OwnedUri uri) {
  return SharedUriRef::adopt(new SharedUri(std::move(uri)));
}

// Equal when they are the same handle, or have the same text.
[[nodiscard]] inline bool same_uri_text(const SharedUriRef& a, const SharedUriRef& b) noexcept {
  return a == b || a->text() == b->text();
}

// The base URI "json-schema:///" of documents and references that carry no absolute URI of their
// own. Made once per process on first use and never released.
[[nodiscard]] const SharedUriRef& default_base_uri();

}  // namespace kestrova::validator::referencing
