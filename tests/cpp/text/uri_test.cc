/*
 * Runs tables of inputs with exact expected texts through URI parsing, resolution, dot-segment
 * removal, normalisation and error messages. A parse holds views into the caller's string, so that
 * string has to outlive the parse and any result that borrows from it. Resolved and normalised
 * URIs are parsed again and their component offsets compared, because correct text can hide wrong
 * offsets.
 */
#include "text/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::text {
namespace {

// The components of a parse, printed as one line so that a table can state them.
std::string describe(std::string_view text, UriSyntax syntax = UriSyntax::Uri) {
  auto parsed = parse_uri_reference(text, syntax);
  if (!parsed) return "error: " + parsed.error().message();
  const auto show = [](std::optional<std::string_view> part) {
    return part ? "<" + std::string(*part) + ">" : std::string("-");
  };
  return "scheme=" + show(parsed->scheme()) + " userinfo=" + show(parsed->userinfo()) +
         " host=" + show(parsed->host()) + " port=" + show(parsed->port()) + " path=<" +
         std::string(parsed->path()) + "> query=" + show(parsed->query()) +
         " fragment=" + show(parsed->fragment());
}

// A part is present when its delimiter is, even with nothing after it: "?" has an empty query and
// "//" an empty host. Without "//" there is no authority, so the "@" in "mailto:a@b" belongs to
// the path. A colon after the first slash can't end a scheme, which makes "a/b:c" a plain path.
TEST(ParseUriReference, SplitsComponents) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"http://user:pw@Example.COM:8080/a/b?q=1&r#frag",
       "scheme=<http> userinfo=<user:pw> host=<Example.COM> port=<8080> path=</a/b> query=<q=1&r> "
       "fragment=<frag>"},
      {"", "scheme=- userinfo=- host=- port=- path=<> query=- fragment=-"},
      {"#", "scheme=- userinfo=- host=- port=- path=<> query=- fragment=<>"},
      {"?", "scheme=- userinfo=- host=- port=- path=<> query=<> fragment=-"},
      {"//h", "scheme=- userinfo=- host=<h> port=- path=<> query=- fragment=-"},
      {"//", "scheme=- userinfo=- host=<> port=- path=<> query=- fragment=-"},
      {"json-schema:///", "scheme=<json-schema> userinfo=- host=<> port=- path=</> query=- fragment=-"},
      {"urn:example:a?b#c", "scheme=<urn> userinfo=- host=- port=- path=<example:a> query=<b> fragment=<c>"},
      {"http://h:/", "scheme=<http> userinfo=- host=<h> port=<> path=</> query=- fragment=-"},
      {"http://[::1]:80/x", "scheme=<http> userinfo=- host=<[::1]> port=<80> path=</x> query=- fragment=-"},
      {"http://[v7.a:b]", "scheme=<http> userinfo=- host=<[v7.a:b]> port=- path=<> query=- fragment=-"},
      {"a/b:c", "scheme=- userinfo=- host=- port=- path=<a/b:c> query=- fragment=-"},
      {"./a:b", "scheme=- userinfo=- host=- port=- path=<./a:b> query=- fragment=-"},
      {"#/definitions/a%20b", "scheme=- userinfo=- host=- port=- path=<> query=- fragment=</definitions/a%20b>"},
      {"g?y/./x#s?/", "scheme=- userinfo=- host=- port=- path=<g> query=<y/./x> fragment=<s?/>"},
      {"mailto:a@b", "scheme=<mailto> userinfo=- host=- port=- path=<a@b> query=- fragment=-"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), c.expected) << c.text;
}

TEST(ParseUriReference, ReportsWhereParsingStopped) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a b", "unexpected character at index 1"},
      {"http://a/b c", "unexpected character at index 10"},
      {"1a:b", "unexpected character at index 2"},
      {":a", "unexpected character at index 0"},
      {"a#b#c", "unexpected character at index 3"},
      {"http://a:8x/", "unexpected character at index 10"},
      {"http://a b/", "unexpected character at index 8"},
      {"%", "invalid percent-encoded octet at index 0"},
      {"/a%2", "invalid percent-encoded octet at index 2"},
      {"/a%zz", "invalid percent-encoded octet at index 2"},
      {"http://h/?%g0", "invalid percent-encoded octet at index 10"},
      {"http://[::1::2]/", "invalid IPv6 address at index 8"},
      {"http://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address at index 8"},
      {"http://[1.2.3.4]", "invalid IPv6 address at index 8"},
      {"http://[::1", "unexpected character at index 11"},
      {"http://[::1]x", "unexpected character at index 12"},
      {"http://[v.x]", "unexpected character at index 9"},
      {"caf\xc3\xa9", "unexpected character at index 3"},
      {"a\\b", "unexpected character at index 1"},
      {"{x}", "unexpected character at index 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), "error: " + std::string(c.expected)) << c.text;
}

