// The sign tests of a number text. (Two number texts of any magnitude are ordered by
// compare_number_texts, readings.h.)
#pragma once

#include <string_view>

namespace kestrova::validator::numbers {

// "greater than 0" and "at least 0", decided on the text's sign and digits (a tiny 1e-2000000 is
// positive). False for a text that is not a number.
[[nodiscard]] bool number_text_is_positive(std::string_view text) noexcept;
[[nodiscard]] bool number_text_is_non_negative(std::string_view text) noexcept;

}  // namespace kestrova::validator::numbers
