// Interactions routed, read and traced outside the map's lock must count exactly as interactions
// recorded under it: the same interactions recorded through record_into_map (prepared without the
// lock, booked under it; from one thread and from many) and through record_interaction alone (read
// in place) give byte-identical counts blocks. Run under ThreadSanitizer as well (scripts/test).
#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <utility>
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
// "enum" under "propertyNames"), a recursive reference, a pattern, parameters in the path, query,
// header and cookie, a body with four media types (one of them XML), trivially true keywords
// (marked through their node) beside a property named "type", and responses with a default.
constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {"/things/{id}": {"post": {
    "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": ["integer", "string"]}},
                   {"name": "tags", "in": "query", "schema": {"type": "array", "items": {"enum": ["a", "b"]}}},
                   {"name": "X-Trace", "in": "header", "schema": {"type": "string", "minLength": 4}},
                   {"name": "session", "in": "cookie", "schema": {"type": "integer", "maximum": 9}}],
    "requestBody": {"content": {
      "application/json": {"schema": {"$ref": "#/components/schemas/Thing"}},
      "application/vnd.other+json": {"schema": {"type": "array", "items": {"enum": [1, "a", null]}}},
      "application/vnd.list+json": {"schema": {"type": "array", "items": {
        "type": "object", "additionalProperties": true, "uniqueItems": false, "properties": {}, "allOf": [{}]}}},
      "application/xml": {"schema": {"type": "object", "properties": {"name": {"type": "string", "maxLength": 3}}}}}},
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
                   "extra": {"type": "object", "additionalProperties": true,
                             "properties": {"type": {"type": "object", "additionalProperties": true}}},
                   "children": {"type": "array", "items": {"$ref": "#/components/schemas/Thing"}}}}}}
})";

// Path and query parameters, a formData field and a file (form-encoded and multipart bodies), and
// a body parameter.
constexpr std::string_view kSwaggerDescription = R"({
  "swagger": "2.0",
  "info": {"title": "t", "version": "1"},
  "paths": {"/upload/{n}": {"post": {
    "consumes": ["multipart/form-data", "application/x-www-form-urlencoded"],
    "parameters": [{"name": "n", "in": "path", "required": true, "type": "integer", "minimum": 1},
                   {"name": "ids", "in": "query", "type": "array", "items": {"type": "integer"},
                    "collectionFormat": "multi"},
                   {"name": "note", "in": "formData", "type": "string", "maxLength": 5},
                   {"name": "file", "in": "formData", "type": "file"}],
    "responses": {"200": {"description": "ok", "schema": {
      "type": "object", "properties": {"ok": {"type": "boolean"}}}}}},
   "put": {
    "parameters": [{"name": "body", "in": "body", "schema": {"type": "array", "items": {"type": "integer"}}}],
    "responses": {"default": {"description": "any"}}}}}
})";

// Loads the description into a record of its own, so each map starts from the same state and
// shares no counts with the maps it is compared against. The text must parse as JSON, since the
// result of read_json is dereferenced directly.
std::unique_ptr<MapRecord> fresh_map(std::string_view description) {
  auto record = std::make_unique<MapRecord>();
  record->state = openapi::load_description(*json::read_json(description), std::nullopt, std::nullopt);
  return record;
}

// Builds one recorded exchange against a fixed host; `target` holds the path and the query.
// std::nullopt stands for a body that is absent, as distinct from an empty one. The time is the
// same constant in each exchange, which the threaded comparison relies on.
http::Interaction exchange(http::Method method, std::string_view target, std::vector<std::pair<std::string, std::string>> headers,
                           std::optional<std::string> request_body, std::uint16_t status, std::string_view response_type,
                           std::optional<std::string> response_body) {
  http::HeaderMap header_map;
  for (auto& [name, value] : headers) header_map.insert(name, value);
  auto request = http::new_recorded_request(method, std::string("http://localhost") + std::string(target),
                                            std::move(header_map), std::move(request_body));
  EXPECT_TRUE(request) << target;
  http::RecordedResponse response;
  response.status = status;
  // An empty type leaves the header out altogether instead of sending a blank one, so a response
  // body without a declared media type can be built.
  if (!response_type.empty()) response.headers.insert("Content-Type", std::string(response_type));
  response.body = std::move(response_body);
  return http::Interaction{std::move(*request), std::move(response), 1.7e9};
}

