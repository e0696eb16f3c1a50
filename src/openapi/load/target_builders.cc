/*
 * Turns the schemas of parameters, request bodies and responses into coverage targets, each with a
 * validator, a prepared schema and a keyword map. The usual sequence is to compile a copy of the
 * schema, which may change that copy, put early marks in a new map, let the finishing step add the
 * rest, then mark what the validator leaves out. Early marks must come before the walk, because it
 * leaves existing entries alone. Schema, validator and map are cached under keys made of what
 * shapes them, while names, styles and encodings are added to each target afterwards. Entry points
 * given a `LoadContext` hydrate the schema first and share validators through it.
 */
#include "openapi/load/target_builders.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/internal_error.h"
#include "coverage/map_steps.h"
#include "http/headers.h"
#include "json/shared_value.h"
#include "json/writer.h"
#include "openapi/load/hydration.h"
#include "openapi/load/openapi_formats.h"
#include "openapi/load/property_encodings.h"
#include "openapi/load/references.h"
#include "openapi/load/string_targets.h"
#include "openapi/load/target_adjustments.h"
#include "openapi/model/schema_probes.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

using coverage::KeywordCoverageMap;
using coverage::NeededSides;
using coverage::TargetStatus;

// The builder's failure: the validator's error, shared so that the detail stays copyable.
DiagnosticDetail schema_error(validator::SchemaFailure error) {
  return DiagnosticDetail(SchemaError{std::make_shared<const validator::SchemaFailure>(std::move(error))});
}

// `schema` is input and output: the compile may rewrite it in place (it strips "xml" members, for
// one), so callers pass a copy of their own and build the map from that same value afterwards.
// That keeps the map's keywords in step with the validator's. `hidden_marker` is "readOnly" for
// requests and "writeOnly" for responses. Without `validators` there is no load cache through
// which the compile could be shared.
core::Result<PreparedValidator, DiagnosticDetail> compile_prepared(json::Value& schema, Draft draft,
                                                                   std::string_view hidden_marker,
                                                                   bool body_schema,
                                                                   ValidatorCache* validators = nullptr,
                                                                   std::string_view identity = {}) {
  auto compiled = compile_openapi_schema(schema, draft, hidden_marker, body_schema, validators, identity);
  if (!compiled) return core::fail(schema_error(std::move(compiled.error())));
  return std::move(*compiled);
}

// What the compiled schema leaves out is listed but never measured: the "pattern" keywords and
// "patternProperties" entries the compile had to take out (with everything below such an entry),
// and the "format" keywords whose name no check knows, which compile to nothing.
void mark_unmeasured_keywords(KeywordCoverageMap& map, const json::Value& prepared, Draft draft,
                              const PreparedValidator& compiled) {
  // The removed patterns themselves get `Both`, whereas the keys collected below get
  // `InvalidOnly`. Marking them first also lets the loop skip them by their status.
  for (const PatternNote& note : compiled.removed_patterns) {
    map.assign_entry(note.location, TargetStatus::NotMeasured, NeededSides::Both);
  }
  // Keys are copied here and assigned after the loop, so the map stays unchanged while views of
  // its keys are in use.
  std::vector<std::string> unmeasured;
  const coverage::KeyTable* table = map.key_table();
  for (std::uint32_t index = 0; index < map.entry_count(); ++index) {
    const TargetStatus status = map.status(index);
    if (status == TargetStatus::NotMeasured) continue;
    // Without removed patterns only "format" keywords can be unmeasured: the key table says which
    // keys end in that segment without their texts being read.
    if (compiled.removed_patterns.empty() &&
        (status != TargetStatus::Keyword || !table->facts(map.key_id(index)).names_format)) {
      continue;
    }
    const std::string_view key = map.key(index);
    // The key must be longer than the removed location and go on with '/', so that a mere common
    // prefix does not count. With "/patternProperties/a" (20 characters) removed,
    // "/patternProperties/a/type" has '/' at index 20 and is below it, while
    // "/patternProperties/ab/type" has 'b' there and is not.
    const bool below_removed = std::ranges::any_of(compiled.removed_patterns, [&](const PatternNote& note) {
      return key.size() > note.location.size() && key.starts_with(note.location) && key[note.location.size()] == '/';
    });
    if (below_removed) {
      unmeasured.emplace_back(key);
    } else if (key.ends_with("/format") && status == TargetStatus::Keyword) {
      // The pointer has to lead to a string in the prepared schema. A property that happens to be
      // named "format" also gives a key with this ending, but its value is a schema, so it is left
      // as it is.
      const json::Value* format = validator::referencing::resolve_pointer(prepared, key);
      if (format != nullptr && format->is_string() && !is_known_format(draft, format->as_string())) {
        unmeasured.emplace_back(key);
      }
    }
  }
  for (const std::string& key : unmeasured) map.assign_entry(key, TargetStatus::NotMeasured, NeededSides::InvalidOnly);
}

// The schema at the end of the root's "$ref" chain: "object" and "array" types.
void adjust_chain_end_types(const json::Value& schema, KeywordCoverageMap& map) {
  // The marks go under the pointer of the schema where the chain ends, not under the root: for a
  // root of {"$ref": "#/definitions/A"} and an array type in A, the keys are "/definitions/A/type"
  // and "/definitions/A/minItems". A chain without an end value marks nothing.
  const RefChainEnd end = follow_ref_chain(schema, schema);
  if (end.value != nullptr) adjust_type_targets(*end.value, end.pointer, map);
}

