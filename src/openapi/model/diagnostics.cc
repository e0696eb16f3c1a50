/*
 * Sorts load diagnostics into the kinds that reports show and gives each kind its report name. The
 * type of the detail decides the kind, except for a SchemaError, where reported_kind has
 * schema_error_kind look inside the validator's failure. That helper asks reference_error_subject
 * for the URI when the choice depends on it. A kind becomes text through diagnostic_kind_name, a
 * plain lookup by enum number. No mutable state is kept, so the functions can be called in any
 * order.
 */
#include "openapi/model/diagnostics.h"

#include "core/overloaded.h"
#include "text/uri.h"

namespace kestrova::openapi {

namespace {

using Kind = DiagnosticKindCode;
using validator::referencing::ReferenceError;

// A failure whose payload is not a ReferenceError counts as InvalidSchema. Several pointer and
// anchor alternatives fold into one kind, so the exact cause must be read from the error itself.
Kind schema_error_kind(const validator::SchemaFailure& error) {
  const auto* reference = std::get_if<ReferenceError>(&error.kind().payload());
  if (reference == nullptr) return Kind::InvalidSchema;
  // With no catch-all handler, an alternative added to ReferenceError fails to compile until it is
  // given a kind here.
  return std::visit(
      core::Overloaded{
          [&](const ReferenceError::Unretrievable&) {
            // A subject such as urn:a:b has a scheme and gives UnsupportedReference; a relative
            // one such as common.json has none and gives UnresolvableReference.
            return text::has_uri_scheme(reference_error_subject(*reference)) ? Kind::UnsupportedReference
                                                          : Kind::UnresolvableReference;
          },
          [&](const ReferenceError::InvalidUri&) {
            return text::has_uri_scheme(reference_error_subject(*reference)) ? Kind::UnsupportedReference
                                                          : Kind::UnresolvableReference;
          },
          [](const ReferenceError::PointerToNowhere&) { return Kind::UnresolvablePointer; },
          [](const ReferenceError::InvalidPercentEncoding&) { return Kind::UnresolvablePointer; },
          [](const ReferenceError::InvalidArrayIndex&) { return Kind::UnresolvablePointer; },
          [](const ReferenceError::NoSuchAnchor&) { return Kind::UnresolvableAnchor; },
          [](const ReferenceError::InvalidAnchor&) { return Kind::UnresolvableAnchor; },
          [](const ReferenceError::UnknownSpecification&) { return Kind::Unsupported; },
          [](const ReferenceError::CircularMetaschema&) { return Kind::Unsupported; },
      },
      reference->kind());
}

}  // namespace

// The result is a view, not a copy, so use it only while the error is alive.
std::string_view reference_error_subject(const validator::referencing::ReferenceError& error) {
  return std::visit(
      core::Overloaded{
          [](const ReferenceError::Unretrievable& failure) -> std::string_view { return failure.uri; },
          [](const ReferenceError::InvalidUri& failure) -> std::string_view {
            // The cause is a variant of its own; this generic handler compiles only while each
            // alternative has a uri member.
            return std::visit([](const auto& cause) -> std::string_view { return cause.uri; }, failure.error.failure);
          },
          [](const ReferenceError::PointerToNowhere& failure) -> std::string_view { return failure.pointer; },
          [](const ReferenceError::InvalidPercentEncoding& failure) -> std::string_view { return failure.pointer; },
          [](const ReferenceError::InvalidArrayIndex& failure) -> std::string_view { return failure.pointer; },
          [](const ReferenceError::NoSuchAnchor& failure) -> std::string_view { return failure.anchor; },
          [](const ReferenceError::InvalidAnchor& failure) -> std::string_view { return failure.anchor; },
          [](const ReferenceError::UnknownSpecification&) -> std::string_view { return {}; },
          [](const ReferenceError::CircularMetaschema&) -> std::string_view { return {}; },
      },
      error.kind());
}

std::string_view diagnostic_kind_name(DiagnosticKindCode kind) noexcept {
  // Entries stand in the order of the DiagnosticKindCode numbers: UnexpectedType is 8 and reads
  // the ninth entry, unexpected_type. A new or moved enumerator needs the same change here, or
  // kinds get the wrong names.
  static constexpr std::string_view kNames[] = {
      "invalid_pattern",        "unresolvable_reference",   "unresolvable_pointer",
      "unresolvable_anchor",    "invalid_schema",           "unsupported_reference",
      "reference_loop",         "uncompilable_pattern",     "unexpected_type",
      "unexpected_value",       "invalid_percent_encoding", "unreadable_reference",
      "missing_field",          "querystring_conflict",     "invalid_status_code",
      "invalid_status_code_character", "status_code_out_of_range", "unknown_dialect",
      "unknown_document_dialect", "ignored_dialect",        "unsatisfiable",
      "unsupported",            "unroutable",               "adjacent_path_parameters",
      "unreachable_operation",  "pattern_not_evaluated",    "elapsed_not_counted",
      "evaluation_given_up",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

// An alternative's index in DiagnosticDetail is not its kind number: MissingField comes first
// there but is kind 12. Some details share a kind, as UnresolvableReference and
// UnresolvableSchemaReference do. A SchemaError must hold a non-null error, because it is
// dereferenced.
DiagnosticKindCode reported_kind(const DiagnosticDetail& detail) {
  return std::visit(
      core::Overloaded{
          [](const MissingField&) { return Kind::MissingField; },
          [](const UnexpectedType&) { return Kind::UnexpectedType; },
          [](const UnexpectedValue&) { return Kind::UnexpectedValue; },
          [](const QuerystringConflict&) { return Kind::QuerystringConflict; },
          [](const ReferenceLoop&) { return Kind::ReferenceLoop; },
          [](const UnresolvableReference&) { return Kind::UnresolvableReference; },
          // Shown as "$ref" of the wrong type, expected string.
          [](const NonStringReference&) { return Kind::UnexpectedType; },
          [](const UnsupportedReference&) { return Kind::UnsupportedReference; },
          [](const InvalidStatusCode&) { return Kind::InvalidStatusCode; },
          [](const InvalidStatusCodeCharacter&) { return Kind::InvalidStatusCodeCharacter; },
          [](const StatusCodeOutOfRange&) { return Kind::StatusCodeOutOfRange; },
          [](const SchemaError& error) { return schema_error_kind(*error.error); },
          [](const InvalidPercentEncoding&) { return Kind::InvalidPercentEncoding; },
          [](const UnresolvableSchemaReference&) { return Kind::UnresolvableReference; },
          [](const UnsupportedSchemaReference&) { return Kind::UnsupportedReference; },
          [](const UnreadableReference&) { return Kind::UnreadableReference; },
          [](const UnreachableOperation&) { return Kind::UnreachableOperation; },
      },
      detail);
}

}  // namespace kestrova::openapi
