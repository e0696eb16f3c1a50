// The coverage state of one map: the operation table read from the description, the routing
// structures, the servers and base path, the load diagnostics, the labels and the log of requests
// that matched nothing. The load fills it once; recording afterwards changes only counters and logs.
//
// The operation table is insertion ordered and only ever grows, so a path item's position is a
// stable identity for the map's life (the counts block, the label index and the reports rely on it).
#pragma once

#include <array>
#include <functional>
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
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/labels.h"
#include "openapi/model/unmatched_requests.h"
#include "openapi/route/path_router.h"
#include "openapi/route/path_templates.h"
#include "openapi/route/servers.h"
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

// Keys are outside input, so the table hashes with keys of its own; lookups take views.
using OperationTable =
    tsl::ordered_map<std::string, PathItem, core::KeyedTextHash, std::equal_to<>>;

struct UnknownDialect {
  std::string dialect;
  validator::referencing::Draft assumed = validator::referencing::Draft::Draft202012;
  friend bool operator==(const UnknownDialect&, const UnknownDialect&) = default;
};

struct CoverageState {
  std::optional<std::string> base_path;
  std::vector<ServerEntry> servers;
  std::optional<std::string> location;
  OperationTable operations;
  std::vector<LocatedDiagnostic> diagnostics;

  // Routing (path_keys.h files every key of `operations` here). Keys the router holds:
  PathRouter path_router;
  // Keys the router refused because a route of the same shape was there first.
  std::unordered_map<std::string, RouteConflict> route_conflicts;
  // Keys kept outside the router, in the order they were filed (the order they are tried in).
  std::vector<PathTemplate> fallback_templates;
  std::vector<QueryTemplate> query_templates;
  // Keys whose path part does not parse (an unclosed '{'): in the table, never matched.
  std::unordered_set<std::string> unreadable_templates;
  // Keys the router refused for holding PathRouter::kParameterLimit parameters or more: kept
  // outside it like every refused key, so matched only where no routed key matches.
  std::unordered_set<std::string> parameter_limit_keys;
  // For a key the router holds, the keys kept outside the router whose every request the router
  // gives to it (a key refused for its shape, a query template whose path part it matches), in
  // table order. Recording hands such a request on to the one of them that documents its method.
  std::unordered_map<std::string, std::vector<std::string>, core::KeyedTextHash, std::equal_to<>> shadowed_keys;
  // The number of distinct fragment-free forms among keys that hold '#' (recording then keeps '#'
  // and URL fragments in request paths), and those forms.
  std::size_t fragment_key_count = 0;
  std::unordered_set<std::string> fragment_free_keys;
  // Some key given to the router is longer than one character and ends in '/' (recording then
  // also tries a request path with its final '/' removed or added).
  bool slash_tolerance = false;

  std::optional<UnknownDialect> unknown_dialect;
  // Findings about the description as a whole, shown at the document like the unknown document
  // dialect rather than at a path: a document that is no API description (no object "paths") gets
  // one, so that a map with nothing to measure does not pass for a fully covered one.
  std::vector<DiagnosticDetail> document_diagnostics;
  // Written by recording and by the merge of a counts block; read by the reports.
  UnmatchedRequests unmatched;
  LabelTable labels;
  OperationIndex operation_index;
  // Twice the id, and twice the id plus one, of every response-side keyword entry: filled on the
  // first label summary and never rebuilt (the ids are fixed once the operation index exists).
  std::optional<LabelBitmap> response_keyword_bits;
  std::uint64_t dropped_requests = 0;
  // Recorded elapsed times left out of the response times (countable_elapsed, coverage_records.h):
  // not a number, infinite or negative.
  std::uint64_t uncounted_elapsed = 0;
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

// The slot of the first listed code equal to the method, or nothing (also for an empty slot).
[[nodiscard]] const OperationCoverage* operation_for_method(const PathItem& item, http::Method method);
[[nodiscard]] OperationCoverage* operation_for_method(PathItem& item, http::Method method);

// Completes the templates kept outside the router once every path item is read: a kept key with
// adjacent parameters ("}{") whose path parameters list string values in "enum" is replaced by one
// template per combination of values (at most 64), each fixing those values, followed by a
// collapsed form that captures the listed parameter alone. Anything that prevents an expansion
// leaves the key as it was.
void expand_fallback_templates(CoverageState& state);

// The template of one expansion of kept key `key`: `text` parsed (one final '/' dropped from a
// text longer than one character) with the values it fixes, or nothing when the text does not parse.
[[nodiscard]] std::optional<PathTemplate> build_expanded_template(
    std::string_view text, std::vector<std::pair<std::string, std::string>> fixed, std::string_view key);

}  // namespace kestrova::openapi
