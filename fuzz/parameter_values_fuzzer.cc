// Reads arbitrary request values through every parameter reading: an OpenAPI 3 description with
// path parameters of the three styles, query parameters of every style (exploded objects, arrays,
// deepObject, free-form, JSON "content"), headers and cookies of several type sets, and a Swagger
// 2.0 description with every collection format, nested item formats, "multi" and form fields. The
// input is split at '\n' into the path and query, a header value, a Cookie header and a form body.
// Every evaluation may book its target at most once per interaction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/recorded.h"
#include "json/reader.h"
#include "openapi/load/loader.h"
#include "openapi/model/operation_iteration.h"
#include "openapi/record/recording.h"

namespace {

using kestrova::openapi::CoverageState;

// The prefix "/s/" and the GET method must stay in step with the entry point, which builds its URL
// and method from them. The literal segments "l" and "m" part the three path parameters, so an
// input reaches this operation only if it carries them, as in "5/l/.3.4/m/;c=x,true?g=1,2".
constexpr std::string_view kOpenApi = R"({
  "openapi": "3.1.0",
  "paths": {
    "/s/{a}/l/{b}/m/{c}": {"get": {"parameters": [
      {"name": "a", "in": "path", "required": true, "schema": {"type": ["integer", "array", "object", "string"]}},
      {"name": "b", "in": "path", "required": true, "style": "label", "explode": true,
       "schema": {"type": "array", "items": {"type": "number"}}},
      {"name": "c", "in": "path", "required": true, "style": "matrix",
       "schema": {"type": "object", "properties": {"x": {"type": "boolean"}}}},
      {"name": "f", "in": "query", "schema": {"type": "object", "properties": {"n": {"type": "integer"}}}},
      {"name": "g", "in": "query", "explode": false, "schema": {"type": ["array", "object", "null", "number"]}},
      {"name": "h", "in": "query", "style": "deepObject", "schema": {"type": "object", "additionalProperties": {"type": "integer"}}},
      {"name": "i", "in": "query", "schema": {"type": "object", "additionalProperties": true}},
      {"name": "j", "in": "query", "style": "pipeDelimited", "explode": false, "schema": {"type": "array", "items": {"$ref": "#/$defs/n"}, "$defs": {"n": {"type": "integer"}}}},
      {"name": "k", "in": "query", "schema": {"type": "array", "items": {"type": "array"}}},
      {"name": "w", "in": "query", "content": {"application/json": {"schema": {"type": "object"}}}},
      {"name": "X-A", "in": "header", "schema": {"type": ["object", "array", "boolean", "string"]}},
      {"name": "X-B", "in": "header", "explode": true, "schema": {"type": "object"}},
      {"name": "ck", "in": "cookie", "schema": {"type": ["array", "object", "integer"]}},
      {"name": "cs", "in": "cookie", "explode": false, "schema": {"type": "array", "items": {"type": "integer"}}}
    ]}}
  }
})";

// The array formats nest: the outer level of "a" splits at pipes, the next at spaces, and the
// innermost, which names no format, at commas by Swagger's default. So "1,2 3|4" parts first into
// "1,2 3" and "4", then "1,2 3" into "1,2" and "3", and "1,2" into 1 and 2.
constexpr std::string_view kSwagger = R"({
  "swagger": "2.0",
  "paths": {
    "/p/{a}": {"post": {"parameters": [
      {"name": "a", "in": "path", "required": true, "type": "array", "collectionFormat": "pipes",
       "items": {"type": "array", "collectionFormat": "ssv", "items": {"type": "array", "items": {"type": "integer"}}}},
      {"name": "q", "in": "query", "type": "array", "collectionFormat": "multi",
       "items": {"type": "array", "collectionFormat": "tsv", "items": {"type": "number"}}},
      {"name": "r", "in": "query", "type": "array", "collectionFormat": "csv", "items": {"type": "boolean"}},
      {"name": "X-A", "in": "header", "type": "array", "collectionFormat": "ssv", "items": {"type": "string"}},
      {"name": "fa", "in": "formData", "type": "array", "collectionFormat": "multi", "items": {"type": "integer"}},
      {"name": "fb", "in": "formData", "type": "integer"}
    ]}}
  }
})";

// Takes only the constants above, so text that does not read as JSON is a mistake in them and
// aborts at once.
CoverageState load(std::string_view text) {
  auto document = kestrova::json::read_json(text);
  if (!document) std::abort();
  return kestrova::openapi::load_description(*document, std::nullopt, std::nullopt);
}

// Takes the highest count of a single target, not the sum, because one interaction may rightly
// book many different targets: counts of 3 and 5 give 5. A state without targets gives 0.
std::uint64_t largest_traced_count(const CoverageState& state) {
  std::uint64_t largest = 0;
  for (const auto& entry : state.operations) {
    kestrova::openapi::ConstOperationCursor cursor(entry.second);
    while (auto step = cursor.next_operation()) {
      for (const auto& target : step->operation.targets) largest = std::max(largest, target.coverage.traced_count);
    }
  }
  return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Loaded once and kept for the whole process, so traced counts add up from one input to the
  // next.
  static CoverageState states[2] = {load(kOpenApi), load(kSwagger)};
  // Interactions recorded so far, index for index with the states; the final check holds only
  // while both live equally long.
  static std::uint64_t recorded[2] = {0, 0};
  if (size < 1) return 0;
  // An even first byte picks the OpenAPI 3 description, an odd one the Swagger description.
  const int which = data[0] & 1;
  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Three cuts and the remainder always give four parts, so the fixed indexes below are valid.
  // "x\ny" gives "x", "y" and two empty parts; newlines after the third stay in the form body.
  for (int i = 0; i < 3; ++i) {
    const std::size_t newline = rest.find('\n');
    parts.push_back(rest.substr(0, newline));
    // Without the npos test, npos + 1 would wrap to 0 and the same text would be handed out again.
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  }
  parts.push_back(rest);
  const std::string prefix = which == 0 ? "http://h.test/s/" : "http://h.test/p/";
  kestrova::http::HeaderMap headers;
  // Both headers get the same text, so one value is read under differing type sets and explode
  // settings.
  headers.insert("X-A", std::string(parts[1]));
  headers.insert("X-B", std::string(parts[1]));
  headers.insert("Cookie", std::string(parts[2]));
  // Fixed, so that the fourth part is presented as form fields whatever the input holds.
  headers.insert("Content-Type", "application/x-www-form-urlencoded");
  const kestrova::http::Method method = which == 0 ? kestrova::http::Method::Get : kestrova::http::Method::Post;
  auto request = kestrova::http::new_recorded_request(method, prefix + std::string(parts[0]), std::move(headers),
                                                      std::string(parts[3]));
  // An input that makes no request is dropped before the counter moves.
  if (!request) return 0;
  kestrova::http::Interaction interaction{std::move(*request), std::nullopt, 1.0};
  kestrova::openapi::record_interaction(states[which], interaction, {});
  // Counted before the check, since this interaction may itself add one to a target. It counts
  // even if no operation matched, which keeps it an upper bound.
  ++recorded[which];
  // After three interactions a target may stand at 3 at most; a 4 proves that some interaction
  // booked it twice.
  if (largest_traced_count(states[which]) > recorded[which]) std::abort();
  return 0;
}
