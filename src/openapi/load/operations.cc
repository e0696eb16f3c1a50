// Operations of a path item (path_items.cc walks the item and calls them).
//
// Each operation fills a fresh slot in a fixed order: identity, path-level then operation
// parameters (an operation parameter replaces the path-level one of the same location and name in
// place), the checks that look across parameters, path targets for undeclared template variables,
// the request body and the responses. Problems are collected per operation and handed to the load
// context at the end, so the diagnostics of one operation stay together and in the order met.
//
// A path item lists at most nine methods; an operation for which no slot is left (reachable only
// through letter-case variants of one method or a "$ref" target beside its own members) is skipped.
#include "openapi/load/operations.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "openapi/load/object_parameters.h"
#include "openapi/load/parameters.h"
#include "openapi/load/references.h"
#include "openapi/load/request_bodies.h"
#include "openapi/load/responses.h"
#include "openapi/load/target_builders.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

std::optional<ParameterLocation> location_named(std::string_view in) {
  if (in == "path") return ParameterLocation::Path;
  if (in == "query") return ParameterLocation::Query;
  if (in == "header") return ParameterLocation::Header;
  if (in == "cookie") return ParameterLocation::Cookie;
  if (in == "body") return ParameterLocation::Body;
  if (in == "formData") return ParameterLocation::FormData;
  if (in == "querystring") return ParameterLocation::Querystring;
  return std::nullopt;
}

// Two or more "querystring" parameters, or one beside "query" parameters, cannot all be read from
// one query string; all targets stay, the conflict is reported once.
void check_querystring(const OperationCoverage& slot, std::vector<Diagnostic>& diagnostics) {
  std::size_t querystring = 0;
  bool query = false;
  for (const RequestPartCoverage& target : slot.targets) {
    if (target.location == ParameterLocation::Querystring) ++querystring;
    if (target.location == ParameterLocation::Query) query = true;
  }
  if (querystring >= 2) {
    diagnostics.push_back(Diagnostic{std::nullopt, QuerystringConflict{ParameterLocation::Querystring}});
  } else if (querystring == 1 && query) {
    diagnostics.push_back(Diagnostic{std::nullopt, QuerystringConflict{ParameterLocation::Query}});
  }
}

void parse_operation_request_body(LoadContext& context, OperationCoverage& slot, const json::Value& operation,
                                  std::vector<Diagnostic>& diagnostics) {
  const json::Value* request_body = operation.get("requestBody");
  if (request_body == nullptr || !request_body->is_object()) return;
  const json::Value* reference = request_body->get("$ref");
  if (reference == nullptr) {
    parse_request_body(context, slot, *request_body, diagnostics);
    return;
  }
  auto target = enter_reference(context, *reference, true);
  const LeaveReference leave(context);
  if (!target) {
    diagnostics.push_back(Diagnostic{RequestBodySubject{}, std::move(target.error())});
  } else if (!(*target)->is_object()) {
    diagnostics.push_back(Diagnostic{RequestBodySubject{}, unexpected_type("$ref", JsonType::Object)});
  } else {
    parse_request_body(context, slot, **target, diagnostics);
  }
}

}  // namespace

ParameterList path_item_parameters(const json::Value& path_item, const ParameterList& fallback) {
  const json::Value* parameters = path_item.get("parameters");
  if (parameters == nullptr) return fallback;
  ParameterList list;
  if (const json::Array* elements = parameters->if_array()) {
    list.reserve(elements->size());
    for (const json::Value& element : *elements) list.push_back(&element);
  }
  return list;
}

OperationCoverage* start_operation(PathItem& item, http::Method method, const json::Value& operation,
                                   std::vector<Diagnostic>& diagnostics) {
  if (method == http::Method::None) return nullptr;
  OperationCoverage* slot = add_operation_slot(item, method);
  if (slot == nullptr) return nullptr;

  if (const json::Value* id = operation.get("operationId"); id != nullptr && id->is_string()) {
    slot->operation_id = id->as_string();
  } else {
    slot->operation_id.reset();
  }
  slot->deprecated = false;
  if (const json::Value* deprecated = operation.get("deprecated")) {
    if (deprecated->is_bool()) {
      slot->deprecated = deprecated->as_bool();
    } else {
      diagnostics.push_back(Diagnostic{std::nullopt, unexpected_type("deprecated", JsonType::Boolean)});
    }
  }
  std::vector<std::string> tags;
  if (const json::Value* listed = operation.get("tags"); listed != nullptr && listed->is_array()) {
    for (const json::Value& tag : listed->as_array()) {
      if (tag.is_string()) tags.push_back(tag.as_string());
    }
  }
  slot->tags = std::move(tags);
  return slot;
}

void parse_operation(PathItem& item, std::string_view key, std::string_view path, LoadContext& context,
                     const json::Value& operation, const ParameterList& path_parameters) {
  const http::Method method = http::parse_method(key);
  std::vector<Diagnostic> diagnostics;
  OperationCoverage* slot = start_operation(item, method, operation, diagnostics);
  if (slot == nullptr) return;

  for (const json::Value* parameter : path_parameters) parse_parameter_element(context, *slot, *parameter, diagnostics);
  parse_operation_parameters(context, *slot, operation, diagnostics);
  check_querystring(*slot, diagnostics);
  fill_claimed_names(slot->targets);
  add_undeclared_path_parameters(context, *slot, path, diagnostics);
  parse_operation_request_body(context, *slot, operation, diagnostics);
  parse_responses(context, *slot, operation, diagnostics, ResponseForm{});
  add_operation_diagnostics(context, method, path, std::move(diagnostics));
}

