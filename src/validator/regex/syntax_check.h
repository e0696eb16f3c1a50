// Whether a text is a valid ECMA-262 regular expression (the pattern alone, Unicode mode).
#pragma once

#include <string_view>

namespace kestrova::validator::regex {

// The grammar alone (see syntax_check.cc for where it is lenient on purpose).
[[nodiscard]] bool check_ecma_grammar(std::string_view text);

// What the "regex" format accepts: the grammar, and a translation for the pattern engines
// (translate.h), so that "format": "regex" and "pattern" accept the same language.
[[nodiscard]] bool check_ecma_regex_syntax(std::string_view text);

}  // namespace kestrova::validator::regex
