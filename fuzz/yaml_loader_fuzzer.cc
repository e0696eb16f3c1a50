// Reads arbitrary bytes as a YAML description (merge keys included). Whatever loads must write to JSON
// text that the JSON reader reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/description_text.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kestrova::json::parse_yaml_specification(text);
  if (!value) return 0;
  auto again = kestrova::json::read_json(kestrova::json::to_compact(*value));
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