// A header the HTTP client writes itself: every measured entry needs only its valid side.
void relax_framing_header(KeywordCoverageMap& map) {
  // Entries with another status, `NotMeasured` among them, keep the needs they have. This runs
  // after the map is finished, because it has to reach the entries that the walk added as well as
  // the early marks.
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const TargetStatus status = map.entry(i).status;
    if (status == TargetStatus::Keyword || status == TargetStatus::Element || status == TargetStatus::Subschema) {
      map.adjust_needs(i, NeededSides::ValidOnly);
    }
  }
  // The needs may have changed at any index, so the cursor goes back to the first entry instead of
  // keeping a position reached under the old needs.
  map.saturation_cursor = 0;
}

// Chooses the early marks of a parameter. The value is also a byte of the parameter's cache key,
// since the location alone does not settle the marks: the same schema in an OpenAPI 3 query can be
// marked as `TypedParameter` or as `ExplodedQuery`, and the two maps differ.
enum class PreMarking : std::uint8_t {
  Path,            // path parameters
  TypedParameter,  // OpenAPI 3 header, cookie and query; Swagger 2.0 query and header
  ExplodedQuery,   // OpenAPI 3 query objects whose members arrive as separate entries
  FormData,        // Swagger 2.0 form-data
};

// The key of a target in the load's cache: the builder's settings that shape the target (fixed-size
// bytes, then texts each behind its length), the draft, then the schema's compact text.
std::string cache_key(std::initializer_list<std::uint8_t> settings, std::initializer_list<std::string_view> texts,
                      Draft draft, const json::Value& schema) {
  // The length in front of each text shows where it ends, so a text cannot run into the bytes
  // after it and make two different inputs look alike. Setting 'B' with the text
  // "application/json" gives "B16:application/json", then the draft byte and the schema. The first
  // setting is a letter that keeps the kinds of target apart within the one cache, so a new kind
  // needs a letter of its own.
  std::string key;
  key.reserve(128);
  for (std::uint8_t setting : settings) key.push_back(static_cast<char>(setting));
  for (std::string_view text : texts) {
    key += std::to_string(text.size());
    key.push_back(':');
    key += text;
  }
  key.push_back(static_cast<char>(draft));
  json::append_compact(key, schema);
  return key;
}

// Looks the key up in the cache (when there is one) and otherwise builds the shared parts and keeps
// them; a failure is not kept.
template <typename Build>
core::Result<CachedTarget, DiagnosticDetail> cached_or_built(TargetCache* cache, std::string key, Build build) {
  // `build` may add entries to this same cache while it runs (request bodies keep their plain
  // parts there), so the result is stored with a fresh insertion and no iterator is held across
  // the call. A hit returns a copy of the cached parts, which the caller is free to move from.
  // Without a cache the key is not read and may be empty.
  if (cache != nullptr) {
    if (auto found = cache->find(key); found != cache->end()) return found->second;
  }
  core::Result<CachedTarget, DiagnosticDetail> built = build();
  if (built && cache != nullptr) cache->emplace(std::move(key), *built);
  return built;
}

// A map of the load (its keys in the load's table), or of its own outside a load.
KeywordCoverageMap new_map(Draft draft, coverage::LoadAnalysis* load) {
  return load != nullptr ? load->new_map(draft) : KeywordCoverageMap(draft);
}

// The load's analysis state that a cache carries, if any.
coverage::LoadAnalysis* load_of(const TargetCache* cache) { return cache != nullptr ? cache->analysis : nullptr; }

// Takes over the prepared schema, so anything that still has to read it, such as
// `mark_unmeasured_keywords`, must run before this call. The XML hints start out empty, and
// callers that collect hints set them afterwards.
CachedTarget shared_parts(json::Value prepared, PreparedValidator validator, coverage::SharedKeywordMap map) {
  return CachedTarget{json::make_shared_value(std::move(prepared)), std::move(validator), std::move(map), XmlHints()};
}

// Works on a copy of the schema, because the compile and the handling of the "file" type both
// change it. The same copy is then marked, walked and stored, so validator, map and stored schema
// belong together.
core::Result<CachedTarget, DiagnosticDetail> build_parameter_parts(ParameterLocation location,
                                                                   const json::Value& schema, Draft draft,
                                                                   PreMarking marking, bool framing_rule,
                                                                   coverage::LoadAnalysis* load) {
  json::Value prepared = schema;
  // The validator knows no "file" type: a Swagger 2.0 file parameter compiles without it and
  // keeps it in its stored schema.
  std::optional<json::Value> file_type;
  // Only a "type" that is exactly the string "file" on the root of a form-data schema is taken
  // out. A list of types, or "file" deeper in the schema, goes to the compile as written.
  if (location == ParameterLocation::FormData && prepared.is_object()) {
    if (const json::Value* type = prepared.get("type"); type && type->is_string() && type->as_string() == "file") {
      file_type = prepared.as_object().take("type");
    }
  }
  auto compiled = compile_prepared(prepared, draft, "readOnly", false);
  if (!compiled) return core::fail(std::move(compiled.error()));
  // Put back before any marks are made, so that `add_file_type_targets` finds the type below and
  // the stored schema still has it.
  if (file_type) prepared.as_object().insert_or_assign("type", std::move(*file_type));

  KeywordCoverageMap map = new_map(draft, load);
  bool walked = true;
  // The calls in each case also set the order of the entries, since marks keep their early place
  // in the map. Swapping two calls can therefore reorder the map even when the same keys are
  // marked.
  switch (marking) {
    case PreMarking::Path:
      adjust_path_parameter_targets(prepared, map);
      adjust_chain_end_types(prepared, map);
      // This call makes the string adjustments of the whole schema before its own marks, which is
      // why the path case has no `adjust_string_targets` of its own.
      adjust_nullable_targets(prepared, map);
      break;
    case PreMarking::TypedParameter:
    case PreMarking::ExplodedQuery:
      adjust_chain_end_types(prepared, map);
      adjust_string_targets(prepared, map);
      // Adds to the two calls above: members that arrive as separate entries are read from text
      // one by one, so the schemas of the properties need marks as well as the parameter's own.
      if (marking == PreMarking::ExplodedQuery) adjust_exploded_object_targets(prepared, map);
      break;
    case PreMarking::FormData:
      // A true result means the file marks were made. They then take the place of the walk, and
      // the map is completed by `finish_map_unwalked`.
      if (add_file_type_targets(prepared, map)) {
        walked = false;
      } else {
        adjust_string_targets(prepared, map);
        adjust_chain_end_types(prepared, map);
      }
      break;
  }
  if (walked) {
    coverage::finish_map(prepared, draft, map, load, coverage::MeasuredPart::Parameter);
  } else {
    coverage::finish_map_unwalked(prepared, draft, map);
  }
  if (framing_rule) relax_framing_header(map);
  mark_unmeasured_keywords(map, prepared, draft, *compiled);
  return shared_parts(std::move(prepared), std::move(*compiled), coverage::SharedKeywordMap(std::move(map)));
}

