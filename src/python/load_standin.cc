/*
 * Sizes a new coverage state by counting the entries under the document's top-level `paths`.
 */
#include "python/load_standin.h"

namespace kestrova::python {

openapi::CoverageState load_specification_standin(const json::Value& document,
                                                  std::optional<std::string_view> base_path,
                                                  std::optional<std::string_view> location) {
  const json::Value* paths = document.get("paths");
  // A `paths` that is absent or not an object gives 0 rather than an error; one with three keys
  // gives 3.
  const std::size_t capacity = paths != nullptr && paths->is_object() ? paths->as_object().size() : 0;
  return openapi::new_coverage_state(capacity, base_path, location);
}

}  // namespace kestrova::python