// An address has eight groups, and "::" stands for at least one of them. So "1:2:3:4:5:6:7::" has
// room for it, while "1::2:3:4:5:6:7:8" already spells out all eight. A dotted IPv4 tail fills the
// last two groups, so six groups may come before it.
TEST(ParseUriReference, Ipv6Literals) {
  const char* valid[] = {"::",        "::1",           "1::",           "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::",
                         "::2:3:4:5:6:7:8", "::ffff:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "fe80::aBcD"};
  for (const char* address : valid) {
    EXPECT_TRUE(parse_uri_reference("//[" + std::string(address) + "]")) << address;
  }
  const char* invalid[] = {"",          ":",           ":::",          "1:2:3:4:5:6:7",   "1::2:3:4:5:6:7:8",
                           "12345::",   "1:",          ":1::",         "::1.2.3",         "::1.2.3.04",
                           "::256.1.1.1", "1.2.3.4::", "g::"};
  for (const char* address : invalid) {
    EXPECT_FALSE(parse_uri_reference("//[" + std::string(address) + "]")) << address;
  }
}

TEST(ParseUriReference, IriSyntaxAllowsUcscharsWhereRfc3987Does) {
  // é (U+00E9) anywhere but the scheme; a private-use character (U+E000) only in the query.
  EXPECT_EQ(describe("http://\xc3\xa9x.org/caf\xc3\xa9?\xee\x80\x80#\xc3\xa9", UriSyntax::Iri),
            "scheme=<http> userinfo=- host=<\xc3\xa9x.org> port=- path=</caf\xc3\xa9> "
            "query=<\xee\x80\x80> fragment=<\xc3\xa9>");
  EXPECT_EQ(describe("/\xee\x80\x80", UriSyntax::Iri), "error: unexpected character at index 1");
  // Malformed UTF-8, a surrogate and a non-character are refused.
  EXPECT_EQ(describe("/a\xc3", UriSyntax::Iri), "error: unexpected character at index 2");
  // ED A0 80 would decode to the surrogate U+D800, and EF BF BF below decodes to the non-character
  // U+FFFF. Both are refused at their first byte, index 1, just after the slash.
  EXPECT_EQ(describe("/\xed\xa0\x80", UriSyntax::Iri), "error: unexpected character at index 1");
  EXPECT_EQ(describe("/\xef\xbf\xbf", UriSyntax::Iri), "error: unexpected character at index 1");
  // A scheme is ASCII, so this reads as a relative path whose first segment holds a ':'.
  EXPECT_EQ(describe("\xc3\xa9:x", UriSyntax::Iri), "error: unexpected character at index 2");
}

// Here a text without a scheme is an error and not a relative reference. "foo" runs out at 3,
// where the colon should be, and "/a:b" stops at 0 because a slash can't begin a scheme.
TEST(ParseUri, RequiresAScheme) {
  EXPECT_TRUE(parse_uri("urn:x#f"));
  EXPECT_EQ(parse_uri("foo").error(), (UriParseError{UriParseError::Kind::UnexpectedCharacter, 3}));
  EXPECT_EQ(parse_uri("/a:b").error(), (UriParseError{UriParseError::Kind::UnexpectedCharacter, 0}));
  EXPECT_EQ(parse_uri("").error(), (UriParseError{UriParseError::Kind::UnexpectedCharacter, 0}));
}

TEST(ParseUriReference, RecomposesToItsText) {
  const char* texts[] = {"http://u@h:1/p?q#f", "", "#", "?", "//", "///", "a:", "a:/", "a://", "//h?#",
                         "../x;y", "http://[::1]"};
  for (const char* text : texts) {
    auto parsed = parse_uri_reference(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(recompose_uri(*parsed), text);
  }
}

// Resolves against a base and re-parses the result, so that the offsets the resolver computed are
// checked against what a fresh parse finds.
std::string resolve(std::string_view base_text, std::string_view reference_text) {
  // The base needs a scheme, while the reference may be relative. "parse error" matches no
  // expected text, so a malformed table row shows up as a failure.
  auto base = parse_uri(base_text);
  auto reference = parse_uri_reference(reference_text);
  if (!base || !reference) return "parse error";
  auto resolved = resolve_uri(*base, *reference);
  if (!resolved) return "error: " + std::string(message(resolved.error()));
  auto reparsed = parse_uri(resolved->text());
  if (!reparsed) return "unparseable result: " + std::string(resolved->text());
  // Comparing only text could not show a host or path boundary that was computed one byte off.
  if (!(reparsed->parts() == resolved->view().parts())) return "wrong offsets: " + std::string(resolved->text());
  return std::string(resolved->text());
}

struct ResolveCase {
  const char* reference;
  const char* expected;
};

// A relative path replaces what follows the last slash of the base path, and then the dot segments
// go: "../g" becomes "/b/c/../g" and then "/b/g". The base's query survives only when the
// reference has no scheme, authority, path or query, as in "" and "#s"; "?y" keeps the path but
// replaces "q".
TEST(ResolveUri, Rfc3986NormalExamples) {
  const ResolveCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  };
  for (const ResolveCase& c : cases) EXPECT_EQ(resolve("http://a/b/c/d;p?q", c.reference), c.expected) << c.reference;
}

// Surplus ".." segments stop at the root, so "/b/c/../../../g" gives "/g". Only a segment that is
// exactly "." or ".." counts: "g." and "..g" stay, and dots in a query or fragment are left alone.
TEST(ResolveUri, Rfc3986AbnormalExamples) {
  const ResolveCase cases[] = {
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      // Strict: the scheme of the reference is kept even though it equals the base's.
      {"http:g", "http:g"},
  };
  for (const ResolveCase& c : cases) EXPECT_EQ(resolve("http://a/b/c/d;p?q", c.reference), c.expected) << c.reference;
}

TEST(ResolveUri, OtherBases) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"json-schema:///", "#/$defs/a", "json-schema:///#/$defs/a"},
      {"json-schema:///", "item", "json-schema:///item"},
      {"json-schema:///", "http://x/y", "http://x/y"},
      {"http://a", "b", "http://a/b"},
      {"http://a", "?q", "http://a?q"},
      {"http://u@a:1/x", "y", "http://u@a:1/y"},
      {"foo:/a/b", "../../../c", "foo:/c"},
      {"foo:", "bar", "foo:bar"},
      {"urn:example:a", "#f", "urn:example:a#f"},
      {"urn:example:a", "", "urn:example:a"},
      {"urn:example:a", "tag:x", "tag:x"},
      {"http://a/b/c", "//[::1]:8/./z/../y", "http://[::1]:8/y"},
      {"http://a/b/c", "ftp://h/a/./b/../c?x#y", "ftp://h/a/c?x#y"},
      {"http://a/b/c", "?", "http://a/b/c?"},
      {"http://a/b/c", "#", "http://a/b/c#"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

// A fragment on the base is refused even when it is empty, and even for an empty reference.
// "example:a" has no leading slash and no authority, so nothing can be resolved against it as a
// path, not even "/b". In the last two rows "/a/..//c" and "/.//c" both reduce to "//c", which
// must not directly follow a scheme.
TEST(ResolveUri, RefusesWhatHasNoMeaning) {
  struct Case {
    const char* base;
    const char* reference;
    UriResolveError expected;
  } cases[] = {
      {"http://a/b#f", "c", UriResolveError::BaseHasFragment},
      {"http://a/b#", "", UriResolveError::BaseHasFragment},
      {"urn:example:a", "b", UriResolveError::RootlessBaseWithoutAuthority},
      {"urn:example:a", "?q", UriResolveError::RootlessBaseWithoutAuthority},
      {"urn:example:a", "/b", UriResolveError::RootlessBaseWithoutAuthority},
      // "foo://c" would read "c" as an authority.
      {"foo:/a/b", "..//c", UriResolveError::PathUnderflow},
      {"http://a/b", "foo:/.//c", UriResolveError::PathUnderflow},
  };
  for (const Case& c : cases) {
    auto base = parse_uri(c.base);
    auto reference = parse_uri_reference(c.reference);
    ASSERT_TRUE(base && reference);
    auto resolved = resolve_uri(*base, *reference);
    // The streamed text is evaluated only when the assertion fails, which is when resolved holds a
    // value to read.
    ASSERT_FALSE(resolved) << c.base << " + " << c.reference << " gave " << resolved->text();
    EXPECT_EQ(resolved.error(), c.expected) << c.base << " + " << c.reference;
  }
}

TEST(ResolveUri, BorrowsAnInputThatIsTheResult) {
  const std::string base_text = "http://a/b/c";
  auto base = parse_uri(base_text);
  ASSERT_TRUE(base);

  // The parse below is a temporary that dies with its statement, but its views point into this
  // string, so the string needs a name that lives on.
  const std::string absolute = "https://x/y?z#w";
  auto same = resolve_uri(*base, *parse_uri_reference(absolute));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->is_borrowed());
  EXPECT_EQ(same->text().data(), absolute.data());

  // An empty reference selects the base itself, so the result points into base_text and not into
  // this string.
  const std::string empty;
  auto base_again = resolve_uri(*base, *parse_uri_reference(empty));
  ASSERT_TRUE(base_again);
  EXPECT_TRUE(base_again->is_borrowed());
  EXPECT_EQ(base_again->text().data(), base_text.data());

  const std::string dotted = "https://x/./y";
  auto rebuilt = resolve_uri(*base, *parse_uri_reference(dotted));
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->is_borrowed());
  EXPECT_EQ(rebuilt->text(), "https://x/y");

  // An owned copy outlives the inputs it was made from.
  OwnedUri owned = std::move(*same).to_owned();
  // same was moved from in the statement above, so only the owned copy is read here.
  EXPECT_EQ(owned.view().host(), "x");
}