// Joins the cached parts with what belongs to one parameter. Name, style and `explode` are not in
// the key because they do not shape the parts; the name matters only through `framing_rule`, which
// is in it. Two query parameters "a" and "b" with equal schemas, drafts and markings thus share
// one set of parts, though their styles may differ. A new setting that changes the map or the
// validator has to be added to the key.
core::Result<RequestPartCoverage, DiagnosticDetail> parameter_target(TargetFamily family,
                                                                     ParameterLocation location,
                                                                     std::string_view name,
                                                                     const json::Value& schema, Draft draft,
                                                                     bool explode, std::uint8_t style,
                                                                     PreMarking marking, bool framing_rule,
                                                                     TargetCache* cache) {
  std::string key;
  if (cache != nullptr) {
    key = cache_key({'P', static_cast<std::uint8_t>(location), static_cast<std::uint8_t>(marking), framing_rule},
                    {}, draft, schema);
  }
  auto parts = cached_or_built(cache, std::move(key), [&] {
    return build_parameter_parts(location, schema, draft, marking, framing_rule, load_of(cache));
  });
  if (!parts) return core::fail(std::move(parts.error()));
  const json::Value& prepared = parts->schema->value();

  // The probes run on each call, also after a cache hit, since their results are stored in the
  // target's settings and not with the parts. A failure here fails the target but leaves the parts
  // in the cache. The prepared schema is passed twice, as the node to probe and as the root for
  // its references.
  auto types = probe_combinators(prepared, prepared);
  if (!types) return core::fail(std::move(types.error()));
  RequestPartCoverage target;
  target.family = family;
  target.location = location;
  target.name = std::string(name);
  target.validator = std::move(parts->validator);
  target.coverage.map = std::move(parts->map);
  target.settings.explode = explode;
  target.settings.numeric_hint = probe_digit_pattern(prepared, prepared);
  target.settings.value_types = *types;
  target.settings.style = style;
  // `prepared` refers to the value behind this handle, so the handle is moved out only after the
  // last probe has read it.
  target.schema = std::move(parts->schema);
  return target;
}

bool is_transfer_encoding(std::string_view name) noexcept {
  return core::ascii_equal_ignore_case(name, "transfer-encoding");
}

}  // namespace

core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_path_parameter_map(
    std::string_view name, PathStyle style, bool explode, const json::Value& schema, Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Path, name, schema, draft, explode,
                          static_cast<std::uint8_t>(style), PreMarking::Path, false, cache);
}

// Picks the marking from style, `explode` and media class. `Form` with `explode` true is
// `ExplodedQuery`, and `Form` with `explode` false is `TypedParameter`. `DeepObject` is
// `ExplodedQuery` whatever `explode` says. With a media class other than `None`, each of these
// becomes `TypedParameter`.
core::Result<RequestPartCoverage, DiagnosticDetail> build_styled_query_parameter_map(
    std::string_view name, QueryStyle style, bool explode, ContentMediaClass media_class, const json::Value& schema,
    Draft draft, TargetCache* cache) {
  // Members of an exploded form-style or deepObject object arrive as entries of their own, read
  // by their schemas; a "content" parameter is read whole.
  const bool members_apart = media_class == ContentMediaClass::None &&
                             ((style == QueryStyle::Form && explode) || style == QueryStyle::DeepObject);
  // The builder always writes class none; the parameter parser stores the class it found.
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Query, name, schema, draft, explode,
                          static_cast<std::uint8_t>(style),
                          members_apart ? PreMarking::ExplodedQuery : PreMarking::TypedParameter, false, cache);
}

// The name decides about the framing rule, so two headers with equal schemas get different cached
// maps when only one of them is a framing header.
core::Result<RequestPartCoverage, DiagnosticDetail> build_openapi3_header_parameter_map(
    std::string_view name, bool explode, const json::Value& schema, Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Header, name, schema, draft, explode, 0,
                          PreMarking::TypedParameter, http::is_framing_header(name), cache);
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_cookie_parameter_map(std::string_view name, bool explode,
                                                                               const json::Value& schema,
                                                                               Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::OpenApi3, ParameterLocation::Cookie, name, schema, draft, explode, 0,
                          PreMarking::TypedParameter, false, cache);
}

