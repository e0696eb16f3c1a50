// JSON Pointers (RFC 6901): the one way this system builds and reads them back. Every property name
// joined onto a schema or instance location is escaped by `push_pointer_token`, every pointer is
// followed by `resolve_pointer`, and every reference token is read with `unescape_pointer_token`, so
// a name such as a/b~c always travels as the one token a~1b~0c.
//
// Texts are never percent-decoded here; a pointer taken from a URI fragment is decoded by its caller.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace kestrova::validator::referencing {

// A reference token turned back into the key it names: a view of the token itself when it holds no
// "~" (no allocation), or a string of its own otherwise.
class UnescapedToken {
 public:
  explicit UnescapedToken(std::string_view borrowed) noexcept : text_(borrowed) {}
  explicit UnescapedToken(std::string owned) noexcept : text_(std::move(owned)) {}

  [[nodiscard]] std::string_view view() const noexcept {
    if (const auto* borrowed = std::get_if<std::string_view>(&text_)) return *borrowed;
    return std::get<std::string>(text_);
  }
  [[nodiscard]] bool is_borrowed() const noexcept {
    return std::holds_alternative<std::string_view>(text_);
  }

 private:
  std::variant<std::string_view, std::string> text_;
};

// The key one reference token (without its leading "/") names: "~0" reads as "~", "~1" as "/".
// Nothing is rejected: "~" before any other character, or at the very end, stays as written.
[[nodiscard]] UnescapedToken unescape_pointer_token(std::string_view token);

// The value `pointer` designates inside `root`, or nullptr. The empty pointer is `root` itself; a
// pointer that does not start with "/", a missing member, an array index that is not canonical
// decimal (no sign, no leading zero, no "-") or out of range, and any token applied to a scalar all
// designate nothing. The result lives inside `root`.
[[nodiscard]] const json::Value* resolve_pointer(const json::Value& root, std::string_view pointer);

// The same inside a document the caller edits: the values on the way are made the caller's own
// (json/value.h: a shared subtree is copied one level at a time), so the result may be changed
// without reaching anything shared. A pointer that designates nothing changes nothing.
[[nodiscard]] json::Value* resolve_pointer_for_edit(json::Value& root, std::string_view pointer);

// Appends `token` escaped: "~" as "~0", "/" as "~1", every other byte unchanged. The caller writes
// the separating "/" itself.
void push_pointer_token(std::string& buffer, std::string_view token);

// The length `token` takes once escaped.
[[nodiscard]] std::size_t escaped_token_size(std::string_view token) noexcept;

}  // namespace kestrova::validator::referencing
