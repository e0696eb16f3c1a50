// Request bodies measured while interactions are recorded: the media type a body belongs to, its
// decoding, and the booking of the target.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "openapi/load/loader.h"
#include "openapi/record/recording.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using namespace std::string_literals;
using http::Method;
using testing::parse;

// JSON, multipart and form bodies share the Item schema, so the pointer to the minimum of n is the
// same in each of their maps and it takes the media type to tell the counts apart. XmlItem is a
// schema of its own because its element names differ from its property names: n is read from an
// element called count.
constexpr std::string_view kDescription = R"({
  "openapi": "3.1.0",
  "info": {"title": "t", "version": "1"},
  "paths": {"/items": {
    "post": {
      "requestBody": {"content": {
        "application/json": {"schema": {"$ref": "#/components/schemas/Item"}},
        "application/*": {"schema": {"type": "string", "minLength": 1}},
        "application/xml": {"schema": {"$ref": "#/components/schemas/XmlItem"}},
        "multipart/form-data": {"schema": {"$ref": "#/components/schemas/Item"}},
        "application/x-www-form-urlencoded": {"schema": {"$ref": "#/components/schemas/Item"}}
      }},
      "responses": {"200": {"description": "ok"}}
    }
  }},
  "components": {"schemas": {
    "Item": {"type": "object", "properties": {"n": {"type": "integer", "minimum": 1}}},
    "XmlItem": {"type": "object", "xml": {"name": "item"},
                "properties": {"n": {"type": "integer", "minimum": 1, "xml": {"name": "count"}}}}
  }}
})";

// Holds one coverage state that every post adds to, so counts build up over a test and are read
// once all its bodies are in. Each test makes its own Recorder to start from zero.
struct Recorder {
  CoverageState state = load_description(parse(kDescription), std::nullopt, std::nullopt);

  void post(std::string_view content_type, std::string body, double time = 1.0) {
    http::HeaderMap headers;
    // An empty content_type stands for a request without the header, not for a header with an
    // empty value.
    if (!content_type.empty()) headers.insert("Content-Type", std::string(content_type));
    auto request = http::new_recorded_request(Method::Post, "http://localhost/items", std::move(headers),
                                              std::move(body));
    // A fatal assertion needs a function that returns void. It leaves post before the empty result
    // would be dereferenced below, but the calling test runs on.
    ASSERT_TRUE(request.has_value());
    // The request is moved into the interaction, so it must not be used after this line. No
    // response is given, which leaves the request side as the part under test.
    const http::Interaction interaction{std::move(*request), std::nullopt, time};
    record_interaction(state, interaction, {});
  }

  const RequestPartCoverage& target(std::string_view media_type) {
    const auto index = find_path_item(state.operations, "/items");
    EXPECT_TRUE(index.has_value());
    const OperationCoverage* slot =
        operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value(), Method::Post);
    for (const RequestPartCoverage& part : slot->targets) {
      if (part.body && part.body->media_type == media_type) return part;
    }
    // A method that returns a reference cannot use a fatal assertion, so the failure is noted with
    // the missing media type and the first target stands in to let the test finish.
    ADD_FAILURE() << media_type;
    return slot->targets.front();
  }

  // "satisfied/violated" of the "minimum" of n in the target's map.
  std::string minimum(std::string_view media_type, std::string_view pointer = "/components/schemas/Item/properties/n/minimum") {
    const auto& map = *target(media_type).coverage.map;
    const auto entry = map.find_entry(pointer);
    // A pointer that is not in the map yields a text with all the keys that are, so the failed
    // comparison in the test shows at once what the schema was really booked under.
    if (!entry) {
      std::string keys;
      for (std::uint32_t i = 0; i < map.entry_count(); ++i) keys += std::string(map.key(i)) + " ";
      return "absent: " + keys;
    }
    return std::to_string(map.entry(*entry).satisfied) + "/" + std::to_string(map.entry(*entry).violated);
  }
};

