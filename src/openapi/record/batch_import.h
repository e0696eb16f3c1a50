// Importing a batch of interactions that the API-testing tool dravinquolet recorded for one
// documented operation. The operation is named by the caller (method and path template) rather than
// found by routing each request; the whole batch is recorded under one hold of the map's mutex,
// which the caller takes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "http/recorded.h"
#include "openapi/model/state.h"
#include "validator/node/keyword_validator.h"

namespace kestrova::openapi {

// One keyword-coverage entry whose count grew while the batch was recorded: its event text
// ("kestrova|...", fields separated by '|') and which count grew.
struct KeywordEvent {
  std::string text;
  validator::TraceOutcome outcome = validator::TraceOutcome::Satisfied;
};

// Records every interaction against the operation of `method` and `path` (a template with or
// without the map's base path, or a full URL whose path is the template). A path or method that
// names no documented operation sends each interaction to the unmatched-request log. Returns the
// events when `events` is set, else nothing. Never fails towards its caller.
[[nodiscard]] std::vector<KeywordEvent> import_batch_interactions(CoverageState& state, http::Method method,
                                                                         std::string_view path,
                                                                         std::span<const http::Interaction> interactions,
                                                                         std::span<const std::string> label_names,
                                                                         bool events);

}  // namespace kestrova::openapi