// Swagger 2.0 parameters have no `explode` setting, so it is passed as false here and in the
// query, header and form-data builders below. How a list is split is told by the collection format
// in the style byte.
core::Result<RequestPartCoverage, DiagnosticDetail> build_path_parameter_map(std::string_view name,
                                                                             CollectionFormat format,
                                                                             const json::Value& schema,
                                                                             Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::Path, name, schema, draft, false,
                          static_cast<std::uint8_t>(format), PreMarking::Path, false, cache);
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_query_parameter_map(std::string_view name,
                                                                              CollectionFormat format,
                                                                              const json::Value& schema,
                                                                              Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::Query, name, schema, draft, false,
                          static_cast<std::uint8_t>(format), PreMarking::TypedParameter, false, cache);
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_header_parameter_map(std::string_view name,
                                                                               CollectionFormat format,
                                                                               const json::Value& schema,
                                                                               Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::Header, name, schema, draft, false,
                          static_cast<std::uint8_t>(format), PreMarking::TypedParameter,
                          is_transfer_encoding(name), cache);
}

// The `FormData` location is what turns on the "file" handling in `build_parameter_parts`; the
// marking alone would leave the type in the schema that is compiled.
core::Result<RequestPartCoverage, DiagnosticDetail> build_form_data_parameter_map(std::string_view name,
                                                                                  CollectionFormat format,
                                                                                  const json::Value& schema,
                                                                                  Draft draft, TargetCache* cache) {
  return parameter_target(TargetFamily::Swagger2, ParameterLocation::FormData, name, schema, draft, false,
                          static_cast<std::uint8_t>(format), PreMarking::FormData, false, cache);
}

// Expects the schema as the compile left it, when a validator goes with the map. The result of the
// binary marks is ignored, so the map is walked even when there are some. Keywords the validator
// leaves out are not marked here, as there is no compile result to read them from;
// `build_swagger_body_parts` does that on the returned map.
coverage::SharedKeywordMap build_swagger_xml_body_map(const json::Value& schema, Draft draft,
                                                      coverage::LoadAnalysis* load) {
  KeywordCoverageMap map = new_map(draft, load);
  adjust_string_type_targets(schema, map);
  (void)add_binary_string_targets(schema, map);
  coverage::finish_map(schema, draft, map, load);
  return coverage::SharedKeywordMap(std::move(map));
}