// A ".." drops the segment kept before it, so "mid/content=5/../6" gives "mid/6"; at the very
// start of a relative path it is just removed. A final dot segment leaves its slash: "/a/b/.."
// gives "/a/", and "a/.." gives "/". Empty segments count too, so the ".." in "//..//b" removes
// one of them.
TEST(RemoveDotSegments, FollowsTheRfcAlgorithm) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/..", "/"},
      {"/.", "/"},
      {"..", ""},
      {"../a", "a"},
      {"./a/./b/", "a/b/"},
      {"a/..", "/"},
      {"a/../", "/"},
      {"/a/b/..", "/a/"},
      {"//..//b", "//b"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> removed = remove_dot_segments(c.path);
    ASSERT_TRUE(removed) << c.path;
    EXPECT_EQ(*removed, c.expected) << c.path;
  }
  // Without a dot segment the result is nullopt and not a copy, so a caller can keep using its own
  // path. "a.." and "a/.../b" contain dots but no segment that is exactly "." or "..".
  for (const char* unchanged : {"", "/", "/a/b", "a..", "/.a/b./..c", "a/.../b"}) {
    EXPECT_EQ(remove_dot_segments(unchanged), std::nullopt) << unchanged;
  }
}

// Scheme and host are lowered, while userinfo, path and query keep their case. An escape is
// decoded when it stands for an unreserved character, and otherwise only gets capital digits,
// because decoding "%2F" would add a path separator. Decoding has to come before the other steps:
// "%41%62" becomes "AB" and then "ab", and "/%2e%2E/a" becomes "/../a" and then "/a".
TEST(NormalizeUri, AppliesSyntaxBasedNormalisation) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"HTTP://User@Example.COM:80/A/./b/../C?Q=%7e#F%3a", "http://User@example.com:80/A/C?Q=~#F%3A"},
      {"eXAMPLE://a/./b/../b/%63/%7bfoo%7d", "example://a/b/c/%7Bfoo%7D"},
      {"http://%41%62.com/%2Fx", "http://ab.com/%2Fx"},
      {"http://[FE80::A]/", "http://[fe80::a]/"},
      {"HTTP://%7EX/%2e%2E/a", "http://~x/a"},
      // Relative references keep their dot segments; their other parts are normalised.
      {"../A/%7a", "../A/z"},
      // Removing the dots here would leave a path starting with "//" and no authority.
      {"foo:/.//C", "foo:/.//C"},
      {"Foo:/.//c", "foo:/.//c"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_uri_reference(c.text);
    ASSERT_TRUE(parsed) << c.text;
    MaybeOwnedUri normalized = normalize_uri(*parsed);
    EXPECT_EQ(normalized.text(), c.expected) << c.text;
    auto reparsed = parse_uri_reference(normalized.text());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->parts(), normalized.view().parts()) << c.text;
    // Normalising twice changes nothing more.
    EXPECT_EQ(normalize_uri(normalized.view()).text(), normalized.text());
  }
}

