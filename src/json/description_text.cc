#include "json/description_text.h"

#include <fmt/format.h>

namespace kestrova::json {

std::string SpecificationParseError::message() const {
  return fmt::format("Parse error:\n  JSON: {}\n  YAML: {}", json_error.message(), yaml_error.message());
}

bool is_yaml_first(std::string_view path) noexcept {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return extension == "yaml" || extension == "yml";
}

core::Result<Value, SpecificationParseError> parse_specification_text(std::string_view text,
                                                                      bool yaml_first) {
  if (yaml_first) {
    auto yaml = parse_yaml_specification(text);
    if (yaml) return std::move(*yaml);
    auto json = read_json(text);
    if (json) return std::move(*json);
    return core::fail(SpecificationParseError{std::move(json.error()), std::move(yaml.error())});
  }
  auto json = read_json(text);
  if (json) return std::move(*json);
  auto yaml = parse_yaml_specification(text);
  if (yaml) return std::move(*yaml);
  return core::fail(SpecificationParseError{std::move(json.error()), std::move(yaml.error())});
}

core::Result<Value, YamlError> parse_yaml_specification(std::string_view text) {
  auto loaded = read_yaml(text);
  if (!loaded) return loaded;
  if (text.find("<<") != std::string_view::npos) apply_yaml_merge_keys(*loaded);
  return loaded;
}

namespace {

bool is_merge_source(const Value& value) {
  if (value.is_object()) return true;
  const Array* array = value.if_array();
  if (array == nullptr) return false;
  for (const Value& element : *array) {
    if (!element.is_object()) return false;
  }
  return true;
}

void merge_from(Object& object, Object&& source) {
  for (Member& member : source) object.try_insert(std::move(member.key), std::move(member.value));
}

}  // namespace

bool apply_yaml_merge_keys(Value& value) {
  if (Array* array = value.if_array()) {
    bool merged = false;
    for (Value& element : *array) merged |= apply_yaml_merge_keys(element);
    return merged;
  }
  Object* object = value.if_object();
  if (object == nullptr) return false;
  bool merged = false;
  for (Member& member : *object) merged |= apply_yaml_merge_keys(member.value);
  Value* merge = object->find("<<");
  if (merge == nullptr || !is_merge_source(*merge)) return merged;
  Value sources = std::move(*object->take("<<"));
  if (Object* single = sources.if_object()) {
    merge_from(*object, std::move(*single));
  } else {
    for (Value& source : sources.as_array()) merge_from(*object, std::move(source.as_object()));
  }
  return true;
}

}  // namespace kestrova::json
