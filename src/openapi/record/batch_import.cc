#include "openapi/record/batch_import.h"

#include <algorithm>
#include <array>
#include <optional>

#include "coverage/keyword_map.h"
#include "http/headers.h"
#include "http/methods.h"
#include "openapi/model/path_keys.h"
#include "openapi/record/recording.h"
#include "openapi/record/recording_steps.h"
#include "openapi/record/request_routing.h"
#include "openapi/route/path_templates.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {
namespace {

using Counts = std::array<std::uint64_t, 3>;  // satisfied, violated, not applicable

// A template the operation's own path parameters are read by when the router gives the request to
// another key, with the values it fixes.
struct OperationMatcher {
  const std::vector<TemplateSegment>* segments = nullptr;
  const std::vector<std::pair<std::string, std::string>>* fixed_values = nullptr;
};

struct Matchers {
  std::vector<OperationMatcher> list;
  std::optional<std::vector<TemplateSegment>> parsed;  // the key parsed here when nothing is kept
  const std::vector<QueryPiece>* query_pieces = nullptr;
};

Matchers operation_matchers(const CoverageState& state, std::string_view key) {
  Matchers matchers;
  for (const PathTemplate& kept : state.fallback_templates) {
    if (kept.text == key) matchers.list.push_back({&kept.segments, &kept.fixed_values});
  }
  const QueryTemplate* query_template = nullptr;
  for (const QueryTemplate& kept : state.query_templates) {
    if (kept.text == key) {
      query_template = &kept;
      break;
    }
  }
  if (query_template != nullptr) matchers.query_pieces = &query_template->query_pieces;
  if (!matchers.list.empty()) return matchers;
  if (query_template != nullptr) {
    matchers.list.push_back({&query_template->segments, nullptr});
    return matchers;
  }
  if (const std::optional<std::string> fragment_free = strip_template_fragment(key)) {
    matchers.parsed = parse_path_template(*fragment_free);
  }
  if (!matchers.parsed) matchers.parsed = parse_path_template(key);
  if (matchers.parsed) matchers.list.push_back({&*matchers.parsed, nullptr});
  return matchers;
}

// The path parameters of one interaction: the router's captures when it gives the request to the
// key, else the first of the operation's own templates that fits, else none. Captures are views
// into `routing_path`, the templates and the URL.
void path_parameters(const CoverageState& state, const Matchers& matchers, std::string_view key,
                     std::string_view routing_path, const http::RecordedRequest& request, RouteParameters& route) {
  route.captures.clear();
  if (const std::optional<std::string_view> found = state.path_router.lookup(routing_path, &route.captures);
      found && *found == key) {
    route.form = RouteParameters::Form::Router;
    return;
  }
  const std::string_view query = request.url.query().value_or(std::string_view());
  for (const OperationMatcher& matcher : matchers.list) {
    route.captures.clear();
    if (!match_template_pieces(*matcher.segments, routing_path, route.captures)) continue;
    if (matcher.fixed_values != nullptr) {
      for (const auto& [name, value] : *matcher.fixed_values) route.captures.push_back({name, value});
    }
    if (matchers.query_pieces != nullptr && !match_query_pieces(*matchers.query_pieces, query, route.captures)) {
      continue;
    }
    route.form = RouteParameters::Form::Fallback;
    return;
  }
  route.captures.clear();
  route.form = RouteParameters::Form::None;
}

void take_snapshot(const coverage::KeywordCoverageMap& map, std::vector<Counts>& records, std::size_t offset,
                   std::size_t count) {
  const std::size_t n = std::min<std::size_t>(count, map.entry_count());
  for (std::size_t i = 0; i < n; ++i) {
    const coverage::CoverageEntry& entry = map.entry(static_cast<std::uint32_t>(i));
    records[offset + i] = {entry.satisfied, entry.violated, entry.not_applicable};
  }
}

struct EventFields {
  std::string_view kind;  // "schema" or "response"
  std::string_view method;
  std::string_view key;
  std::string_view location;  // or the status key
  std::string_view name;      // or the media type
};

// The events of one map against its snapshot: one per entry and count that grew. Fields are
// joined by '|' unescaped: that is the text the tool reads.
void append_keyword_events(const coverage::KeywordCoverageMap& map, const std::vector<Counts>& records,
                           std::size_t offset, std::size_t count, const EventFields& fields,
                           std::vector<KeywordEvent>& events) {
  const std::size_t n = std::min<std::size_t>(count, map.entry_count());
  for (std::size_t i = 0; i < n; ++i) {
    const coverage::CoverageEntry& entry = map.entry(static_cast<std::uint32_t>(i));
    const Counts& before = records[offset + i];
    const bool grew[3] = {entry.satisfied > before[0], entry.violated > before[1], entry.not_applicable > before[2]};
    if (!grew[0] && !grew[1] && !grew[2]) continue;
    std::string text = "kestrova|";
    for (std::string_view field : {fields.kind, fields.method, fields.key, fields.location, fields.name}) {
      text += field;
      text += '|';
    }
    text += map.key(static_cast<std::uint32_t>(i));
    constexpr validator::TraceOutcome kOutcomes[3] = {validator::TraceOutcome::Satisfied,
                                                      validator::TraceOutcome::Violated,
                                                      validator::TraceOutcome::NotApplicable};
    for (int side = 0; side < 3; ++side) {
      if (grew[side]) events.push_back({text, kOutcomes[side]});
    }
  }
}

// The response-side body targets in event order: declared responses in order, then the default.
template <class Visit>
void for_each_response_body(OperationCoverage& operation, Visit&& visit) {
  for (ResponseCoverage& response : operation.responses) {
    for (ResponseBodyCoverage& body : response.bodies) visit(response, body, false);
  }
  if (operation.has_default_response) {
    for (ResponseBodyCoverage& body : operation.default_response.bodies) visit(operation.default_response, body, true);
  }
}

bool has_deep_object_query_parameter(const OperationCoverage& operation) {
  return std::any_of(operation.targets.begin(), operation.targets.end(), [](const RequestPartCoverage& target) {
    return target.family == TargetFamily::OpenApi3 && target.location == ParameterLocation::Query &&
           target.query_style() == QueryStyle::DeepObject;
  });
}

std::string_view target_event_name(const RequestPartCoverage& target) {
  if (target.family == TargetFamily::OpenApi3 && target.location == ParameterLocation::Body && target.body) {
    return target.body->media_type;
  }
  return target.name;
}

}  // namespace

