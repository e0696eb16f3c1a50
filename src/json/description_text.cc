/*
 * Turns description text into a value by trying two readers, in the order the caller's flag gives.
 * The first success ends the attempt; the first reader's error is kept in case the second fails
 * too. Only text read as YAML goes through the merge-key walk, which changes the loaded value in
 * place.
 */
#include "json/description_text.h"

#include <fmt/format.h>

#include <vector>

namespace kestrova::json {

std::string SpecificationParseError::message() const {
  return fmt::format("Parse error:\n  JSON: {}\n  YAML: {}", json_error.message(), yaml_error.message());
}

// Cutting at the last '/' keeps a directory's dot from counting: "v1.yaml/spec" leaves "spec", so
// false. Case matters: "a.YAML" is false too.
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
  // Text without "<<" is spared the walk over the whole value.
  if (text.find("<<") != std::string_view::npos) apply_yaml_merge_keys(*loaded);
  return loaded;
}

namespace {

// An empty array passes: its "<<" is removed and adds nothing.
bool is_merge_source(const Value& value) {
  if (value.is_object()) return true;
  const Array* array = value.if_array();
  if (array == nullptr) return false;
  for (const Value& element : *array) {
    if (!element.is_object()) return false;
  }
  return true;
}

// Precedence rests on try_insert keeping a key already present: {a: 1, <<: [{a: 2, b: 3}, {b: 4}]}
// becomes {a: 1, b: 3}.
void merge_from(Object& object, Object&& source) {
  for (Member& member : source) object.try_insert(std::move(member.key), std::move(member.value));
}

}  // namespace

// Innermost first: a container's merge is applied once all its elements and members are done. The
// walk keeps its place in each open container on an explicit stack rather than by recursion.
bool apply_yaml_merge_keys(Value& value) {
  struct Open {
    Value* value;
    std::size_t next = 0;
  };
  bool merged = false;
  std::vector<Open> stack{Open{&value}};
  while (!stack.empty()) {
    Open& top = stack.back();
    Value* child = nullptr;
    if (Array* array = top.value->if_array(); array != nullptr && top.next < array->size()) {
      child = &(*array)[top.next++];
    } else if (Object* object = top.value->if_object(); object != nullptr && top.next < object->size()) {
      child = &object->members()[top.next++].value;
    }
    if (child != nullptr) {
      if (child->is_array() || child->is_object()) stack.push_back(Open{child});
      continue;
    }
    // Taken out before the pop ends the frame `top` refers to. Changing this container now is
    // sound because no open frame points inside it any more.
    Value& done = *top.value;
    stack.pop_back();
    Object* object = done.if_object();
    if (object == nullptr) continue;
    Value* merge = object->find("<<");
    if (merge == nullptr || !is_merge_source(*merge)) continue;
    // Taken out before merging, since inserting members could move the one `merge` points to.
    Value sources = std::move(*object->take("<<"));
    if (Object* single = sources.if_object()) {
      merge_from(*object, std::move(*single));
    } else {
      for (Value& source : sources.as_array()) merge_from(*object, std::move(source.as_object()));
    }
    merged = true;
  }
  return merged;
}

}  // namespace kestrova::json
