// Parameter Objects to targets.
//
// The checks run in a fixed order and the first failure is the result: the object and its "name",
// "in", the boolean flags, then the location with its version's builder. OpenAPI 3 parameters are
// measured by their "schema" or by the schema of their single "content" media type, in the draft
// the description's dialect gives; Swagger 2.0 parameters carry their schema keywords on the
// parameter itself and are always measured as draft 4.
#include "openapi/load/parameters.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/load/hydration.h"
#include "openapi/load/parameter_helpers.h"
#include "openapi/load/references.h"
#include "openapi/load/target_builders.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// The parameter's name, or the detail of a missing or mistyped "name" or "in".
core::Result<std::pair<std::string_view, std::string_view>, DiagnosticDetail> name_and_location(
    const json::Value& parameter) {
  // A parameter that is no object, or an empty one, is reported as missing "name". "name" is
  // settled before "in", so {"name": 5} fails on the type of "name" although "in" is missing too.
  // The returned views point into `parameter`, which has to outlive them.
  const json::Object* object = parameter.if_object();
  const json::Value* name = object && !object->empty() ? object->find("name") : nullptr;
  if (name == nullptr) return core::fail(missing_field("name"));
  if (!name->is_string()) return core::fail(unexpected_type("name", JsonType::String));
  const json::Value* in = object->find("in");
  if (in == nullptr) return core::fail(missing_field("in"));
  if (!in->is_string()) return core::fail(unexpected_type("in", JsonType::String));
  return std::pair<std::string_view, std::string_view>(name->as_string(), in->as_string());
}

// The order of `flags`, not that of the document, decides which error is reported: with both
// "deprecated" and "required" mistyped, an OpenAPI 3 parameter fails on "required", which is
// listed first. An absent flag passes.
template <std::size_t N>
core::Result<void, DiagnosticDetail> check_flags(const json::Value& parameter,
                                                 const std::array<std::string_view, N>& flags) {
  for (std::string_view flag : flags) {
    const json::Value* value = parameter.get(flag);
    if (value != nullptr && !value->is_bool()) return core::fail(unexpected_type(flag, JsonType::Boolean));
  }
  return {};
}

// `absent` is the default of the calling location. The OpenAPI 3 path has already rejected an
// "explode" that is no boolean through check_flags, so there the default stands only for a missing
// member.
bool explode_or(const json::Value& parameter, bool absent) {
  const json::Value* explode = parameter.get("explode");
  return explode != nullptr && explode->is_bool() ? explode->as_bool() : absent;
}

// Hydrates the schema once, ahead of the choice of builder, so a bad schema is reported before a
// bad "style". The builders share the context's target cache.
core::Result<RequestPartCoverage, DiagnosticDetail> parse_openapi3_parameter(LoadContext& context,
                                                                             const json::Value& parameter) {
  auto header = name_and_location(parameter);
  if (!header) return core::fail(std::move(header.error()));
  const auto [name, in] = *header;
  static constexpr std::array<std::string_view, 5> kFlags = {"required", "deprecated", "allowEmptyValue",
                                                             "explode", "allowReserved"};
  if (auto checked = check_flags(parameter, kFlags); !checked) return core::fail(std::move(checked.error()));

  // "querystring" is a location only in OpenAPI 3.2. In earlier versions it falls to the check
  // below and fails, with a list of expected values that leaves it out; a 3.2 description gets the
  // list with all five.
  const bool querystring_known = context.version == DescriptionVersion::OpenApi32;
  if (in == "querystring" && querystring_known) return parameter_content(context, name, parameter);
  // Rejecting unknown locations here is what lets the last `else` of the builder choice stand for
  // "cookie". A new location has to be added to this test, to the expected list and to that
  // choice.
  if (in != "path" && in != "query" && in != "header" && in != "cookie") {
    std::vector<std::string_view> expected = {"query", "header", "path", "cookie"};
    if (querystring_known) expected.push_back("querystring");
    return core::fail(DiagnosticDetail(UnexpectedValue{std::string(in), "in", std::move(expected)}));
  }

  auto content = parameter_content_media_type(context, parameter);
  if (!content) return core::fail(std::move(content.error()));
  const ContentMediaClass media_class = content->media_class;
  // The schema is hydrated in the document it was found in, which may be another file than the
  // parameter's when the Media Type Object was a "$ref". Using the current document instead would
  // resolve the schema's relative references in the wrong place.
  auto hydrated = hydrate_in_document(context, std::move(content->schema), content->document.get());
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  const json::Value& schema = *hydrated;
  // The draft comes from the root description's record even when the schema stands in a referenced
  // file. For a description whose draft is 2020-12, a "$schema" in the schema itself takes
  // precedence over the root's "jsonSchemaDialect".
  const Draft draft = detect_schema_draft(context.document, schema);

  // Only a starting value: each branch below assigns `built` or returns early.
  core::Result<RequestPartCoverage, DiagnosticDetail> built = core::fail(missing_field("in"));
  if (in == "path") {
    auto style = path_parameter_style(parameter);
    if (!style) return core::fail(std::move(style.error()));
    built = build_openapi3_path_parameter_map(name, *style, explode_or(parameter, false), schema, draft,
                                              &context.targets);
  } else if (in == "query") {
    auto style = parameter_style(parameter);
    if (!style) return core::fail(std::move(style.error()));
    built = build_styled_query_parameter_map(name, *style, explode_or(parameter, true), media_class, schema, draft,
                                             &context.targets);
  } else if (in == "header") {
    built = build_openapi3_header_parameter_map(name, explode_or(parameter, false), schema, draft, &context.targets);
  } else {
    built = build_cookie_parameter_map(name, explode_or(parameter, true), schema, draft, &context.targets);
  }
  // A parameter described by "schema" has class None and keeps the settings its builder gave; one
  // described by "content" is marked so that its text is read as JSON or as other content.
  if (built && media_class != ContentMediaClass::None) built->settings.content_media_class = media_class;
  return built;
}

