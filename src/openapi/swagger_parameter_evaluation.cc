/*
 * Books what one recorded request says about one Swagger 2.0 parameter. evaluate_swagger_value
 * finds the parameter's raw text by location, turns it into candidate values under the target's
 * collection format and hands them to trace_and_book; a repeated key of a multi array goes through
 * book_multi instead, as one array. A true result means the target is dealt with, even when the
 * request held nothing to book, while false hands it back to the caller with nothing booked.
 * Coverage is written into the target itself; the request and the query are only read.
 */
#include "openapi/swagger_parameter_evaluation.h"

#include <span>

#include "http/headers.h"
#include "openapi/collection_formats.h"
#include "text/encoding_utf8.h"
#include "text/media_type.h"
#include "text/percent.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

const json::Value& stored_schema(const RequestPartCoverage& target) { return target.schema->value(); }

// Both conditions count: a multi format on a schema that admits no array leaves the parameter on
// the single-value path, where the first text alone is read.
bool multi_array(const RequestPartCoverage& target) {
  return target.collection_format() == CollectionFormat::Multi &&
         target.settings.value_types.contains(JsonType::Array);
}

// The name to look up in the route: the captured name of the first rename whose declared name
// matches, else the target's own. The view borrows from the renames or the target and must not
// outlive them.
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
  // The elements form one candidate, so a repeated key is validated as a whole array rather than
  // once for each text.
  candidates.push_back(json::Value(std::move(elements)));
  trace_and_book(target, candidates, time);
}

// The media type of a Content-Type header value, trimmed of white space.
// Stand-in until request-body decoding exists: its Content-Type reader, which also repairs white
// space before ';', replaces this one.
std::optional<text::MediaType> request_media_type(std::string_view header) {
  auto parsed = text::parse_media_type(text::trim_unicode_white_space(header));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::vector<std::string> collect_form_values(std::string_view body, std::string_view name) {
  std::vector<std::string> values;
  std::string decoded_name;
  std::string scratch;
  text::for_each_form_field(body, [&](std::string_view raw_name, std::string_view raw_value) {
    // Names are decoded before the comparison, so an escaped spelling still matches: asked for a,
    // the body a=1&b=2&%61=3 gives 1 and 3.
    text::decode_form_component(raw_name, decoded_name, scratch);
    if (decoded_name != name) return;
    // A fresh string for each match, since it is moved into the result; the name and scratch
    // buffers are reused across fields.
    std::string value;
    text::decode_form_component(raw_value, value, scratch);
    values.push_back(std::move(value));
  });
  return values;
}

// Looks only at a direct "type" member and follows no reference. It relies on parameter_target
// putting "file" back into the stored schema after compiling.
bool is_file_parameter(const RequestPartCoverage& target) {
  const json::Value& schema = stored_schema(target);
  const json::Value* type = schema.is_object() ? schema.get("type") : nullptr;
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

void book_file_type(RequestPartCoverage& target, double time) {
  if (!is_file_parameter(target)) return;
  coverage::KeywordCoverageMap& map = target.coverage.map.writable();
  // Set before the hit is recorded, so that this hit already finds the log switched on.
  if (target.coverage.log_requested == 1) map.log_enabled = true;
  coverage::record_body_type_hit(map, time);
}

bool evaluate_swagger_value(RequestPartCoverage& target, const RouteParameters& route,
                            const http::Interaction& interaction, const QueryMap& query, double time,
                            const PathNameRenames* renames) {
  if (target.family != TargetFamily::Swagger2) return true;
  // A target the loader made always has both; one without cannot be measured.
  if (!target.schema || !target.validator.validator) return true;
  // Must stay below the check above, since it dereferences target.schema.
  const json::Value& schema = stored_schema(target);
  const CoercionOptions options = target_coercion_options(target);
  const CollectionFormat format = target.collection_format();
  const http::RecordedRequest& request = interaction.request;
  ValueCandidates candidates;
  switch (target.location) {
    case ParameterLocation::Path: {
      const std::optional<std::string_view> capture = route_parameter(route, capture_name(target, renames));
      if (!capture) return true;
      std::string decoded;
      // Percent-decoding can yield bytes that are not UTF-8, as %FF does; they are replaced before
      // candidates are made from the text.
      text::append_utf8_with_replacement(decoded, text::percent_decode(*capture));
      path_header_collection_candidates(decoded, options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Header: {
      const std::optional<std::string_view> value = http::find_header_ignore_case(request.headers, target.name);
      if (!value) return true;
      // Header text is used as received, without the percent-decoding of the path case.
      path_header_collection_candidates(*value, options, format, schema, candidates);
      break;
    }
    case ParameterLocation::Query: {
      const auto* entry = query_values(query, target.name);
      if (multi_array(target)) {
        if (entry == nullptr) return true;
        std::vector<std::string_view> texts(entry->second.begin(), entry->second.end());
        book_multi(target, texts, time);
        return true;
      }
      // From here the first text alone counts: ?id=1&id=2 is read as 1.
      if (entry == nullptr || entry->second.empty()) return true;
      query_collection_candidates(entry->second[0], options, format, schema, candidates);
      break;
    }
    case ParameterLocation::FormData: {
      if (!request.body) return true;
      const std::optional<std::string_view> header = http::find_header_ignore_case(request.headers, "content-type");
      if (!header) return true;
      const std::optional<text::MediaType> media_type = request_media_type(*header);
      if (!media_type) return true;
      // Tested before the essence comparison, which would otherwise report a multipart body as
      // dealt with instead of handing it back.
      if (media_type->type() == "multipart") return false;
      if (media_type->essence() != "application/x-www-form-urlencoded") return true;
      std::vector<std::string> values = collect_form_values(*request.body, target.name);
      if (values.empty()) return true;
      if (multi_array(target)) {
        // These views borrow from `values`, which must stay unchanged until book_multi returns.
        std::vector<std::string_view> texts(values.begin(), values.end());
        book_multi(target, texts, time);
        return true;
      }
      query_collection_candidates(values.front(), options, format, schema, candidates);
      // The type hit touches no saturation state, so booking before it changes nothing.
      trace_and_book(target, candidates, time);
      // The validator was compiled without "file", so that type's hit has to be booked here; for
      // other parameters the call does nothing.
      book_file_type(target, time);
      return true;
    }
    default:
      return false;
  }
  trace_and_book(target, candidates, time);
  return true;
}

}  // namespace kestrova::openapi