void parse_additional_operations(PathItem& item, std::string_view path, const json::Value& path_item,
                                 LoadContext& context, const ParameterList& path_parameters) {
  const json::Value* additional = path_item.get("additionalOperations");
  if (additional == nullptr || !additional->is_object()) return;
  for (const json::Member& member : additional->as_object()) {
    const http::Method method = http::parse_method(member.key);
    if (method != http::Method::None && operation_for_method(item, method) == nullptr) {
      if (member.value.is_object()) parse_operation(item, member.key, path, context, member.value, path_parameters);
      continue;
    }
    auto* list = &context.diagnostics;
    list->push_back(LocatedDiagnostic{
        std::string(path), Diagnostic{std::nullopt, UnexpectedValue{member.key, "additionalOperations", {}}},
        method});
  }
}

std::optional<DiagnosticSubject> parameter_subject(const json::Value& parameter) {
  const json::Value* name = parameter.get("name");
  const json::Value* in = parameter.get("in");
  if (name == nullptr || !name->is_string() || in == nullptr || !in->is_string()) return std::nullopt;
  const std::optional<ParameterLocation> location = location_named(in->as_string());
  if (!location) return std::nullopt;
  return ParameterSubject{name->as_string(), *location};
}

void add_parameter_target(OperationCoverage& slot, RequestPartCoverage target) {
  for (RequestPartCoverage& existing : slot.targets) {
    if (existing.location == target.location && existing.name == target.name) {
      existing = std::move(target);
      return;
    }
  }
  slot.targets.push_back(std::move(target));
}

// Adds the parameter `declared` builds, or its diagnostic. One that cannot be built still replaces
// a parameter of its name and location that the path item declared: the operation's declaration
// holds, and what it declares is not measured.
void add_declared_parameter(LoadContext& context, OperationCoverage& slot, const json::Value& declared,
                            std::vector<Diagnostic>& diagnostics) {
  auto built = parse_parameter(context, declared);
  if (built) {
    add_parameter_target(slot, std::move(*built));
    return;
  }
  std::optional<DiagnosticSubject> subject = parameter_subject(declared);
  if (const auto* parameter = subject ? std::get_if<ParameterSubject>(&*subject) : nullptr) {
    std::erase_if(slot.targets, [&](const RequestPartCoverage& target) {
      return target.location == parameter->location && target.name == parameter->name;
    });
  }
  diagnostics.push_back(Diagnostic{std::move(subject), std::move(built.error())});
}

void parse_parameter_element(LoadContext& context, OperationCoverage& slot, const json::Value& element,
                             std::vector<Diagnostic>& diagnostics) {
  const json::Value* reference = element.is_object() ? element.get("$ref") : nullptr;
  if (reference == nullptr) {
    add_declared_parameter(context, slot, element, diagnostics);
    return;
  }
  auto target = enter_reference(context, *reference, true);
  const LeaveReference leave(context);
  if (!target) {
    diagnostics.push_back(Diagnostic{std::nullopt, std::move(target.error())});
  } else {
    add_declared_parameter(context, slot, **target, diagnostics);
  }
}

void parse_operation_parameters(LoadContext& context, OperationCoverage& slot, const json::Value& operation,
                                std::vector<Diagnostic>& diagnostics) {
  const json::Value* parameters = operation.get("parameters");
  if (parameters == nullptr || !parameters->is_array()) return;
  for (const json::Value& element : parameters->as_array()) parse_parameter_element(context, slot, element, diagnostics);
}

void add_undeclared_path_parameters(LoadContext& context, OperationCoverage& slot, std::string_view path,
                                    const std::vector<Diagnostic>& diagnostics) {
  const bool modern = context.version == DescriptionVersion::OpenApi31 || context.version == DescriptionVersion::OpenApi32;
  const Draft draft = modern ? Draft::Draft202012 : Draft::Draft4;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = path.find('{', at);
    if (open == std::string_view::npos) return;
    const std::size_t close = path.find('}', open + 1);
    const std::size_t end = close == std::string_view::npos ? path.size() : close;
    const std::string_view name = path.substr(open + 1, end - open - 1);
    at = close == std::string_view::npos ? path.size() : close + 1;
    if (name.empty()) continue;

    // A declared parameter covers its variable whether or not it could be built: one that failed
    // (an invalid schema) has left a diagnostic naming it, and stays unmeasured rather than being
    // measured against a schema the description never wrote.
    const bool declared =
        std::ranges::any_of(slot.targets,
                            [&](const RequestPartCoverage& target) {
                              return target.location == ParameterLocation::Path && target.name == name;
                            }) ||
        std::ranges::any_of(diagnostics, [&](const Diagnostic& diagnostic) {
          const auto* subject =
              diagnostic.subject ? std::get_if<ParameterSubject>(&*diagnostic.subject) : nullptr;
          return subject != nullptr && subject->location == ParameterLocation::Path && subject->name == name;
        });
    if (declared) continue;

    json::Object schema;
    schema.insert_or_assign("type", json::Value::string("string"));
    const json::Value string_schema(std::move(schema));
    auto built = context.version == DescriptionVersion::Swagger20
                     ? build_path_parameter_map(name, CollectionFormat::Csv, string_schema, draft, &context.targets)
                     : build_openapi3_path_parameter_map(name, PathStyle::Simple, false, string_schema, draft,
                                                         &context.targets);
    // Nothing the description wrote can make this fail; a failure leaves the variable unmeasured.
    if (built) add_parameter_target(slot, std::move(*built));
  }
}

}  // namespace kestrova::openapi
