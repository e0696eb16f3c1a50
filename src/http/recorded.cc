/*
 * Builds a request record from its parts, checking the method before the URL is parsed and
 * assembling nothing when the parse fails.
 */
#include "http/recorded.h"

#include "core/internal_error.h"

namespace kestrova::http {

core::Result<RecordedRequest, text::UrlError> new_recorded_request(Method method, std::string_view url,
                                                                   HeaderMap headers,
                                                                   std::optional<std::string> body) {
  core::check_invariant(method_from_code(static_cast<std::uint8_t>(method)) != Method::None,
                        "a recorded request names a measured method");
  auto parsed = text::parse_url(url);
  if (!parsed) return std::unexpected(parsed.error());
  // The initialisers follow the struct's member order, not the parameters'; `unread_body`, left
  // out, stays absent.
  return RecordedRequest{std::move(*parsed), std::move(body), std::move(headers), method};
}

}  // namespace kestrova::http
