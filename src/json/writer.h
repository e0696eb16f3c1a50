// JSON text from values. Both forms write numbers as their stored text and object members in key
// order. Escaping is the same everywhere a report writes a JSON string: '"' and '\' are escaped,
// U+0008, U+000C, U+000A, U+000D and U+0009 use their short escapes (\b \f \n \r \t), every other
// character below U+0020 is written as \u00XX with lower-case hex digits, and everything else
// (including '/', U+007F and all non-ASCII text) is written unchanged.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace kestrova::json {

// Appends the quoted, escaped form of a string.
void append_quoted(std::string& out, std::string_view text);

// A finite float in its shortest round-trip digits at its own width (64 or 32 bits): fixed
// notation while the decimal exponent E of the first digit lies in [-5, 15] (64-bit) or [-6, 12]
// (32-bit), always with a fractional part (3.0, 1500.0, 0.00125); scientific otherwise with a
// signed exponent (1e+16, 1.5e-7, 5e-324). Zero is 0.0 or -0.0. A value that is not finite is
// written null.
void append_float(std::string& out, double value);
void append_float(std::string& out, float value);

// Compact form: no white space at all ({"a":[1,2]}).
void append_compact(std::string& out, const Value& value);
[[nodiscard]] std::string to_compact(const Value& value);

// Pretty form: every member of a non-empty array or object on a line of its own, `indent` spaces
// deeper than its bracket's line; ": " after keys; an empty array or object as [] or {}. No line
// break after the closing bracket.
void append_pretty(std::string& out, const Value& value, int indent = 2);
[[nodiscard]] std::string to_pretty(const Value& value, int indent = 2);

// One step from the printed value down to a member or element: an object key or an array index.
struct PrettyPathStep {
  std::string_view key;  // the member's key (borrowed from the value); unused for an index
  std::size_t index = 0;
  bool is_index = false;
};

// Receives the pretty form one line at a time (see write_pretty_lines).
class PrettyLineSink {
 public:
  virtual ~PrettyLineSink() = default;
  // `line` holds one finished line: its indentation and text, no line break. The sink may take its
  // contents; the writer clears it afterwards and reuses its capacity. `path` leads from the
  // printed value to the value the line belongs to: the member or element the line begins, the
  // container whose closing bracket it holds, or nothing for the first and last line of a
  // container at the top (and the one line of a scalar).
  virtual void line(std::string& line, std::span<const PrettyPathStep> path) = 0;
};

// The pretty form of append_pretty, handed to `sink` line by line instead of as one text.
void write_pretty_lines(const Value& value, PrettyLineSink& sink, int indent = 2);

}  // namespace kestrova::json
