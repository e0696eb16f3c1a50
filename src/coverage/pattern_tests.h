// Two questions about the text of a "pattern" keyword that decide which outcomes it can have: does
// it match every string (then it can never be violated), or no string (then it can never be
// satisfied). Both lean towards false: what they cannot see through answers false.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova::coverage {

[[nodiscard]] bool pattern_matches_everything(std::string_view pattern);
[[nodiscard]] bool pattern_matches_nothing(std::string_view pattern);

// Both answers from one reading of the pattern (a pattern of a mebibyte is read once, not twice).
enum class PatternStrings : std::uint8_t { Some, Every, None };
[[nodiscard]] PatternStrings pattern_strings(std::string_view pattern);

}  // namespace kestrova::coverage
