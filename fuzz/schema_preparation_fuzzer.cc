// Prepares and compiles an arbitrary schema as a measured target would: the first byte picks the
// draft, the hidden-property marker and whether the schema is a body; the rest is the schema as
// JSON. A successful compile must hand the schema back as written apart from "xml" members and the
// hidden properties, whatever the edits and pattern removals did in between.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "openapi/load/schema_preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrova::validator::referencing::Draft;
  if (size < 1 || size > 4096) return 0;
  const std::uint8_t settings = data[0];
  constexpr Draft kDrafts[] = {Draft::Draft4, Draft::Draft6, Draft::Draft7, Draft::Draft201909, Draft::Draft202012};
  const Draft draft = kDrafts[(settings & 7) % 5];
  const std::string_view marker = (settings & 8) != 0 ? "writeOnly" : "readOnly";
  const bool body = (settings & 16) != 0;

  kestrova::json::ReadOptions options;
  options.max_depth = 64;
  auto parsed = kestrova::json::read_json(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), options);
  if (!parsed) return 0;

  kestrova::json::Value expected = *parsed;
  kestrova::openapi::strip_xml_members(expected);
  kestrova::openapi::remove_properties(expected, marker);

  kestrova::json::Value schema = std::move(*parsed);
  auto prepared = kestrova::openapi::compile_openapi_schema(schema, draft, marker, body);
  if (!prepared) return 0;
  if (!(schema == expected)) std::abort();
  (void)prepared->validator->is_valid(schema);
  (void)prepared->validator->iter_errors(expected);
  return 0;
}
