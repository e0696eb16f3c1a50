// A path item is walked member by member in key order. A "$ref" member (which sorts before every
// method name) is followed with its document entered, so references inside the referenced path item
// resolve against the file that holds it; its members are read as operations under that document,
// then the walk returns to the referring document for the item's own members. Only members whose
// value is an object are operations, whether they stand in the item or in its "$ref" target.
#include "openapi/load/path_items.h"

#include <string>
#include <utility>

#include "openapi/load/operations.h"
#include "openapi/load/references.h"
#include "openapi/load/swagger_operations.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// The operation parser of the document's family.
void parse_versioned_operation(PathItem& item, std::string_view key, std::string_view path, LoadContext& context,
                               const json::Value& operation, const ParameterList& path_parameters) {
  if (context.version == DescriptionVersion::Swagger20) {
    parse_swagger_operation(item, key, path, context, operation, path_parameters);
  } else {
    parse_operation(item, key, path, context, operation, path_parameters);
  }
}

}  // namespace

void parse_path_item(PathItem& item, std::string_view path, const json::Value& path_item, LoadContext& context) {
  const json::Object* members = path_item.if_object();
  if (members == nullptr) return;
  const ParameterList own_parameters = path_item_parameters(path_item, {});
  const bool swagger = context.version == DescriptionVersion::Swagger20;
  for (const json::Member& member : *members) {
    if (member.key == "$ref") {
      auto target = enter_reference(context, member.value, true);
      const LeaveReference leave(context);
      // The operations of a path item that cannot be followed are out of every total: say so, at
      // the path item, as for any other reference the loader cannot follow.
      if (!target || !(*target)->is_object()) {
        DiagnosticDetail detail = target ? unexpected_type("$ref", JsonType::Object) : std::move(target.error());
        context.diagnostics.push_back(
            LocatedDiagnostic{std::string(path), Diagnostic{std::nullopt, std::move(detail)}, http::Method::None});
      } else {
        const json::Value& referenced = **target;
        const ParameterList parameters = path_item_parameters(referenced, own_parameters);
        for (const json::Member& inner : referenced.as_object()) {
          // As for the item's own members: a method whose value is no object declares no operation.
          if (!inner.value.is_object()) continue;
          parse_versioned_operation(item, inner.key, path, context, inner.value, parameters);
        }
        if (!swagger) parse_additional_operations(item, path, referenced, context, parameters);
      }
      continue;
    }
    if (!member.value.is_object()) continue;
    parse_versioned_operation(item, member.key, path, context, member.value, own_parameters);
  }
  if (!swagger) parse_additional_operations(item, path, path_item, context, own_parameters);
}

}  // namespace kestrova::openapi
