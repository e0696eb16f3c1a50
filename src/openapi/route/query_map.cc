/*
 * Turns raw query text into the two views a `QueryMap` holds. Each field is decoded first and
 * filed under its decoded key, then, with deepObject parsing on, split by `split_deep_object_key`
 * and filed a second time by object and property. Repeated keys append, so calling the parser
 * again on the same map adds to it.
 */
#include "openapi/route/query_map.h"

#include "text/percent.h"

namespace kestrova::openapi {

std::optional<std::pair<std::string_view, std::string_view>> split_deep_object_key(std::string_view key) noexcept {
  const std::size_t open = key.find('[');
  if (open == std::string_view::npos || open == 0 || !key.ends_with(']')) return std::nullopt;
  // Rejects an empty property: in "a[]" the ']' sits directly after the '['. For "a[b][c]" the
  // first '[' and the last ']' count, which gives the property "b][c".
  if (key.size() - 1 <= open + 1) return std::nullopt;
  return std::pair(key.substr(0, open), key.substr(open + 1, key.size() - 1 - (open + 1)));
}

void parse_query_text(QueryMap& map, std::string_view query, bool deep_objects) {
  std::string key;
  std::string value;
  std::string scratch;
  text::for_each_form_field(query, [&](std::string_view raw_key, std::string_view raw_value) {
    text::decode_form_component(raw_key, key, scratch);
    text::decode_form_component(raw_value, value, scratch);
    auto found = map.params.find(key);
    if (found == map.params.end()) found = map.params.try_emplace(key).first;
    // The ordered map's iterators expose the mapped value as const through `->`, so changing it
    // goes through `value()`.
    found.value().push_back(value);
    if (!deep_objects) return;
    const auto shape = split_deep_object_key(key);
    if (!shape) return;
    auto object = map.deep_objects.find(shape->first);
    if (object == map.deep_objects.end()) object = map.deep_objects.try_emplace(std::string(shape->first)).first;
    auto property = object->second.find(shape->second);
    if (property == object->second.end()) {
      property = object->second.try_emplace(std::string(shape->second)).first;
    }
    property->second.push_back(value);
  });
}

void parse_query_string(QueryMap& map, const text::Url& url, bool deep_objects) {
  if (const std::optional<std::string_view> query = url.query()) parse_query_text(map, *query, deep_objects);
}

const QueryMap::Params::value_type* query_values(const QueryMap& map, std::string_view key) {
  const auto found = map.params.find(key);
  return found == map.params.end() ? nullptr : &*found;
}

}  // namespace kestrova::openapi
