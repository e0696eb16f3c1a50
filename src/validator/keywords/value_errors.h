// Compile errors shared by the value keywords (enum, bounds, sizes, multipleOf, pattern, content).
//
// A compile error has no instance path: its instance is the keyword's value, its instance location
// the empty Location, and its keyword location and evaluation path the keyword's Location. The
// value is borrowed; the dispatch makes the error owned before the schema can go away.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"
#include "validator/error.h"
#include "validator/location.h"
#include "validator/numbers/json_type.h"

namespace kestrova::validator::keywords {

// The compile error for a pattern that does not compile: a "format" error for "regex" whose
// instance is the pattern text, at the empty instance location and the given keyword location.
[[nodiscard]] inline BoxedError invalid_pattern_error(const Location& keyword_location,
                                                      std::string_view pattern) {
  return std::make_unique<ValidationError>(ValidationErrorKind::format("regex"),
                                           json::Value::string(std::string(pattern)),
                                           empty_location(), keyword_location);
}

// A Type error expecting a string for a keyword value, located at the context Location joined with
// the keyword (instance location included).
[[nodiscard]] inline BoxedError keyword_type_error(const Location& context_location,
                                                   std::string_view keyword,
                                                   const json::Value& value) {
  const Location location = join_location(context_location, keyword);
  return std::make_unique<ValidationError>(
      ValidationErrorKind::type(ExpectedTypes::one(numbers::JsonType::String)), json::Value(value),
      location, location, location);
}

[[nodiscard]] inline BoxedError keyword_compile_error(ValidationErrorKind kind,
                                                      const Location& keyword_location,
                                                      const json::Value& value) {
  return std::make_unique<ValidationError>(std::move(kind), &value, empty_location(),
                                           keyword_location, keyword_location);
}

// A Type error expecting one JSON type.
[[nodiscard]] inline BoxedError expected_type_error(numbers::JsonType expected,
                                                    const Location& keyword_location,
                                                    const json::Value& value) {
  return keyword_compile_error(ValidationErrorKind::type(ExpectedTypes::one(expected)),
                               keyword_location, value);
}

}  // namespace kestrova::validator::keywords
