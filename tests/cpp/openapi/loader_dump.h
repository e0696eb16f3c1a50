// A printed form of a loaded state, for the loader's golden files: the base path and servers, the
// dialect settings, every path item in table order with its operations in slot order, each
// operation's targets, responses and bodies with the prepared schema, and the diagnostics in load
// order. One fact per line, so a golden diff points at the fact that changed.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "http/methods.h"
#include "json/writer.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/state.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi::testing {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a location is added. The "?" is for a value outside the enumeration.
inline std::string_view location_name(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::Path: return "path";
    case ParameterLocation::Query: return "query";
    case ParameterLocation::Header: return "header";
    case ParameterLocation::Cookie: return "cookie";
    case ParameterLocation::Body: return "body";
    case ParameterLocation::FormData: return "form_data";
    case ParameterLocation::Querystring: return "querystring";
  }
  return "?";
}

// Some diagnostics belong to no single method. They carry None, which prints as "-" so that the
// line keeps its number of columns.
inline std::string_view method_text(http::Method method) {
  return method == http::Method::None ? std::string_view("-") : http::method_name(method);
}

inline std::string type_set_text(validator::numbers::JsonTypeSet types) {
  std::string out;
  validator::numbers::debug_json_type_set(out, types);
  return out;
}

// The same style number is read through a different table depending on family and location: 1
// prints as " format=ssv" for Swagger 2, " style=label" in a path and " style=spaceDelimited" in a
// query. The order of each table must therefore follow the numbering of the setting. A number past
// the end of its table prints "?", and the other OpenAPI 3 locations print nothing.
inline std::string style_text(const RequestPartCoverage& target) {
  static constexpr std::string_view kPath[] = {"simple", "label", "matrix"};
  static constexpr std::string_view kQuery[] = {"form", "spaceDelimited", "pipeDelimited", "deepObject"};
  static constexpr std::string_view kFormats[] = {"csv", "ssv", "tsv", "pipes", "multi"};
  const std::uint8_t style = target.settings.style;
  // The family is tested first because for Swagger 2 the number means a collection format,
  // whatever the location.
  if (target.family == TargetFamily::Swagger2) {
    return style < 5 ? " format=" + std::string(kFormats[style]) : " format=?";
  }
  if (target.location == ParameterLocation::Path) return style < 3 ? " style=" + std::string(kPath[style]) : " style=?";
  if (target.location == ParameterLocation::Query) return style < 4 ? " style=" + std::string(kQuery[style]) : " style=?";
  return "";
}

// A diagnostic without a subject prints "-". With one, the type held by the variant picks the
// words, followed by what tells two subjects of that type apart.
inline std::string subject_text(const std::optional<DiagnosticSubject>& subject) {
  if (!subject) return "-";
  return std::visit(
      [](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        // Each branch returns, and the branches that do not fit the type are dropped at compile
        // time. A new subject type needs a branch of its own, or the lambda would reach its end
        // without a value.
        if constexpr (std::is_same_v<T, RequestBodySubject>) return "request_body";
        if constexpr (std::is_same_v<T, RequestBodyMediaTypeSubject>) return "request_body " + s.media_type;
        if constexpr (std::is_same_v<T, ResponseSubject>) return "response " + s.status;
        if constexpr (std::is_same_v<T, ResponseBodySubject>) return "response_body " + s.status + " " + s.media_type;
        if constexpr (std::is_same_v<T, ParameterSubject>) {
          // The location stands before the name because two parameters of one operation may share
          // a name in different locations.
          return "parameter " + std::string(location_name(s.location)) + " " + s.name;
        }
      },
      *subject);
}

// The kind comes first, then the fields this detail has, in the fixed order of the tests below and
// not in the order the struct declares them.
inline std::string detail_text(const DiagnosticDetail& detail) {
  std::string out(diagnostic_kind_name(reported_kind(detail)));
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        // These four are chosen by the presence of a member, so a new detail type with a member of
        // that name is printed without a change here. The ones further down are chosen by type,
        // since "expected" is a type set in one detail and a list in another.
        if constexpr (requires { f.field; }) out += " field=" + std::string(f.field);
        if constexpr (requires { f.value; }) out += " value=" + f.value;
        if constexpr (requires { f.reference; }) out += " reference=" + f.reference;
        if constexpr (requires { f.key; }) out += " key=" + f.key;
        if constexpr (std::is_same_v<T, UnexpectedType>) out += " expected=" + type_set_text(f.expected);
        if constexpr (std::is_same_v<T, UnexpectedValue>) {
          out += " expected=[";
          // The separator is a plain character pointer, so the right side must be a std::string
          // for the + to join text.
          for (std::size_t i = 0; i < f.expected.size(); ++i) out += (i ? ", " : "") + std::string(f.expected[i]);
          out += "]";
        }
        if constexpr (std::is_same_v<T, QuerystringConflict>) out += " location=" + std::string(location_name(f.location));
        if constexpr (std::is_same_v<T, InvalidStatusCodeCharacter>) out += " character=U+" + std::to_string(f.character);
        if constexpr (std::is_same_v<T, UnreadableReference>) out += " reason=" + std::string(f.reason);
        if constexpr (std::is_same_v<T, UnreachableOperation>) out += " by=" + f.by;
        if constexpr (std::is_same_v<T, SchemaError>) out += " message=" + f.error->message();
      },
      detail);
  return out;
}

// A null schema handle prints "-". The compact form keeps a whole schema on one line, as the
// line-by-line comparison needs.
inline std::string schema_text(const json::ValueRef& schema) {
  return schema ? json::to_compact(schema->value()) : std::string("-");
}

