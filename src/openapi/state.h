// The coverage state of one map: the operation table read from the description, the routing
// structures, the servers and base path, the load diagnostics, the labels and the log of requests
// that matched nothing. The load fills it once; recording afterwards changes only counters and logs.
//
// The operation table is insertion ordered and only ever grows, so a path item's position is a
// stable identity for the map's life (the counts block, the label index and the reports rely on it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tsl/ordered_map.h>

#include "http/methods.h"
#include "openapi/coverage_records.h"
#include "openapi/diagnostics.h"
#include "openapi/servers.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

inline constexpr std::size_t kPathItemSlots = 9;

// One path of the description: up to nine operation slots and the codes of their methods, in the
// order they were added. A code is listed once per slot, so a method added twice takes two slots.
struct PathItem {
  std::array<std::optional<OperationCoverage>, kPathItemSlots> slots;
  // The first n bytes are the codes of the n initialised slots; the rest are 0.
  std::array<std::uint8_t, 16> method_codes{};

  // The number of listed codes (the position of the first 0 byte).
  [[nodiscard]] std::size_t method_count() const noexcept;
};

using OperationTable = tsl::ordered_map<std::string, PathItem>;

// Stand-in until path routing exists: a template kept outside the router, as written.
struct PathTemplate {
  std::string text;
};
// Stand-in until path routing exists: a template holding a query part.
struct QueryTemplate {
  std::string path_key;
};
// Stand-in until the unmatched-request log exists.
struct UnmatchedRequests {
  std::uint64_t overflow = 0;
};
// Stand-in until the label table exists.
struct LabelTable {
  std::vector<std::string> names;
  std::uint64_t label_overflow = 0;
};

struct UnknownDialect {
  std::string dialect;
  validator::referencing::Draft assumed = validator::referencing::Draft::Draft202012;
  friend bool operator==(const UnknownDialect&, const UnknownDialect&) = default;
};

struct CoverageState {
  // Stand-in until path routing exists: no router is kept; templates are only in `operations`.
  std::optional<std::string> base_path;
  std::vector<ServerEntry> servers;
  std::optional<std::string> location;
  OperationTable operations;
  std::vector<LocatedDiagnostic> diagnostics;
  std::unordered_map<std::string, std::string> route_conflicts;
  std::unordered_set<std::string> unroutable_paths;
  std::vector<PathTemplate> fallback_templates;
  std::vector<QueryTemplate> query_templates;
  std::unordered_map<std::string, std::vector<std::string>> hash_templates;
  std::optional<UnknownDialect> unknown_dialect;
  // Findings about the description as a whole, shown at the document like the unknown document
  // dialect rather than at a path: a document that is no API description (no object "paths") gets
  // one, so that a map with nothing to measure does not pass for a fully covered one.
  std::vector<DiagnosticDetail> document_diagnostics;
  UnmatchedRequests unmatched;
  std::string unmatched_key_buffer;
  LabelTable labels;
  std::uint64_t unmatched_overflow = 0;
  std::uint64_t dropped_requests = 0;
  bool trailing_slash_paths = false;
  bool legacy_dialect = false;
};

// An empty state with room for `capacity` path items. A base path passes through
// server_base_path and loses its trailing '/' characters ("/" gives a present, empty base path).
[[nodiscard]] CoverageState new_coverage_state(std::size_t capacity, std::optional<std::string_view> base_path,
                                               std::optional<std::string_view> location);

// The index of the path item of `path_key`, or nothing. Keys compare byte for byte.
[[nodiscard]] std::optional<std::size_t> find_path_item(const OperationTable& table, std::string_view path_key);

// Lists the method and gives its slot; nothing when the item already lists nine methods (the
// operation then has no slot and the caller leaves it out).
[[nodiscard]] OperationCoverage* add_operation_slot(PathItem& item, http::Method method);

// The slot of the first listed code equal to the method, or nothing.
[[nodiscard]] const OperationCoverage* operation_for_method(const PathItem& item, http::Method method) noexcept;
[[nodiscard]] OperationCoverage* operation_for_method(PathItem& item, http::Method method) noexcept;

// The path item of a template (the state's base path in front), created when new.
// Stand-in until path routing exists: a new path item is appended without registering a route.
PathItem& insert_path_item(CoverageState& state, std::string_view path_template);

// Completes the templates kept outside the router once every path item is read.
// Stand-in until path routing exists: no template is kept outside the router, so nothing is added.
void expand_fallback_templates(CoverageState& state);

}  // namespace kestrova::openapi
