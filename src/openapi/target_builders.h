// Builders of the measured targets: each prepares and compiles a schema and gives the new target.
// Parameters hide their readOnly properties and read the text "null" as null; request bodies hide
// readOnly properties, responses writeOnly ones. A schema the validator refuses is the builder's
// failure (SchemaError).
//
// Stand-in until the coverage-map builders fill the maps: every builder gives a target with an
// empty keyword map. The settings that the loader itself decides (names, styles, explode, the numeric
// hint and the admitted types) are already the real ones.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "openapi/coverage_records.h"
#include "openapi/diagnostics.h"
#include "openapi/load_context.h"
#include "text/media_type.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

using validator::referencing::Draft;

[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_path_parameter_map(
    std::string_view name, PathStyle style, bool explode, const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_styled_query_parameter_map(
    std::string_view name, QueryStyle style, bool explode, ContentMediaClass media_class,
    const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_header_parameter_map(
    std::string_view name, bool explode, const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_cookie_parameter_map(
    std::string_view name, bool explode, const json::Value& schema, Draft draft);

[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_path_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_query_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_header_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_form_data_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_swagger_body_map(
    std::string_view name, std::string_view consumed_media_type, const json::Value& schema,
    std::optional<std::string_view> form_media_type, Draft draft);

// Stand-in until the request-body builders exist: the target of one media type of a request body
// or querystring, holding the prepared schema and the media type text.
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_media_type_target(
    ParameterLocation location, std::string_view name, std::string_view media_type, const json::Value& schema,
    const json::Value* encoding, Draft draft);

// The body target of a documented response for one media type.
[[nodiscard]] core::Result<ResponseBodyCoverage, DiagnosticDetail> build_response_body_map(
    const text::MediaType& media_type, std::vector<text::MediaType> media_types, const json::Value& schema,
    LoadContext& context, const DocumentHandle& document, bool swagger);

}  // namespace kestrova::openapi
