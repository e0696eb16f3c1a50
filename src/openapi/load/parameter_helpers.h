// Readers of a parameter's members: its style, its collection format (by the names of
// openapi/model/parameter_styles.h), the schema it is measured by (from "schema" or from its single
// "content" media type).
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"

namespace kestrova::openapi {

// "style" of an OpenAPI 3 query parameter; absent or not a string gives form.
[[nodiscard]] core::Result<QueryStyle, DiagnosticDetail> parameter_style(const json::Value& parameter);
// "style" of an OpenAPI 3 path parameter; absent or not a string gives simple.
[[nodiscard]] core::Result<PathStyle, DiagnosticDetail> path_parameter_style(const json::Value& parameter);

// "collectionFormat" with "multi" (query and formData); absent or not a string gives csv.
[[nodiscard]] core::Result<CollectionFormat, DiagnosticDetail> parse_collection_format(const json::Value& parameter);
// "collectionFormat" without "multi" (path and header); absent or not a string gives csv.
[[nodiscard]] core::Result<CollectionFormat, DiagnosticDetail> read_collection_format(const json::Value& parameter);
// Checks the "collectionFormat" strings of the nested "items" objects (no "multi").
[[nodiscard]] core::Result<void, DiagnosticDetail> items_collection_format(const json::Value& schema);

// The members a Swagger 2.0 parameter's schema is made of, for "path", "query" and "header".
[[nodiscard]] std::span<const std::string_view> swagger_schema_members() noexcept;
// The members for "formData": no "type" (the caller copies it afterwards), with "collectionFormat".
[[nodiscard]] std::span<const std::string_view> swagger_form_data_schema_members() noexcept;

// A JSON Schema object made of the listed members of a Swagger 2.0 parameter, hydrated against the
// current document.
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> swagger_parameter_schema(
    const json::Value& parameter, std::span<const std::string_view> members, LoadContext& context);

// The schema an OpenAPI 3 parameter is measured by, not yet hydrated, how its text is read, and the
// document the schema stands in (where a referenced Media Type Object lives; empty for the root).
struct ParameterSchema {
  json::Value schema;
  ContentMediaClass media_class = ContentMediaClass::None;
  DocumentHandle document;
};
[[nodiscard]] core::Result<ParameterSchema, DiagnosticDetail> parameter_content_media_type(
    LoadContext& context, const json::Value& parameter);

// The target of an OpenAPI 3.2 "querystring" parameter, from its single "content" media type.
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> parameter_content(LoadContext& context,
                                                                                    std::string_view name,
                                                                                    const json::Value& parameter);

}  // namespace kestrova::openapi
