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

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "core/inline_list.h"
#include "text/url.h"
#include "core/keyed_hash.h"

namespace kestrova::openapi {

// Values of a key; the first four (of a deepObject property, two) need no further allocation.
using QueryValues = core::InlineList<std::string, 4>;
using DeepObjectValues = core::InlineList<std::string, 2>;

struct QueryMap {
  // Values in a vector, not the default deque, which allocates as soon as it is made.
  using Params = tsl::ordered_map<std::string, QueryValues, core::KeyedTextHash, std::equal_to<>,
                                  std::allocator<std::pair<std::string, QueryValues>>,
                                  std::vector<std::pair<std::string, QueryValues>>>;
  // Property name to its values; no order.
  using DeepObject = std::unordered_map<std::string, DeepObjectValues, core::KeyedTextHash,
                                        std::equal_to<>>;
  // Object name to its properties; no order.
  using DeepObjects = std::unordered_map<std::string, DeepObject, core::KeyedTextHash,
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
