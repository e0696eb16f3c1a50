#include "openapi/object_parameters.h"

#include "json/value.h"
#include "openapi/schema_probes.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

bool is_query_parameter(const RequestPartCoverage& target) {
  return target.location == ParameterLocation::Query && target.schema;
}

const json::Value& resolved_schema(const RequestPartCoverage& target) {
  const json::Value& root = target.schema->value();
  return follow_ref_chain(root, root);
}

}  // namespace

std::vector<std::string>* object_parameter_properties(RequestPartCoverage& target) {
  if (target.family != TargetFamily::OpenApi3 || !is_query_parameter(target) || !target.settings.explode) {
    return nullptr;
  }
  if (!target.settings.value_types.contains(validator::numbers::JsonType::Object)) return nullptr;
  const json::Value& schema = resolved_schema(target);
  if (!schema.is_object()) return nullptr;
  if (const json::Value* properties = schema.get("properties"); properties != nullptr && properties->is_object()) {
    return nullptr;
  }
  const json::Value* additional = schema.get("additionalProperties");
  if (additional == nullptr || (additional->is_bool() && !additional->as_bool())) return nullptr;
  return &target.foreign_names;
}

std::vector<std::pair<std::size_t, std::vector<std::string>>> collect_object_parameter_names(
    const std::vector<RequestPartCoverage>& targets) {
  std::vector<std::pair<std::size_t, std::vector<std::string>>> claimed;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const RequestPartCoverage& target = targets[index];
    if (!is_query_parameter(target)) continue;
    std::vector<std::string> names{target.name};
    if (target.settings.explode) {
      const json::Value& schema = resolved_schema(target);
      if (const json::Value* properties = schema.get("properties"); properties != nullptr && properties->is_object()) {
        for (const json::Member& member : properties->as_object()) names.push_back(member.key);
      }
    }
    claimed.emplace_back(index, std::move(names));
  }
  return claimed;
}

}  // namespace kestrova::openapi
