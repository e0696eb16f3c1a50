// YAML text to a Value, on libyaml's event parser.
//
// Scalars resolve as in the YAML 1.2 core schema: plain null (empty, ~, null, Null, NULL), booleans
// (true, True, TRUE, false, False, FALSE), integers (decimal, 0o octal, 0x hexadecimal) and floats
// become JSON null, booleans and numbers; everything else, and every quoted or block scalar, is a
// string. The tags !!str, !!int, !!float, !!bool and !!null force their type (a scalar that does
// not fit fails). Numbers that are already JSON number text keep their text ("E" becomes "e");
// others are rewritten as JSON number text (+1 → 1, .5 → 0.5, 1. → 1.0, 0x1F → 31). A plain
// decimal with a leading zero ("044925", "0755", "-012", "00", "01.5") stays a string, since
// reading it as a number would drop digits; tagged !!int it reads as the number (!!int 007 → 7).
// .inf and .nan have no JSON form and stay strings, as does an octal or hexadecimal integer
// beyond 64 bits.
//
// Mapping keys are the text of their scalar as written (200: gives "200", ~: gives "~"); a mapping
// or sequence as a key fails. A key given twice keeps the later value.
//
// Outside input is bounded: nesting deeper than max_depth fails, and so does a document whose
// aliases would copy more than max_alias_nodes values in all (the "billion laughs" shape).
// A stream with no document reads as null; a stream of more than one document fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/reader.h"
#include "json/value.h"

namespace kestrova::json {

struct YamlOptions {
  std::size_t max_depth = kDefaultMaxDepth;
  std::size_t max_alias_nodes = 1'000'000;
};

struct YamlError {
  std::string reason;     // what went wrong, without the position
  std::size_t line = 0;    // 1-based; 0 when the position is unknown
  std::size_t column = 0;  // 1-based

  // "{reason} at line {line} column {column}", or the reason alone without a position.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const YamlError&, const YamlError&) = default;
};

[[nodiscard]] core::Result<Value, YamlError> read_yaml(std::string_view text,
                                                       const YamlOptions& options = {});

}  // namespace kestrova::json
