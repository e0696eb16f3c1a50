// Stand-in for the description loader, until it exists: the map constructors need a CoverageState
// to own, and this makes an empty one with the given base path and location (room reserved for the
// document's paths) and reads nothing else of the document. Swap in the real loader here; the
// constructors call only this function.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"
#include "openapi/state.h"

namespace kestrova::python {

[[nodiscard]] openapi::CoverageState load_specification_standin(
    const json::Value& document, std::optional<std::string_view> base_path,
    std::optional<std::string_view> location);

}  // namespace kestrova::python
