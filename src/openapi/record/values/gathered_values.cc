/*
 * Builds JSON objects and arrays from texts that are spread over several query or form keys. Most
 * builders look up the schema of a member or item, derive coercion options from it and let
 * coerce_scalar_text read each text. Dotted keys take two functions that call each other:
 * coerce_parameter_value groups pairs by their first path segment, and coerce_path_group reads a
 * group as a leaf or goes one level deeper. The paths are views into the query's keys, so the
 * query entries must outlive the pairs.
 */
#include "openapi/record/values/gathered_values.h"

#include <cstdint>
#include <map>

#include "core/ascii.h"
#include "core/overloaded.h"
#include "openapi/model/schema_probes.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// Pieces gathered into one member or element are read whole, never split inside their text.
constexpr NestedStyle kGatheredStyle{true, QueryStyle::Form};

// Derives the options anew on each call; the loops below that read many texts by one schema derive
// them once and call coerce_scalar_text directly.
json::Value read_with(std::string_view text, const json::Value& schema, const json::Value& root) {
  return coerce_scalar_text(text, schema_coercion_options(schema, root), kGatheredStyle, schema, root);
}

// A missing "type" or a list of types gives an empty view, which coerce_parameter_value treats as
// neither object nor array. A "$ref" is not followed.
std::string_view schema_type(const json::Value& schema) {
  const json::Value* type = schema.get("type");
  return type != nullptr && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
}

// The path split at its first '.': the segment and the rest (empty without a '.').
std::pair<std::string_view, std::string_view> first_segment(std::string_view path) {
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {path, std::string_view()};
  // "a.b.c" gives "a" and "b.c". A trailing dot leaves an empty rest, so "a." and "a" come out the
  // same.
  return {path.substr(0, dot), path.substr(dot + 1)};
}

