// The records one loaded operation is measured with: its parameter and body targets, its documented
// responses and their body targets, and the operation slot that holds them. The loader fills them
// once; recording afterwards changes only their counters and first times.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "coverage/keyword_map.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "openapi/model/prepared_validator.h"
#include "openapi/model/xml_hints.h"
#include "text/media_type.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

inline constexpr std::uint32_t kNoEntryId = coverage::kNoEntryId;

enum class ParameterLocation : std::uint8_t {
  Path = 0,
  Query = 1,
  Header = 2,
  Cookie = 3,
  Body = 4,
  FormData = 5,
  Querystring = 6,
};

// "path", "query", "header", "cookie", "body", "form_data", "querystring": the name reports write.
[[nodiscard]] constexpr std::string_view parameter_location_name(ParameterLocation location) noexcept {
  constexpr std::string_view kNames[] = {"path", "query", "header", "cookie", "body", "form_data", "querystring"};
  const auto index = static_cast<std::size_t>(location);
  return index < std::size(kNames) ? kNames[index] : std::string_view("querystring");
}

enum class QueryStyle : std::uint8_t { Form = 0, SpaceDelimited = 1, PipeDelimited = 2, DeepObject = 3 };
enum class PathStyle : std::uint8_t { Simple = 0, Label = 1, Matrix = 2 };
enum class CollectionFormat : std::uint8_t { Csv = 0, Ssv = 1, Tsv = 2, Pipes = 3, Multi = 4 };

// How a parameter's raw text is read: as JSON ("content" with a JSON-like media type), as plain
// text ("content" with any other media type), or by its "schema".
enum class ContentMediaClass : std::uint8_t { Json = 0, Other = 1, None = 2 };

// Which document version declared a target; the two families read request values differently.
enum class TargetFamily : std::uint8_t { OpenApi3 = 0, Swagger2 = 1 };

// The counters of one request target or response body: its keyword map with the target's traced
// count, saturation time, label numbering and log request.
using TargetCoverage = coverage::KeywordMapHandle;

// The settings recording reads to turn raw request text into a JSON value before tracing it.
struct ParameterSettings {
  bool explode = false;  // OpenAPI 3 parameters only
  bool numeric_hint = false;
  ContentMediaClass content_media_class = ContentMediaClass::None;
  validator::numbers::JsonTypeSet value_types;
  // PathStyle for OpenAPI 3 path targets, QueryStyle for OpenAPI 3 query targets,
  // CollectionFormat for Swagger 2.0 targets; 0 and meaningless for the others.
  std::uint8_t style = 0;
};

// How one property of a form or multipart body is written: from the media type's "encoding" entry
// of that name, with what the property's schema tells about its values.
struct PropertyDecoding {
  bool digits = false;   // the schema expects digit strings
  bool explode = true;
  QueryStyle style = QueryStyle::Form;
  validator::numbers::JsonTypeSet types;

  friend bool operator==(const PropertyDecoding&, const PropertyDecoding&) = default;
};

// Property name -> decoding, in key order.
using PropertyDecodings = std::vector<std::pair<std::string, PropertyDecoding>>;

// The media-type data of a body or querystring target.
struct BodyMedia {
  std::string media_type;                      // the declared (or, for Swagger 2.0, consumed) type
  std::optional<std::string> form_media_type;  // Swagger 2.0 body targets only
  // OpenAPI 3 request bodies: the key parsed (nothing when it is no media type), and the declared
  // media types more specific than the key that the key, read as a range, covers. A recorded body
  // belongs to the target when the key covers its type and no entry of `overlaps` does.
  std::optional<text::MediaType> parsed_media_type;
  std::vector<text::MediaType> overlaps;
  PropertyDecodings property_decodings;  // form and multipart media types
  SharedXmlHints xml_hints;              // XML media types (every Swagger 2.0 body); empty otherwise
};

// One measured part of an operation's request: a parameter, a request-body media type or the
// OpenAPI 3.2 querystring. `family` and `location` together name the variant.
struct RequestPartCoverage {
  TargetFamily family = TargetFamily::OpenApi3;
  ParameterLocation location = ParameterLocation::Query;
  std::string name;
  PreparedValidator validator;
  std::vector<std::string> foreign_names;  // OpenAPI 3 query targets only
  TargetCoverage coverage;
  json::ValueRef schema;  // the prepared schema the validator's locations point into
  ParameterSettings settings;
  std::optional<BodyMedia> body;  // body and querystring targets

  [[nodiscard]] PathStyle path_style() const noexcept { return static_cast<PathStyle>(settings.style); }
  [[nodiscard]] QueryStyle query_style() const noexcept {
    return static_cast<QueryStyle>(settings.style);
  }
  [[nodiscard]] CollectionFormat collection_format() const noexcept {
    return static_cast<CollectionFormat>(settings.style);
  }
};

// One body target of a documented response.
struct ResponseBodyCoverage {
  text::MediaType media_type;
  std::vector<text::MediaType> media_types;  // its own first, then equal essences
  json::Value schema;                        // the schema as declared, before hydration
  json::ValueRef prepared_schema;            // hydrated and prepared; the validator's locations point here
  PreparedValidator validator;
  TargetCoverage coverage;
  // Every entry of the map is not measured: bodies of this target cannot be decoded.
  bool not_measured = false;
  SharedXmlHints xml_hints;  // of the schema, when some of the media types may carry XML
};

