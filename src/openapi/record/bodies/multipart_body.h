// Reading a multipart body (in practice multipart/form-data): cutting it into its parts by the
// boundary, and turning the parts into the JSON object the body schema describes.
//
// The parser is all or nothing: a body that lacks a delimiter, has a delimiter line not ended by
// CRLF, a header block without its blank line or that does not read as header fields (at most
// kMaxPartHeaderFields per part), a Content-Disposition with "name*" but no "name", or no close
// delimiter, gives no parts at all. Part contents are ranges of the body, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "openapi/model/coverage_records.h"

namespace kestrova::openapi {

inline constexpr std::size_t kMaxPartHeaderFields = 32;

struct MultipartPart {
  std::optional<std::string> name;          // the Content-Disposition "name", unescaped
  std::optional<std::string> content_type;  // the first Content-Type value (invalid UTF-8 repaired)
  std::string_view body;                    // the content, inside the request body
};

// The position of the "--" that opens the next delimiter at or after `start` (a body may begin with
// its first delimiter; any later one follows a CRLF), or nothing.
[[nodiscard]] std::optional<std::size_t> find_multipart_delimiter(std::string_view body, std::string_view boundary,
                                                                  std::size_t start);

// The parts up to the close delimiter, or nothing (see above). The parts refer into `body`.
[[nodiscard]] std::optional<std::vector<MultipartPart>> parse_multipart_body(std::string_view body,
                                                                             std::string_view boundary);

// What a Content-Disposition value says of the part's name.
struct NoDispositionName {};
struct DispositionNameFailure {};  // "name*" without "name"
using DispositionName = std::variant<NoDispositionName, std::string_view, DispositionNameFailure>;
[[nodiscard]] DispositionName content_disposition_name(std::string_view value);

// A field name with %0A/%0a, %0D/%0d and %22 replaced by a line feed, carriage return and quotation
// mark; every other '%' stays.
[[nodiscard]] std::string unescape_form_field_name(std::string_view name);

// The object of a multipart body, or nothing when the body does not parse. `schema` is also the
// root its "$ref"s resolve in; `property_hints` (possibly empty) gives the options of declared
// properties.
[[nodiscard]] std::optional<json::Value> decode_multipart_body(std::string_view body, std::string_view boundary,
                                                               const json::Value& schema,
                                                               const PropertyDecodings& property_hints);

// The multipart parts of one request body, shared by the Swagger 2.0 formData targets of one
// interaction and parsed at most once. The parts refer into the request body.
struct MultipartPartCache {
  enum class State : std::uint8_t { NotParsed, Unavailable, Parsed };
  State state = State::NotParsed;
  std::vector<MultipartPart> parts;  // when Parsed
};

}  // namespace kestrova::openapi
