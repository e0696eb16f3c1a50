/*
 * Shortens text in one forward scan, copying it only when something is cut off.
 */
#include "core/quoted_input.h"

#include <string>

namespace kestrova::core {

MaybeOwnedText clip_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return MaybeOwnedText::borrow(text);
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    if (scalars == limit) {
      std::string cut(text.substr(0, i));
      cut += "...";
      return MaybeOwnedText::own(std::move(cut));
    }
    ++scalars;
  }
  // Reached when only the byte count exceeds the limit: 200 two-byte letters are 400 bytes, yet
  // within 256 scalars.
  return MaybeOwnedText::borrow(text);
}

}  // namespace kestrova::core
