/*
 * Finds the raw text of one parameter in a recorded request and reads it into candidate JSON
 * values. The location picks the source, and the target's stored settings then decide between a
 * plain content reading and a reading by style and admitted types. With at most one admitted type
 * there is a single candidate; with several, scalar readings come first, then the array and the
 * object reading, unless an exploded query value is gathered from several keys. The candidate list
 * is cleared before it is filled, so a caller's list holds the readings of one value.
 */
#include "openapi/record/parameter_evaluation.h"

#include <bit>
#include <string>

#include "coverage/tracer.h"
#include "http/headers.h"
#include "openapi/model/schema_probes.h"
#include "openapi/record/values/gathered_values.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;

json::Value string_value(std::string_view text) { return json::Value::string(std::string(text)); }

std::size_t type_count(JsonTypeSet types) { return static_cast<std::size_t>(std::popcount(types.bits())); }

bool is_exactly(JsonTypeSet types, JsonType type) { return types == JsonTypeSet(type); }

// Dereferences the schema without a check, so a caller must have made sure that the target has
// one; read_parameter_value does so before it dispatches.
const json::Value& stored_schema(const RequestPartCoverage& target) { return target.schema->value(); }

// The first matching rename wins, and a name without one is looked up as declared. The view points
// into the target or the rename list, so both must outlive its use.
std::string_view capture_name(const RequestPartCoverage& target, const PathNameRenames* renames) {
  if (renames != nullptr) {
    for (const auto& [declared, captured] : *renames) {
      if (declared == target.name) return captured;
    }
  }
  return target.name;
}

// The scalar part of a path value behind its style's prefix: all of it for simple, the text after
// one '.' for label, and for matrix the text after "name=" (or the empty text for ";name").
std::optional<std::string_view> path_scalar_part(std::string_view text, PathStyle style, std::string_view name) {
  switch (style) {
    case PathStyle::Simple:
      return text;
    case PathStyle::Label:
      if (text.empty() || text.front() != '.') return std::nullopt;
      return text.substr(1);
    case PathStyle::Matrix: {
      if (text.empty() || text.front() != ';') return std::nullopt;
      const std::string_view rest = text.substr(1);
      // Splitting at the first '=' keeps later ones in the value. For the name "id", ";id=a=b"
      // gives "a=b", ";id" gives an empty text, and ";ids=5" gives nothing because the name must
      // match whole.
      const std::size_t equals = rest.find('=');
      if (equals == std::string_view::npos) {
        return rest == name ? std::optional<std::string_view>(std::string_view()) : std::nullopt;
      }
      if (rest.substr(0, equals) != name) return std::nullopt;
      return rest.substr(equals + 1);
    }
  }
  return std::nullopt;
}

// The readings of a query value that its style spreads over several keys, or a reading of its first
// value; nothing when it is missing.
std::optional<json::Value> spread_query_value(const QueryMap& query, const RequestPartCoverage& target,
                                              const CoercionOptions& options, const json::Value& resolved) {
  const json::Value& schema = stored_schema(target);
  const auto dotted = [&]() -> std::optional<json::Value> {
    const auto pairs = collect_dotted_pairs(query.params, target.name);
    if (!pairs) return std::nullopt;
    return coerce_parameter_value(*pairs, resolved);
  };
  // Array is tested before object, so a target that admits both is read as a list whenever its own
  // key is in the query. The object properties below are then not tried, only the dotted pairs.
  if (options.types.contains(JsonType::Array)) {
    if (const auto* entry = query_values(query, target.name)) {
      return json::Value(coerce_value_list(entry->second, schema, schema));
    }
    return dotted();
  }
  // An exploded form object.
  const json::Value* properties = resolved.is_object() ? resolved.get("properties") : nullptr;
  // A schema with a properties object does not fall back to its additional properties, even when
  // none of the declared ones is found.
  if (properties != nullptr && properties->is_object()) {
    json::Value object = build_exploded_object_value(query, properties->as_object(), schema);
    // An empty object means that no key of the query belonged to the parameter. Returning it would
    // turn an absent parameter into a present {}, so the dotted pairs get their turn instead.
    if (!object.as_object().empty()) return object;
  } else if (const json::Value* additional = additional_properties_schema(resolved)) {
    json::Value object = build_free_form_object_value(query.params, *additional, schema, target.foreign_names);
    if (!object.as_object().empty()) return object;
  }
  return dotted();
}

}  // namespace

CoercionOptions target_coercion_options(const RequestPartCoverage& target) {
  CoercionOptions options;
  options.digit_strings = target.settings.numeric_hint;
  options.explode = target.settings.explode;
  // A "content" media type replaces the typed reading: the value functions test the mode before
  // they look at style or types.
  switch (target.settings.content_media_class) {
    case ContentMediaClass::Json:
      options.mode = CoercionMode::Json;
      break;
    case ContentMediaClass::Other:
      options.mode = CoercionMode::Text;
      break;
    case ContentMediaClass::None:
      options.mode = CoercionMode::Typed;
      break;
  }
  options.style = target.settings.style;
  options.types = target.settings.value_types;
  return options;
}

