// The log of requests that no documented operation took: at most 1000 distinct (method name, host,
// path) keys with their counts and first times, and an overflow count of the requests whose key
// did not fit. The recorder logs one request at a time; the merge of a counts block logs another
// process's entries with their counts and times.
//
// The key is kept as its three parts and compared part by part: the path of an unmatched request is
// percent-decoded, so it may hold any byte, and a key joined with a separator byte would let two
// requests with different hosts or paths share an entry.
//
// Hosts never carry user information: the recorder logs the URL's host and port only, and a host
// text holding '@' loses everything up to its last '@' before it is stored, so credentials written
// into a request URL reach no report, counts block or message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/methods.h"
#include "core/keyed_hash.h"

namespace kestrova::openapi {

inline constexpr std::size_t kMaxUnmatchedKeys = 1000;

enum class UnmatchedReason : std::uint8_t {
  NoMatchingPath = 0,       // no path template matches the request path
  MethodNotDocumented = 1,  // the path matched; the method is not documented for it
};

// "no_matching_path" or "method_not_documented".
[[nodiscard]] std::string_view unmatched_reason_name(UnmatchedReason reason);

struct UnmatchedRequest {
  std::string host;
  std::string path;
  std::uint64_t count = 0;       // saturating
  double first_seen_at = 0.0;    // seconds since the Unix epoch; 0 when unknown
  std::uint8_t method = 0;       // the method code of the request that created the entry
  UnmatchedReason reason = UnmatchedReason::NoMatchingPath;

  friend bool operator==(const UnmatchedRequest&, const UnmatchedRequest&) = default;
};

class UnmatchedRequests {
 public:
  struct Key {
    std::string_view method_name;  // static text (http::reported_method_name)
    std::string host;
    std::string path;
  };
  struct Counts {
    std::uint64_t count = 0;
    double first_seen_at = 0.0;
    std::uint8_t method = 0;
    UnmatchedReason reason = UnmatchedReason::NoMatchingPath;
  };
  struct KeyView {
    std::string_view method_name;
    std::string_view host;
    std::string_view path;
  };
  struct KeyHash {
    using is_transparent = void;
    core::KeyedTextHash text;
    std::size_t operator()(const KeyView& key) const noexcept;
    std::size_t operator()(const Key& key) const noexcept { return (*this)(KeyView{key.method_name, key.host, key.path}); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static KeyView view(const Key& key) noexcept { return {key.method_name, key.host, key.path}; }
    static KeyView view(const KeyView& key) noexcept { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const KeyView x = view(a);
      const KeyView y = view(b);
      return x.method_name == y.method_name && x.host == y.host && x.path == y.path;
    }
  };
  using Entries = std::unordered_map<Key, Counts, KeyHash, KeyEqual>;

  [[nodiscard]] const Entries& entries() const noexcept { return entries_; }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // Requests not kept because their key was new and the log already held kMaxUnmatchedKeys keys.
  [[nodiscard]] std::uint64_t overflow() const noexcept { return overflow_; }

  // Adds `count` requests under the key (method name, host without user information, path). A time
  // that is not finite counts as 0. A known key adds to its count; with `keep_earliest` a non-zero
  // time replaces a stored time that is 0 or later; method and reason stay those of the first
  // request. A new key beyond the limit goes to the overflow count. Logging a request under a
  // known key allocates nothing.
  // Adds requests counted elsewhere as not kept (the merge of a counts block), saturating.
  void add_overflow(std::uint64_t count) noexcept;

  void log(http::Method method, std::string_view host, std::string_view path, UnmatchedReason reason,
           std::uint64_t count, double time, bool keep_earliest);

 private:
  Entries entries_;
  std::uint64_t overflow_ = 0;
};

// The host text without user information: everything up to and including its last '@' removed.
[[nodiscard]] std::string_view host_without_user_information(std::string_view host) noexcept;

}  // namespace kestrova::openapi
