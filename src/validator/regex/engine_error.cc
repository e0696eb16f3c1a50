/*
 * Formats a pattern engine's error as one line of text, appended to the caller's string so that
 * what it already holds stays in front.
 */
#include "validator/regex/engine_error.h"

#include <fmt/format.h>

namespace kestrova::validator::regex {

void append_engine_error(std::string& out, const PatternEngineError& error) {
  auto sink = std::back_inserter(out);
  // There is no default: a kind without a case here would append nothing, so a new one needs its
  // own.
  switch (error.kind) {
    case PatternEngineError::Kind::Parse:
      fmt::format_to(sink, "Parsing error at position {}: {}", error.position, error.detail);
      return;
    case PatternEngineError::Kind::Compile:
      fmt::format_to(sink, "Error compiling regex: {}", error.detail);
      return;
    case PatternEngineError::Kind::Execute:
      fmt::format_to(sink, "Error executing regex: {}", error.detail);
      return;
  }
}

}  // namespace kestrova::validator::regex
