// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
#pragma once

#include <string>
#include <string_view>

namespace kestrova::json {

[[nodiscard]] bool is_json_number_text(std::string_view text) noexcept;

// The stored form of valid number text: the exponent marker "E" becomes "e".
[[nodiscard]] std::string stored_number_text(std::string_view text);

}  // namespace kestrova::json