using SwaggerBuilder = core::Result<RequestPartCoverage, DiagnosticDetail> (*)(std::string_view, CollectionFormat,
                                                                               const json::Value&, Draft,
                                                                               TargetCache*);
using FormatReader = core::Result<CollectionFormat, DiagnosticDetail> (*)(const json::Value&);

// The shared route of the four Swagger locations that carry their keywords on the parameter. The
// caller picks the format reader and the builder as a pair: path and header use the reader without
// "multi", query and formData the one with it. Errors surface in the order schema, own format,
// nested formats.
core::Result<RequestPartCoverage, DiagnosticDetail> build_swagger_simple(LoadContext& context,
                                                                         std::string_view name,
                                                                         const json::Value& parameter,
                                                                         bool form_data, FormatReader read_format,
                                                                         SwaggerBuilder build) {
  auto schema = swagger_parameter_schema(
      parameter, form_data ? swagger_form_data_schema_members() : swagger_schema_members(), context);
  if (!schema) return core::fail(std::move(schema.error()));
  // "type" is added only now, after the schema is assembled and hydrated, because the formData
  // member list leaves it out. It is copied as written, whatever its JSON type, and a parameter
  // without "type" leaves the schema without one.
  if (form_data) {
    json::Object* object = schema->if_object();
    const json::Value* type = parameter.get("type");
    if (object != nullptr && type != nullptr) object->insert_or_assign("type", *type);
  }
  // The format is read from the parameter, not from the schema, since the list for path, query and
  // header does not copy "collectionFormat". The nested formats travel inside "items" and are
  // therefore checked on the schema.
  auto format = read_format(parameter);
  if (!format) return core::fail(std::move(format.error()));
  if (auto nested = items_collection_format(*schema); !nested) return core::fail(std::move(nested.error()));
  return build(name, *format, *schema, Draft::Draft4, &context.targets);
}

core::Result<RequestPartCoverage, DiagnosticDetail> parse_swagger_parameter(LoadContext& context,
                                                                            const json::Value& parameter) {
  auto header = name_and_location(parameter);
  if (!header) return core::fail(std::move(header.error()));
  const auto [name, in] = *header;
  static constexpr std::array<std::string_view, 2> kFlags = {"required", "allowEmptyValue"};
  if (auto checked = check_flags(parameter, kFlags); !checked) return core::fail(std::move(checked.error()));

  // A body has its schema in a member of its own, so neither the keyword copying nor the
  // collection formats apply. Only the presence of "schema" is checked here; its value goes to the
  // body builder unhydrated.
  if (in == "body") {
    const json::Value* schema = parameter.get("schema");
    if (schema == nullptr) return core::fail(missing_field("schema"));
    return build_written_swagger_body_map(context, name, *schema);
  }
  if (in == "path") {
    return build_swagger_simple(context, name, parameter, false, &read_collection_format, &build_path_parameter_map);
  }
  if (in == "query") {
    return build_swagger_simple(context, name, parameter, false, &parse_collection_format, &build_query_parameter_map);
  }
  if (in == "header") {
    return build_swagger_simple(context, name, parameter, false, &read_collection_format, &build_header_parameter_map);
  }
  if (in == "formData") {
    return build_swagger_simple(context, name, parameter, true, &parse_collection_format,
                                &build_form_data_parameter_map);
  }
  // Names are compared exactly, so "formdata" ends here, as do "cookie" and "querystring", which
  // are locations of OpenAPI 3 only.
  return core::fail(DiagnosticDetail(
      UnexpectedValue{std::string(in), "in", {"query", "header", "path", "formData", "body"}}));
}

}  // namespace

// Every version other than Swagger 2.0 takes the OpenAPI 3 route. A "$ref" on the parameter itself
// is not followed: an object holding nothing else fails as missing "name". The caller resolves it
// first and keeps the target's document entered, since schemas and media types are resolved
// against the current document.
core::Result<RequestPartCoverage, DiagnosticDetail> parse_parameter(LoadContext& context,
                                                                    const json::Value& parameter) {
  if (context.version == DescriptionVersion::Swagger20) return parse_swagger_parameter(context, parameter);
  return parse_openapi3_parameter(context, parameter);
}

}  // namespace kestrova::openapi
