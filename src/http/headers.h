// Header maps whose names compare without regard to case, under the full Unicode lower-case
// mapping (one character may become several: U+0130 becomes "i" followed by U+0307, so it equals
// that two-character text and not a plain "i"). Names of ASCII bytes only, nearly every real
// header, take a fast path that folds 'A'..'Z' and allocates nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrova::http {

// Whether the texts are equal once every character is replaced by its full lower-case mapping.
[[nodiscard]] bool equal_ignore_case(std::string_view a, std::string_view b);

// Hash of the lower-cased form, so that names equal under equal_ignore_case hash alike.
struct HeaderNameHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view name) const;
};

struct HeaderNameEqual {
  using is_transparent = void;
  [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const { return equal_ignore_case(a, b); }
};

// Header name to value. Never holds two names that compare equal: inserting a name that is present
// under another spelling replaces the value and keeps the spelling stored first.
class HeaderMap {
 public:
  using Storage = std::unordered_map<std::string, std::string, HeaderNameHash, HeaderNameEqual>;

  HeaderMap() = default;

  // Gives true when the name was new, false when an existing value was replaced.
  bool insert(std::string name, std::string value);

  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // Iteration order is unspecified.
  [[nodiscard]] Storage::const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] Storage::const_iterator end() const noexcept { return entries_.end(); }

  friend bool operator==(const HeaderMap&, const HeaderMap&) = default;

 private:
  Storage entries_;
};

// The value of the header whose name equals `name` without regard to case.
[[nodiscard]] std::optional<std::string_view> find_header_ignore_case(const HeaderMap& headers,
                                                                      std::string_view name);

// Whether the name is one of the headers an HTTP client writes itself ("Host", "Content-Length",
// "Transfer-Encoding", in any ASCII case).
[[nodiscard]] bool is_framing_header(std::string_view name) noexcept;

}  // namespace kestrova::http