void path_value_candidates(std::string_view capture, const RequestPartCoverage& target, ValueCandidates& candidates) {
  candidates.clear();
  std::string decoded;
  text::append_utf8_with_replacement(decoded, text::percent_decode(capture));
  const std::string_view text = decoded;
  const json::Value& schema = stored_schema(target);
  const CoercionOptions options = target_coercion_options(target);
  // With a "content" media type the style does not apply, so the whole decoded text is read with
  // no prefix taken off.
  if (options.mode != CoercionMode::Typed) {
    candidates.push_back(text_to_value(text, options.mode == CoercionMode::Text));
    return;
  }
  const PathStyleSpec spec{target.name, target.path_style(), target.settings.explode};
  // Holds nothing when the text lacks its style's prefix. In label style ".5" gives "5", while a
  // bare "5" gives nothing and is kept below as a string or left to the structured readings.
  const std::optional<std::string_view> scalar = path_scalar_part(text, spec.style, target.name);
  const JsonTypeSet types = options.types;
  // A lone array or object gets the whole text, prefix included, together with the style spec. The
  // scalar case below passes the text already stripped.
  if (is_exactly(types, JsonType::Array) || is_exactly(types, JsonType::Object)) {
    candidates.push_back(coerce_path_value(text, options, spec, schema, schema));
  } else if (type_count(types) <= 1) {
    candidates.push_back(scalar ? coerce_path_value(*scalar, options, spec, schema, schema) : string_value(text));
  } else {
    if (scalar) scalar_candidates(*scalar, options, candidates);
    // The structured readings are added even when the scalar part is missing, and they also start
    // from the unstripped text.
    if (types.contains(JsonType::Array)) {
      candidates.push_back(styled_path_structure(spec, text, NestedShape::Array, schema, schema));
    }
    if (types.contains(JsonType::Object)) {
      candidates.push_back(styled_path_structure(spec, text, NestedShape::Object, schema, schema));
    }
    // Keeps a value that is present from ending up with no reading: in label style "5" with string
    // and integer admitted has no scalar part and no structure to try, so it stays the string "5".
    if (candidates.empty()) candidates.push_back(string_value(text));
  }
}

// Unlike a path capture, the header text is used as it stands, without percent-decoding.
void header_value_candidates(std::string_view value, const RequestPartCoverage& target, ValueCandidates& candidates) {
  candidates.clear();
  const json::Value& schema = stored_schema(target);
  const CoercionOptions options = target_coercion_options(target);
  const bool explode = target.settings.explode;
  if (options.mode != CoercionMode::Typed) {
    candidates.push_back(text_to_value(value, options.mode == CoercionMode::Text));
    return;
  }
  const JsonTypeSet types = options.types;
  // A set without types takes this path too, so an untyped schema yields one candidate and not a
  // list of guesses.
  if (type_count(types) <= 1) {
    candidates.push_back(coerce_header_value(value, options, explode, schema, schema));
    return;
  }
  scalar_candidates(value, options, candidates);
  if (types.contains(JsonType::Array)) candidates.push_back(collect_header_items(value, schema, schema));
  // Explode decides how names and values are told apart: "R=100,G=200" when set, "R,100,G,200"
  // when not.
  if (types.contains(JsonType::Object)) {
    candidates.push_back(explode ? header_object_from_assignments(value, schema, schema)
                                 : header_object_from_pairs(value, schema, schema));
  }
  if (candidates.empty()) candidates.push_back(string_value(value));
}

// Walks the header piece by piece without copying; the result points into the header text. For "b"
// in "a=1; b=2" the first piece has the key "a", the start moves to 4, and " b=2" trims to the key
// "b" and the value "2".
std::optional<std::string_view> find_cookie(std::string_view header, std::string_view name) {
  for (std::size_t start = 0;;) {
    const std::size_t stop = header.find(';', start);
    const std::string_view piece = header.substr(start, stop == std::string_view::npos ? stop : stop - start);
    // A piece without '=' is passed over. The first '=' ends the name, so "t=a=b" has the value
    // "a=b".
    if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
      const std::string_view key = text::trim_unicode_white_space(piece.substr(0, equals));
      if (!key.empty() && key == name) return text::trim_unicode_white_space(piece.substr(equals + 1));
    }
    if (stop == std::string_view::npos) return std::nullopt;
    // After a trailing ';' the start equals the header's length, which substr still accepts; the
    // last piece is then empty and the loop ends.
    start = stop + 1;
  }
}

