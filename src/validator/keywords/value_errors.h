// Compile errors shared by the value keywords (enum, bounds, sizes, multipleOf, pattern, content).
//
// A compile error keeps a copy of the keyword's value and the keyword's Location; where the value
// sits in the schema is known only to the reference keywords (keyword_type_error).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/node/location.h"
#include "validator/numbers/json_type.h"

namespace kestrova::validator::keywords {

// The compile error for a pattern that does not compile: a "format" error for "regex" about the
// pattern text, at the given keyword location.
[[nodiscard]] inline BoxedCompileError invalid_pattern_error(const Location& keyword_location,
                                                             std::string_view pattern) {
  return make_compile_error(ValidationErrorKind::format("regex"),
                            json::Value::string(std::string(pattern)), keyword_location);
}

// A Type error expecting a string for a keyword value, located at the context Location joined with
// the keyword (value location included).
[[nodiscard]] inline BoxedCompileError keyword_type_error(const Location& context_location,
                                                          std::string_view keyword,
                                                          const json::Value& value) {
  const Location location = join_location(context_location, keyword);
  return make_compile_error(ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::String)),
                            value, location, location);
}

[[nodiscard]] inline BoxedCompileError keyword_compile_error(ValidationErrorKind kind,
                                                             const Location& keyword_location,
                                                             const json::Value& value) {
  return make_compile_error(std::move(kind), value, keyword_location);
}

// A Type error expecting one JSON type.
[[nodiscard]] inline BoxedCompileError expected_type_error(numbers::JsonType expected,
                                                           const Location& keyword_location,
                                                           const json::Value& value) {
  return keyword_compile_error(ValidationErrorKind::type(ExpectedTypes::one(expected)),
                               keyword_location, value);
}

}  // namespace kestrova::validator::keywords
