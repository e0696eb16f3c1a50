// Writing a syntax tree in each engine's own syntax. Both writers spell every class as explicit
// code-point ranges (surrogates left out) and every anchor explicitly (\A, \z, (?m:^), (?m:$)), so
// the engines need no flags beyond UTF-8 and their meaning is the tree's.
#pragma once

#include <optional>
#include <string>

#include "validator/regex/syntax_tree.h"

namespace kestrova::validator::regex {

// None when the written text would pass 16 MiB.
[[nodiscard]] std::optional<std::string> emit_pcre2(const Node& root);

// None as well when the tree holds what the automaton engine cannot run: look-around,
// back-references, (?m:^) or (?m:$) other than first (last) on every path, \b or \B under the i flag.
[[nodiscard]] std::optional<std::string> emit_re2(const Node& root);

}  // namespace kestrova::validator::regex