namespace {

// The body kind of a Swagger 2.0 body, matched as written: another letter case is no form body.
enum class SwaggerBodyKind : std::uint8_t { Form, Multipart, PlainText, Xml, Other };

// No media type at all gives `Other`. The form type has to match in full, while multipart needs
// only its prefix: "multipart/form-data; boundary=x" is `Multipart`, but
// "application/x-www-form-urlencoded; charset=utf-8" is not `Form` and goes on to the later tests.
SwaggerBodyKind swagger_body_kind(std::optional<std::string_view> form_media_type) {
  if (!form_media_type) return SwaggerBodyKind::Other;
  const std::string_view text = *form_media_type;
  if (text == "application/x-www-form-urlencoded") return SwaggerBodyKind::Form;
  if (text.starts_with("multipart/")) return SwaggerBodyKind::Multipart;
  if (text::is_plain_text_media_type(text)) return SwaggerBodyKind::PlainText;
  if (text::is_xml_media_type(text)) return SwaggerBodyKind::Xml;
  return SwaggerBodyKind::Other;
}

// Differs from the OpenAPI 3 request body in its marks: forms and multipart bodies also get the
// types at the end of the "$ref" chain, and property names are not marked. The two builders are
// therefore not interchangeable, even for the same schema and media type.
core::Result<CachedTarget, DiagnosticDetail> build_swagger_body_parts(const json::Value& schema, Draft draft,
                                                                      SwaggerBodyKind kind,
                                                                      ValidatorCache* validators,
                                                                      std::string_view identity,
                                                                      coverage::LoadAnalysis* load) {
  json::Value prepared = schema;
  auto compiled = compile_prepared(prepared, draft, "readOnly", true, validators, identity);
  if (!compiled) return core::fail(std::move(compiled.error()));

  coverage::SharedKeywordMap shared;
  if (kind == SwaggerBodyKind::Xml) {
    shared = build_swagger_xml_body_map(prepared, draft, load);
  } else {
    KeywordCoverageMap map = new_map(draft, load);
    bool walked = true;
    switch (kind) {
      case SwaggerBodyKind::Form:
        // This call already marks "type": "object" at the end of the chain. The next one replaces
        // that entry in place and adds what it alone covers, the "array" type with its "minItems".
        adjust_form_object_targets(prepared, map);
        adjust_chain_end_types(prepared, map);
        break;
      case SwaggerBodyKind::Multipart:
        (void)add_binary_string_targets(prepared, map);
        adjust_form_object_targets(prepared, map);
        adjust_chain_end_types(prepared, map);
        break;
      case SwaggerBodyKind::PlainText: adjust_string_targets(prepared, map); break;
      // Only for this kind do binary marks replace the walk; the multipart case above ignores the
      // result and is walked regardless.
      default: walked = !add_binary_string_targets(prepared, map); break;
    }
    if (walked) {
      coverage::finish_map(prepared, draft, map, load);
    } else {
      coverage::finish_map_unwalked(prepared, draft, map);
    }
    shared = coverage::SharedKeywordMap(std::move(map));
  }
  // Done once for both branches, through `writable()` because the map is already wrapped. It reads
  // `prepared`, so it has to come before the move in the return.
  mark_unmeasured_keywords(shared.writable(), prepared, draft, *compiled);
  return shared_parts(std::move(prepared), std::move(*compiled), std::move(shared));
}

// Where a request body of no particular class and a response keep the parts they built: both mark
// and walk their prepared schemas the same way, and one validator from the load's validator cache
// promises one prepared schema. Keyed by the validator's address (the cache keeps it alive for the
// load), the draft and, as the response cache does, whether the target may read XML (never for a
// request body of no particular class).
std::string plain_body_key(const PreparedValidator& compiled, Draft draft, bool xml_need) {
  // The parts of the key have fixed sizes and need no separators: with 8-byte addresses it is 1 +
  // 8 + 1 + 1 = 11 bytes. An address names a schema only while its validator lives, so this key is
  // fit only for compiles that went through the load's validator cache.
  std::string key(1, 'J');
  const auto address = reinterpret_cast<std::uintptr_t>(compiled.validator.get());
  key.append(reinterpret_cast<const char*>(&address), sizeof address);
  key.push_back(static_cast<char>(draft));
  key.push_back(xml_need ? 'x' : '-');
  return key;
}

// The parts kept under `key` with this compile's validator, when there are some.
std::optional<CachedTarget> plain_body_parts(const TargetCache* shared, const std::string& key,
                                             const PreparedValidator& compiled) {
  // Schema and map come from the cache, but the validator is the one just compiled. The hints are
  // left empty on purpose: the entry may have been stored for another target, and a caller that
  // needs hints sets its own.
  if (shared == nullptr) return std::nullopt;
  const auto found = shared->find(key);
  if (found == shared->end()) return std::nullopt;
  return CachedTarget{found->second.schema, compiled, found->second.map, XmlHints()};
}

// The map every plain body and response gets: binary strings and property names marked, then the
// common steps.
coverage::SharedKeywordMap plain_body_map(const json::Value& prepared, Draft draft, const PreparedValidator& compiled,
                                          coverage::LoadAnalysis* load) {
  // The result of the binary marks is ignored, so the map is walked in any case. Both kinds of
  // marks have to be in place before `finish_map`, and the unmeasured keywords come last because
  // they are looked up among the finished entries.
  KeywordCoverageMap map = new_map(draft, load);
  (void)add_binary_string_targets(prepared, map);
  mark_property_name_targets(prepared, map, load);
  coverage::finish_map(prepared, draft, map, load);
  mark_unmeasured_keywords(map, prepared, draft, compiled);
  return coverage::SharedKeywordMap(std::move(map));
}

// Must name the same classes as the branches in `build_request_body_parts`. A class added there
// but not here would be treated as plain whenever a validator cache is given, and its own marks
// would never be made.
bool is_plain_body(std::string_view media_type) {
  return !text::is_plain_text_media_type(media_type) && media_type != "application/x-www-form-urlencoded" &&
         !text::is_xml_media_type(media_type) && !media_type.starts_with("multipart/");
}

// Has two routes. Plain bodies compiled through the load's validator cache share their parts with
// responses under the key of `plain_body_key`. Other classes, and plain bodies without that cache,
// get a map of their own with the marks of their class.
core::Result<CachedTarget, DiagnosticDetail> build_request_body_parts(std::string_view media_type,
                                                                      const json::Value& schema, Draft draft,
                                                                      ValidatorCache* validators,
                                                                      std::string_view identity,
                                                                      TargetCache* shared) {
  json::Value prepared = schema;
  auto compiled = compile_prepared(prepared, draft, "readOnly", true, validators, identity);
  if (!compiled) return core::fail(std::move(compiled.error()));
  // The validator cache is required here because the key is the validator's address. Without that
  // cache nothing keeps the validator for the whole load, and its address could later stand for
  // another schema.
  if (validators != nullptr && is_plain_body(media_type)) {
    std::string key = plain_body_key(*compiled, draft, false);
    if (auto found = plain_body_parts(shared, key, *compiled)) return std::move(*found);
    coverage::SharedKeywordMap map = plain_body_map(prepared, draft, *compiled, load_of(shared));
    CachedTarget parts = shared_parts(std::move(prepared), *compiled, std::move(map));
    // `cached_or_built` then stores the same parts again under the key of media type and schema
    // text. The entry made here is the one that other plain media types and responses can find.
    if (shared != nullptr) shared->emplace(std::move(key), parts);
    return parts;
  }

  // Classes are told by the text as written: "application/x-www-form-urlencoded; charset=utf-8"
  // is no form body here, and text/xml with parameters is plain text.
  KeywordCoverageMap map = new_map(draft, load_of(shared));
  if (text::is_plain_text_media_type(media_type)) {
    adjust_string_targets(prepared, map);
  } else if (media_type == "application/x-www-form-urlencoded") {
    // Unlike the Swagger 2.0 form case, the types at the end of the "$ref" chain get no marks
    // beyond those made by this call.
    adjust_form_object_targets(prepared, map);
  } else if (text::is_xml_media_type(media_type)) {
    adjust_string_type_targets(prepared, map);
    (void)add_binary_string_targets(prepared, map);
  } else if (media_type.starts_with("multipart/")) {
    (void)add_binary_string_targets(prepared, map);
    adjust_form_object_targets(prepared, map);
  } else {
    (void)add_binary_string_targets(prepared, map);
  }
  // Common to all the classes above, and still ahead of `finish_map`, so the marks are in place
  // when the walk starts.
  mark_property_name_targets(prepared, map, load_of(shared));
  coverage::finish_map(prepared, draft, map, load_of(shared));
  mark_unmeasured_keywords(map, prepared, draft, *compiled);
  return shared_parts(std::move(prepared), std::move(*compiled), coverage::SharedKeywordMap(std::move(map)));
}

}  // namespace

