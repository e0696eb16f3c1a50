// The rules of the schema-object parse that decide, before any node is built, what a value or a
// member means: the answers for values that are no object, when an object must first be rewritten
// for its unevaluated keywords, when the detection pass stops at a dynamic reference, and how each
// member is read under the draft (read by its keyword group, read as a reference, skipped, or the end
// of the parse with no node).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"
#include "validator/canonical/parse/parse_records.h"

namespace kestrova::validator::canonical {

// The node of a value that is no object: `true` gives True, `false` gives False with the cause
// FalseSchema pending, null, numbers, strings and arrays give no node (a null Schema). Nothing for an
// object.
[[nodiscard]] std::optional<Schema> parse_non_object(const json::Value& value, CanonicalContext& context,
                                                     ParseRecords& records);

// Whether the object is rewritten for "unevaluatedProperties" or "unevaluatedItems" before it is
// read (from draft 2019-09 on).
[[nodiscard]] bool needs_unevaluated_rewrite(const json::Object& object, Draft draft) noexcept;

// Outside Resolve, an object whose "$dynamicRef" (a draft that knows it) or "$recursiveRef" (draft
// 2019-09) is a string gives no node and moves the mode to Met, asking for a second parse. Answers
// whether the parse stops here.
[[nodiscard]] bool stops_at_dynamic_reference(const json::Object& object, Draft draft, ParseRecords& records) noexcept;

enum class MemberRule : std::uint8_t {
  Read,       // read by the keyword loop for its group
  Reference,  // read as a reference before the keyword loop
  Skip,       // nothing to read: identifiers, definitions, annotations, names of other drafts
  NoNode,     // a keyword of the draft in a form the canonical form does not read: no node
};

// What a "format" name asserts where the OpenAPI loader's validator reads it: every format asserts,
// in every draft; the loader's own formats come before the draft's, and a name that neither knows
// is skipped. Its text formats that JSON Schema also defines ("uuid", "duration", the IRI, pointer
// and URI forms) run the same checks as the built-in formats, in every draft; "binary", "byte" and
// "password" admit every string. The number formats refuse every value that is no number and judge
// a number by its text: "int32" and "int64" a plain integer text exactly against their range and
// any other text as a binary64 that must be integral and at most 2^53 in magnitude; "float" and
// "double" the same binary64, which must be finite.
enum class OpenApiFormat : std::uint8_t {
  Nothing,    // admits every value
  Builtin,    // the check `builtin`, on strings ("uuid4" among them)
  Int32,
  Int64,
  Double,     // "float" and "double", one check
};
struct OpenApiFormatReading {
  OpenApiFormat kind = OpenApiFormat::Nothing;
  BuiltinFormat builtin = BuiltinFormat::Date;  // for Builtin
};
[[nodiscard]] OpenApiFormatReading openapi_format_reading(Draft draft, std::string_view name) noexcept;

// How one member of a schema object is read under `draft`; `root` accepts a "$schema" of another
// known draft at the document root.
[[nodiscard]] MemberRule member_rule(std::string_view key, const json::Value& value, Draft draft, bool root) noexcept;

}  // namespace kestrova::validator::canonical