// An optional '+' and one or more ASCII digits (leading zeros allowed) up to 4294967295.
std::optional<std::uint32_t> array_index(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  // Also turns away a lone '+', which is empty once the sign is removed.
  if (segment.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : segment) {
    if (!core::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after every digit, so the 64-bit value never grows past ten times the limit plus nine
    // and cannot overflow, however long the segment is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_claimed(std::string_view key, std::span<const std::string> claimed_names) {
  for (const std::string& name : claimed_names) {
    if (key == name) return true;
    // The name must end at a '.' or '[': "filter" claims "filter.a" and "filter[a]" but not
    // "filters". The size test comes first so that the byte after the name exists.
    if (key.size() > name.size() && key.starts_with(name) && (key[name.size()] == '.' || key[name.size()] == '[')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<CoercionOptions> probed_coercion_options(const json::Value& schema, const json::Value& root) {
  auto types = probe_combinators(schema, root);
  // Passes on that the probe had no answer instead of an empty type set;
  // build_exploded_object_value then reads the values as a list.
  if (!types) return std::nullopt;
  CoercionOptions options;
  options.types = *types;
  options.digit_strings = probe_digit_pattern(schema, root);
  return options;
}

std::optional<std::vector<DottedPair>> collect_dotted_pairs(const QueryMap::Params& entries, std::string_view name) {
  std::vector<DottedPair> pairs;
  for (const auto& [key, values] : entries) {
    // The two extra bytes are the '.' and at least one byte of path: for the name "f", "f.a" is
    // taken and "f." is not. The size test also keeps the index within the key.
    if (key.size() < name.size() + 2 || !std::string_view(key).starts_with(name) || key[name.size()] != '.') continue;
    if (values.empty()) continue;
    pairs.push_back({std::string_view(key).substr(name.size() + 1), values[0]});
  }
  // A list that is returned therefore has at least one pair, which coerce_parameter_value needs
  // when it reads the front one.
  if (pairs.empty()) return std::nullopt;
  return pairs;
}

json::Value coerce_parameter_value(std::span<const DottedPair> pairs, const json::Value& schema) {
  const std::string_view type = schema_type(schema);
  if (type == "object") {
    std::map<std::string_view, std::vector<DottedPair>> groups;  // ascending byte order
    for (const DottedPair& pair : pairs) {
      const auto [segment, rest] = first_segment(pair.path);
      // Pairs keep their order within a group: "a.x", "b" and "a.y" give the group "a" with "x"
      // and "y", and the group "b" with an empty path.
      groups[segment].push_back({rest, pair.value});
    }
    const json::Value* properties = schema.get("properties");
    json::Object object;
    for (const auto& [segment, group] : groups) {
      // A segment without a declared property is kept and read by an empty schema.
      const json::Value* member = properties != nullptr ? properties->get(segment) : nullptr;
      object.insert_or_assign(std::string(segment),
                              coerce_path_group(group, member != nullptr ? *member : new_empty_object()));
    }
    return json::Value(std::move(object));
  }
  if (type == "array") {
    const json::Value* items = schema.get("items");
    const json::Value& item_schema = items != nullptr && items->is_object() ? *items : new_empty_object();
    std::map<std::uint32_t, std::vector<DottedPair>> groups;
    for (const DottedPair& pair : pairs) {
      const auto [segment, rest] = first_segment(pair.path);
      // Segments that are no index are dropped. "1", "01" and "+1" are the same index and end up
      // in one group.
      if (const std::optional<std::uint32_t> index = array_index(segment)) groups[*index].push_back({rest, pair.value});
    }
    json::Array array;
    array.reserve(groups.size());
    // Elements follow the numeric order of the indices and gaps close up: the indices 10 and 2
    // give two elements, that of 2 first.
    for (const auto& [index, group] : groups) array.push_back(coerce_path_group(group, item_schema));
    return json::Value(std::move(array));
  }
  // For any other type the first pair gives the value, whatever is left of its path.
  return read_with(pairs.front().value, schema, schema);
}

json::Value coerce_path_group(std::span<const DottedPair> pairs, const json::Value& schema) {
  if (pairs.size() == 1 && pairs.front().path.empty()) return read_with(pairs.front().value, schema, schema);
  std::vector<DottedPair> deeper;
  for (const DottedPair& pair : pairs) {
    // When a key comes both plain and with a deeper path, as "a=1" and "a.b=2" do within one
    // parameter, the deeper pairs win and the plain value is dropped.
    if (!pair.path.empty()) deeper.push_back(pair);
  }
  // Only repeated plain values are left here, such as those of "a" and "a.", and the first one is
  // read.
  if (deeper.empty()) return read_with(pairs.front().value, schema, schema);
  return coerce_parameter_value(deeper, schema);
}

json::Value build_deep_object_value(const QueryMap::DeepObject& properties, const json::Value& schema) {
  constexpr NestedStyle kDeepObject{true, QueryStyle::DeepObject};
  json::Object object;
  for (const auto& [key, values] : properties) {
    const json::Value* member = property_schema(schema, schema, key);
    CoercionOptions options;
    if (member != nullptr) {
      options = schema_coercion_options(*member, schema);
    } else {
      // A key the schema does not describe is read with String as its only type.
      options.types = JsonType::String;
      options.digit_strings = true;
    }
    const json::Value& member_schema = member != nullptr ? *member : new_empty_object();
    // The number of values decides the shape, not the schema: one value is stored as it is read,
    // while two or more, or none, give an array.
    if (values.size() == 1) {
      object.insert_or_assign(key, coerce_scalar_text(values[0], options, kDeepObject, member_schema, schema));
    } else {
      json::Array array;
      for (const std::string& value : values) {
        array.push_back(coerce_scalar_text(value, options, kDeepObject, member_schema, schema));
      }
      object.insert_or_assign(key, json::Value(std::move(array)));
    }
  }
  return json::Value(std::move(object));
}

json::Value build_exploded_object_value(const QueryMap& query, const json::Object& properties,
                                        const json::Value& schema) {
  json::Object object;
  // Walks the schema's properties and not the query, so undeclared keys are ignored.
  for (const json::Member& member : properties) {
    const auto* entry = query_values(query, member.key);
    if (entry == nullptr) continue;
    const QueryValues& values = entry->second;
    const std::optional<CoercionOptions> options = probed_coercion_options(member.value, schema);
    // The list reading below thus serves both types that admit arrays and a probe without an
    // answer. There an empty value list gives [], while here the member is left out.
    if (options && !options->types.contains(JsonType::Array)) {
      if (values.empty()) continue;
      object.insert_or_assign(member.key,
                              coerce_scalar_text(values[0], *options, kGatheredStyle, member.value, schema));
    } else {
      object.insert_or_assign(member.key, json::Value(coerce_value_list(values, member.value, schema)));
    }
  }
  return json::Value(std::move(object));
}

const json::Value* additional_properties_schema(const json::Value& schema) {
  const json::Value* additional = schema.get("additionalProperties");
  // An absent keyword is treated like false, so free-form members are gathered only when the
  // schema spells it out. A literal true is returned as the schema to read by.
  if (additional == nullptr || (additional->is_bool() && !additional->as_bool())) return nullptr;
  return additional;
}

json::Value build_free_form_object_value(const QueryMap::Params& entries, const json::Value& additional,
                                         const json::Value& schema, std::span<const std::string> claimed_names) {
  const CoercionOptions options = schema_coercion_options(additional, schema);
  json::Object object;
  for (const auto& [key, values] : entries) {
    // Keys that belong to other parameters by name, or by name with a '.' or '[' after it, stay
    // out of the object.
    if (values.empty() || is_claimed(key, claimed_names)) continue;
    object.insert_or_assign(key, coerce_scalar_text(values[0], options, kGatheredStyle, additional, schema));
  }
  return json::Value(std::move(object));
}

json::Array coerce_value_list(std::span<const std::string_view> values, const json::Value& schema,
                              const json::Value& root) {
  // One set of options serves all the texts, and the result has one element per text in the same
  // order.
  const RepeatedItemOptions items = repeated_item_options(schema, root);
  json::Array array;
  array.reserve(values.size());
  for (std::string_view value : values) {
    array.push_back(coerce_scalar_text(value, items.options, kGatheredStyle, items.item_schema, root));
  }
  return array;
}

json::Array coerce_value_list(const QueryValues& values, const json::Value& schema, const json::Value& root) {
  // The views point into values and are used only during this call.
  std::vector<std::string_view> views;
  views.reserve(values.size());
  for (const std::string& value : values) views.push_back(value);
  return coerce_value_list(std::span<const std::string_view>(views), schema, root);
}

void gather_array_fields(json::Object& output, const CollectedFields& fields, const json::Object& properties,
                         const json::Value& root) {
  for (const auto& [name, values] : fields) {
    const json::Value* member = properties.find(name);
    // Fields without a declared property are left out of the output.
    if (member == nullptr) continue;
    const RepeatedItemOptions items = repeated_item_options(*member, root);
    // Decides whether a decoded array is one element or a run of them. With integer items, [1, 2]
    // followed by 3 gives [1, 2, 3]; with items that admit arrays it gives [[1, 2], 3].
    const bool items_admit_arrays = items.options.types.contains(JsonType::Array);
    json::Array array;
    for (const CollectedFieldValue& value : values) {
      std::visit(core::Overloaded{
                     [&](const std::string& text) {
                       array.push_back(
                           coerce_scalar_text(text, items.options, kGatheredStyle, items.item_schema, root));
                     },
                     [&](const json::Value& decoded) {
                       if (const json::Array* elements = decoded.if_array(); elements && !items_admit_arrays) {
                         array.insert(array.end(), elements->begin(), elements->end());
                       } else {
                         array.push_back(decoded);
                       }
                     },
                 },
                 value);
    }
    // Replaces what output held under this name. Even a single value is stored as an array.
    output.insert_or_assign(name, json::Value(std::move(array)));
  }
}

}  // namespace kestrova::openapi