// A Thing with `children` children, each with a grandchild: about 150 bytes a child.
std::string large_thing(int children) {
  // The child index varies which keywords pass. Child 0 gets the "odd" object and a null size,
  // child 1 gets "big" and size -2, child 3 the "odd" object and size 0. Only children 1 and 2
  // fall below the minimum of 0. Each grandchild's "Leaf" breaks the lower-case pattern, so
  // failures also occur one level down the recursive reference.
  std::string text = R"({"name": "big", "kind": "small", "size": 4, "children": [)";
  for (int i = 0; i < children; ++i) {
    if (i) text += ", ";
    text += R"({"name": "c", "kind": )" + std::string(i % 3 == 0 ? R"({"odd": true})" : R"("big")") +
            R"(, "size": )" + (i % 5 == 0 ? std::string("null") : std::to_string(i - 3)) +
            R"(, "children": [{"name": "Leaf"}]})";
  }
  return text + "]}";
}

// Appending the index keeps the member names distinct: four members give {"x0": null, "y1": 2.5,
// "z2": 2, "w3": 2.5}. None of these names is in the "propertyNames" enum, while the values all
// satisfy the number-or-null type. The test for multiples of 7 comes first, so member 7 is null
// although its index is odd.
std::string large_listing(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i) text += ", ";
    text += "\"" + std::string(1, "xyzw"[i % 4]) + std::to_string(i) + "\": " +
            (i % 7 == 0 ? std::string("null") : i % 2 ? std::string("2.5") : std::to_string(i));
  }
  return text + "}";
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Small and large bodies, every parameter location, bodies that do not decode, media types that
// are not read, a path that routes nowhere and a method that is not documented.
std::vector<http::Interaction> openapi_exchanges() {
  using http::Method;
  const Headers json = {{"Content-Type", "application/json"}};
  std::vector<http::Interaction> all;
  // Mixes passing and failing values at each location: "c" is outside the tags enum, X-Trace is
  // long enough, and session 12 exceeds its maximum of 9. In the bodies, "Cd" breaks the pattern,
  // -1 is below the minimum, and the response member "w" fails both its name enum and its value
  // type.
  all.push_back(exchange(Method::Post, "/things/1?tags=a&tags=c",
                         {{"Content-Type", "application/json"}, {"X-Trace", "abcdef"}, {"Cookie", "session=12"}},
                         R"({"name": "ab", "kind": {"odd": true}, "size": null,
                             "children": [{"name": "Cd", "kind": "big", "size": 3}, {"name": "x", "size": -1}]})",
                         200, "application/json", R"({"x": 1, "y": null, "w": "no", "z": 2.5})"));
  // The only exchange that reaches the vnd.other+json target. Status 404 is not listed, so the
  // response falls to "default", and its media type has to match despite the charset parameter.
  all.push_back(exchange(Method::Post, "/things/a", {{"Content-Type", "application/vnd.other+json"}},
                         R"([1, "a", null, 2])", 404, "application/json; charset=utf-8", R"({"code": 404})"));
  // The request body does not decode, yet the response still does and carries a code outside the
  // enum.
  all.push_back(exchange(Method::Post, "/things/2", json, "{not json", 500, "application/json", R"({"code": 7})"));
  all.push_back(exchange(Method::Post, "/things/3", {{"Content-Type", "text/plain"}}, "plain", 200, "text/html", "<p>"));
  all.push_back(exchange(Method::Post, "/elsewhere", json, R"({"name": "ab"})", 200, "application/json", "{}"));
  // The path matches a documented template, but only POST is described there.
  all.push_back(exchange(Method::Put, "/things/3", json, R"({"name": "ab"})", 200, "application/json", "{}"));
  // No request body and no Content-Type, so only the parameters carry request values: "ab" is
  // shorter than 4 and the session cookie, second in its header, is not an integer. The response
  // is an array where an object is described.
  all.push_back(exchange(Method::Post, "/things/4?tags=b", {{"X-Trace", "ab"}, {"Cookie", "a=1; session=x"}},
                         std::nullopt, 200, "application/json", "[]"));
  all.push_back(exchange(Method::Post, "/things/5", json, large_thing(120), 200, "application/json", large_listing(400)));
  // The only exchange for the XML target; "long" has four characters against a maxLength of 3.
  // Status 201 selects the default response, so the listing is read against a different schema
  // than in the exchange before.
  all.push_back(exchange(Method::Post, "/things/6", {{"Content-Type", "application/xml"}},
                         "<thing><name>long</name></thing>", 201, "application/json", large_listing(60)));
  // The response has a JSON body but no Content-Type header.
  all.push_back(exchange(Method::Post, "/things/7", json, R"({"name": "small"})", 200, "", R"({"x": 3})"));
  // A trivially true keyword marked through its node before it is met itself, and a property named
  // "type" whose node marks its own.
  all.push_back(exchange(Method::Post, "/things/8", json,
                         R"({"name": "a", "children": [{"name": "b", "extra": {"type": {}}},
                             {"name": "c", "extra": {"q": 1, "type": {"r": 2}}}]})",
                         200, "application/json", "{}"));
  // The only exchange for the vnd.list+json target. The third item is an array and fails the
  // object type; the other three pass it, and the last has a property named "type".
  all.push_back(exchange(Method::Post, "/things/9", {{"Content-Type", "application/vnd.list+json"}},
                         R"([{}, {"a": 1}, [], {"type": {}}])", 200, "application/json", "{}"));
  return all;
}

