// Reads the input as a media type. Whatever parses must serialise to a text that parses to an equal
// media type and serialises the same way again; the essence is lower case and splits into the type
// and subtype.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = kestrova::text::parse_media_type(text);
  if (!parsed) {
    if (parsed.error().index > text.size()) std::abort();
    return 0;
  }
  if (parsed->source() != text) std::abort();
  const std::string_view essence = parsed->essence();
  for (char c : essence) {
    if (c >= 'A' && c <= 'Z') std::abort();
  }
  if (std::string(parsed->type()) + "/" + std::string(parsed->subtype()) != essence) std::abort();
  const std::string serialized = parsed->serialize();
  auto again = kestrova::text::parse_media_type(serialized);
  if (!again || !(*again == *parsed) || again->serialize() != serialized) std::abort();
  for (const auto& parameter : parsed->parameters()) {
    if (!parsed->parameter(parameter.name)) std::abort();
  }
  return 0;
}