namespace {

// A Swagger 2.0 body target through the cache under `key` (none without a cache); given the load's
// validators and the schema's identity, its compile shares what the load compiled before.
core::Result<RequestPartCoverage, DiagnosticDetail> swagger_body_target(
    std::string_view name, std::string_view consumed_media_type, const json::Value& schema,
    std::optional<std::string_view> form_media_type, Draft draft, TargetCache* cache, std::string key,
    ValidatorCache* validators = nullptr, std::string_view identity = {}) {
  // The kind comes from `form_media_type`, while `consumed_media_type` is only stored in the
  // target. The kind shapes the map, so callers must put it in `key`, or a form body could be
  // given the parts of an XML body.
  const SwaggerBodyKind kind = swagger_body_kind(form_media_type);
  auto parts = cached_or_built(cache, std::move(key), [&] {
    core::Result<CachedTarget, DiagnosticDetail> built =
        build_swagger_body_parts(schema, draft, kind, validators, identity, load_of(cache));
    // Read from the schema as given (the compile strips the "xml" members of its own copy); the
    // key promises the same schema, so the hints are kept with the parts.
    if (built) built->xml_hints = collect_xml_hints(schema);
    return built;
  });
  if (!parts) return core::fail(std::move(parts.error()));

  // Collected for each target and not cached. Swagger 2.0 has no "encoding" object, hence the null
  // pointer.
  auto decodings = collect_property_encoding_styles(parts->schema->value(), nullptr);
  if (!decodings) return core::fail(std::move(decodings.error()));
  RequestPartCoverage target;
  target.family = TargetFamily::Swagger2;
  target.location = ParameterLocation::Body;
  target.name = std::string(name);
  target.schema = std::move(parts->schema);
  target.validator = std::move(parts->validator);
  target.coverage.map = std::move(parts->map);
  target.body.emplace();
  target.body->media_type = std::string(consumed_media_type);
  if (form_media_type) target.body->form_media_type = std::string(*form_media_type);
  target.body->property_decodings = std::move(*decodings);
  target.body->xml_hints = std::move(parts->xml_hints);
  return target;
}

// What tells a schema apart in one load before it is hydrated: the document it is hydrated in and
// its compact text as written. Equal identities give equal hydrated schemas.
std::string written_identity(const void* document, std::string_view schema_text) {
  // The address has a fixed size and comes first, so the text can follow without a separator. The
  // same text in two documents gives two identities, because its relative references may lead to
  // different places. An identity holds only while the document stays at its address, so it must
  // not outlive the load.
  std::string identity;
  identity.reserve(sizeof(std::uintptr_t) + schema_text.size());
  const auto address = reinterpret_cast<std::uintptr_t>(document);
  identity.append(reinterpret_cast<const char*>(&address), sizeof address);
  identity += schema_text;
  return identity;
}

std::string written_identity(const void* document, const json::Value& schema) {
  std::string text;
  text.reserve(128);
  json::append_compact(text, schema);
  return written_identity(document, text);
}

}  // namespace

// The key holds the body kind and not the media type text, so "multipart/form-data" and
// "multipart/mixed" share their parts for equal schemas. No validators are passed on, so on a
// cache miss the schema is compiled for this call.
core::Result<RequestPartCoverage, DiagnosticDetail> build_swagger_body_map(
    std::string_view name, std::string_view consumed_media_type, const json::Value& schema,
    std::optional<std::string_view> form_media_type, Draft draft, TargetCache* cache) {
  std::string key;
  if (cache != nullptr) {
    key = cache_key({'S', static_cast<std::uint8_t>(swagger_body_kind(form_media_type))}, {}, draft, schema);
  }
  return swagger_body_target(name, consumed_media_type, schema, form_media_type, draft, cache, std::move(key));
}

// The cache key is made from the schema as written, whereas the schema handed on is the hydrated
// one; this works because equal identities give equal hydrated schemas. `entered` holds the
// document while its address is used for hydration and for the identity.
core::Result<RequestPartCoverage, DiagnosticDetail> build_written_swagger_body_map(LoadContext& context,
                                                                                  std::string_view name,
                                                                                  const json::Value& schema) {
  const DocumentHandle entered = current_document_handle(context);
  auto hydrated = hydrate_in_document(context, schema, entered.get());
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  const std::optional<std::string_view> form =
      context.form_media_type ? std::optional<std::string_view>(*context.form_media_type) : std::nullopt;
  // Hydrated on every call all the same, so that each target pays the load's hydration budget as
  // before. A lower-case tag keeps these keys apart from those of hydrated texts.
  const std::string identity = written_identity(entered.get(), schema);
  std::string key;
  // Tag, kind and draft are single bytes in front of the identity, so they cannot blend into it.
  // The draft is fixed, as every schema on this route is read as Draft 4.
  key.push_back('s');
  key.push_back(static_cast<char>(swagger_body_kind(form)));
  key.push_back(static_cast<char>(Draft::Draft4));
  key += identity;
  return swagger_body_target(name, context.consumed_media_type, *hydrated, form, Draft::Draft4, &context.targets,
                             std::move(key), &context.validators, identity);
}

