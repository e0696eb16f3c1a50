// Records arbitrary request URLs (with a method and optional labels chosen by the first bytes) into
// two maps: one whose keys end in '/' and hold '#', with servers and a base path, and one with
// neither but with keys that share the router's shapes. Every request must be counted exactly once, as an operation hit, an unmatched entry or
// unmatched overflow; no logged host may carry user information; the label buffer must be empty
// between interactions and every label value below the index's bound. Inputs with bit 6 of the
// first byte set go through the batch import instead, naming the operation by the URL's own path;
// every input also attaches an error message to the operation that path names, which must change
// no count. Inputs with bit 5 set are prepared first (routed and read as record_into_map does
// without the map's lock) and booked from that; a twin of each map records every input in place,
// and the two counts blocks must stay byte-identical. A response's elapsed time comes from a table
// (times the sums leave out among them), and every block a map exports must merge into a third map
// of the same description.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <roaring/roaring.hh>

#include "http/recorded.h"
#include "json/reader.h"
#include "map/counts_block.h"
#include "openapi/load/loader.h"
#include "openapi/model/operation_errors.h"
#include "openapi/model/operation_iteration.h"
#include "openapi/record/batch_import.h"
#include "openapi/record/recording.h"
#include "text/encoding_utf8.h"

namespace {

using kestrova::openapi::CoverageState;

constexpr std::string_view kSlashAndHashKeys = R"({
  "openapi": "3.1.0",
  "servers": [{"url": "https://api.test/v1"}, {"url": "/srv/"}],
  "paths": {
    "/a": {"get": {}}, "/a/": {"post": {}}, "/b#frag": {"get": {}}, "/c/{id}/": {"put": {}},
    "/files/{name}.{ext}": {"get": {}}, "/q?type=book&id={id}&flag": {"get": {}},
    "/caf\u00e9": {"get": {}}, "/": {"get": {}, "delete": {}},
    "/x/{a}-{b}/y": {"patch": {}, "get": {"responses": {"2XX": {"description": "ok"}, "default": {"description": "d"}}}}
  }
})";

constexpr std::string_view kPlainKeys = R"({
  "swagger": "2.0",
  "basePath": "/base",
  "paths": {
    "/users": {"get": {}}, "/users/{id}": {"get": {}, "post": {}}, "/q?mode={m}": {"get": {}},
    "/m/{a}.{b}.{c}": {"get": {}}, "/users/{name}": {"delete": {}, "get": {}}, "/users/{uid}?v={v}": {"put": {}},
    "/users/{key}.json": {"put": {}}, "/users?fast": {"post": {}}
  }
})";

CoverageState load(std::string_view text, std::optional<std::string_view> base_path) {
  auto document = kestrova::json::read_json(text);
  if (!document) std::abort();
  return kestrova::openapi::load_description(*document, base_path, std::nullopt);
}

struct Fixture {
  CoverageState state;
  CoverageState in_place;  // the same inputs, never prepared
  std::uint64_t recorded = 0;
  CoverageState merged;    // every block `state` exports, merged
};

constexpr float kElapsedTimes[] = {
    0.0f, 0.25f, -1.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
};

std::uint64_t counted(const CoverageState& state) {
  std::uint64_t total = state.unmatched.overflow();
  for (const auto& [key, counts] : state.unmatched.entries()) {
    if (key.host.find('@') != std::string::npos) std::abort();
    total += counts.count;
  }
  for (const auto& entry : state.operations) {
    kestrova::openapi::ConstOperationCursor cursor(entry.second);
    while (auto step = cursor.next_operation()) total += step->operation.hits;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixtures[2] = {
      {load(kSlashAndHashKeys, std::nullopt), load(kSlashAndHashKeys, std::nullopt), 0, load(kSlashAndHashKeys, std::nullopt)},
      {load(kPlainKeys, "/api"), load(kPlainKeys, "/api"), 0, load(kPlainKeys, "/api")}};
  if (size < 2) return 0;
  static constexpr kestrova::http::Method kMethods[] = {
      kestrova::http::Method::Get,    kestrova::http::Method::Post,    kestrova::http::Method::Put,
      kestrova::http::Method::Delete, kestrova::http::Method::Patch,   kestrova::http::Method::Query,
      kestrova::http::Method::Head,   kestrova::http::Method::Options, kestrova::http::Method::Trace,
  };
  Fixture& fixture = fixtures[data[0] & 1];
  const kestrova::http::Method method = kMethods[(data[0] >> 1) % 9];
  std::vector<std::string> labels;
  if (data[1] & 1) labels.push_back("l" + std::to_string(data[1] >> 1));
  if (data[1] & 2) labels.push_back("fixed");
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string url = rest.starts_with("http") ? std::string(rest) : "http://h.test/" + std::string(rest);

  auto request = kestrova::http::new_recorded_request(method, url, {}, std::nullopt);
  if (!request) return 0;
  kestrova::http::Interaction interaction{std::move(*request), std::nullopt, static_cast<double>(size)};
  if (data[0] & 0x80) {
    interaction.response = kestrova::http::RecordedResponse{static_cast<std::uint16_t>(size * 97), {}, std::nullopt,
                                                            kElapsedTimes[(data[1] >> 2) % 8]};
  }
  const std::string path(interaction.request.url.pathname());
  if (data[0] & 0x40) {
    (void)kestrova::openapi::import_batch_interactions(fixture.state, method, path, {&interaction, 1}, labels,
                                                              true);
    (void)kestrova::openapi::import_batch_interactions(fixture.in_place, method, path, {&interaction, 1}, labels,
                                                              true);
  } else if (data[0] & 0x20) {
    const kestrova::openapi::PreparedInteraction prepared =
        kestrova::openapi::prepare_interaction(fixture.state, interaction);
    if (!prepared.ready()) std::abort();
    kestrova::openapi::record_interaction(fixture.state, interaction, labels, &prepared);
    kestrova::openapi::record_interaction(fixture.in_place, interaction, labels);
  } else {
    kestrova::openapi::record_interaction(fixture.state, interaction, labels);
    kestrova::openapi::record_interaction(fixture.in_place, interaction, labels);
  }
  ++fixture.recorded;
  // The message as the module hands it over: UTF-8, invalid bytes replaced.
  std::string message;
  kestrova::text::append_utf8_with_replacement(message, rest);
  kestrova::openapi::record_operation_error(fixture.state, method, path, message);
  kestrova::openapi::record_operation_error(fixture.in_place, method, path, std::move(message));
  const std::string block = kestrova::map::export_counts_blob(fixture.state);
  if (block != kestrova::map::export_counts_blob(fixture.in_place)) std::abort();
  if (kestrova::map::merge_counts_blob(fixture.merged, block)) std::abort();

  if (counted(fixture.state) != fixture.recorded) std::abort();
  if (!fixture.state.labels.label_hit_buffer.empty()) std::abort();
  for (const auto& [name, bitmap] : fixture.state.labels.labels) {
    if (bitmap.cardinality() != 0 && bitmap.bits().maximum() >= fixture.state.operation_index.id_bound) std::abort();
  }
  return 0;
}
