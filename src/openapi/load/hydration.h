// Schema hydration: the validator compiles every measured schema as a document of its own, so each
// parameter, body and response schema is made self-contained before it is compiled. Every place the
// schema reaches through "$ref" is copied into it at the JSON Pointer position it has in the
// description; places in other files are copied under the description's definitions container with
// their references rewritten; plain-name anchors and fragments inside identified components become
// plain pointers from the schema's root.
//
// The load reaches hydrate_schema only through hydrate_in_document, which picks the document the
// schema stands in and how other files are read.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/diagnostics.h"

namespace kestrova::openapi {

// How hydration reads other files.
struct ReferenceLoader {
  // The root of the parsed file at a normalised path, borrowed for the rest of the load; the "$ref"
  // text is for the failure detail.
  std::function<core::Result<const json::Value*, DiagnosticDetail>(const std::filesystem::path& path,
                                                                   std::string_view reference)>
      load;
  // The names files get in the hydrated schema are relative to this directory.
  std::filesystem::path base_directory;
  // File references that stand in the schema's own document resolve against this directory.
  std::filesystem::path referrer_directory;
  // The definitions container from the schema's root: "components", "schemas" or "definitions".
  std::vector<std::string_view> definitions_path;
};

// Makes `schema` self-contained against `document` (whose component index it may fill). Without a
// loader, references to other files are unsupported. The call copies at most kMaxHydratedValues
// values; the hydrations of a load share one budget instead (hydrate_in_document).
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_schema(json::Value schema,
                                                                         DocumentRecord& document,
                                                                         const ReferenceLoader* loader);

// Hydrates a schema of the description, or of `entered` when the schema stands in a referenced
// document. Files are read through the load's cache, and not at all for a description that came
// from a URL. Every hydration of the load draws from the load's one budget.
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_in_document(LoadContext& context,
                                                                              json::Value schema,
                                                                              const LoadedDocument* entered);

// Hydrates against the document the load has currently entered (the root document when none).
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_parameter_schema(LoadContext& context,
                                                                                   json::Value schema);

}  // namespace kestrova::openapi
