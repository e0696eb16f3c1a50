// A short sample text that an ECMA-262 pattern matches, for showing schemas.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::validator::regex {

// None when no sample can be built: the pattern does not translate or parse, needs the
// backtracking engine, holds an empty class, repeats something more than 64 times at least, or
// the sample grows past 256 bytes before its last node.
[[nodiscard]] std::optional<std::string> render_pattern_text(std::string_view pattern);

}  // namespace kestrova::validator::regex