std::vector<http::Interaction> swagger_exchanges() {
  using http::Method;
  std::vector<http::Interaction> all;
  // The repeated ids form one array whose "x" is not an integer. The plus sign decodes to a space,
  // so the note is "hello world", 11 characters against a maxLength of 5.
  all.push_back(exchange(Method::Post, "/upload/3?ids=1&ids=x&ids=2",
                         {{"Content-Type", "application/x-www-form-urlencoded"}}, "note=hello+world&file=abc", 200,
                         "application/json", R"({"ok": true})"));
  // Here n is 0, below its minimum of 1, while the note "hi" fits. The boundary in the header must
  // match the delimiters in the body, and the parts need CRLF line ends, or the form would not
  // split into its fields.
  all.push_back(exchange(Method::Post, "/upload/0",
                         {{"Content-Type", "multipart/form-data; boundary=XX"}},
                         "--XX\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
                         "--XX\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nbytes\r\n--XX--\r\n",
                         200, "application/json", R"({"ok": 1})"));
  // The third item is a string, not an integer. The 204 answer has neither a body nor a media
  // type, and falls to the default response, which describes no schema.
  all.push_back(exchange(Method::Put, "/upload/1", {{"Content-Type", "application/json"}}, "[1, 2, \"3\"]", 204, "",
                         std::nullopt));
  all.push_back(exchange(Method::Put, "/upload/1", {{"Content-Type", "application/json"}}, "[1,", 204, "", std::nullopt));
  return all;
}

// Every request target and every response body target of the map was traced at least once.
void expect_every_target_reached(const MapRecord& record) {
  // Guards against an empty comparison: two maps that traced nothing would also export equal
  // counts. A target added to a description therefore needs an exchange that reaches it.
  for (const auto& [key, item] : record.state.operations) {
    for (const std::optional<openapi::OperationCoverage>& slot : item.slots) {
      if (!slot) continue;
      for (const openapi::RequestPartCoverage& target : slot->targets) {
        EXPECT_GT(target.coverage.traced_count, 0u) << key << " " << target.name;
      }
      const auto bodies = [&](const openapi::ResponseCoverage& response) {
        for (const openapi::ResponseBodyCoverage& body : response.bodies) {
          EXPECT_GT(body.coverage.traced_count, 0u) << key << " " << body.media_type.essence();
        }
      };
      for (const openapi::ResponseCoverage& response : slot->responses) bodies(response);
      // The default response is stored apart from the listed ones, so it needs its own visit, and
      // only where the operation declares one.
      if (slot->has_default_response) bodies(slot->default_response);
    }
  }
}

