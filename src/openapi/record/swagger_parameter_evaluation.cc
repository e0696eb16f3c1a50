#include "openapi/record/swagger_parameter_evaluation.h"

#include <span>

#include "coverage/tracer.h"
#include "http/headers.h"
#include "openapi/record/bodies/body_decoding.h"
#include "openapi/record/bodies/multipart_body.h"
#include "openapi/record/values/collection_formats.h"
#include "text/encoding_utf8.h"
#include "text/media_type.h"
#include "text/percent.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

const json::Value& stored_schema(const RequestPartCoverage& target) { return target.schema->value(); }

bool multi_array(const RequestPartCoverage& target) {
  return target.collection_format() == CollectionFormat::Multi &&
         target.settings.value_types.contains(JsonType::Array);
}

std::string_view capture_name(const RequestPartCoverage& target, const PathNameRenames* renames) {
  if (renames != nullptr) {
    for (const auto& [declared, captured] : *renames) {
      if (declared == target.name) return captured;
    }
  }
  return target.name;
}

// One array of the readings of a repeated key's texts.
void book_multi(RequestPartCoverage& target, std::span<const std::string_view> texts, double time) {
  const json::Value& schema = stored_schema(target);
  json::Array elements;
  for (json::Value& value : multi_collection_values(texts, schema, schema)) elements.push_back(std::move(value));
  ValueCandidates candidates;
  candidates.push_back(json::Value(std::move(elements)));
  trace_and_book(target, candidates, time);
}

// The parts of the request body, parsed by the first formData target that asks and shared by the
// others of the interaction; nothing when the body is no multipart body of that boundary.
const std::vector<MultipartPart>* cached_multipart_parts(MultipartPartCache& cache, std::string_view body,
                                                         std::string_view boundary) {
  if (cache.state == MultipartPartCache::State::NotParsed) {
    std::optional<std::vector<MultipartPart>> parts = parse_multipart_body(body, boundary);
    if (parts) {
      cache.parts = std::move(*parts);
      cache.state = MultipartPartCache::State::Parsed;
    } else {
      cache.state = MultipartPartCache::State::Unavailable;
    }
  }
  return cache.state == MultipartPartCache::State::Parsed ? &cache.parts : nullptr;
}

std::string repaired_text(std::string_view bytes) {
  std::string text;
  text::append_utf8_with_replacement(text, bytes);
  return text;
}

// A body parameter: booked whenever the request has a body and a Content-Type, the body read by
// the request's own media type whatever the operation consumes.
void evaluate_swagger_body(RequestPartCoverage& target, const http::RecordedRequest& request, double time) {
  if (!request.body || !target.body) return;
  const std::optional<std::string_view> header = http::find_header_ignore_case(request.headers, "content-type");
  if (!header) return;
  const bool saturated_before = target.coverage.map->saturated;
  if (const std::optional<text::MediaType> media_type = text::parse_content_type(*header)) {
    const BodyDecodingContext context{stored_schema(target), target.body->property_decodings, target.body->xml_hints,
                                      target.coverage, *target.validator.validator};
    decode_and_trace_body(*request.body, *media_type, context, time);
  }
  if (!saturated_before && target.coverage.map->saturated) target.coverage.saturated_at = time;
  target.coverage.traced_count = coverage::saturating_add(target.coverage.traced_count, 1);
}

// A formData parameter of a multipart body.
void evaluate_multipart_field(RequestPartCoverage& target, std::string_view body, const text::MediaType& media_type,
                              MultipartPartCache& multipart, double time) {
  const std::optional<std::string_view> boundary = media_type.parameter("boundary");
  if (!boundary) return;
  const std::vector<MultipartPart>* parts = cached_multipart_parts(multipart, body, *boundary);
  if (parts == nullptr) return;
  if (multi_array(target)) {
    std::vector<std::string> texts;
    for (const MultipartPart& part : *parts) {
      if (part.name && *part.name == target.name) texts.push_back(repaired_text(part.body));
    }
    if (texts.empty()) return;
    std::vector<std::string_view> views(texts.begin(), texts.end());
    book_multi(target, views, time);
    return;
  }
  for (const MultipartPart& part : *parts) {
    if (!part.name || *part.name != target.name) continue;
    const json::Value& schema = stored_schema(target);
    ValueCandidates candidates;
    candidates.push_back(coerce_collection_text(repaired_text(part.body), target_coercion_options(target),
                                                target.collection_format(), schema, schema));
    trace_and_book(target, candidates, time);
    book_file_type(target, time);
    return;
  }
}

}  // namespace

