// Whether a JSON number's decimal text is an integer by spelling, the rule of draft 4 (1.0 and 1e2
// are not integers). Later drafts go by value: number_text_is_integral in equality.h.
#pragma once

#include <string_view>

namespace kestrova::validator::numbers {

// Integer by spelling: the text reads as an unsigned 64-bit integer (one leading "+" allowed) or a
// signed 64-bit integer, or it holds none of ".", "e", "E" (so a 40-digit integer counts).
[[nodiscard]] bool is_integer_text(std::string_view text) noexcept;

}  // namespace kestrova::validator::numbers
