// Parses arbitrary bytes as a URL, alone and against a few bases chosen by the first byte. A URL that
// parses must parse again from its serialisation to the same serialisation, and its components
// must be slices of that serialisation in order. A text parses alike with a leading space, which the
// parser trims and which keeps the text from the shortcut for texts that are their own serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/url.h"

namespace {

using kestrova::text::parse_url;
using kestrova::text::Url;

void check(const Url& url) {
  const std::string_view href = url.href();
  auto again = parse_url(href);
  if (!again || again->href() != href) std::abort();
  if (!href.starts_with(url.protocol())) std::abort();
  if (href.find(url.pathname(), url.protocol().size()) == std::string_view::npos) std::abort();
  std::string tail;
  if (auto query = url.query()) tail.append("?").append(*query);
  if (auto fragment = url.fragment()) tail.append("#").append(*fragment);
  if (!href.ends_with(std::string(url.pathname()) + tail)) std::abort();
  (void)url.origin();
}

bool same(const kestrova::core::Result<Url, kestrova::text::UrlError>& a,
          const kestrova::core::Result<Url, kestrova::text::UrlError>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  return a->href() == b->href() && a->scheme() == b->scheme() && a->is_special() == b->is_special() &&
         a->username() == b->username() && a->password() == b->password() && a->host_kind() == b->host_kind() &&
         a->hostname() == b->hostname() && a->host() == b->host() && a->port() == b->port() &&
         a->port_text() == b->port_text() && a->authority() == b->authority() && a->pathname() == b->pathname() &&
         a->has_opaque_path() == b->has_opaque_path() && a->query() == b->query() && a->fragment() == b->fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url bases[] = {
      *parse_url("http://user:pw@example.com:8080/a/b/c?q=1#f"),
      *parse_url("file:///C:/dir/file"),
      *parse_url("sc://host/p/q"),
      *parse_url("sc:/p/q"),
      *parse_url("mailto:someone@example.com?x#y"),
  };
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = parse_url(text);
  if (url) check(*url);
  if (!same(url, parse_url(" " + std::string(text)))) std::abort();
  if (!text.empty()) {
    const Url& base = bases[static_cast<unsigned char>(text[0]) % std::size(bases)];
    if (auto url = parse_url(text.substr(1), base)) check(*url);
  }
  return 0;
}
