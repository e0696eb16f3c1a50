// Reads arbitrary bytes as a JSON request body under one of a few Content-Type values (chosen by
// the first byte): marks, charsets and UTF-16/32 conversion. A body that decodes must give a value
// whose compact text reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "openapi/record/bodies/body_decoding.h"
#include "openapi/record/bodies/json_body.h"
#include "text/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kTypes[] = {
      "application/json",         "application/json; charset=utf-16",  "application/json ; charset=UTF-16LE",
      "text/json; charset=utf-32", "application/x+json; charset=utf-32le", "application/json; charset=latin1",
  };
  const auto media_type = kestrova::text::parse_content_type(kTypes[data[0] % std::size(kTypes)]);
  if (!media_type) std::abort();
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto value = kestrova::openapi::decode_json_body(body, *media_type);
  if (value) {
    const auto again = kestrova::json::read_json(kestrova::json::to_compact(*value));
    if (!again || !(*again == *value)) std::abort();
  }
  return 0;
}