std::vector<std::string> collect_form_values(std::string_view body, std::string_view name) {
  std::vector<std::string> values;
  std::string decoded_name;
  std::string scratch;
  text::for_each_form_field(body, [&](std::string_view raw_name, std::string_view raw_value) {
    text::decode_form_component(raw_name, decoded_name, scratch);
    if (decoded_name != name) return;
    std::string value;
    text::decode_form_component(raw_value, value, scratch);
    values.push_back(std::move(value));
  });
  return values;
}

bool is_file_parameter(const RequestPartCoverage& target) {
  const json::Value& schema = stored_schema(target);
  const json::Value* type = schema.is_object() ? schema.get("type") : nullptr;
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

void book_file_type(RequestPartCoverage& target, double time) {
  if (!is_file_parameter(target)) return;
  coverage::KeywordCoverageMap& map = target.coverage.map.writable();
  if (target.coverage.log_requested == 1) map.log_enabled = true;
  coverage::record_body_type_hit(map, time);
}

void evaluate_swagger_value(RequestPartCoverage& target, const RouteParameters& route,
                            const http::Interaction& interaction, const QueryMap& query,
                            MultipartPartCache& multipart, double time, const PathNameRenames* renames) {
  if (target.family != TargetFamily::Swagger2) return;
  // A target the loader made always has both; one without cannot be measured.
  if (!target.schema || !target.validator.validator) return;
  const json::Value& schema = stored_schema(target);
  const CoercionOptions options = target_coercion_options(target);
  const CollectionFormat format = target.collection_format();
  const http::RecordedRequest& request = interaction.request;
  ValueCandidates candidates;
  switch (target.location) {
    case ParameterLocation::Path: {
      const std::optional<std::string_view> capture = route_parameter(route, capture_name(target, renames));
      if (!capture) return;
      std::string decoded;
      text::append_utf8_with_replacement(decoded, text::percent_decode(*capture));
      path_header_collection_candidates(decoded, options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Header: {
      const std::optional<std::string_view> value = http::find_header_ignore_case(request.headers, target.name);
      if (!value) return;
      path_header_collection_candidates(*value, options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Query: {
      const auto* entry = query_values(query, target.name);
      if (multi_array(target)) {
        if (entry == nullptr) return;
        std::vector<std::string_view> texts(entry->second.begin(), entry->second.end());
        book_multi(target, texts, time);
        return;
      }
      if (entry == nullptr || entry->second.empty()) return;
      query_collection_candidates(entry->second[0], options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Body:
      evaluate_swagger_body(target, request, time);
      return;
    case ParameterLocation::FormData: {
      if (!request.body) return;
      const std::optional<std::string_view> header = http::find_header_ignore_case(request.headers, "content-type");
      if (!header) return;
      const std::optional<text::MediaType> media_type = text::parse_content_type(*header);
      if (!media_type) return;
      if (media_type->type() == "multipart") {
        evaluate_multipart_field(target, *request.body, *media_type, multipart, time);
        return;
      }
      if (media_type->essence() != "application/x-www-form-urlencoded") return;
      std::vector<std::string> values = collect_form_values(*request.body, target.name);
      if (values.empty()) return;
      if (multi_array(target)) {
        std::vector<std::string_view> texts(values.begin(), values.end());
        book_multi(target, texts, time);
        return;
      }
      query_collection_candidates(values.front(), options, format, schema, candidates);
      // The type hit touches no saturation state, so booking before it changes nothing.
      trace_and_book(target, candidates, time);
      book_file_type(target, time);
      return;
    }
    default:
      return;
  }
  trace_and_book(target, candidates, time);
}

}  // namespace kestrova::openapi
