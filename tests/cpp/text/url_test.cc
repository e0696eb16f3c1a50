/*
 * Checks the URL parser against the web-platform-tests JSON files and small tables, and then
 * against itself. A case from the data files is parsed, with its base if it has one, and the parts
 * of the result are compared with the expected fields. The shortcut tests need no expected values:
 * they parse a text with and without a leading space and demand the same outcome from both routes.
 * The data files are read from below KESTROVA_DATA_DIR, which has to be defined for the build.
 */
#include "text/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "json/reader.h"
#include "text/percent.h"
#include "text/url_host.h"

namespace kestrova::text {
namespace {

// A parse failure is recorded with ADD_FAILURE, because the fatal ASSERT macros can't be used in a
// function that returns a value. The caller then gets a default Value, and its own is_array
// assertion is what stops the test. A file that can't be opened reaches read_json as an empty
// text.
json::Value load_wpt(const char* name) {
  const std::string path = std::string(KESTROVA_DATA_DIR) + "/wpt-url/" + name;
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto value = json::read_json(text.str());
  if (!value) {
    ADD_FAILURE() << path << ": " << value.error().message();
    return json::Value();
  }
  return std::move(*value);
}

// Cases of urltestdata.json we do not pass, keyed by input, with the reason. Empty: every case runs.
const std::map<std::string, std::string>& url_skips() {
  static const std::map<std::string, std::string> skips;
  return skips;
}

// A key that is absent or holds something other than a string reads as "", so a missing field in a
// test case means that the accessor must return an empty text.
std::string_view member(const json::Value& test, std::string_view key) {
  const json::Value* value = test.get(key);
  return value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

TEST(UrlWpt, EveryCaseOfUrlTestData) {
  const json::Value data = load_wpt("urltestdata.json");
  ASSERT_TRUE(data.is_array());
  int passed = 0;
  int skipped = 0;
  for (const json::Value& test : data.as_array()) {
    if (!test.is_object()) continue;  // comments
    const std::string& input = test.get("input")->as_string();
    if (url_skips().contains(input)) {
      ++skipped;
      continue;
    }
    const json::Value* base_text = test.get("base");
    // Stays empty when the case has no base or a null one, and the input then has to parse alone.
    std::optional<Url> base;
    if (base_text && base_text->is_string()) {
      auto parsed_base = parse_url(base_text->as_string());
      ASSERT_TRUE(parsed_base.has_value()) << "base " << base_text->as_string();
      base = std::move(*parsed_base);
    }
    auto url = base ? parse_url(input, *base) : parse_url(input);
    const json::Value* failure = test.get("failure");
    const std::string where = "input <" + input + "> base <" +
                              (base ? std::string(base->href()) : std::string("null")) + ">";
    if (failure && failure->is_bool() && failure->as_bool()) {
      EXPECT_FALSE(url.has_value()) << where << " gave " << url->href();
      if (!url) ++passed;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << where << " failed: " << url.error().message();
      continue;
    }
    // A passing EXPECT adds no part to the test result, so an unchanged total after the checks
    // means that this case passed. The total from before is needed because failures of earlier
    // cases stay in it.
    const int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    EXPECT_EQ(url->href(), member(test, "href")) << where;
    EXPECT_EQ(url->protocol(), member(test, "protocol")) << where;
    EXPECT_EQ(url->username(), member(test, "username")) << where;
    EXPECT_EQ(url->password(), member(test, "password")) << where;
    EXPECT_EQ(url->host(), member(test, "host")) << where;
    EXPECT_EQ(url->hostname(), member(test, "hostname")) << where;
    EXPECT_EQ(url->port_text(), member(test, "port")) << where;
    EXPECT_EQ(url->pathname(), member(test, "pathname")) << where;
    EXPECT_EQ(url->search(), member(test, "search")) << where;
    EXPECT_EQ(url->hash(), member(test, "hash")) << where;
    // Not each case states an origin. Without this test member would return "" and the comparison
    // would demand an empty origin.
    if (test.get("origin")) {
      EXPECT_EQ(url->origin(), member(test, "origin")) << where;
    }
    // The query goes through a form parse and back, so this compares the re-encoded pairs and not
    // the raw query. A URL without a query counts as an empty list.
    if (test.get("searchParams")) {
      const auto pairs = parse_form_urlencoded(url->query().value_or(""));
      EXPECT_EQ(serialize_form_urlencoded(pairs), member(test, "searchParams")) << where;
    }
    // A parsed URL's serialisation parses to itself.
    auto again = parse_url(url->href());
    EXPECT_TRUE(again && again->href() == url->href()) << where;
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() ==
        failures_before) {
      ++passed;
    }
  }
  // The counts are for the reader only; a failed case has already failed the test above.
  std::printf("urltestdata.json: %d cases passed, %d skipped\n", passed, skipped);
}

// Cases of toascii.json that the installed ICU cannot pass, keyed by input. ICU 72 implements UTS 46
// for Unicode 15.0; these cases expect the Unicode 15.1 mapping table.
const std::map<std::string, std::string>& to_ascii_skips() {
  // A key has to equal the whole input, so a skip covers one spelling only: U+1E9E followed by
  // ".com" and by ".foo.com" need an entry each.
  static const std::map<std::string, std::string> skips = {
      {"look\u180Eout.net", "U+180E is ignored from Unicode 15.1 on, disallowed before"},
      {"look\u206Bout.net", "U+206B is ignored from Unicode 15.1 on, disallowed before"},
      {"\u04C0.com", "U+04C0 maps to U+04CF from Unicode 15.1 on, disallowed before"},
      {"\U0002F868.com", "U+2F868 maps to U+36FC from Unicode 15.1 on, disallowed before"},
      {"\u2183.com", "U+2183 maps to U+2184 from Unicode 15.1 on, disallowed before"},
      {"\u1E9E.com", "U+1E9E maps to U+00DF from Unicode 15.1 on, to \"ss\" before"},
      {"\u1E9E.foo.com", "U+1E9E maps to U+00DF from Unicode 15.1 on, to \"ss\" before"},
  };
  return skips;
}

TEST(UrlWpt, EveryCaseOfToAscii) {
  const json::Value data = load_wpt("toascii.json");
  ASSERT_TRUE(data.is_array());
  int count = 0;
  int skipped = 0;
  for (const json::Value& test : data.as_array()) {
    if (!test.is_object()) continue;
    const std::string& input = test.get("input")->as_string();
    const json::Value* output = test.get("output");
    if (to_ascii_skips().contains(input)) {
      ++skipped;
      continue;
    }
    // The domain is tested as the host of a special URL. The "/x" after it shows whether the host
    // ended where it should, since a stray delimiter in the input would change the pathname.
    auto url = parse_url("https://" + input + "/x");
    if (output->is_null()) {
      EXPECT_FALSE(url.has_value()) << input << " gave " << url->href();
    } else if (!url) {
      ADD_FAILURE() << input << " failed: " << url.error().message();
    } else {
      EXPECT_EQ(url->hostname(), output->as_string()) << input;
      EXPECT_EQ(url->host(), output->as_string()) << input;
      EXPECT_EQ(url->pathname(), "/x") << input;
      EXPECT_EQ(url->href(), "https://" + output->as_string() + "/x") << input;
    }
    // Counts the cases that ran, whether or not they passed, unlike the passed counter of the test
    // above.
    ++count;
  }
  std::printf("toascii.json: %d cases run, %d skipped\n", count, skipped);
}

// Several rows sit just past a limit: 65536 does not fit a 16-bit port, and 0x100000000 is one
// more than the largest IPv4 address. "1.2.3.4.5" fails as an IPv4 address and not as a domain,
// because its last label is a number. "a%25b" is decoded to "a%b" before the host is checked, and
// the "%" is then refused.
TEST(UrlError, EachFailureHasItsKindAndText) {
  // The table keeps a pointer to this URL, so it has to outlive the loop below.
  const auto mailto = parse_url("mailto:someone@example.com");
  ASSERT_TRUE(mailto.has_value());
  struct Case {
    std::string_view input;
    const Url* base;
    UrlErrorKind kind;
    std::string_view display;
  } cases[] = {
      {"/users", nullptr, UrlErrorKind::RelativeUrlWithoutBase, "relative URL without a base"},
      {"", nullptr, UrlErrorKind::RelativeUrlWithoutBase, "relative URL without a base"},
      {"users", &*mailto, UrlErrorKind::RelativeUrlWithCannotBeABaseBase,
       "relative URL with a cannot-be-a-base base"},
      {"http://", nullptr, UrlErrorKind::EmptyHost, "empty host"},
      {"http://user@/x", nullptr, UrlErrorKind::EmptyHost, "empty host"},
      {"sc://:1/", nullptr, UrlErrorKind::EmptyHost, "empty host"},
      {"http://localhost:port/", nullptr, UrlErrorKind::InvalidPort, "invalid port number"},
      {"http://localhost:65536/", nullptr, UrlErrorKind::InvalidPort, "invalid port number"},
      {"http://localhost:99999999999999999999/", nullptr, UrlErrorKind::InvalidPort,
       "invalid port number"},
      {"http://1.2.3.256/", nullptr, UrlErrorKind::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", nullptr, UrlErrorKind::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://0x100000000/", nullptr, UrlErrorKind::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://[1::2::3]/", nullptr, UrlErrorKind::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://[::1/", nullptr, UrlErrorKind::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://a<b/", nullptr, UrlErrorKind::InvalidDomainCharacter, "invalid domain character"},
      {"http://a%25b/", nullptr, UrlErrorKind::InvalidDomainCharacter, "invalid domain character"},
      {"sc://a b/", nullptr, UrlErrorKind::InvalidDomainCharacter, "invalid domain character"},
      {"http://xn--a.\xc3\x9f/", nullptr, UrlErrorKind::IdnaError,
       "invalid international domain name"},
      {"http://\xef\xbf\xbd/", nullptr, UrlErrorKind::IdnaError, "invalid international domain name"},
      {"http://%ff/", nullptr, UrlErrorKind::IdnaError, "invalid international domain name"},
  };
  for (const Case& c : cases) {
    auto url = c.base ? parse_url(c.input, *c.base) : parse_url(c.input);
    ASSERT_FALSE(url.has_value()) << c.input << " gave " << url->href();
    EXPECT_EQ(url.error().kind, c.kind) << c.input;
    EXPECT_EQ(url.error().message(), c.display) << c.input;
  }
  // No input in the table leads to these two kinds, so their errors are built directly. The three
  // escaped bytes are the typographic apostrophe U+2019.
  EXPECT_EQ(UrlError{UrlErrorKind::SetHostOnCannotBeABaseUrl}.message(),
            "a cannot-be-a-base URL doesn\xe2\x80\x99t have a host to set");
  EXPECT_EQ(UrlError{UrlErrorKind::Overflow}.message(), "URLs more than 4 GB are not supported");
}

// Scheme and host are lowered, "/a/../b" shrinks to "/b", and the space and the two bytes of the
// e-acute are escaped. "%7e" stays as written, because this parser does not decode path escapes as
// normalize_uri does. The origin leaves out the credentials but keeps the port, which is not the
// default for https.
TEST(Url, AccessorsSliceTheSerialisation) {
  auto url = parse_url("HTTPS://u:p@Example.COM:8443/a/../b/%7e\xc3\xa9 x?q=1 2#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://u:p@example.com:8443/b/%7e%C3%A9%20x?q=1%202#top");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->authority(), "u:p@example.com:8443");
  EXPECT_EQ(url->hostname(), "example.com");
  EXPECT_EQ(url->host_kind(), HostKind::Domain);
  EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->pathname(), "/b/%7e%C3%A9%20x");
  EXPECT_EQ(url->query(), std::optional<std::string_view>("q=1%202"));
  EXPECT_EQ(url->fragment(), std::optional<std::string_view>("top"));
  EXPECT_EQ(url->origin(), "https://example.com:8443");
}

TEST(Url, EmptyAndAbsentComponentsDiffer) {
  auto empty = parse_url("http://h:80/?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->href(), "http://h/?#");
  EXPECT_EQ(empty->port(), std::nullopt);  // the scheme's default port is dropped
  EXPECT_EQ(empty->query(), std::optional<std::string_view>(""));
  // search() is "" for an empty query as well as for an absent one, and hash() does the same for
  // fragments. Only the optionals from query() and fragment() tell the two apart.
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty->hash(), "");

  auto absent = parse_url("http://h");
  ASSERT_TRUE(absent.has_value());
  // A special URL always has a path, so a missing one becomes "/".
  EXPECT_EQ(absent->pathname(), "/");
  EXPECT_EQ(absent->query(), std::nullopt);
  EXPECT_EQ(absent->fragment(), std::nullopt);
  EXPECT_EQ(absent->username(), "");
  EXPECT_EQ(absent->password(), "");
  EXPECT_EQ(absent->authority(), "h");

  auto user_only = parse_url("http://:secret@h/");
  ASSERT_TRUE(user_only.has_value());
  EXPECT_EQ(user_only->username(), "");
  EXPECT_EQ(user_only->password(), "secret");
}

TEST(Url, HostKinds) {
  struct Case {
    std::string_view input;
    HostKind kind;
    std::string_view hostname;
  } cases[] = {
      {"http://Example.com/", HostKind::Domain, "example.com"},
      {"http://0x7f.1/", HostKind::Ipv4, "127.0.0.1"},
      {"http://[0:0::1]:8080/", HostKind::Ipv6, "[::1]"},
      {"http://[1:0:0:2::3:0]/", HostKind::Ipv6, "[1::2:0:0:3:0]"},
      {"http://b\xc3\xbc" "cher.de/", HostKind::Domain, "xn--bcher-kva.de"},
      {"sc://Opaque%41/", HostKind::Opaque, "Opaque%41"},
      {"sc:///path", HostKind::Empty, ""},
      {"file://localhost/etc", HostKind::Empty, ""},
      {"mailto:x@y", HostKind::None, ""},
      {"sc:/path", HostKind::None, ""},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
  }
  // The path is opaque when no slash follows the scheme's colon and the scheme is not special.
  EXPECT_TRUE(parse_url("mailto:x@y")->has_opaque_path());
  EXPECT_FALSE(parse_url("sc:/path")->has_opaque_path());
}

// An empty input keeps the base's query but drops its fragment. "http:rel" shares the base's
// scheme and is read as relative, unlike "http:g" in resolve_uri, while "https:rel" has another
// special scheme and takes "rel" as its host. Backslashes count as slashes here. "../../x/./y/.."
// climbs from "/api/v1/" to "/", enters "x/" and "y", and goes back to "/x/".
TEST(Url, ResolvesAgainstABase) {
  auto base = parse_url("http://example.com/api/v1/users?page=2#list");
  ASSERT_TRUE(base.has_value());
  struct Case {
    std::string_view input;
    std::string_view href;
  } cases[] = {
      {"", "http://example.com/api/v1/users?page=2"},
      {"#x", "http://example.com/api/v1/users?page=2#x"},
      {"?q", "http://example.com/api/v1/users?q"},
      {"42", "http://example.com/api/v1/42"},
      {"../../x/./y/..", "http://example.com/x/"},
      {"/root", "http://example.com/root"},
      {"\\\\other.org\\p", "http://other.org/p"},
      {"//other.org", "http://other.org/"},
      {"https:rel", "https://rel/"},
      {"http:rel", "http://example.com/api/v1/rel"},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.input, *base);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, InputCleaning) {
  // Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go, and invalid
  // UTF-8 is read as U+FFFD.
  EXPECT_EQ(parse_url(" \x01http://h/\ta\nb\r \x1f")->href(), "http://h/ab");
  // The stray byte and the cut-off lead byte each become a U+FFFD of their own, hence EF BF BD
  // twice.
  EXPECT_EQ(parse_url("http://h/\xff\xc3")->href(), "http://h/%EF%BF%BD%EF%BF%BD");
}

// Every accessor of a parse, or its error, in one text, so that two parses compare whole.
std::string described(const core::Result<Url, UrlError>& url) {
  if (!url) return "error: " + std::string(url.error().message());
  std::string out;
  // The part is copied at once, so temporaries such as the to_string results may be passed in.
  const auto add = [&out](std::string_view part) {
    out.append(part);
    out.push_back('|');
  };
  // The "+" keeps a present part apart from an absent one: an empty query adds "+", no query adds
  // "-", and a query of "-" adds "+-".
  const auto optional = [&add](std::optional<std::string_view> part) { add(part ? "+" + std::string(*part) : "-"); };
  add(url->href());
  add(url->scheme());
  add(url->is_special() ? "special" : "other");
  add(url->username());
  add(url->password());
  add(std::to_string(static_cast<int>(url->host_kind())));
  add(url->hostname());
  add(url->host());
  add(url->port() ? std::to_string(*url->port()) : "-");
  add(url->port_text());
  add(url->authority());
  add(url->pathname());
  add(url->has_opaque_path() ? "opaque" : "list");
  optional(url->query());
  add(url->search());
  optional(url->fragment());
  add(url->hash());
  add(url->origin());
  return out;
}

// A text that is already its own serialisation is taken without running the parser. The parser
// trims a leading space, which the shortcut never takes, so " " + text runs the parser on the same
// URL: the two parses must agree in every accessor, or in the error, for every text.
void expect_same_as_parser(const std::string& text) {
  // A text the shortcut declines goes through the parser on both sides and can't differ. Only the
  // texts it accepts put it to the test, and a wrongly accepted one shows up here.
  EXPECT_EQ(described(parse_url(text)), described(parse_url(" " + text))) << "input <" << text << ">";
}

TEST(UrlShortcut, AgreesWithTheParserOnOddForms) {
  // The literal with "cher.de" is split because "c" is a hex digit and would otherwise be read as
  // part of the escape before it.
  const std::string_view cases[] = {
      "http://shop.test/stores/12/orders?dry_run=false&currency=EUR", "http://shop.test/", "http://shop.test",
      "http://shop.test?x", "http://shop.test#f", "https://a.b.c/x/y/z/", "http://a.b./", "http://localhost:8000/x",
      // IPv4 hosts, in their own form and in others.
      "http://127.0.0.1:8000/a", "http://127.0.0.1/", "http://0.0.0.0/", "http://255.255.255.255/",
      "http://127.1/", "http://0x7f.0.0.1/", "http://127.0.0.01/", "http://1.2.3.4.5/", "http://256.1.1.1/",
      "http://a.0x/", "http://a.09/", "http://1.2.3.4./", "http://1.2.3/", "http://4294967295/", "http://a.1/",
      // IPv6 hosts.
      "http://[::1]:8080/x", "http://[0:0::1]/", "http://[::1]/", "http://[1:2::]/?q", "http://[::1/",
      // Ports.
      "http://h:0/", "http://h:08080/", "http://h:00/", "http://h:65535/", "http://h:65536/", "http://h:/",
      "http://h:1:2/", "http://h:1a/", "https://h:443/", "https://h:80/", "ws://h:80/", "wss://h:443/",
      "ftp://h:21/", "ftp://h:22/x", "ws://h:81/", "http://:80/",
      // Capitals, credentials, backslashes and missing slashes.
      "http://Shop.Test/", "HTTP://h/", "hTtp://h/", "http://u:p@h/", "http://@h/", "http://u@/",
      "http://h\\a", "http://h/a\\b", "http:///h/", "http:h/", "http:/h/", "http:\\\\h/",
      // Dot segments.
      "http://h/a/./b", "http://h/a/../b", "http://h/a/%2e/b", "http://h/a/%2E%2e/b", "http://h/.%2E/b",
      "http://h/.", "http://h/..", "http://h/a/.", "http://h/a/..", "http://h/a/.b", "http://h/...", "http://h/..a",
      "http://h/a/..?q", "http://h/a/.#f",
      // Escapes, valid and not, and bytes the parser escapes.
      "http://h/%zz", "http://h/%41", "http://h/%", "http://h/%4", "http://h/a b", "http://h/a%20b",
      "http://h/{x}", "http://h/^", "http://h/`", "http://h/\"", "http://h/<>", "http://h/a'b", "http://h/\x7f",
      "http://h/\t", "http://h/a\nb", "http://h/\xc3\xa9", "http://h/\xff", "http://h/a ", "http://h/ a",
      // Queries and fragments, empty or not.
      "http://h/?", "http://h/#", "http://h/?#", "http://h?#", "http://h/?a'b", "http://h/?a\"b", "http://h/?a b",
      "http://h/?a%zzb", "http://h/?a`b{}", "http://h/#a`b", "http://h/#a#b", "http://h/?a#b?c", "http://h/#a b",
      "http://h/?a=1&a=2&&b", "http://h/?\xc3\xa9", "http://h/#\xc3\xa9", "http://h/#'", "http://h/?<>",
      // Paths with empty segments.
      "http://h//x", "http://h/x//", "http://h///",
      // Hosts the parser changes or refuses.
      "http://xn--nxasmq6b/", "http://h%41/", "http://h%2e/", "http://h.-/", "http://a_b/", "http://a*b/",
      "http://a<b/", "http://a^b/", "http://a|b/", "http://b\xc3\xbc" "cher.de/", "http://\xef\xbc\xa1/",
      // Schemes without the shortcut.
      "file:///x", "file://h/x", "mailto:x", "foo://h/x", "sc://H/x", "javascript:alert(1)", "", "h/x", "//h/x",
  };
  for (const std::string_view text : cases) expect_same_as_parser(std::string(text));
}

TEST(UrlShortcut, AgreesWithTheParserOnEveryTestDataCase) {
  const json::Value data = load_wpt("urltestdata.json");
  ASSERT_TRUE(data.is_array());
  for (const json::Value& test : data.as_array()) {
    if (!test.is_object()) continue;
    // The base is left out, so a relative input compares the two error texts. The expected href is
    // tried as well, because a finished serialisation is the kind of text the shortcut is meant to
    // take.
    expect_same_as_parser(test.get("input")->as_string());
    if (const json::Value* href = test.get("href"); href && href->is_string()) expect_same_as_parser(href->as_string());
  }
}

TEST(UrlShortcut, AgreesWithTheParserOnRandomTexts) {
  // Texts near the shortcut's edges: a special scheme and "//", then bytes that each matter somewhere.
  constexpr std::string_view kPrefixes[] = {"http://", "https://", "ws://", "ftp://", "file://", "http:/"};
  // The last two bytes form an e-acute but are drawn one at a time, so the texts hold broken UTF-8
  // far more often than the whole character.
  constexpr std::string_view kBytes = "ab0129x.-_:/?#%eE@[]\\ \t'\"`{}^<>|*A\xc3\xa9";
  // The fixed seed gives the same texts on each run, so a failure can be repeated. It must not be
  // zero, since the shifts and XORs below would then yield zero for ever.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&state](std::size_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
  };
  for (int round = 0; round < 30000; ++round) {
    std::string text(kPrefixes[next(std::size(kPrefixes))]);
    // Gives 0 to 15 bytes, so a bare prefix is tried too. The order of the draws decides the
    // texts, and an extra draw would change all that follow.
    const std::size_t length = next(16);
    for (std::size_t i = 0; i < length; ++i) text.push_back(kBytes[next(kBytes.size())]);
    expect_same_as_parser(text);
  }
}

// The sharp s survives as "xn--fa-hia" and is not turned into "ss". The third name starts with
// U+200D, a joiner that is not allowed without a fitting character before it. An empty result
// counts as a failure, as the soft hyphen shows.
TEST(UrlHost, DomainToAscii) {
  EXPECT_EQ(domain_to_ascii("ExAmPle.ORG"), "example.org");
  EXPECT_EQ(domain_to_ascii("fa\xc3\x9f.de"), "xn--fa-hia.de");
  EXPECT_EQ(domain_to_ascii("\xe2\x80\x8d.example"), core::fail(UrlErrorKind::IdnaError));
  EXPECT_EQ(domain_to_ascii("\xc2\xad"), core::fail(UrlErrorKind::IdnaError));  // maps to nothing
}

}  // namespace
}  // namespace kestrova::text