inline std::string_view draft_text(validator::referencing::Draft draft) {
  using validator::referencing::Draft;
  switch (draft) {
    case Draft::Draft4: return "draft4";
    case Draft::Draft6: return "draft6";
    case Draft::Draft7: return "draft7";
    case Draft::Draft201909: return "draft2019-09";
    case Draft::Draft202012: return "draft2020-12";
    // A draft without a name above prints this text instead of stopping the dump.
    default: return "draft?";
  }
}

// Writes two lines: the target with its settings, then its schema at a deeper indent. Optional
// parts are left out when absent, so a new optional part leaves the golden lines of targets
// without it as they are.
inline void dump_target(std::string& out, const RequestPartCoverage& target) {
  out += "    target ";
  out += target.family == TargetFamily::OpenApi3 ? "openapi3 " : "swagger2 ";
  out += location_name(target.location);
  out += " " + target.name;
  // Body and querystring targets are read by media type; the parameter settings mean nothing there.
  if (!target.body) {
    // The choice is printed both ways for OpenAPI 3, so a changed default shows up in the diff.
    // For Swagger 2 the format "multi" already tells whether values repeat.
    if (target.family == TargetFamily::OpenApi3) out += target.settings.explode ? " explode" : " no-explode";
    out += style_text(target);
    if (target.settings.numeric_hint) out += " numeric";
    if (target.settings.content_media_class != ContentMediaClass::None) {
      out += target.settings.content_media_class == ContentMediaClass::Json ? " content=json" : " content=other";
    }
    out += " types=" + type_set_text(target.settings.value_types);
  } else {
    out += " media=" + target.body->media_type;
    if (target.body->form_media_type) out += " form=" + *target.body->form_media_type;
  }
  if (!target.foreign_names.empty()) {
    out += " foreign=[";
    for (std::size_t i = 0; i < target.foreign_names.size(); ++i) out += (i ? ", " : "") + target.foreign_names[i];
    out += "]";
  }
  // The validator is dereferenced without a test, so a target must have been given one by the load
  // before it is dumped. The schema handle may be null.
  out += "\n      schema " + std::string(draft_text(target.validator.validator->draft())) + " " + schema_text(target.schema) + "\n";
}

// The status arrives as text because the default response has no pattern to print and is passed as
// "default".
inline void dump_response(std::string& out, std::string_view status, const ResponseCoverage& response) {
  out += "    response " + std::string(status) + " \"" + response.description + "\"\n";
  for (const ResponseBodyCoverage& body : response.bodies) {
    out += "      body " + std::string(body.media_type.source()) + " [";
    for (std::size_t i = 0; i < body.media_types.size(); ++i) {
      out += (i ? ", " : "") + std::string(body.media_types[i].source());
    }
    // As with a target, the body's validator must be set, while a null prepared schema prints "-".
    out += "] schema " + std::string(draft_text(body.validator.validator->draft())) + " " + schema_text(body.prepared_schema) + "\n";
  }
}

inline std::string dump_state(const CoverageState& state) {
  std::string out;
  // The quotes tell an empty base path from an absent one, which prints a bare "-".
  out += "base_path " + (state.base_path ? "\"" + *state.base_path + "\"" : std::string("-")) + "\n";
  for (const ServerEntry& server : state.servers) {
    out += "server " + server.base_path;
    // A server whose list of keys is present but empty prints " []", while one without a list
    // prints nothing after its path.
    if (server.path_keys) {
      out += " [";
      for (std::size_t i = 0; i < server.path_keys->size(); ++i) out += (i ? ", " : "") + (*server.path_keys)[i];
      out += "]";
    }
    out += "\n";
  }
  out += std::string("legacy_dialect ") + (state.legacy_dialect ? "true" : "false") + "\n";
  if (state.unknown_dialect) out += "unknown_dialect " + state.unknown_dialect->dialect + "\n";
  for (const DiagnosticDetail& detail : state.document_diagnostics) out += "document " + detail_text(detail) + "\n";
  if (state.slash_tolerance) out += "slash_tolerance\n";
  for (const auto& [path_key, item] : state.operations) {
    out += "path " + path_key + "\n";
    // Codes and slots are parallel arrays, and the first method_count() slots are read without a
    // test. Each of them must hold an operation, as add_operation_slot leaves them.
    for (std::size_t i = 0; i < item.method_count(); ++i) {
      const OperationCoverage& slot = *item.slots[i];
      out += "  " + std::string(http::method_name(http::method_from_code(item.method_codes[i])));
      if (slot.operation_id) out += " id=" + *slot.operation_id;
      if (slot.deprecated) out += " deprecated";
      if (!slot.tags.empty()) {
        out += " tags=[";
        for (std::size_t t = 0; t < slot.tags.size(); ++t) out += (t ? ", " : "") + slot.tags[t];
        out += "]";
      }
      if (slot.shadowed_by) out += " shadowed_by=" + *slot.shadowed_by;
      out += "\n";
      for (const RequestPartCoverage& target : slot.targets) dump_target(out, target);
      // A pattern whose first digit has no written form gives empty text, so its line shows
      // nothing between "response" and the description.
      for (const ResponseCoverage& response : slot.responses) dump_response(out, std::string(status_pattern_text(response.status)), response);
      // default_response exists as a member in every operation, so the flag decides whether it is
      // printed. It comes after the responses with a status.
      if (slot.has_default_response) dump_response(out, "default", slot.default_response);
    }
  }
  // A diagnostic for path /a with neither method nor subject starts "diagnostic /a - -: ",
  // followed by its detail.
  for (const LocatedDiagnostic& located : state.diagnostics) {
    out += "diagnostic " + located.path + " " + std::string(method_text(located.method)) + " " +
           subject_text(located.diagnostic.subject) + ": " + detail_text(located.diagnostic.detail) + "\n";
  }
  return out;
}

}  // namespace kestrova::openapi::testing
