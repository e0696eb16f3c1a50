#include "openapi/target_builders.h"

#include <memory>
#include <string>

#include "json/shared_value.h"
#include "openapi/hydration.h"
#include "openapi/references.h"
#include "openapi/schema_probes.h"

namespace kestrova::openapi {
namespace {

TargetCoverage fresh_coverage() {
  TargetCoverage coverage;
  coverage.map = coverage::SharedKeywordMap(coverage::KeywordCoverageMap());
  return coverage;
}

core::Result<RequestPartCoverage, DiagnosticDetail> parameter_target(TargetFamily family,
                                                                     ParameterLocation location,
                                                                     std::string_view name,
                                                                     const json::Value& schema, Draft draft,
                                                                     bool explode, std::uint8_t style) {
  auto compiled = compile_openapi_schema(schema, draft);
  if (!compiled) return core::fail(std::move(compiled.error()));
  auto types = probe_combinators(schema, schema);
  if (!types) return core::fail(std::move(types.error()));
  RequestPartCoverage target;
  target.family = family;
  target.location = location;
  target.name = std::string(name);
  target.schema = compiled->schema;
  target.validator = std::move(*compiled);
  target.coverage = fresh_coverage();
  target.settings.explode = explode;
  target.settings.numeric_hint = probe_digit_pattern(schema, schema);
  target.settings.value_types = *types;
  target.settings.style = style;
  return target;
}

}  // namespace

core::Result<CompiledSchema, DiagnosticDetail> compile_openapi_schema(const json::Value& schema, Draft draft) {
  return CompiledSchema{json::make_shared_value(schema), draft};
}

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
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::FormData, name, schema, draft, false,
                          static_cast<std::uint8_t>(format));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_swagger_body_map(
    std::string_view name, std::string_view consumed_media_type, const json::Value& schema,
    std::optional<std::string_view> form_media_type, Draft draft) {
  auto compiled = compile_openapi_schema(schema, draft);
  if (!compiled) return core::fail(std::move(compiled.error()));
  RequestPartCoverage target;
  target.family = TargetFamily::Swagger2;
  target.location = ParameterLocation::Body;
  target.name = std::string(name);
  target.schema = compiled->schema;
  target.validator = std::move(*compiled);
  target.coverage = fresh_coverage();
  target.body = BodyMedia{std::string(consumed_media_type),
                          form_media_type ? std::optional<std::string>(*form_media_type) : std::nullopt};
  return target;
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_media_type_target(
    ParameterLocation location, std::string_view name, std::string_view media_type, const json::Value& schema,
    const json::Value*, Draft draft) {
  auto compiled = compile_openapi_schema(schema, draft);
  if (!compiled) return core::fail(std::move(compiled.error()));
  RequestPartCoverage target;
  target.family = TargetFamily::OpenApi3;
  target.location = location;
  target.name = std::string(name);
  target.schema = compiled->schema;
  target.validator = std::move(*compiled);
  target.coverage = fresh_coverage();
  target.body = BodyMedia{std::string(media_type), std::nullopt};
  return target;
}

core::Result<ResponseBodyCoverage, DiagnosticDetail> build_response_body_map(
    const text::MediaType& media_type, std::vector<text::MediaType> media_types, const json::Value& schema,
    LoadContext& context, const DocumentHandle& document, bool) {
  auto hydrated = hydrate_in_document(context, json::Value(schema), document ? document.get() : nullptr);
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  auto compiled = compile_openapi_schema(*hydrated, detect_schema_draft(context.document, *hydrated));
  if (!compiled) return core::fail(std::move(compiled.error()));
  return ResponseBodyCoverage{media_type, std::move(media_types), schema, std::move(*compiled), fresh_coverage()};
}

}  // namespace kestrova::openapi
