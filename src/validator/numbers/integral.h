// Whether a JSON number's decimal text is an integer by spelling, the rule of draft 4 (1.0 and 1e2
// are not integers). Later drafts go by value: number_text_is_integral in equality.h.
#pragma once

#include <string_view>

#include "json/value.h"

namespace kestrova::validator::numbers {

// Integer by spelling: the text reads as an unsigned 64-bit integer (one leading "+" allowed) or a
// signed 64-bit integer, or it holds none of ".", "e", "E" (so a 40-digit integer counts).
[[nodiscard]] bool is_integer_text(std::string_view text) noexcept;

// The two rules for a number value: its machine reading answers when it can (a 64-bit integer is
// an integer both ways; an exact double by value is one when it has no fraction), the text
// otherwise.
[[nodiscard]] bool number_is_integer_by_spelling(const json::Number& number) noexcept;
[[nodiscard]] bool number_is_integral(const json::Number& number);

}  // namespace kestrova::validator::numbers
