#include "core/internal_error.h"

#include <fmt/format.h>

namespace kestrova::core {

void raise_internal_error(std::string_view message, std::source_location where) {
  throw InternalError(fmt::format("{} ({}:{})", message, where.file_name(), where.line()));
}

}  // namespace kestrova::core
