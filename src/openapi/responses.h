// An operation's "responses": one documented response per status key, the default response, and
// the body targets of each response by media type.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "openapi/coverage_records.h"
#include "openapi/diagnostics.h"
#include "openapi/load_context.h"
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

// Byte-exact tests on the text, parameters included.
[[nodiscard]] bool is_plain_text_media_type(std::string_view text) noexcept;
// The subtype is "xml" or ends with "+xml"; false for a text that is no media type.
[[nodiscard]] bool is_xml_media_type(std::string_view text);

}  // namespace kestrova::openapi
