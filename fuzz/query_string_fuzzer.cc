// Parses arbitrary bytes as a request's query text, with deepObject parsing on or off by the first
// byte. The map must hold exactly the pairs the form-urlencoded parser reads, grouped by key in the
// order of first occurrence, every text valid UTF-8; every deepObject value must also be in the map
// under its full key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "openapi/route/query_map.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"

namespace {

using kestrova::openapi::QueryMap;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool deep = (data[0] & 1) != 0;
  const std::string_view query(reinterpret_cast<const char*>(data) + 1, size - 1);

  QueryMap map;
  kestrova::openapi::parse_query_text(map, query, deep);
  const auto pairs = kestrova::text::parse_form_urlencoded(query);

  // Group the reference pairs the same way and compare.
  std::unordered_map<std::string, std::size_t> seen;
  std::size_t next_key = 0;
  std::unordered_map<std::string, std::size_t> taken;
  for (const auto& [key, value] : pairs) {
    if (seen.emplace(key, next_key).second) {
      if (next_key >= map.params.size()) std::abort();
      if ((map.params.begin() + static_cast<std::ptrdiff_t>(next_key))->first != key) std::abort();
      ++next_key;
    }
    const auto* entry = kestrova::openapi::query_values(map, key);
    if (entry == nullptr) std::abort();
    const std::size_t index = taken[key]++;
    if (index >= entry->second.size() || entry->second[index] != value) std::abort();
    if (!kestrova::text::is_valid_utf8(key) || !kestrova::text::is_valid_utf8(value)) std::abort();
  }
  if (next_key != map.params.size()) std::abort();
  for (const auto& [key, count] : taken) {
    if (kestrova::openapi::query_values(map, key)->second.size() != count) std::abort();
  }

  if (!deep && !map.deep_objects.empty()) std::abort();
  for (const auto& [name, properties] : map.deep_objects) {
    for (const auto& [property, values] : properties) {
      const auto* entry = kestrova::openapi::query_values(map, name + "[" + property + "]");
      if (entry == nullptr || values.size() != entry->second.size()) std::abort();
    }
  }
  return 0;
}
