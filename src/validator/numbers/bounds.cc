// The sign tests of a number text, decided by its spelling.
#include "validator/numbers/bounds.h"

#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

bool number_text_is_positive(std::string_view text) noexcept {
  const std::optional<int> sign = number_text_sign(text);
  return sign && *sign > 0;
}

bool number_text_is_non_negative(std::string_view text) noexcept {
  const std::optional<int> sign = number_text_sign(text);
  return sign && *sign >= 0;
}

}  // namespace kestrova::validator::numbers