std::vector<KeywordEvent> import_batch_interactions(CoverageState& state, http::Method method,
                                                           std::string_view path,
                                                           std::span<const http::Interaction> interactions,
                                                           std::span<const std::string> label_names, bool events) {
  const LabelIds label_ids = intern_interaction_labels(state, label_names);
  std::vector<KeywordEvent> result;
  const core::MaybeOwnedText key_text = prefix_base_path(state, path);
  const std::string key(key_text.view());
  const Matchers matchers = operation_matchers(state, key);
  std::vector<std::uint32_t> buffer = std::move(state.labels.label_hit_buffer);

  const std::optional<std::size_t> item_index = find_path_item(state.operations, key);
  OperationCoverage* operation = nullptr;
  if (item_index) {
    PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*item_index)).value();
    operation = operation_for_method(item, method);
  }
  if (operation == nullptr) {
    add_label_hits(state.labels, label_ids, std::move(buffer));
    const UnmatchedReason reason = item_index ? UnmatchedReason::MethodNotDocumented : UnmatchedReason::NoMatchingPath;
    for (const http::Interaction& interaction : interactions) {
      // The URL's host and port: user information in a request URL is never logged.
      state.unmatched.log(method, interaction.request.url.host(), key, reason, 1, interaction.timestamp, false);
    }
    return result;
  }

  if (!label_ids.empty()) request_touched_logs(*operation);
  const std::uint64_t hits_before = operation->hits;
  const bool deep_objects = has_deep_object_query_parameter(*operation);
  const std::string_view method_text = http::method_name(method);

  // Snapshot layout: the request targets' entries, then the response bodies' entries, laid out
  // from the entry counts at the start of the batch.
  std::vector<std::size_t> target_offsets;
  std::vector<std::size_t> target_counts;
  std::vector<std::size_t> body_offsets;
  std::vector<std::size_t> body_counts;
  std::vector<Counts> records;
  if (events) {
    std::size_t total = 0;
    for (const RequestPartCoverage& target : operation->targets) {
      target_offsets.push_back(total);
      target_counts.push_back(target.coverage.map->entry_count());
      total += target_counts.back();
    }
    for_each_response_body(*operation, [&](ResponseCoverage&, ResponseBodyCoverage& body, bool) {
      body_offsets.push_back(total);
      body_counts.push_back(body.coverage.map->entry_count());
      total += body_counts.back();
    });
    records.resize(total);
  }

  QueryMap query = new_query_map();
  RouteParameters route;
  for (const http::Interaction& interaction : interactions) {
    const http::RecordedRequest& request = interaction.request;
    if (operation->hits == 0) operation->first_hit = interaction.timestamp;
    operation->hits = coverage::saturating_add(operation->hits, 1);

    query = new_query_map();
    parse_query_string(query, request.url, deep_objects);
    MultipartPartCache multipart;
    const core::MaybeOwnedText raw_path = request_path_for_routing(request.url, state.fragment_key_count > 0);
    const core::MaybeOwnedText routing_path = routing_path_for_key(state, raw_path.view(), key);
    path_parameters(state, matchers, key, routing_path.view(), request, route);

    for (std::size_t i = 0; i < operation->targets.size(); ++i) {
      RequestPartCoverage& target = operation->targets[i];
      if (events) take_snapshot(target.coverage.map.get(), records, target_offsets[i], target_counts[i]);
      evaluate_target(target, route, interaction, query, multipart, interaction.timestamp);
      if (events) {
        const EventFields fields{"schema", method_text, key, parameter_location_name(target.location),
                                 target_event_name(target)};
        append_keyword_events(target.coverage.map.get(), records, target_offsets[i], target_counts[i], fields,
                              result);
      }
    }

    if (interaction.response) {
      const http::RecordedResponse& response = *interaction.response;
      if (events) {
        std::size_t b = 0;
        for_each_response_body(*operation, [&](ResponseCoverage&, ResponseBodyCoverage& body, bool) {
          take_snapshot(body.coverage.map.get(), records, body_offsets[b], body_counts[b]);
          ++b;
        });
      }
      const ResponseInput input = response_input(response, interaction.timestamp);
      record_response(*operation, input);
      if (!countable_elapsed(input.elapsed)) {
        state.uncounted_elapsed = coverage::saturating_add(state.uncounted_elapsed, 1);
      }
      if (events) {
        std::size_t b = 0;
        for_each_response_body(*operation, [&](ResponseCoverage& declared, ResponseBodyCoverage& body, bool fallback) {
          const EventFields fields{"response", method_text, key,
                                   fallback ? std::string_view("default") : status_pattern_text(declared.status),
                                   body.media_type.essence()};
          append_keyword_events(body.coverage.map.get(), records, body_offsets[b], body_counts[b], fields, result);
          ++b;
        });
      }
    }
  }

  if (!label_ids.empty()) {
    if (operation->hits > hits_before) buffer.push_back(operation->entry_id * 2);
    for (const http::Interaction& interaction : interactions) {
      if (!interaction.response) continue;
      if (const ResponseCoverage* response = matched_response(*operation, interaction.response->status)) {
        buffer.push_back(response->entry_id * 2);
      }
    }
    drain_touched_logs(*operation, buffer);
  }
  add_label_hits(state.labels, label_ids, std::move(buffer));
  return result;
}

}  // namespace kestrova::openapi
