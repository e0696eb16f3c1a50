/*
 * Turns one Swagger 2.0 parameter of a recorded request into the JSON values its schema is to be
 * traced against. read_swagger_value checks the target, picks the raw text by the target's
 * location and hands it to the collection format readers, which fill the candidates of the
 * reading. An absent value gives no reading at all, which callers can tell from a reading without
 * values. Multipart parts live in a cache the caller owns; it has to be fresh for each request,
 * since nothing here resets it.
 */
#include "openapi/record/swagger_parameter_evaluation.h"

#include <span>

#include "http/headers.h"
#include "openapi/record/body_evaluation.h"
#include "openapi/record/bodies/multipart_body.h"
#include "openapi/record/values/collection_formats.h"
#include "text/encoding_utf8.h"
#include "text/media_type.h"
#include "text/percent.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// Dereferences without a check: read_swagger_value tests target.schema before it calls any helper,
// and a direct caller of is_file_parameter has to do the same.
const json::Value& stored_schema(const RequestPartCoverage& target) { return target.schema->value(); }

// Both conditions count. A Multi format on a type set without arrays takes the ordinary
// single-value route, where only the first occurrence of the key is read.
bool multi_array(const RequestPartCoverage& target) {
  return target.collection_format() == CollectionFormat::Multi &&
         target.settings.value_types.contains(JsonType::Array);
}

// The first pair with the declared name wins; without a list or a match the parameter's own name
// is looked up. The view points into the list or the target, so it must not outlive them.
std::string_view capture_name(const RequestPartCoverage& target, const PathNameRenames* renames) {
  if (renames != nullptr) {
    for (const auto& [declared, captured] : *renames) {
      if (declared == target.name) return captured;
    }
  }
  return target.name;
}

// One array of the readings of a repeated key's texts.
TargetReading multi_reading(const RequestPartCoverage& target, std::span<const std::string_view> texts) {
  const json::Value& schema = stored_schema(target);
  json::Array elements;
  for (json::Value& value : multi_collection_values(texts, schema, schema)) elements.push_back(std::move(value));
  TargetReading reading;
  // The whole list is one value to trace: the texts "1" and "2" under integer items give the
  // single value [1, 2], so keywords about the array itself see every element.
  reading.values.push_back(json::Value(std::move(elements)));
  return reading;
}

// The parts of the request body, parsed by the first formData target that asks and shared by the
// others of the interaction; nothing when the body is no multipart body of that boundary.
const std::vector<MultipartPart>* cached_multipart_parts(MultipartPartCache& cache, std::string_view body,
                                                         std::string_view boundary) {
  // The state leaves NotParsed on the first call whatever the outcome, so a body that failed once
  // is not parsed again for the next target. Later calls do not look at body or boundary.
  if (cache.state == MultipartPartCache::State::NotParsed) {
    std::optional<std::vector<MultipartPart>> parts = parse_multipart_body(body, boundary);
    if (parts) {
      cache.parts = std::move(*parts);
      cache.state = MultipartPartCache::State::Parsed;
    } else {
      cache.state = MultipartPartCache::State::Unavailable;
    }
  }
  // The pointer leads into the cache and holds only as long as the cache stays in place unchanged.
  return cache.state == MultipartPartCache::State::Parsed ? &cache.parts : nullptr;
}

std::string repaired_text(std::string_view bytes) {
  std::string text;
  text::append_utf8_with_replacement(text, bytes);
  return text;
}

// A body parameter: booked whenever the request has a body and a Content-Type, the body read by
// the request's own media type whatever the operation consumes.
std::optional<TargetReading> read_swagger_body(const RequestPartCoverage& target, const http::RecordedRequest& request) {
  // These early exits leave the target unbooked, unlike the empty reading below.
  if (!request.body || !target.body) return std::nullopt;
  const std::optional<std::string_view> header = http::find_header_ignore_case(request.headers, "content-type");
  if (!header) return std::nullopt;
  const std::optional<text::MediaType> media_type = text::parse_content_type(*header);
  // A Content-Type that is present but does not parse gives a reading without values, which is
  // still booked; a missing header gives nothing.
  return media_type ? read_body_text(target, *request.body, *media_type) : TargetReading{};
}

// A single-value formData reading: a present file parameter also books its "type" entry.
TargetReading field_reading(const RequestPartCoverage& target, json::Value value) {
  TargetReading reading;
  reading.values.push_back(std::move(value));
  reading.file_type_hit = is_file_parameter(target);
  return reading;
}