// A relative reference keeps its dots, so "../a/B" counts as normal already, and so does "%2F"
// with its capital digit. Equal data pointers show that nothing was copied.
TEST(NormalizeUri, BorrowsANormalInput) {
  for (const char* text : {"json-schema:///", "http://example.com/a/b?x=%2F#/$defs/x", "urn:uuid:abc", "../a/B"}) {
    auto parsed = parse_uri_reference(text);
    ASSERT_TRUE(parsed);
    MaybeOwnedUri normalized = normalize_uri(*parsed);
    EXPECT_TRUE(normalized.is_borrowed()) << text;
    EXPECT_EQ(normalized.text().data(), parsed->text().data());
  }
}

// These errors are built by hand, so an index need not fit its text: the empty reference reports
// 12. The flag after the text chooses between "URI reference" and "URI" in the message.
TEST(UriError, Messages) {
  const UriParseError at_seven{UriParseError::Kind::UnexpectedCharacter, 7};
  auto base = parse_uri("http://a/b");
  ASSERT_TRUE(base);
  struct Case {
    UriError error;
    const char* expected;
  } cases[] = {
      {{UriError::Parse{"a b", true, {UriParseError::Kind::UnexpectedCharacter, 1}}},
       "Invalid URI reference 'a b': unexpected character at index 1"},
      {{UriError::Parse{"x:%zz", false, {UriParseError::Kind::InvalidPercentEncoding, 2}}},
       "Invalid URI 'x:%zz': invalid percent-encoded octet at index 2"},
      {{UriError::Parse{"", true, {UriParseError::Kind::InvalidIpv6Address, 12}}},
       "Invalid URI reference '': invalid IPv6 address at index 12"},
      {{UriError::Parse{"q", false, at_seven}}, "Invalid URI 'q': unexpected character at index 7"},
      {{UriError::Resolve{"c", OwnedUri(*base), UriResolveError::BaseHasFragment}},
       "Failed to resolve 'c' against 'http://a/b': base should not have fragment"},
      {{UriError::Resolve{"b", OwnedUri(*base), UriResolveError::RootlessBaseWithoutAuthority}},
       "Failed to resolve 'b' against 'http://a/b': when base has a rootless path and no authority, "
       "reference should either have scheme, be empty or start with '#'"},
      {{UriError::Resolve{"..//c", OwnedUri(*base), UriResolveError::PathUnderflow}},
       "Failed to resolve '..//c' against 'http://a/b': underflow occurred in path resolution"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.expected);
  // The debug checks pick rows by position, 0 and 4, so a new row belongs at the end of the table.
  EXPECT_EQ(cases[0].error.debug(),
            "Parse { uri: \"a b\", is_reference: true, error: UnexpectedCharacter { index: 1 } }");
  EXPECT_EQ(cases[4].error.debug(), "Resolve { uri: \"c\", base: \"http://a/b\", error: BaseHasFragment }");
}

TEST(UriReference, WithoutFragmentCutsAtTheHash) {
  auto parsed = parse_uri("http://a/b?q#frag");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text_without_fragment(), "http://a/b?q");
  UriReference cut = parsed->without_fragment();
  EXPECT_FALSE(cut.has_fragment());
  EXPECT_EQ(cut.query(), "q");
  // resolve_uri refuses a base with a fragment, so this passes only if the cut left none, not even
  // an empty one.
  EXPECT_TRUE(resolve_uri(cut, *parse_uri_reference("c")));
}

}  // namespace
}  // namespace kestrova::text
