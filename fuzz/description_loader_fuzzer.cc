// Reads arbitrary bytes as an API description, JSON first and then YAML as the constructors do, and
// loads it (paths, parameters, bodies, responses, servers, references and hydration) with a URL
// location, so no referenced file is ever read. Loading never fails: nothing may crash or hang, and
// every state it gives must survive the router's shadowing pass.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/description_text.h"
#include "openapi/load/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = kestrova::json::parse_specification_text(text, false);
  if (!document) return 0;
  kestrova::openapi::CoverageState state =
      kestrova::openapi::load_description(*document, std::nullopt, "https://fuzz.invalid/openapi.json");
  kestrova::openapi::mark_shadowed_operations(state);
  return 0;
}