namespace {

// A request-body target from its shared parts and the hints read from its hydrated schema.
core::Result<RequestPartCoverage, DiagnosticDetail> request_body_target(ParameterLocation location,
                                                                        std::string_view name,
                                                                        std::string_view media_type,
                                                                        CachedTarget parts, const json::Value* encoding,
                                                                        SharedXmlHints xml_hints) {
  // The "encoding" object is read here, for each target, and is in none of the cache keys. Two
  // media types that differ only in their encoding can thus share parts and still get decodings of
  // their own.
  auto decodings = collect_property_encoding_styles(parts.schema->value(), encoding);
  if (!decodings) return core::fail(std::move(decodings.error()));
  RequestPartCoverage target;
  target.family = TargetFamily::OpenApi3;
  target.location = location;
  target.name = std::string(name);
  target.schema = std::move(parts.schema);
  target.validator = std::move(parts.validator);
  target.coverage.map = std::move(parts.map);
  target.body.emplace();
  target.body->media_type = std::string(media_type);
  target.body->property_decodings = std::move(*decodings);
  target.body->xml_hints = std::move(xml_hints);
  return target;
}

// The parts of a request-body target for a hydrated schema, through the cache when there is one.
core::Result<CachedTarget, DiagnosticDetail> request_body_parts(std::string_view media_type, const json::Value& schema,
                                                                Draft draft, TargetCache* cache,
                                                                ValidatorCache* validators = nullptr,
                                                                std::string_view identity = {}) {
  // The media type goes into the key in full, since `build_request_body_parts` picks the class
  // from its exact text. `identity` stays out of it: it only helps the compile to find an earlier
  // validator, and the schema's text already tells the parts apart.
  std::string key;
  if (cache != nullptr) key = cache_key({'B'}, {media_type}, draft, schema);
  return cached_or_built(cache, std::move(key),
                         [&] { return build_request_body_parts(media_type, schema, draft, validators, identity, cache); });
}

}  // namespace

// Works without a load context: the schema has to be hydrated already and the draft known. Because
// no validators are passed, even plain bodies take the general route in
// `build_request_body_parts`. The hints are read again on each call and are not kept with the
// cached parts.
core::Result<RequestPartCoverage, DiagnosticDetail> build_request_body_map(
    ParameterLocation location, std::string_view name, std::string_view media_type, const json::Value& schema,
    const json::Value* encoding, Draft draft, TargetCache* cache) {
  // The hints are read before the compile strips the "xml" members.
  SharedXmlHints xml_hints = text::is_xml_media_type(media_type) ? collect_xml_hints(schema) : XmlHints();
  auto parts = request_body_parts(media_type, schema, draft, cache);
  if (!parts) return core::fail(std::move(parts.error()));
  return request_body_target(location, name, media_type, std::move(*parts), encoding, std::move(xml_hints));
}

core::Result<RequestPartCoverage, DiagnosticDetail> build_written_request_body_map(
    LoadContext& context, ParameterLocation location, std::string_view name, std::string_view media_type,
    const json::Value& schema, const LoadedDocument* document, const json::Value* encoding) {
  // Keyed as written: the media type, then the schema's identity.
  std::string identity = written_identity(document, schema);
  // For "application/json" the key is "W16:application/json", then the bytes of the document's
  // address and the compact schema. The draft is not part of it, since within one load it follows
  // from the hydrated schema, which the identity fixes.
  std::string written_key;
  written_key.reserve(identity.size() + media_type.size() + 8);
  written_key.push_back('W');
  written_key += std::to_string(media_type.size());
  written_key.push_back(':');
  written_key += media_type;
  written_key += identity;
  // A hit returns before hydration, so repeated bodies cost no hydration budget, unlike in
  // `build_written_swagger_body_map`, which hydrates each time. The "encoding" object is still
  // read anew, because the key does not cover it.
  if (auto found = context.targets.find(written_key); found != context.targets.end()) {
    SharedXmlHints xml_hints = found->second.xml_hints;
    return request_body_target(location, name, media_type, found->second, encoding, std::move(xml_hints));
  }

  auto hydrated = hydrate_in_document(context, json::Value(schema), document);
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  const Draft draft = detect_schema_draft(context.document, *hydrated);
  SharedXmlHints xml_hints = text::is_xml_media_type(media_type) ? collect_xml_hints(*hydrated) : XmlHints();
  auto parts = request_body_parts(media_type, *hydrated, draft, &context.targets, &context.validators, identity);
  if (!parts) return core::fail(std::move(parts.error()));
  // The copy under the written key carries the hints, so a later hit needs neither hydration nor
  // another reading of the schema. The parts kept by `request_body_parts` under the hydrated text
  // stay without them.
  CachedTarget written = *parts;
  written.xml_hints = xml_hints;
  context.targets.emplace(std::move(written_key), std::move(written));
  return request_body_target(location, name, media_type, std::move(*parts), encoding, std::move(xml_hints));
}

