// Reads arbitrary bytes as JSON. Whatever reads must write back to text that reads as the same value,
// and the compact form must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kestrova::json::read_json(text);
  if (!value) return 0;
  std::string compact = kestrova::json::to_compact(*value);
  auto again = kestrova::json::read_json(compact);
  if (!again || !(*again == *value)) std::abort();
  auto pretty = kestrova::json::read_json(kestrova::json::to_pretty(*value));
  if (!pretty || !(*pretty == *value)) std::abort();
  return 0;
}
