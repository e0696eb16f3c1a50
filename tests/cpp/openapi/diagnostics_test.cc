/*
 * Checks the report name that each kind of diagnostic detail is given. Most details map straight
 * to a name, while a wrapped validator failure is named by the error inside it, so the two helpers
 * build such failures for the table. Several details share one name on purpose of the report, so
 * the table runs from detail to name and not back.
 */
#include "openapi/model/diagnostics.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "validator/node/error.h"

namespace kestrova::openapi {
namespace {

using validator::ValidationErrorKind;
using validator::referencing::ReferenceError;

// The error goes through into_owned_error before it is put behind the shared pointer, because the
// detail outlives this call and the temporary locations given to make_error do not.
DiagnosticDetail schema_error(ValidationErrorKind kind) {
  static const json::Value instance = json::Value::integer(5);
  auto error = validator::into_owned_error(validator::make_error(
      std::move(kind), validator::Location::from_text("/k"), instance, validator::LazyLocation(), nullptr));
  return SchemaError{std::make_shared<const validator::SchemaFailure>(std::move(error))};
}

// Wraps a reference error as a schema failure of the referencing kind, the case in which the name
// depends on one more level of error.
DiagnosticDetail reference_error(ReferenceError error) {
  return schema_error(ValidationErrorKind::referencing(std::move(error)));
}

// An unretrievable reference is named by its address: the http one is reported as
// unsupported_reference, the relative other.json as unresolvable_reference. A pointer to nowhere
// and a bad array index share a name, and so do a missing and an invalid anchor.
TEST(ReportedKind, EveryDetailHasItsReportName) {
  struct Case {
    DiagnosticDetail detail;
    std::string_view name;
  } cases[] = {
      {MissingField{"responses"}, "missing_field"},
      {UnexpectedType{"deprecated", validator::numbers::JsonTypeSet()}, "unexpected_type"},
      {UnexpectedValue{"x", "in", {}}, "unexpected_value"},
      {QuerystringConflict{}, "querystring_conflict"},
      {ReferenceLoop{"#/a"}, "reference_loop"},
      {UnresolvableReference{"#/a"}, "unresolvable_reference"},
      {NonStringReference{"5"}, "unexpected_type"},
      {UnsupportedReference{"http://x/y"}, "unsupported_reference"},
      {InvalidStatusCode{"20"}, "invalid_status_code"},
      {InvalidStatusCodeCharacter{"2xx", U'x'}, "invalid_status_code_character"},
      {StatusCodeOutOfRange{"600"}, "status_code_out_of_range"},
      {InvalidPercentEncoding{"%zz"}, "invalid_percent_encoding"},
      {UnresolvableSchemaReference{"#/nope"}, "unresolvable_reference"},
      {UnsupportedSchemaReference{"urn:x"}, "unsupported_reference"},
      {UnreadableReference{"a.yaml", "/a.yaml", std::nullopt, kCantOpenFile}, "unreadable_reference"},
      {UnreachableOperation{"/users/{id}"}, "unreachable_operation"},
      {schema_error(ValidationErrorKind::false_schema()), "invalid_schema"},
      {reference_error(ReferenceError::Unretrievable{"http://example.com/s.json", {}}), "unsupported_reference"},
      {reference_error(ReferenceError::Unretrievable{"other.json", {}}), "unresolvable_reference"},
      {reference_error(ReferenceError::PointerToNowhere{"/a"}), "unresolvable_pointer"},
      {reference_error(ReferenceError::InvalidArrayIndex{"/a/x", "x"}), "unresolvable_pointer"},
      {reference_error(ReferenceError::NoSuchAnchor{"a"}), "unresolvable_anchor"},
      {reference_error(ReferenceError::InvalidAnchor{"1a"}), "unresolvable_anchor"},
      {reference_error(ReferenceError::UnknownSpecification{"urn:s"}), "unsupported"},
      {reference_error(ReferenceError::CircularMetaschema{"urn:m"}), "unsupported"},
  };
  for (const Case& c : cases) {
    // On a mismatch the index tells which alternative of the variant was at hand. Rows built by
    // the two helpers all hold a SchemaError and so print the same index; the expected name tells
    // them apart.
    EXPECT_EQ(diagnostic_kind_name(reported_kind(c.detail)), c.name) << c.detail.index();
  }
}

}  // namespace
}  // namespace kestrova::openapi
