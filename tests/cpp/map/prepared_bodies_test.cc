// Bodies read and traced outside the map's lock must count exactly as bodies read under it: the
// same interactions recorded through record_into_map (bodies prepared between two holds of the
// lock, from one thread and from four) and through record_interaction alone (bodies read in place)
// give byte-identical counts blocks. Run under ThreadSanitizer as well (scripts/test).
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "map/counts_block.h"
#include "map/map_recording.h"
#include "openapi/load/loader.h"

namespace kestrova::map {
namespace {

// The keywords whose booking reads the instance value ("enum", "type" arrays, "examples", and
// "enum" under "propertyNames"), a recursive reference, a pattern, a Swagger-free OpenAPI 3 body
// with two media types and a response with a default.
constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {"/things/{id}": {"post": {
    "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": ["integer", "string"]}}],
    "requestBody": {"content": {
      "application/json": {"schema": {"$ref": "#/components/schemas/Thing"}},
      "application/vnd.other+json": {"schema": {"type": "array", "items": {"enum": [1, "a", null]}}}}},
    "responses": {
      "200": {"description": "ok", "content": {"application/json": {"schema": {
        "type": "object", "propertyNames": {"enum": ["x", "y", "z"]},
        "additionalProperties": {"type": ["number", "null"], "examples": [1, 2.5]}}}}},
      "default": {"description": "error", "content": {"application/json": {"schema": {
        "type": "object", "properties": {"code": {"enum": [400, 404, 500]}}}}}}}}}},
  "components": {"schemas": {"Thing": {
    "type": "object", "required": ["name"],
    "properties": {"name": {"type": "string", "pattern": "^[a-z]+$", "examples": ["ab", "cd"]},
                   "kind": {"enum": ["big", "small", {"odd": true}]},
                   "size": {"type": ["integer", "null"], "minimum": 0},
                   "children": {"type": "array", "items": {"$ref": "#/components/schemas/Thing"}}}}}}
})";

std::unique_ptr<MapRecord> fresh_map() {
  auto record = std::make_unique<MapRecord>();
  record->state = openapi::load_description(*json::read_json(kDescription), std::nullopt, std::nullopt);
  return record;
}

// Bodies are padded with white space past kPreparedBodyBytes unless `small`, so that record_into_map
// prepares them.
http::Interaction exchange(std::string_view path, std::string_view request_type, std::string request_body,
                           std::uint16_t status, std::string_view response_type, std::string response_body,
                           bool small = false) {
  if (!small) {
    request_body.append(openapi::kPreparedBodyBytes, ' ');
    response_body.append(openapi::kPreparedBodyBytes, ' ');
  }
  http::HeaderMap headers;
  headers.insert("Content-Type", std::string(request_type));
  auto request = http::new_recorded_request(http::Method::Post, std::string("http://localhost") + std::string(path),
                                            std::move(headers), std::move(request_body));
  EXPECT_TRUE(request) << path;
  http::RecordedResponse response;
  response.status = status;
  response.headers.insert("Content-Type", std::string(response_type));
  response.body = std::move(response_body);
  return http::Interaction{std::move(*request), std::move(response), 1.7e9};
}

std::vector<http::Interaction> exchanges() {
  std::vector<http::Interaction> all;
  all.push_back(exchange("/things/1", "application/json",
                         R"({"name": "ab", "kind": {"odd": true}, "size": null,
                             "children": [{"name": "Cd", "kind": "big", "size": 3}, {"name": "x", "size": -1}]})",
                         200, "application/json", R"({"x": 1, "y": null, "w": "no", "z": 2.5})"));
  all.push_back(exchange("/things/a", "application/vnd.other+json", R"([1, "a", null, 2])", 404,
                         "application/json; charset=utf-8", R"({"code": 404})"));
  all.push_back(exchange("/things/2", "application/json", "{not json", 500, "application/json", R"({"code": 7})"));
  all.push_back(exchange("/things/3", "text/plain", "plain", 200, "text/html", "<p>"));
  all.push_back(exchange("/elsewhere", "application/json", R"({"name": "ab"})", 200, "application/json", "{}"));
  all.push_back(exchange("/things/4", "application/json", R"("just a string")", 200, "application/json", "[]"));
  all.push_back(exchange("/things/5", "application/json", R"({"name": "small"})", 200, "application/json",
                         R"({"x": 3})", true));
  return all;
}

TEST(PreparedBodiesTest, BodiesReadOutsideTheLockCountAsBodiesReadUnderIt) {
  const std::vector<http::Interaction> all = exchanges();
  const std::vector<std::string> labels = {"prepared"};
  auto in_place = fresh_map();
  auto prepared = fresh_map();
  for (int round = 0; round < 3; ++round) {
    for (const http::Interaction& one : all) {
      openapi::record_interaction(in_place->state, one, labels);
      record_into_map(*prepared, one, labels);
    }
  }
  const std::string expected = export_counts_blob(in_place->state);
  EXPECT_EQ(export_counts_blob(prepared->state), expected);

  // Four threads, the same interactions as many times in all (all at one time stamp, so which
  // thread counts first changes no first time).
  auto shared = fresh_map();
  std::barrier start(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (std::size_t i = static_cast<std::size_t>(t); i < 3 * all.size(); i += 4) {
        record_into_map(*shared, all[i % all.size()], labels);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(export_counts_blob(shared->state), expected);
}

TEST(PreparedBodiesTest, OnlyTheJsonBodiesRecordingReadsArePrepared) {
  const auto record = fresh_map();
  const std::vector<http::Interaction> all = exchanges();
  // Request and response bodies of a routed operation with JSON media types.
  EXPECT_FALSE(openapi::select_prepared_bodies(record->state, all[0]).empty());
  EXPECT_FALSE(openapi::select_prepared_bodies(record->state, all[1]).empty());
  // Neither body is JSON; the path routes nowhere.
  EXPECT_TRUE(openapi::select_prepared_bodies(record->state, all[3]).empty());
  EXPECT_TRUE(openapi::select_prepared_bodies(record->state, all[4]).empty());
  // Bodies too small to be worth it.
  EXPECT_FALSE(openapi::has_body_worth_preparing(all[6]));
  EXPECT_TRUE(openapi::select_prepared_bodies(record->state, all[6]).empty());
  EXPECT_TRUE(openapi::has_body_worth_preparing(all[0]));
}

}  // namespace
}  // namespace kestrova::map
