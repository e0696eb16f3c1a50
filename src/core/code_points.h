// Counting the code points of UTF-8 text: every byte that is not a continuation byte starts one.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova::core {

[[nodiscard]] inline std::uint64_t code_point_count(std::string_view text) noexcept {
  std::uint64_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace kestrova::core
