// The query string of one recorded request, parsed once before its parameters are read.
//
// `params` maps each decoded key to its decoded values, keys in the order of their first
// occurrence, values in the order they occur. With deepObject parsing on, every key of the shape
// name[property] also files its value under `deep_objects`[name][property]; the key stays in
// `params` under its full text. Keys are compared byte for byte. Pairs are read as the
// application/x-www-form-urlencoded parser of the WHATWG URL Standard reads them.
//
// The map lives for the recording of one interaction. A request without a query allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "text/url.h"
#include "validator/referencing/keyed_hash.h"

namespace kestrova::openapi {

// A list of texts of which the first `N` live inside the object.
template <std::size_t N>
class InlineTexts {
 public:
  void push_back(std::string_view text) {
    if (size_ < N) {
      inline_[size_].assign(text);
    } else {
      more_.emplace_back(text);
    }
    ++size_;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const std::string& operator[](std::size_t index) const noexcept {
    return index < N ? inline_[index] : more_[index - N];
  }

  class Iterator {
   public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const InlineTexts* list, std::size_t index) : list_(list), index_(index) {}
    const std::string& operator*() const noexcept { return (*list_)[index_]; }
    const std::string* operator->() const noexcept { return &(*list_)[index_]; }
    Iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const InlineTexts* list_ = nullptr;
    std::size_t index_ = 0;
  };
  [[nodiscard]] Iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] Iterator end() const noexcept { return {this, size_}; }

 private:
  std::array<std::string, N> inline_;
  std::vector<std::string> more_;
  std::size_t size_ = 0;
};

using QueryValues = InlineTexts<4>;
using DeepObjectValues = InlineTexts<2>;

struct QueryMap {
  using Params = tsl::ordered_map<std::string, QueryValues, validator::referencing::KeyedTextHash, std::equal_to<>>;
  // Property name to its values; no order.
  using DeepObject = std::unordered_map<std::string, DeepObjectValues, validator::referencing::KeyedTextHash,
                                        std::equal_to<>>;
  // Object name to its properties; no order.
  using DeepObjects = std::unordered_map<std::string, DeepObject, validator::referencing::KeyedTextHash,
                                         std::equal_to<>>;

  Params params;
  DeepObjects deep_objects;  // filled only with deepObject parsing on
};

[[nodiscard]] inline QueryMap new_query_map() { return QueryMap(); }

// Fills the map from the URL's query (the text after '?' and before '#'; none gives no pairs).
void parse_query_string(QueryMap& map, const text::Url& url, bool deep_objects);
// The same for a raw query text.
void parse_query_text(QueryMap& map, std::string_view query, bool deep_objects);

// The entry of `params` keyed exactly `key`, or nothing.
[[nodiscard]] const QueryMap::Params::value_type* query_values(const QueryMap& map, std::string_view key);

// The name and property of a key of the shape name[property]: a non-empty name before the first
// '[', the key ending in ']', and a non-empty property between them (brackets inside it kept).
[[nodiscard]] std::optional<std::pair<std::string_view, std::string_view>> split_deep_object_key(
    std::string_view key) noexcept;

}  // namespace kestrova::openapi
