/*
 * Builds the state that a load starts from and gathers diagnostics into it. The document is kept
 * by address, so it must outlive the context.
 */
#include "openapi/load/load_context.h"

#include <system_error>

namespace kestrova::openapi {

LoadContext new_load_context(const json::Value& document, DescriptionVersion version,
                             std::optional<std::string_view> location) {
  LoadContext context;
  if (location) {
    if (location->find("://") == std::string_view::npos) {
      const std::filesystem::path path(*location);
      std::error_code error;
      // With an error code, a path that cannot be examined counts as no directory instead of
      // throwing, so its parent is taken: "api/spec.json" gives "api", and a bare "spec.json"
      // gives an empty path.
      if (std::filesystem::is_directory(path, error)) {
        context.base_directory = path;
      } else {
        context.base_directory = path.parent_path();
      }
    }
  } else {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    // A failed lookup leaves an empty path, which is still a set value, unlike the unset one of a
    // URL.
    context.base_directory = error ? std::filesystem::path() : std::move(current);
  }
  context.document.root = &document;
  context.document.draft = (version == DescriptionVersion::OpenApi31 || version == DescriptionVersion::OpenApi32)
                               ? validator::referencing::Draft::Draft202012
                               : validator::referencing::Draft::Draft4;
  context.version = version;
  return context;
}

void add_operation_diagnostics(LoadContext& context, http::Method method, std::string_view path,
                               std::vector<Diagnostic>&& diagnostics) {
  auto* list = &context.diagnostics;
  for (Diagnostic& diagnostic : diagnostics) {
    list->push_back(LocatedDiagnostic{std::string(path), std::move(diagnostic), method});
  }
  // The loop moved only the elements out, so the caller's vector still holds their emptied shells
  // until this.
  diagnostics.clear();
}

DocumentHandle current_document_handle(LoadContext& context) {
  return context.current_document;
}

}  // namespace kestrova::openapi
