#include "openapi/record/recording.h"

#include <algorithm>

#include "core/quoted_input.h"
#include "coverage/keyword_map.h"
#include "openapi/model/labels.h"
#include "openapi/model/operation_index.h"
#include "http/headers.h"
#include "openapi/model/path_keys.h"
#include "core/internal_error.h"
#include "openapi/record/target_reading.h"
#include "openapi/record/recording_steps.h"
#include "openapi/record/response_recording.h"
#include "openapi/record/request_routing.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {
namespace {

// Calls `visit` with the keyword-map handle of every target of the operation that carries one, in
// the order label collection reads them: the request targets, the documented responses' body
// targets, then the default response's body targets when it is declared.
template <class Visit>
void for_each_coverage(OperationCoverage& operation, Visit&& visit) {
  for (RequestPartCoverage& target : operation.targets) visit(target.coverage);
  for (ResponseCoverage& response : operation.responses) {
    for (ResponseBodyCoverage& body : response.bodies) visit(body.coverage);
  }
  if (operation.has_default_response) {
    for (ResponseBodyCoverage& body : operation.default_response.bodies) visit(body.coverage);
  }
}

bool has_deep_object_query_parameter(const OperationCoverage& operation) {
  return std::any_of(operation.targets.begin(), operation.targets.end(), [](const RequestPartCoverage& target) {
    return target.family == TargetFamily::OpenApi3 && target.location == ParameterLocation::Query &&
           target.query_style() == QueryStyle::DeepObject;
  });
}

// Label collection for a matched operation: the operation's id when its hit count grew, the matched
// response's id, then every touched log.
void collect_label_hits(OperationCoverage& operation, const http::Interaction& interaction, bool hit_counted,
                        std::vector<std::uint32_t>& buffer) {
  if (hit_counted) buffer.push_back(operation.entry_id * 2);
  if (interaction.response) {
    if (const ResponseCoverage* response = matched_response(operation, interaction.response->status)) {
      buffer.push_back(response->entry_id * 2);
    }
  }
  drain_touched_logs(operation, buffer);
}

// A body the client sent but the recorder could not read back is booked without a trace like any
// body that does not decode; its operation's report says why, among the recorded errors, so that a
// body target showing no keyword reached is not taken for one no test sent.
void note_unread_body(OperationCoverage& operation, const http::RecordedRequest& request) {
  if (!request.unread_body) return;
  const bool takes_body = std::ranges::any_of(operation.targets, [](const RequestPartCoverage& target) {
    return target.location == ParameterLocation::Body || target.location == ParameterLocation::FormData;
  });
  if (takes_body) operation.errors.emplace(*request.unread_body);
}

}  // namespace

// A request routed: the texts it was routed by, the captures, the path key and the path item whose
// operation documents the method. Its texts and captures point into each other, so it stays where
// it was made.
struct RoutedRequest {
  RoutedRequest() = default;
  RoutedRequest(const RoutedRequest&) = delete;
  RoutedRequest& operator=(const RoutedRequest&) = delete;

  core::MaybeOwnedText raw_path;
  core::MaybeOwnedText routing_path;
  RouteParameters route;
  std::optional<std::string_view> key;     // nothing: no path matched
  std::optional<std::size_t> item_index;   // of the operation's path item; nothing: the method is not documented
};

// What prepare_interaction makes: the route, then the kept reading of each target of the operation
// (null where the target stays untouched) and of the response body.
struct PreparedRecording {
  RoutedRequest routed;
  std::vector<std::unique_ptr<KeptReading>> targets;
  KeptResponseBody response;
  bool ready = false;
};

