// Strict JSON text to a Value: exactly one value, surrounded by optional white space (space, tab,
// line feed, carriage return), valid UTF-8, numbers kept as their text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/value.h"

namespace kestrova::json {

// The deepest nesting of arrays and objects accepted by default: "[]" nests one level.
inline constexpr std::size_t kDefaultMaxDepth = 1024;

struct ReadOptions {
  std::size_t max_depth = kDefaultMaxDepth;
};

struct ReadError {
  std::string reason;  // what went wrong, without the position
  std::size_t line = 0;    // 1-based; 0 when the position is unknown
  std::size_t column = 0;  // 1-based, in bytes

  // "{reason} at line {line} column {column}", or the reason alone without a position.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

[[nodiscard]] core::Result<Value, ReadError> read_json(std::string_view text,
                                                       const ReadOptions& options = {});

// The same answer by the validating reader alone, which read_json falls back on for every text
// its direct reader does not take (and which places errors). For holding the two to one answer.
[[nodiscard]] core::Result<Value, ReadError> read_json_validating(std::string_view text,
                                                                  const ReadOptions& options = {});

}  // namespace kestrova::json