// Posts six bodies with different values of n, so that each count read afterwards can be traced to
// one body. JSON gets 5 and 0 against a minimum of 1, which makes "1/1"; XML gets 7 and multipart
// 9, each "1/0"; the form gets 0, which makes "0/1".
TEST(RequestBodyRecording, EachBodyGoesToTheMostSpecificMediaType) {
  Recorder recorder;
  // The declared type is matched without regard to case, and the charset parameter plays no part
  // in the match.
  recorder.post("Application/JSON; charset=UTF-8", R"({"n": 5})");
  // This is {"n":0} in UTF-16LE, each character followed by a zero byte. The digit is written \x30
  // because a plain 0 after \0 would be taken into the octal escape, and the s suffix keeps the
  // zero bytes that would otherwise end the text.
  recorder.post("application/json ; charset=utf-16le", "{\0\"\0n\0\"\0:\0\x30\0}\0"s);
  recorder.post("application/xml", "<item><count>7</count></item>");
  recorder.post("multipart/form-data; boundary=X",
                "--X\r\nContent-Disposition: form-data; name=n\r\n\r\n9\r\n--X--\r\n");
  recorder.post("application/x-www-form-urlencoded", "n=0");
  recorder.post("application/octet-stream", "raw");
  EXPECT_EQ(recorder.minimum("application/json"), "1/1");
  EXPECT_EQ(recorder.target("application/json").coverage.traced_count, 2u);
  EXPECT_EQ(recorder.minimum("application/xml", "/components/schemas/XmlItem/properties/n/minimum"), "1/0");
  EXPECT_EQ(recorder.minimum("multipart/form-data"), "1/0");
  EXPECT_EQ(recorder.minimum("application/x-www-form-urlencoded"), "0/1");
  // application/* takes only what no more specific declared type takes.
  EXPECT_EQ(recorder.target("application/*").coverage.traced_count, 1u);
}

// traced_count goes up for a body that was booked even when it could not be decoded, while the
// keyword counts stay untouched. Of the four posts, the first and last count for JSON and the
// second for multipart; the one without a Content-Type counts nowhere.
TEST(RequestBodyRecording, UndecodableBodiesAreBookedButNotTraced) {
  Recorder recorder;
  recorder.post("application/json", "{\"n\": 5} trailing");
  recorder.post("multipart/form-data", "--X--");  // no boundary parameter
  recorder.post("", R"({"n": 5})");                // no Content-Type: the target is not evaluated
  // Three bytes make one and a half UTF-16 code units, so the text cannot be decoded.
  recorder.post("application/json; charset=utf-16", "{}x");  // odd UTF-16
  // "0/0" rather than the absent text: the keyword has its entry in the map although no body was
  // ever traced through it.
  EXPECT_EQ(recorder.minimum("application/json"), "0/0");
  EXPECT_EQ(recorder.target("application/json").coverage.traced_count, 2u);
  EXPECT_EQ(recorder.target("multipart/form-data").coverage.traced_count, 1u);
}

// A client that sent a body the recorder could not read back: the body target is booked without a
// trace, and the reason goes to the operation's recorded errors once, for an operation that takes a
// body only, whether the interaction was prepared ahead or read in place.
TEST(RequestBodyRecording, AnUnreadBodyIsNotedOnTheOperationThatTakesABody) {
  CoverageState state = load_description(parse(R"({
    "openapi": "3.1.0", "info": {"title": "t", "version": "1"},
    "paths": {"/items": {
      "post": {"requestBody": {"content": {"multipart/form-data": {"schema": {"type": "object"}}}},
               "responses": {"200": {"description": "ok"}}},
      "get": {"responses": {"200": {"description": "ok"}}}
    }}
  })"), std::nullopt, std::nullopt);
  // Records one request whose body is empty and whose unread_body carries the reason. With
  // prepared set, the interaction goes through prepare_interaction first and the result is handed
  // over by pointer; otherwise a null pointer is passed and the default-made value is ignored.
  const auto record = [&](Method method, bool prepared) {
    http::HeaderMap headers;
    headers.insert("Content-Type", "multipart/form-data; boundary=X");
    auto request = http::new_recorded_request(method, "http://localhost/items", std::move(headers), ""s);
    ASSERT_TRUE(request.has_value());
    request->unread_body = "request body not traced: gone";
    const http::Interaction interaction{std::move(*request), std::nullopt, 1.0};
    const PreparedInteraction ahead = prepared ? prepare_interaction(state, interaction) : PreparedInteraction();
    record_interaction(state, interaction, {}, prepared ? &ahead : nullptr);
  };
  // Two rounds give each method two recordings, one read in place and one prepared, so hits and
  // traced_count of POST must both come to 2.
  for (const bool prepared : {false, true}) {
    record(Method::Post, prepared);
    record(Method::Get, prepared);
  }
  const PathItem& item = state.operations.begin().value();
  const OperationCoverage& post = *operation_for_method(item, Method::Post);
  EXPECT_EQ(post.hits, 2u);
  EXPECT_EQ(post.targets.at(0).coverage.traced_count, 2u);
  // The errors are a set, so the same reason from both rounds leaves a single entry.
  EXPECT_EQ(post.errors, (std::unordered_set<std::string>{"request body not traced: gone"}));
  // GET was recorded with the same unread_body, but it declares no requestBody and so keeps no
  // error.
  EXPECT_TRUE(operation_for_method(item, Method::Get)->errors.empty());
}

