// Reads arbitrary bytes as a multipart body. The first byte sets the boundary's length (1 to 8,
// taken from the bytes after it); the rest is the body. Parts must lie inside the body, names and
// content types must be UTF-8, and a parsed body must decode to an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "openapi/record/bodies/multipart_body.h"
#include "text/encoding_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t boundary_size = 1 + data[0] % 8;
  if (size < 1 + boundary_size) return 0;
  const std::string_view boundary(reinterpret_cast<const char*>(data) + 1, boundary_size);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1 + boundary_size, size - 1 - boundary_size);

  const auto parts = kestrova::openapi::parse_multipart_body(body, boundary);
  if (parts) {
    for (const auto& part : *parts) {
      if (part.body.data() < body.data() || part.body.data() + part.body.size() > body.data() + body.size()) {
        std::abort();
      }
      if (part.name && !kestrova::text::is_valid_utf8(*part.name)) std::abort();
      if (part.content_type && !kestrova::text::is_valid_utf8(*part.content_type)) std::abort();
    }
  }
  static const kestrova::json::Value schema = *kestrova::json::read_json(
      R"({"type": "object", "properties": {"n": {"type": "integer"}, "list": {"type": "array",
          "items": {"type": "integer"}}, "doc": {"type": "object"}}})");
  const auto value = kestrova::openapi::decode_multipart_body(body, boundary, schema, {});
  if (value.has_value() != parts.has_value()) std::abort();
  if (value && !value->is_object()) std::abort();
  return 0;
}
