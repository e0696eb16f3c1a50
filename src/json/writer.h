// JSON text from values. Both forms write numbers as their stored text and object members in key
// order. Escaping is the same everywhere a report writes a JSON string: '"' and '\' are escaped,
// U+0008, U+000C, U+000A, U+000D and U+0009 use their short escapes (\b \f \n \r \t), every other
// character below U+0020 is written as \u00XX with lower-case hex digits, and everything else
// (including '/', U+007F and all non-ASCII text) is written unchanged.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace kestrova::json {

// Appends the quoted, escaped form of a string.
void append_quoted(std::string& out, std::string_view text);

// Compact form: no white space at all ({"a":[1,2]}).
void append_compact(std::string& out, const Value& value);
[[nodiscard]] std::string to_compact(const Value& value);

// Pretty form: every member of a non-empty array or object on a line of its own, `indent` spaces
// deeper than its bracket's line; ": " after keys; an empty array or object as [] or {}. No line
// break after the closing bracket.
void append_pretty(std::string& out, const Value& value, int indent = 2);
[[nodiscard]] std::string to_pretty(const Value& value, int indent = 2);

}  // namespace kestrova::json
