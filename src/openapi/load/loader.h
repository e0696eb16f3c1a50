// Loading one API description into the coverage state a map counts against.
#pragma once

#include <optional>
#include <string_view>

#include "coverage/analysis/map_analysis.h"
#include "json/value.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {

// The description's operation table with its base path, servers, version settings and diagnostics.
// It never fails: every flaw of the document becomes a diagnostic or leaves the affected part out,
// and a document that is no API description gives an empty state whose one document diagnostic
// says so. A given base path replaces the
// document's own base path and servers; the location (a file path or URL) is where files named by
// "$ref" are looked up (none for a URL) and is kept in the state as given. The document is only
// read, and needs to live only while the call runs. The maps of the load share one analysis state
// (coverage::LoadAnalysis, made here and handed to every map builder); `analysis` says how it
// analyses schemas (the default for every user; the other modes are for measurements), and
// `counts`, when given, receives what the analyses did.
[[nodiscard]] CoverageState load_description(const json::Value& document,
                                               std::optional<std::string_view> base_path,
                                               std::optional<std::string_view> location,
                                               coverage::AnalysisOptions analysis = {},
                                               coverage::AnalysisCounts* counts = nullptr);

// Marks every operation whose requests the router hands to another template: for each recorded
// route conflict, the operations of the shadowed path item whose method the other item also has get
// that item's path key in `shadowed_by`.
void mark_shadowed_operations(CoverageState& state);

// Gives every operation that no recorded request can reach (unreachable_operations, path_keys.h)
// a diagnostic at the operation, naming the key the router gives its requests to.
void note_unreachable_operations(CoverageState& state);

}  // namespace kestrova::openapi
