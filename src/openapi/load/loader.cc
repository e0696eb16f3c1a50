// The load driver.
//
// A document without an object "paths" is no API description: it gives an empty state with one
// document-wide diagnostic, and nothing else is read from it. The kind of document is decided by
// the presence of "swagger" alone; the version by the first three bytes of "openapi" (anything
// unsupported reads as 3.0, silently). The base path and server list are settled before any path
// item is made, since every path key starts with the base path. Path items are then read in the
// key order of "paths", which fixes the order of the operation table and of the diagnostics. The
// diagnostics move into the state once the walk is done; the load context, with every referenced
// file it read, ends with this function. Before each path item the load may be stopped for good
// (core::stop_point: the process is exiting).
#include "openapi/load/loader.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "coverage/map_steps.h"
#include "openapi/load/load_context.h"
#include "openapi/load/path_items.h"
#include "openapi/load/references.h"
#include "openapi/model/path_keys.h"
#include "openapi/route/servers.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

DescriptionVersion openapi3_version(const json::Value& document) {
  const std::optional<std::string_view> declared = document_string_field(document, "openapi");
  if (!declared || declared->size() < 3) return DescriptionVersion::OpenApi30;
  const std::string_view major_minor = declared->substr(0, 3);
  if (major_minor == "3.2") return DescriptionVersion::OpenApi32;
  if (major_minor == "3.1") return DescriptionVersion::OpenApi31;
  return DescriptionVersion::OpenApi30;
}

}  // namespace

CoverageState load_description(const json::Value& document, std::optional<std::string_view> base_path,
                                 std::optional<std::string_view> location, coverage::AnalysisOptions analysis,
                                 coverage::AnalysisCounts* counts) {
  // What the maps of the load share: one key table, one walk per reference target, one analysis per
  // schema text and draft with the description's measured schemas canonicalised together, and the
  // analyses' budget.
  coverage::LoadAnalysis shared(&document, analysis);
  struct CountsOnReturn {
    const coverage::LoadAnalysis& shared;
    coverage::AnalysisCounts* counts;
    ~CountsOnReturn() {
      if (counts != nullptr) *counts = shared.memo().counts();
    }
  } const counted{shared, counts};
  const json::Value* paths = document.is_object() ? document.get("paths") : nullptr;
  if (paths == nullptr || !paths->is_object()) {
    // An HTML page, an empty file or a bare list loads, but says what it lacks: an empty map would
    // otherwise pass every threshold.
    CoverageState state = new_coverage_state(0, base_path, location);
    state.document_diagnostics.push_back(paths == nullptr ? missing_field("paths")
                                                          : unexpected_type("paths", JsonType::Object));
    return state;
  }
  const json::Object& path_items = paths->as_object();

  const bool swagger = document.get("swagger") != nullptr;
  CoverageState state;
  if (base_path) {
    // A caller's base path replaces the document's servers as well as its base path.
    state = new_coverage_state(path_items.size(), base_path, location);
  } else {
    const std::optional<std::string> declared = default_base_path(document);
    state = new_coverage_state(path_items.size(),
                               declared ? std::optional<std::string_view>(*declared) : std::nullopt, location);
    if (!swagger) state.servers = collect_server_entries(document, state.base_path);
  }

  const DescriptionVersion version = swagger ? DescriptionVersion::Swagger20 : openapi3_version(document);
  state.legacy_dialect = version == DescriptionVersion::Swagger20 || version == DescriptionVersion::OpenApi30;

  {
    LoadContext context = new_load_context(document, version, location);
    context.targets.analysis = &shared;
    if (context.document.draft == validator::referencing::Draft::Draft202012) {
      if (const json::Value* dialect = document.get("jsonSchemaDialect"); dialect != nullptr && dialect->is_string()) {
        if (validator::referencing::draft_for_dialect_uri(dialect->as_string()) == validator::referencing::Draft::Unknown) {
          state.unknown_dialect = UnknownDialect{dialect->as_string(), validator::referencing::Draft::Draft202012};
        }
      }
    }

    for (const json::Member& member : path_items) {
      core::stop_point();  // a process that exits stops a load here (core/deep_stack.h)
      if (member.key.starts_with("x-")) continue;
      if (!member.value.is_object()) continue;
      const std::size_t first_diagnostic = context.diagnostics.size();
      PathItem& item = insert_path_item(state, member.key);
      parse_path_item(item, member.key, member.value, context);
      // The item's diagnostics name it by its key, as the table and every report do.
      if (state.base_path && !state.base_path->empty() && first_diagnostic < context.diagnostics.size()) {
        const std::string key = make_path_key(state.base_path, member.key);
        for (std::size_t i = first_diagnostic; i < context.diagnostics.size(); ++i) context.diagnostics[i].path = key;
      }
    }

    auto* diagnostics = &context.diagnostics;
    state.diagnostics.reserve(state.diagnostics.size() + diagnostics->size());
    for (LocatedDiagnostic& diagnostic : *diagnostics) state.diagnostics.push_back(std::move(diagnostic));
    diagnostics->clear();
  }

  expand_fallback_templates(state);
  collect_shadowed_keys(state);
  mark_shadowed_operations(state);
  note_unreachable_operations(state);
  return state;
}

void mark_shadowed_operations(CoverageState& state) {
  // Marks are noted first and applied after, so no slot is changed while conflicts are still read.
  std::vector<std::tuple<std::size_t, http::Method, std::string>> marks;
  for (const auto& [shadowed_key, conflict] : state.route_conflicts) {
    const std::string& shadowing_key = conflict.conflicts_with;
    const std::optional<std::size_t> shadowed = find_path_item(state.operations, shadowed_key);
    const std::optional<std::size_t> shadowing = find_path_item(state.operations, shadowing_key);
    if (!shadowed || !shadowing) continue;
    const PathItem& shadowed_item = (state.operations.begin() + *shadowed)->second;
    const PathItem& shadowing_item = (state.operations.begin() + *shadowing)->second;
    for (std::size_t i = 0; i < shadowed_item.method_count(); ++i) {
      const std::uint8_t code = shadowed_item.method_codes[i];
      bool shared = false;
      for (std::size_t j = 0; j < shadowing_item.method_count(); ++j) shared = shared || shadowing_item.method_codes[j] == code;
      if (shared) marks.emplace_back(*shadowed, http::method_from_code(code), shadowing_key);
    }
  }
  for (auto& [index, method, shadowing_key] : marks) {
    PathItem& item = (state.operations.begin() + index).value();
    if (OperationCoverage* slot = operation_for_method(item, method)) slot->shadowed_by = std::move(shadowing_key);
  }
}

void note_unreachable_operations(CoverageState& state) {
  for (const UnreachableRoute& route : unreachable_operations(state)) {
    state.diagnostics.push_back(LocatedDiagnostic{
        std::string(route.key), Diagnostic{std::nullopt, UnreachableOperation{std::string(route.shadowed_by)}},
        route.method});
  }
}

}  // namespace kestrova::openapi
