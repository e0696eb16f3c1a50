// Server URLs to base paths.
//
// A server URL reduces to its path: absolute http(s) URLs through the WHATWG parser, with the
// escapes of non-ASCII bytes restored; protocol-relative and root-relative texts directly; anything
// else as a relative path, with a leading host name recognised by a dot, a colon or "localhost".
//
// Variables expand like an odometer whose first variable (in key order) turns fastest. The
// expansion is capped at kMaxServerUrlAttempts formatting attempts per server, failed attempts
// included, and its text at kMaxServerUrlBytes per URL and kMaxServerExpansionBytes per server:
// a URL that would grow longer ends the server's expansion as the attempt cap does. So a server
// with many variables or long values costs a bounded amount of work and memory.
#include "openapi/route/servers.h"

#include <algorithm>
#include <cstdint>

#include "core/ascii.h"
#include "text/encoding_utf8.h"
#include "text/placeholders.h"
#include "text/url.h"

namespace kestrova::openapi {
namespace {

// The byte of a "%XY" escape at `at`, or -1 when there is none.
int escape_at(std::string_view text, std::size_t at) noexcept {
  // The size test comes first because `text.size() - 3` would wrap around for a shorter text.
  if (text.size() < 3 || at > text.size() - 3 || text[at] != '%') return -1;
  const int high = core::hex_digit_value(text[at + 1]);
  const int low = core::hex_digit_value(text[at + 2]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

// Reduces "/" to the empty text, so a server at the root compares equal to an absent base path.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Holds views into the server's JSON, which therefore has to outlive the expansion.
struct ServerVariable {
  std::string_view name;
  std::vector<std::string_view> candidates;
};

}  // namespace

// Decodes only escapes of bytes from 0x80 up, so "%2F" or "%20" stays escaped and no new separator
// can appear: "/%C3%A9%20x" becomes the two bytes C3 A9 between "/" and "%20x". Gives nothing when
// there is no such escape or the result is not UTF-8; the caller then keeps the text it had.
std::optional<std::string> percent_decode_path(std::string_view text) {
  std::size_t first = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escape_at(text, i) >= 0x80) {
      first = i;
      break;
    }
  }
  if (first == std::string_view::npos) return std::nullopt;
  std::string decoded(text.substr(0, first));
  for (std::size_t i = first; i < text.size();) {
    const int byte = escape_at(text, i);
    if (byte >= 0x80) {
      decoded.push_back(static_cast<char>(byte));
      i += 3;
    } else {
      decoded.push_back(text[i]);
      ++i;
    }
  }
  // Checked over the whole text, since the bytes of one character come from several escapes; a
  // lone "%FF" makes the whole decoding fail.
  if (!text::is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

// The order of the cases matters: "//" has to be tested before "/", or a host name would be taken
// for the first path piece. Nothing means that the text names no path, as with "//host".
std::optional<std::string> server_base_path(std::string_view text) {
  if (text.size() >= 2 && text.starts_with("//")) {
    const std::size_t slash = text.find('/', 2);
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(slash));
  }
  if (text.starts_with('/')) return std::string(text);

  // A text such as "host:8080/v1" can parse as a URL whose scheme is "host"; the scheme test sends
  // it on to the relative reading below, which yields "/v1".
  if (auto url = text::parse_url(text); url && (url->scheme() == "http" || url->scheme() == "https")) {
    const std::string_view path = url->pathname();
    if (auto decoded = percent_decode_path(path)) return decoded;
    return std::string(path);
  }

  std::string_view rest = text;
  bool removed = false;
  while (rest.size() >= 2) {
    if (rest.starts_with("./")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("../")) {
      rest.remove_prefix(3);
    } else {
      break;
    }
    removed = true;
  }
  // A removed dot prefix marks the text as a path, so its first piece is not tested for a host
  // name: "./api.v1/x" gives "/api.v1/x", while "api.v1/x" gives "/x".
  if (!removed) {
    const std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (first_segment.find_first_of(".:") != std::string_view::npos || first_segment == "localhost") {
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) return std::nullopt;
      return std::string(rest.substr(slash));
    }
  }
  // Tests `text` and not `rest`, so "./" still yields "/" while an empty URL yields nothing.
  if (text.empty()) return std::nullopt;
  std::string result = "/";
  result += rest;
  return result;
}

// Undoes the escaping of braces by the URL parser, so "/%7Bid%7D" reads "/{id}" again. When the
// input itself holds such an escape, written and added ones can't be told apart, and the path is
// returned as it came.
std::optional<std::string> template_path(std::string_view text) {
  std::optional<std::string> path = server_base_path(text);
  if (!path || text.find_first_of("{}") == std::string_view::npos) return path;
  if (text.find("%7B") != std::string_view::npos || text.find("%7D") != std::string_view::npos) return path;
  std::string kept;
  kept.reserve(path->size());
  for (std::size_t i = 0; i < path->size(); ++i) {
    const std::string_view rest = std::string_view(*path).substr(i);
    if (rest.starts_with("%7B") || rest.starts_with("%7D")) {
      kept += rest[2] == 'B' ? '{' : '}';
      // Together with the loop's own step this passes the three bytes of the escape.
      i += 2;
    } else {
      kept += rest.front();
    }
  }
  return kept;
}

// Gives the URLs in the order they are tried. The result is empty when "url" is absent or not a
// string.
std::vector<std::string> expand_server_urls(const json::Value& server) {
  std::vector<std::string> urls;
  const json::Value* url = server.get("url");
  if (url == nullptr || !url->is_string()) return urls;

  std::vector<ServerVariable> variables;
  if (const json::Value* declared = server.get("variables"); declared && declared->is_object()) {
    for (const json::Member& member : declared->as_object()) {
      if (!member.value.is_object()) continue;
      ServerVariable variable{member.key, {}};
      if (const json::Value* fallback = member.value.get("default"); fallback && fallback->is_string()) {
        // The default goes first, so the first combination tried uses the default of every
        // variable that has one.
        variable.candidates.push_back(fallback->as_string());
      }
      if (const json::Value* options = member.value.get("enum"); options && options->is_array()) {
        for (const json::Value& option : options->as_array()) {
          // No attempt reaches a value past the first kMaxServerUrlAttempts of one variable.
          if (variable.candidates.size() == kMaxServerUrlAttempts) break;
          if (!option.is_string()) continue;
          // Skipping repeats, the default listed again in "enum" among them, keeps attempts from
          // being spent on a combination already tried.
          if (std::ranges::find(variable.candidates, std::string_view(option.as_string())) !=
              variable.candidates.end()) {
            continue;
          }
          variable.candidates.push_back(option.as_string());
        }
      }
      // A variable without candidates is left out, so `lookup` finds no value for its name and can
      // index the candidates of the others without a check.
      if (!variable.candidates.empty()) variables.push_back(std::move(variable));
    }
  }

  std::vector<std::size_t> indexes(variables.size(), 0);
  // The variables are in key order, as the object keeps its members.
  const auto lookup = [&](std::string_view name) -> std::optional<std::string_view> {
    // The binary search depends on the key order; variables added in another order could be
    // missed.
    const auto found = std::ranges::lower_bound(variables, name, {}, &ServerVariable::name);
    if (found == variables.end() || found->name != name) return std::nullopt;
    return found->candidates[indexes[static_cast<std::size_t>(found - variables.begin())]];
  };
  std::size_t expanded_bytes = 0;
  for (std::size_t attempt = 0; attempt < kMaxServerUrlAttempts; ++attempt) {
    // The subtraction can't wrap as long as the formatter keeps each text within `room`, since the
    // sum then stays at or below the server's cap.
    const std::size_t room = std::min(kMaxServerUrlBytes, kMaxServerExpansionBytes - expanded_bytes);
    auto expanded = text::format_placeholders(url->as_string(), lookup, room);
    // Only a text that is too long ends the expansion. Any other error drops this combination,
    // uses up the attempt and moves on.
    if (!expanded && expanded.error().kind == text::PlaceholderError::Kind::TooLong) break;
    if (expanded) {
      expanded_bytes += expanded->size();
      urls.push_back(std::move(*expanded));
    }
    // Advance the odometer; when every index has wrapped, every combination was tried.
    std::size_t position = 0;
    // With 2 and 3 candidates the indexes run (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); the next
    // step wraps both and leaves `position` at 2, which ends the loop. Without variables
    // `position` equals the size at once, so the URL is formatted a single time.
    for (; position < indexes.size(); ++position) {
      if (++indexes[position] < variables[position].candidates.size()) break;
      indexes[position] = 0;
    }
    if (position == indexes.size()) break;
  }
  return urls;
}

// The result is a view into the document. Numbers are accepted by their text, so a version field
// may be written with or without quotes.
std::optional<std::string_view> document_string_field(const json::Value& document, std::string_view name) {
  const json::Value* member = document.get(name);
  if (member == nullptr) return std::nullopt;
  if (member->is_string()) return std::string_view(member->as_string());
  if (member->is_number()) return std::string_view(member->number_text());
  return std::nullopt;
}

// A "2.0" document answers from "basePath" alone, unchanged, and its "servers" are not consulted.
// Otherwise only the first server counts, and of it the first URL that expands.
std::optional<std::string> default_base_path(const json::Value& document) {
  if (document_string_field(document, "swagger") == "2.0") {
    const json::Value* base_path = document.get("basePath");
    if (base_path != nullptr && base_path->is_string()) return base_path->as_string();
    return std::nullopt;
  }
  const json::Value* servers = document.get("servers");
  if (servers == nullptr || !servers->is_array() || servers->as_array().empty()) return std::nullopt;
  std::vector<std::string> urls = expand_server_urls(servers->as_array().front());
  if (urls.empty()) return std::nullopt;
  return server_base_path(urls.front());
}

// Collects the base paths that differ from `base_path`, each with the path keys it is limited to;
// no list means no limit. Servers are gathered from the document, then from each path item and the
// objects inside it, before any URL is expanded.
std::vector<ServerEntry> collect_server_entries(const json::Value& document,
                                                const std::optional<std::string>& base_path) {
  struct Declared {
    const json::Value* server;
    std::optional<std::string_view> template_text;
  };
  std::vector<Declared> declared;
  const auto add_array = [&](const json::Value* servers, std::optional<std::string_view> template_text) {
    if (servers == nullptr || !servers->is_array()) return;
    for (const json::Value& server : servers->as_array()) declared.push_back({&server, template_text});
  };
  add_array(document.get("servers"), std::nullopt);
  if (const json::Value* paths = document.get("paths"); paths && paths->is_object()) {
    for (const json::Member& path : paths->as_object()) {
      add_array(path.value.get("servers"), path.key);
      if (!path.value.is_object()) continue;
      for (const json::Member& member : path.value.as_object()) {
        // Member names are not tested: whichever object in the path item carries a "servers" array
        // counts, and its servers are limited to that path key.
        if (member.value.is_object()) add_array(member.value.get("servers"), path.key);
      }
    }
  }

  const std::string_view map_base = base_path ? std::string_view(*base_path) : std::string_view();
  std::vector<ServerEntry> entries;
  for (const Declared& item : declared) {
    for (const std::string& url : expand_server_urls(*item.server)) {
      const std::optional<std::string> implied = server_base_path(url);
      // `trimmed` views `implied`, which lives for one pass, so an entry has to copy it. A URL
      // that names no path counts as the root.
      const std::string_view trimmed = trim_trailing_slashes(implied ? std::string_view(*implied) : "");
      if (trimmed == map_base) continue;
      std::optional<std::string> path_key;
      if (item.template_text) path_key = std::string(map_base) + std::string(*item.template_text);

      auto existing = std::ranges::find(entries, trimmed, &ServerEntry::base_path);
      if (existing == entries.end()) {
        ServerEntry entry{std::string(trimmed), std::nullopt};
        if (path_key) entry.path_keys = std::vector<std::string>{std::move(*path_key)};
        entries.push_back(std::move(entry));
      } else if (!existing->path_keys || !path_key) {
        // An unlimited declaration wins in either order: if "/v2" comes from the document's
        // servers and from one path, the entry holds for all paths, and later path keys don't
        // narrow it again.
        existing->path_keys.reset();
      } else if (std::ranges::find(*existing->path_keys, *path_key) == existing->path_keys->end()) {
        existing->path_keys->push_back(std::move(*path_key));
      }
    }
  }
  // Longest first, so a reader trying prefixes from the front meets "/api/v1" before "/api". Base
  // paths are unique here, so comparing the text settles each tie in length.
  std::ranges::sort(entries, [](const ServerEntry& a, const ServerEntry& b) {
    if (a.base_path.size() != b.base_path.size()) return a.base_path.size() > b.base_path.size();
    return a.base_path < b.base_path;
  });
  return entries;
}

}  // namespace kestrova::openapi
