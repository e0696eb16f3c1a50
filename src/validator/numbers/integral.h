// Whether a JSON number's decimal text is an integer, by the two rules the drafts use:
// draft 4 goes by spelling (1.0 and 1e2 are not integers), later drafts by value (they are).
#pragma once

#include <string_view>

namespace kestrova::validator::numbers {

// Integer by spelling: the text reads as an unsigned 64-bit integer (one leading "+" allowed) or a
// signed 64-bit integer, or it holds none of ".", "e", "E" (so a 40-digit integer counts).
[[nodiscard]] bool is_integer_text(std::string_view text) noexcept;

// Integer by value: 1.0, 1e2 and 2.50e1 are integral, 1.5 is not.
[[nodiscard]] bool number_text_is_integral(std::string_view text) noexcept;

}  // namespace kestrova::validator::numbers
