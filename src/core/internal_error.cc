#include "core/internal_error.h"

#include <optional>
#include <string>

#include <fmt/format.h>

namespace kestrova::core {

std::string_view source_file_for_display(std::string_view path) {
  // Sources compile from the tree (.../src/<path>) and headers are seen through a library's include
  // tree in the build folder (.../include/<library>/<path>); both name the file below src/.
  const auto after_segment = [&path](std::string_view segment) -> std::optional<std::string_view> {
    if (path.starts_with(segment)) return path.substr(segment.size());
    const std::size_t at = path.rfind(std::string("/").append(segment));
    if (at == std::string_view::npos) return std::nullopt;
    return path.substr(at + 1 + segment.size());
  };
  if (const std::optional<std::string_view> below = after_segment("src/")) return *below;
  if (const std::optional<std::string_view> staged = after_segment("include/")) {
    const std::size_t library_end = staged->find('/');
    if (library_end != std::string_view::npos) return staged->substr(library_end + 1);
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void raise_internal_error(std::string_view message, std::source_location where) {
  throw InternalError(fmt::format("{} ({}:{})", message, source_file_for_display(where.file_name()), where.line()));
}

}  // namespace kestrova::core
