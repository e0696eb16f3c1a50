// One recorded HTTP exchange: the request as the client sent it, the response when there was one,
// and when it happened. Each record owns its texts, bytes and maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "http/headers.h"
#include "http/methods.h"
#include "text/url.h"

namespace kestrova::http {

struct RecordedRequest {
  text::Url url;                    // absolute, parsed as the WHATWG URL Standard says
  std::optional<std::string> body;  // bytes; absent when the client sent no body
  HeaderMap headers;
  Method method = Method::None;     // never None in a record made by new_recorded_request
  // Set when the client sent a body that the recorder could not read back: why, as the operation's
  // report gives it. `body` then holds what could be read (usually nothing).
  std::optional<std::string> unread_body;
};

struct RecordedResponse {
  std::uint16_t status = 0;
  HeaderMap headers;
  std::optional<std::string> body;  // bytes; absent when the response carries no body
  float elapsed = 0.0f;             // seconds from sending the request to receiving the response
};

struct Interaction {
  RecordedRequest request;
  std::optional<RecordedResponse> response;  // absent when only the request is known
  double timestamp = 0.0;                    // seconds since the Unix epoch
};

// Parses `url` as an absolute URL and assembles the request. Takes the headers and the body in
// both outcomes; a URL that does not parse (a relative one included) gives the parser's error
// unchanged. `method` must name a measured method.
[[nodiscard]] core::Result<RecordedRequest, text::UrlError> new_recorded_request(
    Method method, std::string_view url, HeaderMap headers, std::optional<std::string> body);

}  // namespace kestrova::http
