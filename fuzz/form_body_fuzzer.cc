// Reads arbitrary bytes as an application/x-www-form-urlencoded body against one of a few schemas
// (chosen by the first byte): plain, guided by properties, bracketed names into nested objects and
// arrays. Every body must give an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "openapi/record/bodies/form_body.h"

namespace {

const kestrova::json::Value& schema(std::size_t which) {
  static const kestrova::json::Value schemas[] = {
      *kestrova::json::read_json(R"({"type": "object"})"),
      *kestrova::json::read_json(R"({"type": "object", "properties": {
          "n": {"type": "integer"}, "s": {"type": "string"}, "b": {"type": ["boolean", "null"]},
          "tags": {"type": "array", "items": {"type": "number"}},
          "obj": {"type": "object", "properties": {"x": {"type": "integer"}, "list": {"type": "array",
                  "items": {"$ref": "#/properties/obj"}}}},
          "any": {}}})"),
      *kestrova::json::read_json(R"({"$ref": "#/$defs/o", "$defs": {"o": {"properties": {
          "a": {"anyOf": [{"type": "array", "items": {"type": "integer"}}, {"type": "object"}]},
          "p": {"type": "string", "pattern": "^[0-9]+$"}}}}})"),
  };
  return schemas[which % std::size(schemas)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const kestrova::json::Value value = kestrova::openapi::decode_form_body(body, schema(data[0]), {});
  if (!value.is_object()) std::abort();
  return 0;
}
