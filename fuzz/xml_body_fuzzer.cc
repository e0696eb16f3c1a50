// Reads arbitrary bytes as an XML body, with no hints or with the hints of a schema that renames,
// wraps and types elements and attributes (chosen by the first byte). Every input must give a value
// or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "openapi/model/xml_hints.h"
#include "openapi/record/bodies/xml_body.h"

namespace {

const kestrova::openapi::XmlHints& hints(bool with_schema) {
  static const kestrova::openapi::XmlHints none;
  static const kestrova::openapi::XmlHints collected = kestrova::openapi::collect_xml_hints(*kestrova::json::read_json(
      R"({"type": "object", "xml": {"name": "root"}, "properties": {
          "id": {"type": "integer", "xml": {"attribute": true, "name": "ident"}},
          "animal": {"type": ["string", "null"], "xml": {"name": "pet"}},
          "tags": {"type": "array", "items": {"type": "boolean", "xml": {"name": "tag"}}},
          "boxes": {"type": "array", "xml": {"wrapped": true}, "items": {"$ref": "#"}},
          "n": {"oneOf": [{"type": "number"}, {"type": "object"}]}}})"));
  return with_schema ? collected : none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)kestrova::openapi::parse_xml_body(hints((data[0] & 1) != 0), body);
  return 0;
}