namespace {

// Some media type of the response may carry XML ("*" ranges count).
bool needs_xml(const std::vector<text::MediaType>& media_types) {
  for (const text::MediaType& media : media_types) {
    const std::string_view subtype = media.subtype();
    if (media.type() == "*" || subtype == "*" || subtype == "xml" || subtype.ends_with("+xml")) return true;
  }
  return false;
}

bool any_json(const std::vector<text::MediaType>& media_types) {
  for (const text::MediaType& media : media_types) {
    if (text::is_json_media_type(media.type(), media.subtype())) return true;
  }
  return false;
}

// `hydrated` is stored as the target's schema, whichever schema was compiled. For a file response
// the compile works on `accepts_anything` and leaves `hydrated` untouched.
core::Result<CachedTarget, DiagnosticDetail> build_response_parts(json::Value hydrated, Draft draft, bool swagger,
                                                                  bool file_response, ValidatorCache& validators,
                                                                  std::string_view identity, TargetCache& shared,
                                                                  bool xml_need) {
  // An empty object is a schema without constraints, so its validator accepts any body.
  json::Value accepts_anything{json::Object()};
  // A file response compiles a schema of its own, not the one its identity names.
  auto compiled = file_response ? compile_prepared(accepts_anything, draft, "writeOnly", true)
                                : compile_prepared(hydrated, draft, "writeOnly", true, &validators, identity);
  if (!compiled) return core::fail(std::move(compiled.error()));
  // File responses occur only with `swagger`, so here the validator has come through the load's
  // cache and its address can serve as a key. Swagger 2.0 responses are not stored under such a
  // key; they are kept only in the load's response cache.
  if (!swagger) {
    std::string key = plain_body_key(*compiled, draft, xml_need);
    if (auto found = plain_body_parts(&shared, key, *compiled)) return std::move(*found);
    coverage::SharedKeywordMap map = plain_body_map(hydrated, draft, *compiled, shared.analysis);
    CachedTarget parts = shared_parts(std::move(hydrated), *compiled, std::move(map));
    shared.emplace(std::move(key), parts);
    return parts;
  }

  KeywordCoverageMap map = new_map(draft, shared.analysis);
  // Without file marks the map made above is dropped, and `plain_body_map` starts again with a new
  // one.
  if (!add_file_type_targets(hydrated, map)) {
    coverage::SharedKeywordMap plain = plain_body_map(hydrated, draft, *compiled, shared.analysis);
    return shared_parts(std::move(hydrated), std::move(*compiled), std::move(plain));
  }
  coverage::finish_map_unwalked(hydrated, draft, map);
  mark_unmeasured_keywords(map, hydrated, draft, *compiled);
  return shared_parts(std::move(hydrated), std::move(*compiled), coverage::SharedKeywordMap(std::move(map)));
}

// Each step here depends on the one before: the hints and the draft are read from the hydrated
// schema, which is then moved into `build_response_parts` and cannot be read afterwards.
core::Result<CachedTarget, DiagnosticDetail> build_response_map(const json::Value& schema, LoadContext& context,
                                                                const DocumentHandle& document, bool swagger,
                                                                bool xml_need, std::string_view identity) {
  auto hydrated = hydrate_in_document(context, json::Value(schema), document ? document.get() : nullptr);
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  // The hints are read before the compile strips the "xml" members.
  SharedXmlHints xml_hints = xml_need ? collect_xml_hints(*hydrated) : XmlHints();
  const Draft draft = detect_schema_draft(context.document, *hydrated);
  // A Swagger 2.0 file response takes any body; its own schema is kept as hydrated, with the
  // "file" type on its root.
  const bool file_response = swagger && is_file_schema(*hydrated);
  // `is_file_schema` can hold although the root itself does not say "file". Writing the type on
  // the root lets the later steps, which look at the stored schema again, find it there directly.
  if (file_response && hydrated->is_object()) {
    const json::Value* type = hydrated->get("type");
    if (type == nullptr || !type->is_string() || type->as_string() != "file") {
      hydrated->as_object().insert_or_assign("type", json::Value::string("file"));
    }
  }
  auto built =
      build_response_parts(std::move(*hydrated), draft, swagger, file_response, context.validators, identity,
                           context.targets, xml_need);
  // Set after the build because parts taken from the shared plain entry come with empty hints.
  if (built) built->xml_hints = std::move(xml_hints);
  return built;
}

}  // namespace

// The cached parts depend on the schema, its document, the XML need and nothing else about the
// media types. What follows from the media types themselves is therefore worked out for each
// target after the lookup.
core::Result<ResponseBodyCoverage, DiagnosticDetail> build_response_body_map(
    const text::MediaType& media_type, std::vector<text::MediaType> media_types, const json::Value& schema,
    LoadContext& context, const DocumentHandle& document, bool swagger) {
  const bool xml_need = needs_xml(media_types);
  const bool decodable = xml_need || any_json(media_types);
  std::string schema_text;
  schema_text.reserve(128);
  json::append_compact(schema_text, schema);
  ResponseMapKey key{std::move(schema_text), xml_need, document ? static_cast<const void*>(document.get()) : nullptr};

  std::optional<CachedTarget> cached;
  if (auto found = context.response_maps.find(key); found != context.response_maps.end()) cached = found->second;
  if (!cached) {
    // The identity is built from the members of `key`, since the schema text was moved into it,
    // and before `key` itself is moved into the cache below.
    auto built = build_response_map(schema, context, document, swagger, xml_need,
                                    written_identity(key.source_document, key.schema_text));
    if (!built) return core::fail(std::move(built.error()));
    // Copied first, because the next line moves the parts into the cache.
    cached = *built;
    context.response_maps.emplace(std::move(key), std::move(*built));
  }

  ResponseBodyCoverage target{media_type, std::move(media_types), schema, cached->schema, cached->validator,
                              TargetCoverage{}, false, cached->xml_hints};
  target.coverage.map = cached->map;
  // A response that names neither XML nor JSON, "text/plain" alone for example, is listed but not
  // measured, and so is a Swagger 2.0 file response. An empty list of media types has the same
  // effect.
  if (!decodable || (swagger && is_file_schema(cached->schema->value()))) {
    // The cache key does not cover this decision, so the change is made to this target's map
    // through `writable()` and after the parts were cached. Another response with the same schema
    // and a JSON type must still find measured entries.
    KeywordCoverageMap& own = target.coverage.map.writable();
    for (std::uint32_t i = 0; i < own.entry_count(); ++i) {
      // `assign_entry` replaces an existing entry in place, so the count and the indexes stay the
      // same while the loop runs.
      own.assign_entry(own.key(i), TargetStatus::NotMeasured, NeededSides::ValidOnly);
    }
    target.not_measured = true;
  }
  return target;
}

}  // namespace kestrova::openapi