bool query_value_candidates(const QueryMap& query, const RequestPartCoverage& target, ValueCandidates& candidates) {
  candidates.clear();
  const json::Value& schema = stored_schema(target);
  // Properties are looked up at the end of the reference chain, while the coercion calls still get
  // the stored schema. A chain that yields no value falls back to the stored schema itself.
  const json::Value* end = follow_ref_chain(schema, schema).value;
  const json::Value& resolved = end != nullptr ? *end : schema;
  const CoercionOptions options = target_coercion_options(target);
  const QueryStyle style = target.query_style();
  const bool typed = options.mode == CoercionMode::Typed;
  const JsonTypeSet types = options.types;

  if (style == QueryStyle::DeepObject && typed) {
    const auto found = query.deep_objects.find(target.name);
    if (found == query.deep_objects.end()) return false;
    json::Value object = build_deep_object_value(found->second, schema);
    // A deep object from which nothing could be built counts as missing, so the caller leaves the
    // target untouched.
    if (object.as_object().empty()) return false;
    candidates.push_back(std::move(object));
    return true;
  }
  // These shapes may be spread over several keys, as in id=1&id=2, so they must be handled before
  // the code below, which reads just the first value of one key. Objects qualify in form style
  // only, arrays in the other styles as well.
  if (target.settings.explode && typed && style != QueryStyle::DeepObject &&
      (types.contains(JsonType::Array) || (style == QueryStyle::Form && types.contains(JsonType::Object)))) {
    std::optional<json::Value> value = spread_query_value(query, target, options, resolved);
    if (!value) return false;
    candidates.push_back(std::move(*value));
    return true;
  }

  const auto* entry = query_values(query, target.name);
  // The emptiness test guards the access to the first value in the next step.
  if (entry == nullptr || entry->second.empty()) return false;
  const std::string_view value = entry->second[0];
  if (!typed) {
    candidates.push_back(text_to_value(value, options.mode == CoercionMode::Text));
    return true;
  }
  const NestedStyle nested{target.settings.explode, style};
  if (type_count(types) <= 1) {
    candidates.push_back(coerce_scalar_text(value, options, nested, schema, schema));
    return true;
  }
  scalar_candidates(value, options, candidates);
  // From here one text is split by its style's delimiter. With integer and array admitted, the
  // scalar readings of the text come before its list reading.
  if (types.contains(JsonType::Array)) {
    candidates.push_back(coerce_delimited_text(value, nested, NestedShape::Array, schema, schema));
  }
  if (types.contains(JsonType::Object)) {
    candidates.push_back(coerce_delimited_text(value, nested, NestedShape::Object, schema, schema));
  }
  if (candidates.empty()) candidates.push_back(string_value(value));
  return true;
}

std::optional<TargetReading> read_parameter_value(const RequestPartCoverage& target, const RouteParameters& route,
                                                  const http::Interaction& interaction, const QueryMap& query,
                                                  const PathNameRenames* renames) {
  // A target the loader made always has both; one without cannot be measured.
  if (target.family != TargetFamily::OpenApi3 || !target.schema || !target.validator.validator) return std::nullopt;
  TargetReading reading;
  ValueCandidates& candidates = reading.values;
  const http::HeaderMap& headers = interaction.request.headers;
  // Each case returns nothing when its source lacks the value, so an absent parameter is not
  // mistaken for a present one with an empty text.
  switch (target.location) {
    case ParameterLocation::Path: {
      // The route may have captured the value under another name than the declared one, so the
      // name is translated before the lookup.
      const std::optional<std::string_view> capture = route_parameter(route, capture_name(target, renames));
      if (!capture) return std::nullopt;
      path_value_candidates(*capture, target, candidates);
      break;
    }
    case ParameterLocation::Header: {
      const std::optional<std::string_view> value = http::find_header_ignore_case(headers, target.name);
      if (!value) return std::nullopt;
      header_value_candidates(*value, target, candidates);
      break;
    }
    case ParameterLocation::Cookie: {
      const std::optional<std::string_view> header = http::find_header_ignore_case(headers, "cookie");
      if (!header) return std::nullopt;
      const std::optional<std::string_view> value = find_cookie(*header, target.name);
      if (!value) return std::nullopt;
      // The style is not passed on its own here: the cookie reader gets it within the options,
      // with the explode flag beside them.
      cookie_value_candidates(*value, target_coercion_options(target), target.settings.explode,
                              stored_schema(target), candidates);
      break;
    }
    case ParameterLocation::Query:
      if (!query_value_candidates(query, target, candidates)) return std::nullopt;
      break;
    // A target at another location, such as a body, has no reading here and stays untouched.
    default:
      return std::nullopt;
  }
  return reading;
}

}  // namespace kestrova::openapi
