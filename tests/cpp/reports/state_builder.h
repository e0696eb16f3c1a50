// A CoverageState made by hand for report tests: path items, operations, request targets and
// response bodies with keyword entries of chosen counts, responses with chosen hits, and load
// diagnostics, without loading a description or recording traffic.
//
//   StateBuilder b;
//   auto& get = b.operation("/pets", http::Method::Get);
//   auto& limit = b.target(get, ParameterLocation::Query, "limit",
//                          MapBuilder().keyword("/type", 2, 1).example("/example", 1).build(), 3);
//   b.response(get, "200", 2, 10.0, 0.5);
//   CoverageState& state = b.state;
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/internal_error.h"
#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "json/reader.h"
#include "json/shared_value.h"
#include "openapi/model/state.h"
#include "text/media_type.h"

namespace kestrova::reports::testing {

using coverage::NeededSides;
using coverage::TargetStatus;
using openapi::ParameterLocation;

// Gathers entries in one map and gives it up with build(). The adding methods return the builder,
// so a whole map can be written as one chain inside a call. The convenience methods all go through
// entry(), which is the place to change how an entry is stored.
class MapBuilder {
 public:
  // Inserts the entry first and then writes its counts, because insertion takes only the key,
  // status and needed sides.
  MapBuilder& entry(std::string_view key, TargetStatus status, NeededSides needs, std::uint64_t satisfied = 0,
                    std::uint64_t violated = 0, double first_satisfied = 0.0, double first_violated = 0.0) {
    // A repeated key fails this check instead of overwriting the counts of the earlier entry, so a
    // typing slip in a test cannot change its figures unnoticed.
    core::check_invariant(map_.insert_entry(key, status, needs), "test map already has this key");
    coverage::EntryCounts& e = map_.counts(*map_.find_entry(key));
    e.satisfied = satisfied;
    e.violated = violated;
    e.first_satisfied_at = first_satisfied;
    e.first_violated_at = first_violated;
    return *this;
  }
  // A keyword target needing both sides unless told otherwise.
  MapBuilder& keyword(std::string_view key, std::uint64_t satisfied = 0, std::uint64_t violated = 0,
                      NeededSides needs = NeededSides::Both, double first_satisfied = 0.0, double first_violated = 0.0) {
    return entry(key, TargetStatus::Keyword, needs, satisfied, violated, first_satisfied, first_violated);
  }
  MapBuilder& example(std::string_view key, std::uint64_t satisfied = 0, double first_satisfied = 0.0) {
    // An example needs only the valid side and its violated count stays 0, so one satisfying value
    // completes it.
    return entry(key, TargetStatus::ExampleData, NeededSides::ValidOnly, satisfied, 0, first_satisfied);
  }
  MapBuilder& subschema(std::string_view key, std::uint64_t satisfied = 0, std::uint64_t violated = 0,
                        NeededSides needs = NeededSides::Both) {
    return entry(key, TargetStatus::Subschema, needs, satisfied, violated);
  }
  // A keyword the system cannot trace; `reason` is 0 an invalid pattern, 1 an untraceable media
  // type, 2 an annotation.
  MapBuilder& not_measured(std::string_view key, std::uint8_t reason) {
    // For this status the field that otherwise holds the needed sides carries the reason number,
    // hence the cast. Code that reads needs from an entry must look at the status first.
    return entry(key, TargetStatus::NotMeasured, static_cast<NeededSides>(reason));
  }
  coverage::KeywordCoverageMap& map() { return map_; }
  // Moves the map out, so a builder is good for one build() and should not be added to afterwards.
  [[nodiscard]] coverage::KeywordCoverageMap build() { return std::move(map_); }

 private:
  coverage::KeywordCoverageMap map_;
};

// Parses the text and checks the result before reading it, so a misspelt schema fails with its own
// message.
[[nodiscard]] inline json::ValueRef schema_value(std::string_view json_text) {
  auto value = json::read_json(json_text);
  core::check_invariant(value.has_value(), "test schema is not JSON");
  return json::make_shared_value(std::move(*value));
}

class StateBuilder {
 public:
  openapi::CoverageState state;

  openapi::PathItem& path(const std::string& key) {
    // An existing key gives back its path item instead of a new one, so GET and POST on "/pets"
    // share one item.
    return state.operations.try_emplace(key).first.value();
  }