namespace {

// The routing of record_interaction: the router, the kept templates, and, when the router's key
// lacks the method, the one key it shadows that documents the method and fits.
void route_request(const CoverageState& state, const http::RecordedRequest& request, RoutedRequest& routed) {
  routed.raw_path = request_path_for_routing(request.url, state.fragment_key_count > 0);
  routed.routing_path = routing_path_for_request(state, routed.raw_path.view(), request.method);
  routed.key = find_route(state, routed.routing_path.view(), request.url.query(), routed.route);
  if (!routed.key) return;
  const auto documents_method = [&](std::size_t index) {
    const PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(index)).value();
    return operation_for_method(item, request.method) != nullptr;
  };
  if (const std::optional<std::size_t> index = find_path_item(state.operations, *routed.key)) {
    if (documents_method(*index)) {
      routed.item_index = index;
      return;
    }
  }
  if (routed.route.form != RouteParameters::Form::Router) return;
  // A key the router's key shadows may document the method.
  if (const std::optional<std::string_view> shadowed =
          shadowed_key_for_method(state, *routed.key, request.method, routed.routing_path.view(),
                                  request.url.query().value_or(std::string_view()), routed.route.captures)) {
    routed.key = shadowed;
    routed.route.form = RouteParameters::Form::Fallback;
    const std::optional<std::size_t> index = find_path_item(state.operations, *shadowed);
    if (index && documents_method(*index)) routed.item_index = index;
  }
}

template <class State>
auto* routed_operation(State& state, const RoutedRequest& routed, http::Method method) {
  decltype(operation_for_method(state.operations.begin().value(), method)) operation = nullptr;
  if (routed.item_index) {
    operation = operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*routed.item_index)).value(),
                                     method);
  }
  return operation;
}

}  // namespace

const ResponseCoverage* matched_response(const OperationCoverage& operation, std::uint16_t status) {
  for (const ResponseCoverage& response : operation.responses) {
    if (response.status.matches(status)) return &response;
  }
  return operation.has_default_response ? &operation.default_response : nullptr;
}

void request_touched_logs(OperationCoverage& operation) {
  for_each_coverage(operation, [](coverage::KeywordMapHandle& handle) { handle.log_requested = 1; });
}

void drain_touched_logs(OperationCoverage& operation, std::vector<std::uint32_t>& buffer) {
  for_each_coverage(operation, [&](coverage::KeywordMapHandle& handle) {
    handle.log_requested = 0;
    if (handle.map.is_shared()) return;
    const coverage::KeywordCoverageMap& readable = handle.map.get();
    if (!readable.log_enabled && readable.touched_log.empty()) return;
    coverage::KeywordCoverageMap& map = handle.map.writable();
    map.log_enabled = false;
    append_touched_ids(buffer, map.touched_log, handle.entry_id_base);
    map.touched_log.clear();
  });
}

LabelIds intern_interaction_labels(CoverageState& state, std::span<const std::string> label_names) {
  LabelIds ids;
  for (const std::string& name : label_names) {
    build_operation_index(state);
    const std::optional<std::uint32_t> id = intern_label(state.labels, name);
    if (id && !ids.contains(*id)) ids.push_back(*id);
  }
  return ids;
}

void append_touched_ids(std::vector<std::uint32_t>& buffer, const std::vector<std::uint32_t>& touched,
                        std::uint32_t first_entry_id) {
  for (std::uint32_t value : touched) buffer.push_back(first_entry_id * 2 + value);
}

void add_label_hits(LabelTable& table, const LabelIds& label_ids, std::vector<std::uint32_t> buffer) {
  if (!label_ids.empty() && !buffer.empty()) {
    std::sort(buffer.begin(), buffer.end());
    buffer.erase(std::unique(buffer.begin(), buffer.end()), buffer.end());
    for (std::uint32_t id : label_ids) {
      LabelBitmap& bitmap = (table.labels.begin() + static_cast<std::ptrdiff_t>(id)).value();
      bitmap.add_many(buffer);
    }
  }
  buffer.clear();
  table.label_hit_buffer = std::move(buffer);
}

core::MaybeOwnedText unmatched_path_text(std::string_view path) { return core::clip_text(path, kUnmatchedPathLimit); }

PreparedInteraction::PreparedInteraction() noexcept = default;
PreparedInteraction::~PreparedInteraction() = default;
PreparedInteraction::PreparedInteraction(PreparedInteraction&&) noexcept = default;
PreparedInteraction& PreparedInteraction::operator=(PreparedInteraction&&) noexcept = default;

bool PreparedInteraction::ready() const noexcept { return recording_ && recording_->ready; }

