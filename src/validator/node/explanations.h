// Short sentences that explain a validation error to a person reading a diagnostic about a schema
// document: which value is wrong, what was expected there and what was found.
//
// The errors explained here come from checking a schema itself, so the instance location points
// into the schema; the sentence names the nearest property on that path (array indexes skipped,
// segments kept as written) or "The value" at the root. Values longer than 80 bytes of compact
// JSON are summarised ("a string of 100 characters") rather than quoted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"

namespace kestrova::validator {

[[nodiscard]] std::string explain_error(const ValidationError& error);
[[nodiscard]] std::string explain_error(const SchemaFailure& failure);

// What the error's kind expected, as a phrase ("a string", "at most 3"); none for kinds without
// one.
[[nodiscard]] std::optional<std::string> describe_expected(const ValidationErrorKind& kind);

// The compact JSON text of a value of at most 80 bytes, else its summary.
[[nodiscard]] std::string render_expected_value(const json::Value& value);

// "a string of N characters", "an array of N items", "an object with N keys"; other values as
// their JSON text.
[[nodiscard]] std::string summarize_long_value(const json::Value& value, std::string_view json_text);

}  // namespace kestrova::validator
