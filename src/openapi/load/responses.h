// An operation's "responses": one documented response per status key, the default response, and
// the body targets of each response by media type.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// How a response's bodies are declared: OpenAPI 3 "content", or a Swagger 2.0 "schema" with the
// operation's produces list.
struct ResponseForm {
  bool swagger = false;
  std::vector<text::MediaType> produces;  // Swagger 2.0 only
};

// Fills the slot's response fields from the operation's "responses"; flaws go to `diagnostics`.
void parse_responses(LoadContext& context, OperationCoverage& slot, const json::Value& operation,
                     std::vector<Diagnostic>& diagnostics, const ResponseForm& form);

// A response key of three characters, each a digit or 'X', the first not outside 1 to 5.
[[nodiscard]] core::Result<StatusPattern, DiagnosticDetail> parse_status_key(std::string_view key);

// Most fixed positions first, so recording meets an exact code before a range that covers it.
void sort_responses(std::vector<ResponseCoverage>& responses);
// Stable; exact media types first, then type ranges ("text/*"), then "*/*".
void sort_response_bodies(std::vector<ResponseBodyCoverage>& bodies);


}  // namespace kestrova::openapi
