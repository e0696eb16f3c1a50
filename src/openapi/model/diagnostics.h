// What the loader records instead of failing: a Diagnostic names the part of an operation a flaw
// lies in (its subject) and what is wrong (its detail). The same DiagnosticDetail is the error value
// of every loading step, so a step that fails hands its detail up and the operation parser pairs it
// with a subject. Located diagnostics add the path item's key and the method.
//
// Field names that the loader takes from its own vocabulary ("deprecated", "$ref", "content", ...)
// are held as std::string_view over string literals; every other text is an owned copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/methods.h"
#include "openapi/model/coverage_records.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

// ---- Subjects ----

struct RequestBodySubject {
  friend bool operator==(const RequestBodySubject&, const RequestBodySubject&) = default;
};
struct RequestBodyMediaTypeSubject {
  std::string media_type;
  friend bool operator==(const RequestBodyMediaTypeSubject&, const RequestBodyMediaTypeSubject&) = default;
};
struct ResponseSubject {
  std::string status;
  friend bool operator==(const ResponseSubject&, const ResponseSubject&) = default;
};
struct ResponseBodySubject {
  std::string status;
  std::string media_type;
  friend bool operator==(const ResponseBodySubject&, const ResponseBodySubject&) = default;
};
struct ParameterSubject {
  std::string name;
  ParameterLocation location = ParameterLocation::Query;
  friend bool operator==(const ParameterSubject&, const ParameterSubject&) = default;
};

using DiagnosticSubject = std::variant<RequestBodySubject, RequestBodyMediaTypeSubject, ResponseSubject,
                                       ResponseBodySubject, ParameterSubject>;

// ---- Details, in the order of their kind numbers (the variant index is the kind) ----

struct MissingField {
  std::string_view field;
  friend bool operator==(const MissingField&, const MissingField&) = default;
};
struct UnexpectedType {
  std::string_view field;
  validator::numbers::JsonTypeSet expected;
  friend bool operator==(const UnexpectedType&, const UnexpectedType&) = default;
};
struct UnexpectedValue {
  std::string value;
  std::string_view field;
  std::vector<std::string_view> expected;
  friend bool operator==(const UnexpectedValue&, const UnexpectedValue&) = default;
};
struct QuerystringConflict {
  ParameterLocation location = ParameterLocation::Querystring;
  friend bool operator==(const QuerystringConflict&, const QuerystringConflict&) = default;
};
struct ReferenceLoop {
  std::string reference;
  friend bool operator==(const ReferenceLoop&, const ReferenceLoop&) = default;
};
struct UnresolvableReference {
  std::string reference;
  friend bool operator==(const UnresolvableReference&, const UnresolvableReference&) = default;
};
struct NonStringReference {
  std::string value;  // the compact JSON text of the offending value
  friend bool operator==(const NonStringReference&, const NonStringReference&) = default;
};
struct UnsupportedReference {
  std::string reference;
  friend bool operator==(const UnsupportedReference&, const UnsupportedReference&) = default;
};
struct InvalidStatusCode {
  std::string key;
  friend bool operator==(const InvalidStatusCode&, const InvalidStatusCode&) = default;
};
struct InvalidStatusCodeCharacter {
  std::string key;
  char32_t character = 0;
  friend bool operator==(const InvalidStatusCodeCharacter&, const InvalidStatusCodeCharacter&) = default;
};
struct StatusCodeOutOfRange {
  std::string key;
  friend bool operator==(const StatusCodeOutOfRange&, const StatusCodeOutOfRange&) = default;
};
// The builder's error (the meta-schema check's or the compile's), shared so that details stay
// copyable; nobody changes it after the load.
struct SchemaError {
  std::shared_ptr<const validator::SchemaFailure> error;
  friend bool operator==(const SchemaError& a, const SchemaError& b) { return a.error == b.error; }
};
struct InvalidPercentEncoding {
  std::string reference;
  friend bool operator==(const InvalidPercentEncoding&, const InvalidPercentEncoding&) = default;
};
struct UnresolvableSchemaReference {
  std::string reference;
  friend bool operator==(const UnresolvableSchemaReference&, const UnresolvableSchemaReference&) = default;
};
struct UnsupportedSchemaReference {
  std::string reference;
  friend bool operator==(const UnsupportedSchemaReference&, const UnsupportedSchemaReference&) = default;
};
struct UnreadableReference {
  std::string reference;
  std::string path;
  std::optional<std::string> error;
  std::string_view reason;
  friend bool operator==(const UnreadableReference&, const UnreadableReference&) = default;
};

