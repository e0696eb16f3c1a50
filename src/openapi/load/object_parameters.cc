/*
 * Works out which query keys a free-form object parameter must leave to its neighbours. One pass
 * collects the names that each query parameter claims; fill_claimed_names then gives each
 * free-form target the names of all the others. It needs the operation's complete target list,
 * since a parameter added later would be missing from the lists already written.
 */
#include "openapi/load/object_parameters.h"

#include "json/value.h"
#include "openapi/model/schema_probes.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

bool is_query_parameter(const RequestPartCoverage& target) {
  return target.location == ParameterLocation::Query && target.schema;
}

// An exploded, form-style query parameter measured by its "schema", whose values may be objects.
bool is_exploded_object(const RequestPartCoverage& target) {
  return target.family == TargetFamily::OpenApi3 && is_query_parameter(target) && target.settings.explode &&
         target.query_style() == QueryStyle::Form &&
         target.settings.content_media_class == ContentMediaClass::None &&
         target.settings.value_types.contains(validator::numbers::JsonType::Object);
}

// Dereferences target.schema unchecked, so call it only once is_query_parameter or
// is_exploded_object has held for the target.
const json::Value& resolved_schema(const RequestPartCoverage& target) {
  const json::Value& root = target.schema->value();
  return *follow_ref_chain(root, root).value;
}

// Null both when "properties" is missing and when it is not an object.
const json::Object* properties_of(const json::Value& schema) {
  const json::Value* properties = schema.get("properties");
  return properties != nullptr ? properties->if_object() : nullptr;
}

}  // namespace

std::vector<std::string>* free_form_object_parameter(RequestPartCoverage& target) {
  if (!is_exploded_object(target)) return nullptr;
  const json::Value& schema = resolved_schema(target);
  const json::Object* object = schema.if_object();
  // Boolean schemas and the empty schema stop here, and so does one whose "properties" is an
  // object.
  if (object == nullptr || object->empty() || properties_of(schema) != nullptr) return nullptr;
  const json::Value* additional = object->find("additionalProperties");
  // The keyword has to be written out: a schema without it does not qualify, while true or a
  // schema object does.
  if (additional == nullptr || (additional->is_bool() && !additional->as_bool())) return nullptr;
  return &target.foreign_names;
}

std::vector<std::pair<std::size_t, std::vector<std::string>>> query_parameter_claimed_names(
    const std::vector<RequestPartCoverage>& targets) {
  std::vector<std::pair<std::size_t, std::vector<std::string>>> claimed;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const RequestPartCoverage& target = targets[index];
    if (!is_query_parameter(target)) continue;
    std::vector<std::string> names{target.name};
    // An exploded object "filter" with properties "a" and "b" claims "filter", "a" and "b"; other
    // query parameters claim just their own name.
    if (is_exploded_object(target)) {
      if (const json::Object* properties = properties_of(resolved_schema(target))) {
        for (const json::Member& member : *properties) names.push_back(member.key);
      }
    }
    claimed.emplace_back(index, std::move(names));
  }
  return claimed;
}

void fill_claimed_names(std::vector<RequestPartCoverage>& targets) {
  std::vector<std::pair<std::size_t, std::vector<std::string>>> claimed;
  bool computed = false;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    std::vector<std::string>* foreign = free_form_object_parameter(targets[index]);
    if (foreign == nullptr) continue;
    // Collected at the first free-form target and reused, which holds because the loop writes only
    // foreign_names, and the claims do not depend on it.
    if (!computed) {
      claimed = query_parameter_claimed_names(targets);
      computed = true;
    }
    std::vector<std::string> names;
    for (const auto& [other, own] : claimed) {
      // Skips the target's own entry by index, not by name. With "page" at 0 and a free-form
      // "filter" at 1, "filter" receives just "page".
      if (other != index) names.insert(names.end(), own.begin(), own.end());
    }
    *foreign = std::move(names);
  }
}

}  // namespace kestrova::openapi
