// Whether a text is a valid ECMA-262 regular expression (the pattern alone, Unicode mode), as the
// "regex" format understands it.
#pragma once

#include <string_view>

namespace kestrova::validator::regex {

[[nodiscard]] bool check_ecma_regex_syntax(std::string_view text);

}  // namespace kestrova::validator::regex