// An operation no recorded request reaches: the router gives every request that fits its path to
// the path key `by` (which documents the method too, or hands it on to no single other key).
struct UnreachableOperation {
  std::string by;
  friend bool operator==(const UnreachableOperation&, const UnreachableOperation&) = default;
};

inline constexpr std::string_view kCantOpenFile = "Can't open file";
inline constexpr std::string_view kInvalidReferencedFile = "Invalid JSON or YAML in referenced file";

using DiagnosticDetail =
    std::variant<MissingField, UnexpectedType, UnexpectedValue, QuerystringConflict, ReferenceLoop,
                 UnresolvableReference, NonStringReference, UnsupportedReference, InvalidStatusCode,
                 InvalidStatusCodeCharacter, StatusCodeOutOfRange, SchemaError, InvalidPercentEncoding,
                 UnresolvableSchemaReference, UnsupportedSchemaReference, UnreadableReference,
                 UnreachableOperation>;

struct Diagnostic {
  std::optional<DiagnosticSubject> subject;
  DiagnosticDetail detail;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct LocatedDiagnostic {
  std::string path;  // the path key of the item: the map's base path, then the template as written
  Diagnostic diagnostic;
  http::Method method = http::Method::None;  // None when the entry concerns the path item
  friend bool operator==(const LocatedDiagnostic&, const LocatedDiagnostic&) = default;
};

// Shorthands for the details the loader makes most often.
[[nodiscard]] inline DiagnosticDetail missing_field(std::string_view field) { return MissingField{field}; }
[[nodiscard]] inline DiagnosticDetail unexpected_type(std::string_view field,
                                                      validator::numbers::JsonType expected) {
  return UnexpectedType{field, expected};
}

// ---- How reports name each detail ----

// The kinds under which reports show diagnostics, numbered in report order; the name of each is its
// report name (diagnostic_kind_name).
enum class DiagnosticKindCode : std::uint8_t {
  InvalidPattern = 0,
  UnresolvableReference = 1,
  UnresolvablePointer = 2,
  UnresolvableAnchor = 3,
  InvalidSchema = 4,
  UnsupportedReference = 5,
  ReferenceLoop = 6,
  UncompilablePattern = 7,
  UnexpectedType = 8,
  UnexpectedValue = 9,
  InvalidPercentEncoding = 10,
  UnreadableReference = 11,
  MissingField = 12,
  QuerystringConflict = 13,
  InvalidStatusCode = 14,
  InvalidStatusCodeCharacter = 15,
  StatusCodeOutOfRange = 16,
  UnknownDialect = 17,
  UnknownDocumentDialect = 18,
  IgnoredDialect = 19,
  Unsatisfiable = 20,
  Unsupported = 21,
  Unroutable = 22,
  AdjacentPathParameters = 23,
  UnreachableOperation = 24,
  PatternNotEvaluated = 25,
  ElapsedNotCounted = 26,
  EvaluationGivenUp = 27,
};

// "invalid_pattern", "unresolvable_reference", ...
[[nodiscard]] std::string_view diagnostic_kind_name(DiagnosticKindCode kind) noexcept;

// The kind under which reports show a load diagnostic. A schema error goes by the validation error
// it holds: a meta-schema violation is invalid_schema; a reference error by its variant (a URI that
// could not be retrieved or parsed is unsupported_reference when it has a scheme, else
// unresolvable_reference).
[[nodiscard]] DiagnosticKindCode reported_kind(const DiagnosticDetail& detail);

// The text a reference failure names: the URI of a retrieval or URI failure, the pointer, or the
// anchor; empty for an unknown dialect or a circular meta-schema.
[[nodiscard]] std::string_view reference_error_subject(const validator::referencing::ReferenceError& error);

}  // namespace kestrova::openapi
