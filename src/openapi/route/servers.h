// Base paths: the map's own base path, put in front of every path template, and the further base
// paths of a description's servers that recording may find at the start of a request path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace kestrova::openapi {

// One further base path with the path keys it applies to (absent: every path).
struct ServerEntry {
  std::string base_path;  // never ends in '/', never the map's base path
  std::optional<std::vector<std::string>> path_keys;

  friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

// The most formatting attempts one server object's URL expansion makes, failed ones included.
inline constexpr std::size_t kMaxServerUrlAttempts = 64;
// The longest URL one expansion may give, and the most text one server object's expansions may
// give in all; a URL that would pass either ends that server's expansion.
inline constexpr std::size_t kMaxServerUrlBytes = 64 * 1024;
inline constexpr std::size_t kMaxServerExpansionBytes = 1024 * 1024;

// The base path a server URL, a "basePath" or a path text implies; nothing when it implies none.
[[nodiscard]] std::optional<std::string> server_base_path(std::string_view text);

// The path a path template given as a full URL (or as another text server_base_path reads) stands
// for: server_base_path's answer, with the template's braces kept. The URL serialisation writes '{'
// and '}' as %7B and %7D; those are turned back unless the text writes such an escape itself.
[[nodiscard]] std::optional<std::string> template_path(std::string_view text);

// The text with the percent-escapes of non-ASCII bytes decoded; nothing when there is no such
// escape or the result is not UTF-8 (the caller keeps its text). ASCII escapes stay as written.
[[nodiscard]] std::optional<std::string> percent_decode_path(std::string_view text);

// The concrete URLs of one server object, its variables substituted.
[[nodiscard]] std::vector<std::string> expand_server_urls(const json::Value& server);

// The text of a top-level member for version detection: a string's text or a number's decimal
// text; nothing otherwise.
[[nodiscard]] std::optional<std::string_view> document_string_field(const json::Value& document,
                                                                    std::string_view name);

// The map's base path as the document declares it; used when the caller gives none.
[[nodiscard]] std::optional<std::string> default_base_path(const json::Value& document);

// The server list, sorted longest base path first, equal lengths in byte order.
[[nodiscard]] std::vector<ServerEntry> collect_server_entries(const json::Value& document,
                                                              const std::optional<std::string>& base_path);

}  // namespace kestrova::openapi
