// A one-line printed form of a reported diagnostic for table-driven tests:
//   "error unexpected_type parameter GET /pets query:limit field=in expected=string"
#pragma once

#include <string>

#include <fmt/format.h>

#include "core/overloaded.h"
#include "reports/reported_diagnostics.h"

namespace kestrova::reports::testing {

// One lambda for each kind: std::visit compiles only when every alternative of the variant is
// accepted, so a newly added kind has to get its printed form here. The result is either empty or
// starts with a space, which lets print append it straight after the location. Values are not
// quoted, so a value with spaces runs on until the next name.
inline std::string print_fields(const DiagnosticKind& kind) {
  return std::visit(
      core::Overloaded{
          [](const kinds::InvalidPattern& k) { return fmt::format(" pattern={}", k.pattern); },
          [](const kinds::UnresolvableReference& k) { return fmt::format(" reference={}", k.reference); },
          [](const kinds::UnresolvablePointer& k) { return fmt::format(" pointer={}", k.pointer); },
          [](const kinds::UnresolvableAnchor& k) { return fmt::format(" anchor={}", k.anchor); },
          [](const kinds::InvalidSchema& k) { return fmt::format(" schema_path={} message={}", k.schema_path, k.message); },
          [](const kinds::UnsupportedReference& k) { return fmt::format(" reference={}", k.reference); },
          [](const kinds::ReferenceLoop& k) { return fmt::format(" reference={}", k.reference); },
          [](const kinds::UncompilablePattern& k) {
            // The refusal is printed only when there is one: pattern `((` at `/pattern` with an
            // empty refusal gives ` pattern=(( schema_path=/pattern` and nothing after it.
            return fmt::format(" pattern={} schema_path={}{}", k.pattern, k.schema_path,
                               k.refusal.empty() ? std::string() : " refusal=" + k.refusal);
          },
          [](const kinds::UnexpectedType& k) { return fmt::format(" field={} expected={}", k.field, k.expected); },
          [](const kinds::UnexpectedValue& k) {
            // The allowed values are joined with a bar, so `path` and `query` print as
            // `allowed=path|query`. An empty list still prints `allowed=` with nothing behind it.
            return fmt::format(" field={} value={} allowed={}", k.field, k.value, fmt::join(k.allowed, "|"));
          },
          [](const kinds::InvalidPercentEncoding& k) { return fmt::format(" reference={}", k.reference); },
          [](const kinds::UnreadableReference& k) {
            return fmt::format(" file={} reference={} message={}", k.file, k.reference, k.message);
          },
          [](const kinds::MissingField& k) { return fmt::format(" field={}", k.field); },
          [](const kinds::QuerystringConflict& k) {
            return fmt::format(" beside={}", openapi::parameter_location_name(k.beside));
          },
          [](const kinds::InvalidStatusCode& k) { return fmt::format(" key={}", k.key); },
          [](const kinds::InvalidStatusCodeCharacter& k) {
            // The cast makes fmt print the code point as a number: `U'x'` becomes `U+0078`, padded
            // to at least four hex digits.
            return fmt::format(" key={} character=U+{:04X}", k.key, static_cast<std::uint32_t>(k.character));
          },
          [](const kinds::StatusCodeOutOfRange& k) { return fmt::format(" key={}", k.key); },
          [](const kinds::UnknownDialect& k) {
            return fmt::format(" dialect={} assumed={} schema_path={}", k.dialect, k.assumed, k.schema_path);
          },
          [](const kinds::UnknownDocumentDialect& k) { return fmt::format(" dialect={} assumed={}", k.dialect, k.assumed); },
          [](const kinds::IgnoredDialect& k) { return fmt::format(" dialect={} assumed={}", k.dialect, k.assumed); },
          [](const kinds::Unsatisfiable& k) { return std::string(k.causes ? " causes" : ""); },
          [](const kinds::Unsupported&) { return std::string(); },
          [](const kinds::Unroutable&) { return std::string(); },
          [](const kinds::AdjacentPathParameters&) { return std::string(); },
          [](const kinds::UnreachableOperation& k) { return fmt::format(" by={}", k.by); },
          [](const kinds::PatternNotEvaluated& k) { return fmt::format(" pattern={} at={}", k.pattern, k.schema_path); },
          [](const kinds::ElapsedNotCounted& k) { return fmt::format(" count={}", k.count); },
          [](const kinds::EvaluationGivenUp& k) { return fmt::format(" steps={} per_byte={}", k.steps, k.steps_per_byte); },
      },
      kind);
}

// Builds the text from left to right: place name, method, path, then whatever else the place needs
// to be told apart. A response `200` of GET /pets ends in ` GET /pets 200`.
inline std::string print_location(const DiagnosticLocation& location) {
  std::string out(place_name(location.place));
  // Returning before the space is added keeps a pathless place free of a trailing blank.
  if (is_pathless(location.place)) return out;
  out += ' ';
  // A location without a method, such as a path item, goes straight from the place name to the
  // path.
  if (location.method != http::Method::None) {
    out += http::method_name(location.method);
    out += ' ';
  }
  out += location.path;
  // `name_or_status` holds a parameter name or a response key depending on the place, so the place
  // decides how it is printed. Other places end at the path.
  switch (location.place) {
    case DiagnosticPlace::Parameter:
      out += fmt::format(" {}:{}", openapi::parameter_location_name(location.parameter_location), location.name_or_status);
      break;
    case DiagnosticPlace::Response: out += fmt::format(" {}", location.name_or_status); break;
    case DiagnosticPlace::ResponseBody: out += fmt::format(" {} {}", location.name_or_status, location.media_type); break;
    default: break;
  }
  return out;
}

// There is no space between the last two placeholders because print_fields brings its own. A kind
// without fields therefore ends cleanly at the location.
inline std::string print(const ReportedDiagnostic& d) {
  return fmt::format("{} {} {}{}", severity_name(d.severity), openapi::diagnostic_kind_name(kind_code(d.kind)),
                     print_location(d.location), print_fields(d.kind));
}

}  // namespace kestrova::reports::testing