TEST(QuerystringRecording, FormTextStaysRawOtherTextIsDecoded) {
  const json::Value description = parse(R"({
    "openapi": "3.2.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
      "/form": {"get": {"parameters": [{"name": "q", "in": "querystring", "content": {
        "application/x-www-form-urlencoded": {"schema": {"type": "object", "properties": {
          "n": {"type": "integer", "minimum": 1}, "s": {"type": "string", "maxLength": 3}}}}}}],
        "responses": {"200": {"description": "ok"}}}},
      "/json": {"get": {"parameters": [{"name": "q", "in": "querystring", "content": {
        "application/json": {"schema": {"type": "object", "properties": {"s": {"type": "string", "maxLength": 3}}}}}}],
        "responses": {"200": {"description": "ok"}}}}
    }
  })");
  CoverageState state = load_description(description, std::nullopt, std::nullopt);
  // Records a GET without headers or body, so the query text in the URL is the one thing that
  // differs between calls.
  const auto get = [&](std::string_view url) {
    auto request = http::new_recorded_request(Method::Get, url, {}, std::nullopt);
    ASSERT_TRUE(request.has_value());
    record_interaction(state, http::Interaction{std::move(*request), std::nullopt, 1.0}, {});
  };
  // "%26" inside a form value is no field separator: the text reaches the form reader undecoded.
  get("http://localhost/form?n=2&s=a%26b");
  get("http://localhost/form");
  get("http://localhost/json?%7B%22s%22:%22abcd%22%7D");
  get("http://localhost/json?not-json");
  // Gives "traced satisfied/violated" for one keyword. Each path declares a single parameter, so
  // the first target is the query string.
  const auto counts = [&](std::string_view path, std::string_view pointer) {
    const auto index = find_path_item(state.operations, path);
    EXPECT_TRUE(index.has_value());
    const OperationCoverage* slot =
        operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value(), Method::Get);
    const RequestPartCoverage& target = slot->targets.front();
    const auto& map = *target.coverage.map;
    const auto entry = map.find_entry(pointer);
    EXPECT_TRUE(entry.has_value()) << pointer;
    return std::to_string(target.coverage.traced_count) + " " + std::to_string(map.entry(*entry).satisfied) + "/" +
           std::to_string(map.entry(*entry).violated);
  };
  // The schemas are written inline, so pointers start at the schema itself instead of at
  // /components. The request without a query is not counted, which leaves 1.
  EXPECT_EQ(counts("/form", "/properties/n/minimum"), "1 1/0");
  // The value is read as a&b, three characters, and just meets maxLength 3. Left undecoded, a%26b
  // would have five and violate it.
  EXPECT_EQ(counts("/form", "/properties/s/maxLength"), "1 1/0");
  // Once percent-decoded, the first query is {"s":"abcd"}, four characters against a limit of
  // three. The text not-json is booked as well, hence 2, but adds nothing to the keyword counts.
  EXPECT_EQ(counts("/json", "/properties/s/maxLength"), "2 0/1");
}

}  // namespace
}  // namespace kestrova::openapi
