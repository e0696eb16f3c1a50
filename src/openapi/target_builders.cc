/*
 * Turns a schema of the description into a target that recording can measure: a compiled
 * validator, a stored schema and a new coverage map. The parameter builders of both families pass
 * through parameter_target and differ in the family, location, explode flag and style byte they
 * give it; the body and response builders assemble their targets themselves. Builders work on a
 * copy, because compile_prepared takes the schema by mutable reference, and they store that copy
 * only after compiling. The first failing step ends a build with its diagnostic, so no partly
 * filled target is returned.
 */
#include "openapi/target_builders.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "json/shared_value.h"
#include "openapi/hydration.h"
#include "openapi/references.h"
#include "openapi/request_bodies.h"
#include "openapi/schema_probes.h"

namespace kestrova::openapi {
namespace {

// Each call wraps a new map, so no two targets start out with the same one.
TargetCoverage fresh_coverage() {
  TargetCoverage coverage;
  coverage.map = coverage::SharedKeywordMap(coverage::KeywordCoverageMap());
  return coverage;
}

// The builder's failure: the validator's error, shared so that the detail stays copyable.
DiagnosticDetail schema_error(validator::BoxedError error) {
  return DiagnosticDetail(SchemaError{std::shared_ptr<const validator::ValidationError>(std::move(error))});
}

// The schema is passed on by mutable reference, so callers give a value of their own and not the
// description's. Request targets pass "readOnly" as the marker and response targets "writeOnly";
// `body_schema` is true for whole bodies and false for parameters.
core::Result<PreparedValidator, DiagnosticDetail> compile_prepared(json::Value& schema, Draft draft,
                                                                   std::string_view hidden_marker,
                                                                   bool body_schema) {
  auto compiled = compile_openapi_schema(schema, draft, hidden_marker, body_schema);
  if (!compiled) return core::fail(schema_error(std::move(compiled.error())));
  return std::move(*compiled);
}

// `style` is a bare byte whose meaning depends on the family and location: a CollectionFormat for
// Swagger 2.0, a PathStyle or QueryStyle for OpenAPI 3 path and query parameters, and 0 for
// OpenAPI 3 headers and cookies.
core::Result<RequestPartCoverage, DiagnosticDetail> parameter_target(TargetFamily family,
                                                                     ParameterLocation location,
                                                                     std::string_view name,
                                                                     const json::Value& schema, Draft draft,
                                                                     bool explode, std::uint8_t style) {
  json::Value prepared = schema;
  // The validator knows no "file" type: a Swagger 2.0 file parameter compiles without it and
  // keeps it in its stored schema.
  std::optional<json::Value> file_type;
  // Only form data gets this treatment; a "file" type in another location goes to the validator as
  // written. The object test comes first because a schema may also be a boolean, which has no
  // members to take.
  if (location == ParameterLocation::FormData && prepared.is_object()) {
    if (const json::Value* type = prepared.get("type"); type && type->is_string() && type->as_string() == "file") {
      // {"type": "file", "description": "x"} is compiled as {"description": "x"}, with the type
      // held aside until the compile is over.
      file_type = prepared.as_object().take("type");
    }
  }
  auto compiled = compile_prepared(prepared, draft, "readOnly", false);
  if (!compiled) return core::fail(std::move(compiled.error()));
  // Put back before the probes and the store: is_file_parameter reads it from the stored schema
  // during recording, and would find no file parameter without it.
  if (file_type) prepared.as_object().insert_or_assign("type", std::move(*file_type));
  // The schema is its own root here, so local references are resolved inside it and not in the
  // whole description. A "type" that is neither a string nor an array fails the build at this
  // point.
  auto types = probe_combinators(prepared, prepared);
  if (!types) return core::fail(std::move(types.error()));
  RequestPartCoverage target;
  target.family = family;
  target.location = location;
  target.name = std::string(name);
  target.validator = std::move(*compiled);
  target.coverage = fresh_coverage();
  target.settings.explode = explode;
  target.settings.numeric_hint = probe_digit_pattern(prepared, prepared);
  // Recording depends on this set: multi_array gathers a repeated key into one array only when
  // Array is in it.
  target.settings.value_types = *types;
  target.settings.style = style;
  // Moves `prepared` away, so the probes that read it have to run earlier.
  target.schema = json::make_shared_value(std::move(prepared));
  return target;
}

}  // namespace

core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_path_parameter_map(
    std::string_view name, PathStyle style, bool explode, const json::Value& schema, Draft draft) {
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Path, name, schema, draft, explode,
                          static_cast<std::uint8_t>(style));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_styled_query_parameter_map(
    std::string_view name, QueryStyle style, bool explode, ContentMediaClass, const json::Value& schema,
    Draft draft) {
  // The builder always writes class none; the parameter parser stores the class it found.
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Query, name, schema, draft, explode,
                          static_cast<std::uint8_t>(style));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_header_parameter_map(
    std::string_view name, bool explode, const json::Value& schema, Draft draft) {
  // This builder takes no style from its caller, so the style byte is a fixed 0; the cookie
  // builder does the same.
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Header, name, schema, draft, explode, 0);
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_cookie_parameter_map(std::string_view name, bool explode,
                                                                               const json::Value& schema,
                                                                               Draft draft) {
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Cookie, name, schema, draft, explode, 0);
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_path_parameter_map(std::string_view name,
                                                                             CollectionFormat format,
                                                                             const json::Value& schema,
                                                                             Draft draft) {
  // Swagger 2.0 parameters have no explode flag, so false is fixed and the collection format,
  // carried in the style byte, alone says how a list is written.
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::Path, name, schema, draft, false,
                          static_cast<std::uint8_t>(format));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_query_parameter_map(std::string_view name,
                                                                              CollectionFormat format,
                                                                              const json::Value& schema,
                                                                              Draft draft) {
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::Query, name, schema, draft, false,
                          static_cast<std::uint8_t>(format));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_header_parameter_map(std::string_view name,
                                                                               CollectionFormat format,
                                                                               const json::Value& schema,
                                                                               Draft draft) {
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::Header, name, schema, draft, false,
                          static_cast<std::uint8_t>(format));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_form_data_parameter_map(std::string_view name,
                                                                                  CollectionFormat format,
                                                                                  const json::Value& schema,
                                                                                  Draft draft) {
  // The FormData location is what makes parameter_target set a "file" type aside; the other
  // Swagger 2.0 parameter builders never reach that step.
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::FormData, name, schema, draft, false,
                          static_cast<std::uint8_t>(format));
}

