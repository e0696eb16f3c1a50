#include "validator/referencing/pointer.h"

#include <algorithm>

namespace kestrova::validator::referencing {

void push_pointer_token(std::string& buffer, std::string_view token) {
  // Most names hold neither character; copy those in one go.
  if (token.find_first_of("~/") == std::string_view::npos) {
    buffer.append(token);
    return;
  }
  for (const char c : token) {
    if (c == '~') {
      buffer.append("~0");
    } else if (c == '/') {
      buffer.append("~1");
    } else {
      buffer.push_back(c);
    }
  }
}

std::size_t escaped_token_size(std::string_view token) noexcept {
  return token.size() + static_cast<std::size_t>(std::count_if(
                            token.begin(), token.end(), [](char c) { return c == '~' || c == '/'; }));
}

}  // namespace kestrova::validator::referencing
