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
#include <utility>
#include <vector>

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
// under another spelling replaces the value and keeps the spelling stored first. The names and values
// stand in one vector in the order their names were first inserted; a map of a few headers (nearly
// every recorded one) is searched in it, a larger one through an index by hash.
class HeaderMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using Storage = std::vector<Entry>;

  HeaderMap() = default;

  // Room for `count` names without growing.
  void reserve(std::size_t count) { entries_.reserve(count); }

  // Gives true when the name was new, false when an existing value was replaced.
  bool insert(std::string name, std::string value);

  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // In the order the names were first inserted.
  [[nodiscard]] Storage::const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] Storage::const_iterator end() const noexcept { return entries_.end(); }

  // Equal when they hold the same names, each spelt alike, with the same values, in any order.
  friend bool operator==(const HeaderMap& a, const HeaderMap& b);

 private:
  // The position of the entry whose name equals `name`, or size() when there is none.
  [[nodiscard]] std::size_t position(std::string_view name) const;

  Storage entries_;
  // Names with a byte outside ASCII, which compare through the full lower-case mapping.
  std::size_t non_ascii_names_ = 0;
  // Positions by name hash, kept once the map outgrows a linear search.
  std::unordered_multimap<std::size_t, std::size_t> index_;
};

// The value of the header whose name equals `name` without regard to case.
[[nodiscard]] std::optional<std::string_view> find_header_ignore_case(const HeaderMap& headers,
                                                                      std::string_view name);

// Whether the name is one of the headers an HTTP client writes itself ("Host", "Content-Length",
// "Transfer-Encoding", in any ASCII case).
[[nodiscard]] bool is_framing_header(std::string_view name) noexcept;

}  // namespace kestrova::http