PreparedInteraction prepare_interaction(const CoverageState& state, const http::Interaction& interaction) noexcept {
  PreparedInteraction prepared;
  try {
    prepared.recording_ = std::make_unique<PreparedRecording>();
    PreparedRecording& made = *prepared.recording_;
    const http::RecordedRequest& request = interaction.request;
    route_request(state, request, made.routed);
    if (const OperationCoverage* operation = routed_operation(state, made.routed, request.method)) {
      QueryMap query = new_query_map();
      parse_query_string(query, request.url, has_deep_object_query_parameter(*operation));
      MultipartPartCache multipart;
      made.targets.reserve(operation->targets.size());
      for (const RequestPartCoverage& target : operation->targets) {
        std::optional<TargetReading> reading = read_target(target, made.routed.route, interaction, query, multipart);
        made.targets.push_back(
            reading ? keep_reading(std::move(*reading), target.schema->value(), *target.validator.validator) : nullptr);
      }
      if (interaction.response) {
        const ResponseInput input = response_input(*interaction.response, interaction.timestamp);
        if (const ResponseCoverage* matched = matched_response(*operation, input.status)) {
          if (std::optional<ResponseBodyReading> read = read_response_body(matched->bodies, input)) {
            made.response.body = read->body;
            const ResponseBodyCoverage& body = matched->bodies[read->body];
            made.response.kept =
                keep_reading(std::move(read->reading), body.prepared_schema->value(), *body.validator.validator);
          }
        }
      }
    }
    made.ready = true;
  } catch (...) {
    // Read in place under the lock instead, where a failure is handled as it always was.
    prepared.recording_.reset();
  }
  return prepared;
}

void record_interaction(CoverageState& state, const http::Interaction& interaction,
                        std::span<const std::string> label_names, const PreparedInteraction* prepared) {
  const PreparedRecording* ahead = prepared != nullptr && prepared->ready() ? prepared->recording_.get() : nullptr;
  const LabelIds label_ids = intern_interaction_labels(state, label_names);
  const http::RecordedRequest& request = interaction.request;

  RoutedRequest routed_here;
  if (ahead == nullptr) route_request(state, request, routed_here);
  const RoutedRequest& routed = ahead != nullptr ? ahead->routed : routed_here;

  std::vector<std::uint32_t> buffer = std::move(state.labels.label_hit_buffer);
  // The URL's host and port: user information in a request URL is never logged.
  const std::string_view host = request.url.host();
  if (!routed.key) {
    const core::MaybeOwnedText logged = unmatched_path_text(routed.raw_path.view());
    state.unmatched.log(request.method, host, logged.view(), UnmatchedReason::NoMatchingPath, 1, interaction.timestamp,
                        false);
    add_label_hits(state.labels, label_ids, std::move(buffer));
    return;
  }
  OperationCoverage* operation = routed_operation(state, routed, request.method);
  if (operation == nullptr) {
    state.unmatched.log(request.method, host, *routed.key, UnmatchedReason::MethodNotDocumented, 1,
                        interaction.timestamp, false);
    add_label_hits(state.labels, label_ids, std::move(buffer));
    return;
  }

  const bool labelled = !label_ids.empty();
  if (labelled) request_touched_logs(*operation);

  const std::uint64_t hits_before = operation->hits;
  if (operation->hits == 0) operation->first_hit = interaction.timestamp;
  operation->hits = coverage::saturating_add(operation->hits, 1);

  if (ahead != nullptr) {
    core::check_invariant(ahead->targets.size() == operation->targets.size(), "one prepared reading per target");
    for (std::size_t i = 0; i < operation->targets.size(); ++i) {
      if (ahead->targets[i]) book_kept_reading(operation->targets[i], *ahead->targets[i], interaction.timestamp);
    }
  } else {
    QueryMap query = new_query_map();
    parse_query_string(query, request.url, has_deep_object_query_parameter(*operation));
    MultipartPartCache multipart;
    for (RequestPartCoverage& target : operation->targets) {
      evaluate_target(target, routed.route, interaction, query, multipart, interaction.timestamp);
    }
  }

  note_unread_body(*operation, request);

  if (interaction.response) {
    const ResponseInput input = response_input(*interaction.response, interaction.timestamp);
    record_response(*operation, input, ahead != nullptr ? &ahead->response : nullptr);
    if (!countable_elapsed(input.elapsed)) {
      state.uncounted_elapsed = coverage::saturating_add(state.uncounted_elapsed, 1);
    }
  }

  if (labelled) collect_label_hits(*operation, interaction, operation->hits != hits_before, buffer);
  add_label_hits(state.labels, label_ids, std::move(buffer));
}

}  // namespace kestrova::openapi
