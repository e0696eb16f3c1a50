// Builders of the measured targets: each prepares and compiles a schema, builds its keyword coverage
// map and gives the new target. Given the load's TargetCache, a builder prepares, compiles and walks
// each distinct schema (by its compact text and the builder's settings that shape the target) once
// and shares the prepared schema, validator and map with every later target of the same key. Parameters hide their readOnly properties and read the text "null"
// as null; request bodies hide readOnly properties, responses writeOnly ones. A schema the validator
// refuses is the builder's failure (SchemaError).
//
// Every map is built the same way: a fresh map, the builder's own pre-marking (keywords that values
// read from text can only satisfy need their valid side only), then the analysis, the target walk
// and the finishing pass (coverage/map_steps.h), and last the "pattern" keywords that had to be
// taken out for the compile, entered as not measured.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"
#include "text/media_type.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

using validator::referencing::Draft;

[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_path_parameter_map(
    std::string_view name, PathStyle style, bool explode, const json::Value& schema, Draft draft,
    TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_styled_query_parameter_map(
    std::string_view name, QueryStyle style, bool explode, ContentMediaClass media_class,
    const json::Value& schema, Draft draft, TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_header_parameter_map(
    std::string_view name, bool explode, const json::Value& schema, Draft draft, TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_cookie_parameter_map(
    std::string_view name, bool explode, const json::Value& schema, Draft draft, TargetCache* cache = nullptr);

[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_path_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft,
    TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_query_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft,
    TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_header_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft,
    TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_form_data_parameter_map(
    std::string_view name, CollectionFormat format, const json::Value& schema, Draft draft,
    TargetCache* cache = nullptr);
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_swagger_body_map(
    std::string_view name, std::string_view consumed_media_type, const json::Value& schema,
    std::optional<std::string_view> form_media_type, Draft draft, TargetCache* cache = nullptr);

// The same for a body schema as written in the document the load has entered: hydrated there, and
// found in the cache by the document and the compact text as written (equal ones hydrate alike)
// rather than by the text of the hydrated schema, which repeats every definition it reaches.
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_written_swagger_body_map(
    LoadContext& context, std::string_view name, const json::Value& schema);

// The target of one media type of a request body or querystring: pre-marking by the media type's
// class (plain text, exact form, XML, multipart, other) and the property decodings of its schema.
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_request_body_map(
    ParameterLocation location, std::string_view name, std::string_view media_type, const json::Value& schema,
    const json::Value* encoding, Draft draft, TargetCache* cache = nullptr);

// The same for a schema as written in `document` (nullptr: the description itself): hydrated and
// built once per load for each media type, document and compact schema text; a later target with
// the same three shares the first one's parts without hydrating again. Failures are not kept.
[[nodiscard]] core::Result<RequestPartCoverage, DiagnosticDetail> build_written_request_body_map(
    LoadContext& context, ParameterLocation location, std::string_view name, std::string_view media_type,
    const json::Value& schema, const LoadedDocument* document, const json::Value* encoding);

// The map of a Swagger 2.0 body read as XML (the schema already prepared): its string-typed "type"s
// and a binary string marked, then the common steps (with the load's analysis state, if any).
[[nodiscard]] coverage::SharedKeywordMap build_swagger_xml_body_map(const json::Value& schema, Draft draft,
                                                                    coverage::LoadAnalysis* load = nullptr);

// The body target of a documented response for one media type. Identical schemas (same compact
// text, same XML need, same source document) share one prepared schema, validator and map through
// the load context's cache; a target that cannot be decoded (no JSON or XML media type, or a Swagger
// 2.0 file) gets its own copy of the map with every entry not measured.
[[nodiscard]] core::Result<ResponseBodyCoverage, DiagnosticDetail> build_response_body_map(
    const text::MediaType& media_type, std::vector<text::MediaType> media_types, const json::Value& schema,
    LoadContext& context, const DocumentHandle& document, bool swagger);

}  // namespace kestrova::openapi
