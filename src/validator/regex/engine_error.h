// The error of a pattern engine (engines.h): a pattern that does not parse, one the engine refuses,
// or a match the engine gives up (such as its step limit), with the engine's own detail text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::validator::regex {

struct PatternEngineError {
  enum class Kind : std::uint8_t { Parse, Compile, Execute };

  Kind kind = Kind::Parse;
  std::size_t position = 0;  // Parse only
  std::string detail;

  friend bool operator==(const PatternEngineError&, const PatternEngineError&) = default;
};

// "Parsing error at position {}: {}", "Error compiling regex: {}" or "Error executing regex: {}".
void append_engine_error(std::string& out, const PatternEngineError& error);

}  // namespace kestrova::validator::regex
