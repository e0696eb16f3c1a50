/*
 * Counts unmatched requests in a bounded map, with an overflow total for new keys that come too
 * late. A request is first reduced to a view of its key, without user information; strings are
 * copied only when a new entry is stored. Counts saturate instead of wrapping.
 */
#include "openapi/model/unmatched_requests.h"

#include <cmath>

#include "core/internal_error.h"
#include "coverage/keyword_map.h"

namespace kestrova::openapi {

std::string_view unmatched_reason_name(UnmatchedReason reason) {
  switch (reason) {
    case UnmatchedReason::NoMatchingPath:
      return "no_matching_path";
    case UnmatchedReason::MethodNotDocumented:
      return "method_not_documented";
  }
  core::raise_internal_error("an unmatched reason is one of the two");
}

// The last '@' is the one that counts, so "user:p@ss@host:80" gives "host:80". The result borrows
// from the argument.
std::string_view host_without_user_information(std::string_view host) noexcept {
  const std::size_t at = host.rfind('@');
  return at == std::string_view::npos ? host : host.substr(at + 1);
}

std::size_t UnmatchedRequests::KeyHash::operator()(const KeyView& key) const noexcept {
  // Each part is hashed on its own and the three are mixed, so no byte inside a part can shift the
  // boundary between parts.
  std::size_t h = text(key.method_name);
  // Multiplying before each addition makes the order matter, so swapping host and path normally
  // changes the hash.
  h = h * 0x9e3779b97f4a7c15ULL + text(key.host);
  h = h * 0x9e3779b97f4a7c15ULL + text(key.path);
  return h;
}

void UnmatchedRequests::log(http::Method method, std::string_view host, std::string_view path,
                            UnmatchedReason reason, std::uint64_t count, double time, bool keep_earliest) {
  const KeyView key{http::reported_method_name(static_cast<std::uint8_t>(method)),
                    host_without_user_information(host), path};
  if (!std::isfinite(time)) time = 0.0;
  if (!entries_.empty()) {
    if (auto found = entries_.find(key); found != entries_.end()) {
      Counts& counts = found->second;
      counts.count = coverage::saturating_add(counts.count, count);
      // With stored 0, a time of 50 is taken, then 40 replaces it, and 60 or an unknown 0 changes
      // nothing.
      if (keep_earliest && time != 0.0 && (counts.first_seen_at == 0.0 || counts.first_seen_at > time)) {
        counts.first_seen_at = time;
      }
      return;
    }
  }
  // Tested after the lookup, so known keys keep counting when the log is full.
  if (entries_.size() >= kMaxUnmatchedKeys) {
    overflow_ = coverage::saturating_add(overflow_, count);
    return;
  }
  entries_.emplace(Key{key.method_name, std::string(key.host), std::string(key.path)},
                   Counts{count, time, static_cast<std::uint8_t>(method), reason});
}

void UnmatchedRequests::add_overflow(std::uint64_t count) noexcept {
  overflow_ = coverage::saturating_add(overflow_, count);
}

}  // namespace kestrova::openapi