// A formData parameter of a multipart body.
std::optional<TargetReading> read_multipart_field(const RequestPartCoverage& target, std::string_view body,
                                                  const text::MediaType& media_type, MultipartPartCache& multipart) {
  const std::optional<std::string_view> boundary = media_type.parameter("boundary");
  // Leaving here does not touch the cache, so it stays NotParsed.
  if (!boundary) return std::nullopt;
  const std::vector<MultipartPart>* parts = cached_multipart_parts(multipart, body, *boundary);
  if (parts == nullptr) return std::nullopt;
  if (multi_array(target)) {
    std::vector<std::string> texts;
    for (const MultipartPart& part : *parts) {
      if (part.name && *part.name == target.name) texts.push_back(repaired_text(part.body));
    }
    // No matching part means the parameter is absent, not an empty array.
    if (texts.empty()) return std::nullopt;
    // The views are taken only once texts is complete, because a growing vector may move its
    // strings and leave earlier views dangling.
    std::vector<std::string_view> views(texts.begin(), texts.end());
    return multi_reading(target, views);
  }
  for (const MultipartPart& part : *parts) {
    // Unnamed parts are passed over, and the first part with the name decides; later ones are
    // ignored unless the target is a multi array.
    if (!part.name || *part.name != target.name) continue;
    const json::Value& schema = stored_schema(target);
    // Gives exactly one value, whereas a form-urlencoded field goes through
    // query_collection_candidates and can give several when the schema admits several types.
    return field_reading(target, coerce_collection_text(repaired_text(part.body), target_coercion_options(target),
                                                        target.collection_format(), schema, schema));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> collect_form_values(std::string_view body, std::string_view name) {
  std::vector<std::string> values;
  // These two buffers are shared by all fields; a matching value gets a string of its own because
  // it is moved into the result.
  std::string decoded_name;
  std::string scratch;
  text::for_each_form_field(body, [&](std::string_view raw_name, std::string_view raw_value) {
    text::decode_form_component(raw_name, decoded_name, scratch);
    // The comparison is made on the decoded name, so "%66oo" matches "foo". The value is decoded
    // only after the name has matched.
    if (decoded_name != name) return;
    std::string value;
    text::decode_form_component(raw_value, value, scratch);
    values.push_back(std::move(value));
  });
  return values;
}

bool is_file_parameter(const RequestPartCoverage& target) {
  const json::Value& schema = stored_schema(target);
  // A "$ref" is not followed, and a "type" given as a list does not count even if it contains
  // "file".
  const json::Value* type = schema.is_object() ? schema.get("type") : nullptr;
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

std::optional<TargetReading> read_swagger_value(const RequestPartCoverage& target, const RouteParameters& route,
                                                const http::Interaction& interaction, const QueryMap& query,
                                                MultipartPartCache& multipart, const PathNameRenames* renames) {
  if (target.family != TargetFamily::Swagger2) return std::nullopt;
  // A target the loader made always has both; one without cannot be measured.
  if (!target.schema || !target.validator.validator) return std::nullopt;
  const json::Value& schema = stored_schema(target);
  const CoercionOptions options = target_coercion_options(target);
  const CollectionFormat format = target.collection_format();
  const http::RecordedRequest& request = interaction.request;
  TargetReading reading;
  // An alias into the reading, so whatever the readers below put in candidates is what the final
  // return hands out.
  ValueCandidates& candidates = reading.values;
  switch (target.location) {
    case ParameterLocation::Path: {
      const std::optional<std::string_view> capture = route_parameter(route, capture_name(target, renames));
      if (!capture) return std::nullopt;
      std::string decoded;
      // Decoding comes before splitting, so for a csv array "a%2Cb" gives the two pieces "a" and
      // "b", just as "a,b" does.
      text::append_utf8_with_replacement(decoded, text::percent_decode(*capture));
      path_header_collection_candidates(decoded, options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Header: {
      const std::optional<std::string_view> value = http::find_header_ignore_case(request.headers, target.name);
      if (!value) return std::nullopt;
      // Unlike a path segment, a header value is split as it was sent, without percent-decoding.
      path_header_collection_candidates(*value, options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Query: {
      const auto* entry = query_values(query, target.name);
      if (multi_array(target)) {
        // Only a missing key leaves a multi array unread; a key that is present with an empty
        // value list gives the array [].
        if (entry == nullptr) return std::nullopt;
        std::vector<std::string_view> texts(entry->second.begin(), entry->second.end());
        return multi_reading(target, texts);
      }
      if (entry == nullptr || entry->second.empty()) return std::nullopt;
      // Without a multi array only the first occurrence counts: "a=1&a=2" is read as "1".
      query_collection_candidates(entry->second[0], options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Body:
      return read_swagger_body(target, request);
    case ParameterLocation::FormData: {
      if (!request.body) return std::nullopt;
      const std::optional<std::string_view> header = http::find_header_ignore_case(request.headers, "content-type");
      if (!header) return std::nullopt;
      const std::optional<text::MediaType> media_type = text::parse_content_type(*header);
      if (!media_type) return std::nullopt;
      // Every multipart subtype is accepted here, while of the remaining media types only the
      // form-urlencoded one is read.
      if (media_type->type() == "multipart") return read_multipart_field(target, *request.body, *media_type, multipart);
      if (media_type->essence() != "application/x-www-form-urlencoded") return std::nullopt;
      std::vector<std::string> values = collect_form_values(*request.body, target.name);
      if (values.empty()) return std::nullopt;
      if (multi_array(target)) {
        std::vector<std::string_view> texts(values.begin(), values.end());
        return multi_reading(target, texts);
      }
      query_collection_candidates(values.front(), options, format, schema, candidates);
      reading.file_type_hit = is_file_parameter(target);
      return reading;
    }
    default:
      return std::nullopt;
  }
  return reading;
}

}  // namespace kestrova::openapi