// A body is measured as a whole, so unlike parameter_target this runs no type or digit probe and
// leaves the target's settings at their defaults.
core::Result<RequestPartCoverage, DiagnosticDetail> build_swagger_body_map(
    std::string_view name, std::string_view consumed_media_type, const json::Value& schema,
    std::optional<std::string_view> form_media_type, Draft draft) {
  json::Value prepared = schema;
  auto compiled = compile_prepared(prepared, draft, "readOnly", true);
  if (!compiled) return core::fail(std::move(compiled.error()));
  RequestPartCoverage target;
  target.family = TargetFamily::Swagger2;
  target.location = ParameterLocation::Body;
  target.name = std::string(name);
  target.schema = json::make_shared_value(std::move(prepared));
  target.validator = std::move(*compiled);
  target.coverage = fresh_coverage();
  // Creates the optional body part; the assignments below dereference it and need it to exist.
  target.body.emplace();
  target.body->media_type = std::string(consumed_media_type);
  if (form_media_type) target.body->form_media_type = std::string(*form_media_type);
  return target;
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_media_type_target(
    ParameterLocation location, std::string_view name, std::string_view media_type, const json::Value& schema,
    const json::Value* encoding, Draft draft) {
  // Form and multipart bodies are read property by property.
  PropertyDecodings decodings;
  // Other media types, multipart/mixed among them, and text that does not parse keep an empty set
  // of decodings and are still built.
  if (auto parsed = text::parse_media_type(media_type);
      parsed && (parsed->essence() == "application/x-www-form-urlencoded" ||
                 parsed->essence() == "multipart/form-data")) {
    // Reads the caller's schema, not the copy that compiling may change, and a failure here ends
    // the build before anything is compiled.
    auto collected = collect_property_encoding_styles(schema, encoding);
    if (!collected) return core::fail(std::move(collected.error()));
    decodings = std::move(*collected);
  }
  json::Value prepared = schema;
  auto compiled = compile_prepared(prepared, draft, "readOnly", true);
  if (!compiled) return core::fail(std::move(compiled.error()));
  RequestPartCoverage target;
  target.family = TargetFamily::OpenApi3;
  target.location = location;
  target.name = std::string(name);
  target.schema = json::make_shared_value(std::move(prepared));
  target.validator = std::move(*compiled);
  target.coverage = fresh_coverage();
  target.body.emplace();
  // The text is kept as given; the parsed form above served only to choose the decodings.
  target.body->media_type = std::string(media_type);
  target.body->property_decodings = std::move(decodings);
  return target;
}

core::Result<ResponseBodyCoverage, DiagnosticDetail> build_response_body_map(
    const text::MediaType& media_type, std::vector<text::MediaType> media_types, const json::Value& schema,
    LoadContext& context, const DocumentHandle& document, bool swagger) {
  // Hydration works on a copy, leaving `schema` as it was for the result. An empty document handle
  // is passed on as a null pointer.
  auto hydrated = hydrate_in_document(context, json::Value(schema), document ? document.get() : nullptr);
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  const Draft draft = detect_schema_draft(context.document, *hydrated);
  // A Swagger 2.0 file response takes any body; its own schema is kept as hydrated.
  json::Value accepts_anything{json::Object()};
  // Decided before compiling, while the hydrated schema is unchanged. Unlike is_file_parameter,
  // this check also follows local references, and it is made for Swagger 2.0 alone.
  const bool file_response = swagger && is_file_schema(*hydrated);
  // Both branches are lvalues of one type, so the choice binds to the chosen object itself.
  // Changes made by the compile therefore land in `*hydrated`, which is stored below; for a file
  // response they land in the throwaway empty object, and the hydrated schema keeps its "file"
  // type.
  auto compiled = compile_prepared(file_response ? accepts_anything : *hydrated, draft, "writeOnly", true);
  if (!compiled) return core::fail(std::move(compiled.error()));
  // Keeps two schemas: the one given by the caller, still unhydrated, and the hydrated one. The
  // members are set by position, so their order must follow the declaration of
  // ResponseBodyCoverage.
  return ResponseBodyCoverage{media_type,
                              std::move(media_types),
                              schema,
                              json::make_shared_value(std::move(*hydrated)),
                              std::move(*compiled),
                              fresh_coverage()};
}

}  // namespace kestrova::openapi
