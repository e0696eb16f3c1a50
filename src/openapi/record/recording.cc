#include "openapi/record/recording.h"

#include <algorithm>

#include "core/quoted_input.h"
#include "coverage/keyword_map.h"
#include "openapi/model/labels.h"
#include "openapi/model/operation_index.h"
#include "http/headers.h"
#include "openapi/model/path_keys.h"
#include "openapi/record/bodies/body_decoding.h"
#include "openapi/record/body_evaluation.h"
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

bool PreparedInteraction::empty() const noexcept { return !bodies_ || bodies_->bodies.empty(); }

bool has_body_worth_preparing(const http::Interaction& interaction) noexcept {
  const auto worth = [](const std::optional<std::string>& body) {
    return body && body->size() >= kPreparedBodyBytes;
  };
  return worth(interaction.request.body) || (interaction.response && worth(interaction.response->body));
}

PreparedInteraction select_prepared_bodies(const CoverageState& state, const http::Interaction& interaction) {
  PreparedInteraction prepared;
  const http::RecordedRequest& request = interaction.request;
  const bool response_body = interaction.response && interaction.response->body &&
                             interaction.response->body->size() >= kPreparedBodyBytes;
  const bool request_body = request.body && request.body->size() >= kPreparedBodyBytes;
  if (!request_body && !response_body) return prepared;
  // The routing of record_interaction.
  const core::MaybeOwnedText raw_path = request_path_for_routing(request.url, state.fragment_key_count > 0);
  const core::MaybeOwnedText routing_path = routing_path_for_request(state, raw_path.view(), request.method);
  RouteParameters route;
  const std::optional<std::string_view> key = find_route(state, routing_path.view(), request.url.query(), route);
  if (!key) return prepared;
  const std::optional<std::size_t> item_index = find_path_item(state.operations, *key);
  if (!item_index) return prepared;
  const PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*item_index)).value();
  const OperationCoverage* operation = operation_for_method(item, request.method);
  if (operation == nullptr) return prepared;

  auto bodies = std::make_unique<PreparedBodies>();
  const auto add = [&bodies](std::string_view body, const text::MediaType& media_type,
                             const std::shared_ptr<const validator::Validator>& validator, const json::ValueRef& schema) {
    if (!text::is_json_media_type(media_type.type(), media_type.subtype())) return;
    PreparedBody& made = bodies->bodies.emplace_back();
    made.body = body;
    made.media_type = media_type;
    made.validator = validator;
    made.schema = schema;
  };
  if (request_body) {
    const std::optional<std::string_view> header = http::find_header_ignore_case(request.headers, "content-type");
    const std::optional<text::MediaType> content_type =
        header ? text::parse_content_type(*header) : std::optional<text::MediaType>();
    for (const RequestPartCoverage& target : operation->targets) {
      // evaluate_request_body's choice (OpenAPI 3 body targets; Swagger bodies are read in place).
      if (!content_type || target.family != TargetFamily::OpenApi3 || target.location != ParameterLocation::Body ||
          !target.body || !target.validator.validator || !target.schema ||
          !body_media_range_selected(*content_type, *target.body)) {
        continue;
      }
      add(*request.body, *content_type, target.validator.validator, target.schema);
    }
  }
  if (response_body) {
    const http::RecordedResponse& response = *interaction.response;
    const std::optional<std::string_view> header = http::find_header_ignore_case(response.headers, "content-type");
    const std::optional<text::MediaType> received =
        header ? text::parse_content_type(*header) : std::optional<text::MediaType>();
    const ResponseCoverage* matched = matched_response(*operation, response.status);
    if (received && matched != nullptr) {
      // evaluate_response_body's choice: the first body whose media ranges take the received type.
      ResponseCoverage& selectable = const_cast<ResponseCoverage&>(*matched);  // read only
      const ResponseBodyCoverage* target = select_response_body(selectable.bodies, *received);
      if (target != nullptr && target->prepared_schema && target->validator.validator) {
        add(*response.body, *received, target->validator.validator, target->prepared_schema);
      }
    }
  }
  prepared.bodies_ = std::move(bodies);
  return prepared;
}

void prepare_bodies(PreparedInteraction& prepared) {
  if (!prepared.bodies_) return;
  for (PreparedBody& body : prepared.bodies_->bodies) prepare_body(body);
}

void record_interaction(CoverageState& state, const http::Interaction& interaction,
                        std::span<const std::string> label_names, const PreparedInteraction* prepared) {
  const PreparedBodiesInUse in_use(prepared != nullptr ? prepared->bodies_.get() : nullptr);
  const LabelIds label_ids = intern_interaction_labels(state, label_names);
  const http::RecordedRequest& request = interaction.request;

  const core::MaybeOwnedText raw_path = request_path_for_routing(request.url, state.fragment_key_count > 0);
  const core::MaybeOwnedText routing_path = routing_path_for_request(state, raw_path.view(), request.method);
  RouteParameters route;
  std::optional<std::string_view> key = find_route(state, routing_path.view(), request.url.query(), route);

  std::vector<std::uint32_t> buffer = std::move(state.labels.label_hit_buffer);
  // The URL's host and port: user information in a request URL is never logged.
  const std::string_view host = request.url.host();
  if (!key) {
    const core::MaybeOwnedText logged = unmatched_path_text(raw_path.view());
    state.unmatched.log(request.method, host, logged.view(), UnmatchedReason::NoMatchingPath, 1, interaction.timestamp,
                        false);
    add_label_hits(state.labels, label_ids, std::move(buffer));
    return;
  }
  const std::optional<std::size_t> item_index = find_path_item(state.operations, *key);
  OperationCoverage* operation = nullptr;
  if (item_index) {
    PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*item_index)).value();
    operation = operation_for_method(item, request.method);
  }
  if (operation == nullptr && route.form == RouteParameters::Form::Router) {
    // A key the router's key shadows may document the method.
    if (const std::optional<std::string_view> shadowed =
            shadowed_key_for_method(state, *key, request.method, routing_path.view(),
                                    request.url.query().value_or(std::string_view()), route.captures)) {
      key = shadowed;
      route.form = RouteParameters::Form::Fallback;
      PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*find_path_item(state.operations, *key))).value();
      operation = operation_for_method(item, request.method);
    }
  }
  if (operation == nullptr) {
    state.unmatched.log(request.method, host, *key, UnmatchedReason::MethodNotDocumented, 1, interaction.timestamp,
                        false);
    add_label_hits(state.labels, label_ids, std::move(buffer));
    return;
  }

  const bool labelled = !label_ids.empty();
  if (labelled) request_touched_logs(*operation);

  const std::uint64_t hits_before = operation->hits;
  if (operation->hits == 0) operation->first_hit = interaction.timestamp;
  operation->hits = coverage::saturating_add(operation->hits, 1);

  QueryMap query = new_query_map();
  parse_query_string(query, request.url, has_deep_object_query_parameter(*operation));
  MultipartPartCache multipart;
  for (RequestPartCoverage& target : operation->targets) {
    if (target.family == TargetFamily::Swagger2) {
      evaluate_swagger_parameter(target, route, interaction, query, multipart, interaction.timestamp);
    } else {
      evaluate_parameter(target, route, interaction, query, interaction.timestamp);
    }
  }

  if (interaction.response) {
    const http::RecordedResponse& response = *interaction.response;
    record_response(*operation, response_input(response, interaction.timestamp));
  }

  if (labelled) collect_label_hits(*operation, interaction, operation->hits != hits_before, buffer);
  add_label_hits(state.labels, label_ids, std::move(buffer));
}

}  // namespace kestrova::openapi
