// One HTTP GET of a description for CoverageMap.from_url, on the calling thread (the caller releases
// the interpreter's thread state around it). Nothing here touches Python.
//
// The client is libcurl, made for this one call and cleaned up before it returns:
//   - http and https only, for the first request and for every redirect;
//   - redirects followed, at most 10;
//   - 10 seconds until the (final) response head arrives, then 10 seconds more for the body; a
//     redirect's head restarts the first clock for the next request;
//   - a user name and password in the URL go out as basic authorization, and never to another
//     host than the one the URL names (curl drops them on a redirect elsewhere);
//   - status 400 to 599 fails without reading the body; any other final status is read;
//   - TLS peers verified against the system's CA bundle;
//   - the body decoded as UTF-8 with every invalid sequence replaced by U+FFFD, whatever charset
//     the response declares; a body larger than json::kMaxDescriptionBytes is refused.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::python {

struct FetchError {
  std::string message;  // the client's error text
};

[[nodiscard]] core::Result<std::string, FetchError> fetch_text(const std::string& url);

// The URL as the user wrote it, with the password (if any) replaced by "***", for everything that
// shows or keeps the URL: error messages, the map's options and the location handed to the loader.
[[nodiscard]] std::string url_for_display(std::string_view url);

}  // namespace kestrova::python