// A response key of three positions (hundreds, tens, units), each fixed to a digit or free.
class StatusPattern {
 public:
  StatusPattern() = default;
  // Positions given as '0'..'9' or 'X'; anything else is a broken invariant of the caller.
  [[nodiscard]] static StatusPattern from_text(std::string_view three);

  [[nodiscard]] bool is_fixed(std::size_t position) const noexcept { return positions_[position].fixed; }
  [[nodiscard]] std::uint8_t digit(std::size_t position) const noexcept { return positions_[position].digit; }
  void fix(std::size_t position, std::uint8_t digit) noexcept { positions_[position] = {true, digit}; }

  // The number of fixed positions, 0 to 3.
  [[nodiscard]] int specificity() const noexcept;
  // Whether every fixed position equals the status's digit there. The hundreds are the whole
  // status / 100, so a status above 999 matches no pattern.
  [[nodiscard]] bool matches(std::uint16_t status) const noexcept;

  friend bool operator==(const StatusPattern&, const StatusPattern&) = default;

 private:
  struct Position {
    bool fixed = false;
    std::uint8_t digit = 0;
    friend bool operator==(const Position& a, const Position& b) {
      return a.fixed == b.fixed && (!a.fixed || a.digit == b.digit);
    }
  };
  std::array<Position, 3> positions_{};
};

// The response key of a pattern: each fixed position as its digit, each free one as 'X' ("200",
// "4XX", "XXX"). A static text; the empty text for a fixed hundreds digit outside 1 to 5, which no
// response key holds. A digit above 9 is a broken invariant.
[[nodiscard]] std::string_view status_pattern_text(const StatusPattern& pattern);

// One documented response of an operation.
struct ResponseCoverage {
  std::string description;
  std::vector<ResponseBodyCoverage> bodies;
  double first_hit_at = 0.0;
  std::uint32_t hits = 0;
  float elapsed_total = 0.0f;
  // Hits whose elapsed time was left out of elapsed_total (countable_elapsed below).
  std::uint32_t uncounted_elapsed = 0;
  std::uint32_t entry_id = kNoEntryId;
  StatusPattern status;
};

// Elapsed times. A recorded time is added to its response's sum only when it is a finite number of
// seconds, not below 0; the others are counted, per response and in
// CoverageState::uncounted_elapsed, instead. A sum saturates at the largest float rather than
// growing to infinity: every sum stays a finite number, never below 0, that a counts block carries
// and an average can be made of.
[[nodiscard]] inline bool countable_elapsed(float seconds) noexcept { return std::isfinite(seconds) && seconds >= 0.0f; }

// Adds a time (or a sum of times, neither below 0) to a sum, saturating at the largest float.
inline void add_elapsed(float& sum, float seconds) noexcept {
  constexpr float kLargest = std::numeric_limits<float>::max();
  const float added = sum + seconds;
  sum = added > kLargest ? kLargest : added;
}

// Books one response's elapsed time: into the sum when countable_elapsed takes it, else as one more
// time left out (saturating). Answers whether it was added.
inline bool book_elapsed(float& sum, std::uint32_t& uncounted, float seconds) noexcept {
  if (countable_elapsed(seconds)) {
    add_elapsed(sum, seconds);
    return true;
  }
  if (uncounted != std::numeric_limits<std::uint32_t>::max()) ++uncounted;
  return false;
}

// The mean, in milliseconds, of the times counted among `hits` of which `uncounted` were left out
// of `sum`: nothing when no time was counted; the largest float where the sum is too large for
// milliseconds.
[[nodiscard]] inline std::optional<float> average_elapsed_ms(float sum, std::uint64_t hits,
                                                             std::uint64_t uncounted = 0) noexcept {
  if (hits <= uncounted) return std::nullopt;
  const float milliseconds = sum / static_cast<float>(hits - uncounted) * 1000.0f;
  return milliseconds > std::numeric_limits<float>::max() ? std::numeric_limits<float>::max() : milliseconds;
}

// A recorded status that no documented response covers.
struct UnexpectedResponse {
  std::uint16_t status = 0;
  double first_hit_at = 0.0;
  std::uint32_t hits = 0;
  float elapsed_total = 0.0f;
  std::uint32_t uncounted_elapsed = 0;  // as in ResponseCoverage
};

[[nodiscard]] inline std::optional<float> average_elapsed_ms(const ResponseCoverage& response) noexcept {
  return average_elapsed_ms(response.elapsed_total, response.hits, response.uncounted_elapsed);
}
[[nodiscard]] inline std::optional<float> average_elapsed_ms(const UnexpectedResponse& response) noexcept {
  return average_elapsed_ms(response.elapsed_total, response.hits, response.uncounted_elapsed);
}

// One operation slot of a path item.
struct OperationCoverage {
  std::vector<RequestPartCoverage> targets;
  std::vector<ResponseCoverage> responses;
  ResponseCoverage default_response;
  std::vector<UnexpectedResponse> unexpected_responses;
  bool has_default_response = false;
  std::unordered_set<std::string> errors;
  std::optional<std::string> operation_id;
  std::optional<std::string> shadowed_by;
  std::vector<std::string> tags;
  std::uint64_t hits = 0;
  double first_hit = 0.0;
  std::uint32_t entry_id = kNoEntryId;
  bool deprecated = false;
};

}  // namespace kestrova::openapi