  openapi::OperationCoverage& operation(const std::string& key, http::Method method, std::uint64_t hits = 0,
                                        double first_hit = 0.0) {
    // A null slot means the path item could not take the method. It is checked before the hits are
    // written through it.
    openapi::OperationCoverage* slot = openapi::add_operation_slot(path(key), method);
    core::check_invariant(slot != nullptr, "test path item is full");
    slot->hits = hits;
    slot->first_hit = first_hit;
    return *slot;
  }

  // Adds one request target. Nothing ties traced to the counts in the map: a test may give keyword
  // counts and leave traced at 0, and must choose both to suit the case.
  openapi::RequestPartCoverage& target(openapi::OperationCoverage& operation, ParameterLocation location,
                                       std::string name, coverage::KeywordCoverageMap map,
                                       std::uint64_t traced = 0, double saturated_at = 0.0,
                                       json::ValueRef schema = {}) {
    openapi::RequestPartCoverage& part = operation.targets.emplace_back();
    part.location = location;
    part.name = std::move(name);
    // A body target is named by its media type. The copy is made from part.name because the name
    // argument has already been moved from.
    if (location == ParameterLocation::Body) {
      part.body.emplace();
      part.body->media_type = part.name;
    }
    part.coverage.map = coverage::SharedKeywordMap(std::move(map));
    part.coverage.traced_count = traced;
    part.coverage.saturated_at = saturated_at;
    // Without a schema the target gets the empty object, so a target built here does not have a
    // null schema unless a test sets one.
    part.schema = schema ? std::move(schema) : schema_value("{}");
    return part;
  }

  // `status` is a key of three characters ("200", "2XX").
  openapi::ResponseCoverage& response(openapi::OperationCoverage& operation, std::string_view status,
                                      std::uint32_t hits = 0, double first_hit = 0.0, float elapsed_total = 0.0f) {
    openapi::ResponseCoverage& response = operation.responses.emplace_back();
    response.status = openapi::StatusPattern::from_text(status);
    fill(response, hits, first_hit, elapsed_total);
    return response;
  }

  // The default response sits in its own slot of the operation, not in the responses list. The
  // flag marks that slot as present, so it is set together with the figures.
  openapi::ResponseCoverage& default_response(openapi::OperationCoverage& operation, std::uint32_t hits = 0,
                                              double first_hit = 0.0, float elapsed_total = 0.0f) {
    operation.has_default_response = true;
    fill(operation.default_response, hits, first_hit, elapsed_total);
    return operation.default_response;
  }

  openapi::ResponseBodyCoverage& body(openapi::ResponseCoverage& response, std::string_view media_type,
                                      coverage::KeywordCoverageMap map, std::uint64_t traced = 0,
                                      json::ValueRef schema = {}) {
    openapi::ResponseBodyCoverage& body = response.bodies.emplace_back();
    auto parsed = text::parse_media_type(media_type);
    core::check_invariant(parsed.has_value(), "test media type does not parse");
    body.media_type = std::move(*parsed);
    // The copy comes from body.media_type, since the parsed value was moved there one line above.
    // Swapping these two lines would need another source.
    body.media_types.push_back(body.media_type);
    body.coverage.map = coverage::SharedKeywordMap(std::move(map));
    body.coverage.traced_count = traced;
    body.prepared_schema = schema ? std::move(schema) : schema_value("{}");
    return body;
  }

  void unexpected(openapi::OperationCoverage& operation, std::uint16_t status, std::uint32_t hits,
                  float elapsed_total = 0.0f, double first_hit = 0.0) {
    // The aggregate takes first_hit before hits, while this method takes hits second and first_hit
    // last. The arguments are numbers that convert, so a wrong order may compile.
    operation.unexpected_responses.push_back(openapi::UnexpectedResponse{status, first_hit, hits, elapsed_total});
  }

  // Records a problem as loading would leave it. An empty path with Method::None stands for one
  // that is tied to no operation.
  void load_diagnostic(std::string path, http::Method method, std::optional<openapi::DiagnosticSubject> subject,
                       openapi::DiagnosticDetail detail) {
    state.diagnostics.push_back(
        openapi::LocatedDiagnostic{std::move(path), openapi::Diagnostic{std::move(subject), std::move(detail)}, method});
  }

 private:
  // Shared by the listed and the default responses, so both kinds store their three figures alike.
  static void fill(openapi::ResponseCoverage& response, std::uint32_t hits, double first_hit, float elapsed_total) {
    response.hits = hits;
    response.first_hit_at = first_hit;
    response.elapsed_total = elapsed_total;
  }
};

}  // namespace kestrova::reports::testing
