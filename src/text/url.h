// URLs as the WHATWG URL Standard parses and serialises them.
//
// A Url is immutable: one string holding its serialisation (href) plus the offsets of the
// components inside it, so every accessor is a view into that string and a parsed URL costs one
// heap block. parse_url never throws; a text that is no URL gives a UrlError whose display text is
// the one shown to users (for example "relative URL without a base").
//
// Offsets are 32-bit, so a URL and its input are limited to 4 GiB (UrlErrorKind::Overflow).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::text {

enum class UrlErrorKind : std::uint8_t {
  EmptyHost,                         // "empty host"
  IdnaError,                         // "invalid international domain name"
  InvalidPort,                       // "invalid port number"
  InvalidIpv4Address,                // "invalid IPv4 address"
  InvalidIpv6Address,                // "invalid IPv6 address"
  InvalidDomainCharacter,            // "invalid domain character"
  RelativeUrlWithoutBase,            // "relative URL without a base"
  RelativeUrlWithCannotBeABaseBase,  // "relative URL with a cannot-be-a-base base"
  SetHostOnCannotBeABaseUrl,         // "a cannot-be-a-base URL doesn’t have a host to set"
  Overflow,                          // "URLs more than 4 GB are not supported"
};

struct UrlError {
  UrlErrorKind kind;

  // The fixed description of the kind, as listed beside UrlErrorKind.
  [[nodiscard]] std::string_view message() const noexcept;

  friend bool operator==(const UrlError&, const UrlError&) = default;
};

// What the host of a URL is. None: the URL has no host (for example "mailto:x" or "/path" under a
// scheme without authority); Empty: an authority with an empty host ("file:///x").
enum class HostKind : std::uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

class Url {
 public:
  // The whole serialisation.
  [[nodiscard]] std::string_view href() const noexcept { return href_; }
  // The scheme without ':' ("https"), and with it ("https:").
  [[nodiscard]] std::string_view scheme() const noexcept { return slice(0, scheme_end_); }
  [[nodiscard]] std::string_view protocol() const noexcept { return slice(0, scheme_end_ + 1); }
  // http, https, ws, wss, ftp and file.
  [[nodiscard]] bool is_special() const noexcept { return special_; }

  [[nodiscard]] std::string_view username() const noexcept;
  [[nodiscard]] std::string_view password() const noexcept;

  [[nodiscard]] HostKind host_kind() const noexcept { return host_kind_; }
  [[nodiscard]] bool has_host() const noexcept { return host_kind_ != HostKind::None; }
  // The serialised host (IPv6 in brackets), "" without one.
  [[nodiscard]] std::string_view hostname() const noexcept { return slice(host_start_, host_end_); }
  // hostname, then ':' and the port when the URL has one.
  [[nodiscard]] std::string_view host() const noexcept { return slice(host_start_, port_end_); }
  // The port unless it is absent or the scheme's default (a default port is never kept).
  [[nodiscard]] std::optional<std::uint16_t> port() const noexcept {
    return has_port_ ? std::optional<std::uint16_t>(port_) : std::nullopt;
  }
  // The port's digits, "" without one.
  [[nodiscard]] std::string_view port_text() const noexcept {
    return has_port_ ? slice(host_end_ + 1, port_end_) : std::string_view();
  }
  // The text between "//" and the path: user information, host and port; "" without a host.
  [[nodiscard]] std::string_view authority() const noexcept;

  // The serialised path: "/a/b" for a list of segments, the text itself for an opaque path
  // ("mailto:x" has the opaque path "x").
  [[nodiscard]] std::string_view pathname() const noexcept { return slice(path_start_, path_end()); }
  [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }

  // The query without '?', absent when the URL has none (an empty query "?" is present and "").
  [[nodiscard]] std::optional<std::string_view> query() const noexcept;
  // "?" and the query, or "" for an absent or empty query.
  [[nodiscard]] std::string_view search() const noexcept;
  // The fragment without '#', absent when the URL has none.
  [[nodiscard]] std::optional<std::string_view> fragment() const noexcept;
  // "#" and the fragment, or "" for an absent or empty fragment.
  [[nodiscard]] std::string_view hash() const noexcept;

  // The serialised origin: "scheme://host[:port]" for http, https, ws, wss and ftp, the origin of
  // the inner URL for blob:, and "null" (an opaque origin) otherwise.
  [[nodiscard]] std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class UrlBuilder;
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  [[nodiscard]] std::string_view slice(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(href_).substr(begin, end - begin);
  }
  [[nodiscard]] std::uint32_t path_end() const noexcept {
    if (query_start_ != kAbsent) return query_start_;
    if (fragment_start_ != kAbsent) return fragment_start_;
    return static_cast<std::uint32_t>(href_.size());
  }

  std::string href_;
  std::uint32_t scheme_end_ = 0;      // index of the ':' after the scheme
  std::uint32_t username_end_ = 0;    // end of the username (== host_start_ without credentials)
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t port_end_ = 0;        // == host_end_ without a port
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kAbsent;     // index of '?'
  std::uint32_t fragment_start_ = kAbsent;  // index of '#'
  std::uint16_t port_ = 0;
  bool has_port_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
  HostKind host_kind_ = HostKind::None;
};

// Parses an absolute URL.
[[nodiscard]] core::Result<Url, UrlError> parse_url(std::string_view text);
// Parses an absolute URL, or a relative one against `base`.
[[nodiscard]] core::Result<Url, UrlError> parse_url(std::string_view text, const Url& base);

}  // namespace kestrova::text
