// One HTTP GET of a description for CoverageMap.from_url, on the calling thread (the caller releases
// the interpreter's thread state around it). Nothing here touches Python.
//
// The client is libcurl, made for this one call and cleaned up before it returns:
//   - http and https only, for the first request and for every redirect;
//   - redirects followed, at most 10;
//   - 10 seconds until the (final) response head arrives, then 10 seconds more for the body; a
//     redirect's head restarts the first clock for the next request, an interim 1xx head does
//     not; and 30 seconds for the whole call, whatever the server sends, so it always ends;
//   - a user name and password in the URL go out as basic authorization, and never to another
//     host than the one the URL names (curl drops them on a redirect elsewhere);
//   - status 400 to 599 fails without reading the body; any other final status is read;
//   - TLS peers verified against the system's CA bundle;
//   - the body decoded as UTF-8 with every invalid sequence replaced by U+FFFD, whatever charset
//     the response declares; a body larger than json::kMaxDescriptionBytes is refused;
//   - a URL longer than 500,000 bytes is refused before anything is sent ("the URL is longer than
//     the client takes"): every URL up to that length fits the client's bound of a request (1 MiB),
//     also through a proxy and with user information; a URL the client refuses otherwise fails the
//     fetch like any other client error.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::http {

struct FetchError {
  std::string message;  // the client's error text
};

struct FetchLimits {
  std::chrono::milliseconds wait{10'000};   // for the response head, then again for the body
  std::chrono::milliseconds total{30'000};  // for the whole call, redirects and interim heads included
};

// The body of a successful GET of the URL. Throws core::WorkStopped when the process, exiting,
// stops the transfer (core/deep_stack.h).
[[nodiscard]] core::Result<std::string, FetchError> fetch_text(const std::string& url,
                                                               const FetchLimits& limits = {});

// The URL as the user wrote it, with its whole user information (a user name alone is often a token)
// replaced by "***": "http://***@host/x". For everything that shows or keeps a location: error
// messages, the map's options and the location handed to the loader. Text that is no URL with user
// information (a file path) comes back unchanged.
[[nodiscard]] std::string url_for_display(std::string_view url);

}  // namespace kestrova::http