// Ties a description to the exchanges written for it and to one documented operation, named by its
// path template, that receives the recorded errors.
struct Fixture {
  std::string_view description;
  std::vector<http::Interaction> (*exchanges)();
  http::Method error_method;
  std::string_view error_path;
};

const Fixture kFixtures[] = {
    {kDescription, openapi_exchanges, http::Method::Post, "/things/{id}"},
    {kSwaggerDescription, swagger_exchanges, http::Method::Put, "/upload/{n}"},
};

TEST(PreparedRecordingTest, ManyThreadsCountAsOneThreadRecordingInPlace) {
  constexpr int kRounds = 3;
  const std::vector<std::string> labels = {"prepared", "threads"};
  for (const Fixture& fixture : kFixtures) {
    const std::vector<http::Interaction> all = fixture.exchanges();
    // The reference: every interaction read and booked under one hold (the order of the Parts).
    auto in_place = fresh_map(fixture.description);
    auto prepared = fresh_map(fixture.description);
    // Both maps see the same interactions and errors in the same order, so the only difference
    // left is the recording route.
    for (int round = 0; round < kRounds; ++round) {
      for (const http::Interaction& one : all) {
        openapi::record_interaction(in_place->state, one, labels);
        record_into_map(*prepared, one, labels);
      }
      openapi::record_operation_error(in_place->state, fixture.error_method, fixture.error_path, "boom");
      add_operation_error(*prepared, fixture.error_method, fixture.error_path, "boom");
    }
    expect_every_target_reached(*in_place);
    const std::string expected = export_counts_blob(in_place->state);
    EXPECT_EQ(export_counts_blob(prepared->state), expected) << fixture.description;

    // Eight threads share the same interactions and errors out between them (all at one time
    // stamp, so which thread counts first changes no first time).
    constexpr int kThreads = 8;
    auto shared = fresh_map(fixture.description);
    // Releases the eight threads together, so that their recordings overlap instead of running one
    // after another as each thread starts.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Strides of eight split the indices without overlap, and the modulo turns them back into
        // interactions. With 12 OpenAPI exchanges there are 36 indices: thread 0 takes 0, 8, 16,
        // 24 and 32, which are interactions 0, 8, 4, 0 and 8. Each interaction is recorded exactly
        // kRounds times in total, as in the reference.
        for (std::size_t i = static_cast<std::size_t>(t); i < kRounds * all.size(); i += kThreads) {
          record_into_map(*shared, all[i % all.size()], labels);
        }
        // Threads 0, 1 and 2 add one error each, matching the one per round in the reference. This
        // needs kRounds to be no larger than kThreads.
        if (t < kRounds) add_operation_error(*shared, fixture.error_method, fixture.error_path, "boom");
      });
    }
    // The export below reads the state directly, and the threads hold references to locals of this
    // loop, so they must all have finished first.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(export_counts_blob(shared->state), expected) << fixture.description;
  }
}

// Calls the two steps, preparing and booking, directly on one thread. Fresh maps for each
// interaction keep a mismatch from being carried into the next one, and the URL in the message
// tells which exchange differs.
TEST(PreparedRecordingTest, BookingAPreparedInteractionGivesTheCountsOfReadingItInPlace) {
  const std::vector<std::string> labels = {"one"};
  for (const Fixture& fixture : kFixtures) {
    const std::vector<http::Interaction> all = fixture.exchanges();
    for (const http::Interaction& one : all) {
      auto in_place = fresh_map(fixture.description);
      auto booked = fresh_map(fixture.description);
      openapi::record_interaction(in_place->state, one, labels);
      const openapi::PreparedInteraction prepared = openapi::prepare_interaction(booked->state, one);
      // Holds for every fixture exchange, including those that route nowhere or whose body does
      // not decode.
      EXPECT_TRUE(prepared.ready());
      openapi::record_interaction(booked->state, one, labels, &prepared);
      EXPECT_EQ(export_counts_blob(booked->state), export_counts_blob(in_place->state))
          << one.request.url.href();
    }
  }
}

}  // namespace
}  // namespace kestrova::map
