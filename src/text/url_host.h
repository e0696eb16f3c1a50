// Host parsing for the URL parser: domains (through UTS 46), IPv4 and IPv6 addresses and the opaque
// hosts of non-special schemes. Exposed for tests and for callers that need a host on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "text/url.h"

namespace kestrova::text {

// Parses `input` (UTF-8, without tabs or newlines) as the host of a URL and appends its
// serialisation to `out`. `is_opaque` is true for schemes that are not special. Never gives
// HostKind::None; gives HostKind::Empty only for an empty opaque host.
[[nodiscard]] core::Result<HostKind, UrlErrorKind> parse_host(std::string_view input, bool is_opaque,
                                                              std::string& out);

// The kind of `host` when parse_host(host, false, out) appends `host` itself: a domain of ASCII
// without capitals or forbidden code points that does not end in a number, or an IPv4 address in
// its dotted-decimal form. Nothing otherwise (the host may still parse, to another text).
[[nodiscard]] std::optional<HostKind> serialized_special_host_kind(std::string_view host) noexcept;

// The URL Standard's "domain to ASCII" (not strict): UTS 46 ToASCII without hyphen or DNS-length
// checks, with the Bidi and joiner checks, non-transitional. A domain of ASCII characters only is
// just lower-cased, as browsers do.
[[nodiscard]] core::Result<std::string, UrlErrorKind> domain_to_ascii(std::string_view domain);

}  // namespace kestrova::text
