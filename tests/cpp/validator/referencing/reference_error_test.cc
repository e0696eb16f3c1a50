/*
 * Checks the texts, numeric codes, variant names, debug output and value semantics of
 * ReferenceError. Two helpers provoke real failures from the URI parser and resolver and wrap them
 * as text::UriError, so the wording tested for invalid URIs comes from those components and not
 * from hand-made errors. Message tests run tables of an error and its exact text, while the code
 * test relies on arrays whose positions equal the expected codes. The last test covers ownership
 * of the stored strings and equality.
 */
#include "validator/referencing/reference_error.h"

#include <gtest/gtest.h>

#include <string>

#include "text/uri.h"
#include "validator/referencing/registry.h"

namespace kestrova::validator::referencing {
namespace {

// The text must be one that the parser rejects, because the returned error is built from
// parsed.error(). The text is parsed as a URI reference whatever the flag says; is_reference only
// selects the wording, "Invalid URI reference" or "Invalid URI".
text::UriError parse_failure(std::string_view text, bool is_reference) {
  auto parsed = text::parse_uri_reference(text);
  EXPECT_FALSE(parsed.has_value()) << text;
  return text::UriError{text::UriError::Parse{std::string(text), is_reference, parsed.error()}};
}

// Both texts must parse, since the results are dereferenced unchecked; only the resolution step is
// meant to fail. For example "x" and "urn:a:b" are each well formed, but a relative path cannot be
// merged into a base that has a rootless path and no authority.
text::UriError resolve_failure(std::string_view reference, std::string_view base_text) {
  const text::UriReference base = *text::parse_uri(base_text);
  const text::UriReference ref = *text::parse_uri_reference(reference);
  auto resolved = text::resolve_uri(base, ref);
  EXPECT_FALSE(resolved.has_value()) << reference << " against " << base_text;
  // The error needs some resolver code even when resolution unexpectedly succeeds, so
  // BaseHasFragment fills in there. The expectation above has already marked the test as failed by
  // then.
  return text::UriError{text::UriError::Resolve{std::string(reference), text::OwnedUri(base),
                                                resolved ? text::UriResolveError::BaseHasFragment
                                                         : resolved.error()}};
}

// Covers the variants whose message is built from their own fields; InvalidUri, which passes on
// text from the parser or resolver, has its own test below. The empty pointer case shows that the
// quotes stay when there is nothing between them. In "/%C3%28" the byte C3 opens a two-byte UTF-8
// sequence, but 28 is not a continuation byte, so decoding fails.
TEST(ReferenceErrorMessages, EveryVariant) {
  const struct {
    ReferenceError error;
    std::string_view message;
  } cases[] = {
      {ReferenceError::Unretrievable{"http://x.test/a.json", DefaultRetrieverError{}.to_source()},
       "Resource 'http://x.test/a.json' is not present in a registry and retrieving it failed: "
       "Default retriever does not fetch resources"},
      {ReferenceError::Unretrievable{"b.json", SourceError::plain("No base URI is available")},
       "Resource 'b.json' is not present in a registry and retrieving it failed: No base URI is "
       "available"},
      {ReferenceError::PointerToNowhere{"/definitions/missing"},
       "Pointer '/definitions/missing' does not exist"},
      {ReferenceError::PointerToNowhere{""}, "Pointer '' does not exist"},
      {ReferenceError::InvalidPercentEncoding{"/%C3%28", Utf8DecodeFailure{0, 1}},
       "Invalid percent encoding in pointer '/%C3%28': the decoded bytes do not represent valid UTF-8"},
      {ReferenceError::InvalidArrayIndex{"/items/x1", "x1", IndexParseFailure::InvalidDigit},
       "Failed to parse array index 'x1' in pointer '/items/x1'"},
      {ReferenceError::NoSuchAnchor{"foo"}, "Anchor 'foo' does not exist"},
      {ReferenceError::InvalidAnchor{"foo/bar"}, "Anchor 'foo/bar' is invalid"},
      {ReferenceError::UnknownSpecification{"http://x.test/meta#"},
       "Unknown meta-schema: 'http://x.test/meta#'. Custom meta-schemas must be registered in the "
       "registry before use"},
      {ReferenceError::CircularMetaschema{"http://x.test/meta"},
       "Circular meta-schema reference detected at 'http://x.test/meta'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // The sink starts with text already in it, so the comparison fails if display_reference_error
    // overwrites the string instead of appending to it.
    std::string sink = "> ";
    display_reference_error(c.error, sink);
    EXPECT_EQ(sink, "> " + std::string(c.message));
  }
}

TEST(ReferenceErrorMessages, InvalidUriShowsTheParserOrResolverText) {
  const struct {
    text::UriError error;
    std::string_view message;
  } cases[] = {
      {parse_failure("a b", true), "Invalid URI reference 'a b': unexpected character at index 1"},
      {parse_failure("a b", false), "Invalid URI 'a b': unexpected character at index 1"},
      {parse_failure("http://h/%zz", true),
       "Invalid URI reference 'http://h/%zz': invalid percent-encoded octet at index 9"},
      {resolve_failure("x", "urn:a:b"),
       "Failed to resolve 'x' against 'urn:a:b': when base has a rootless path and no authority, "
       "reference should either have scheme, be empty or start with '#'"},
  };
  for (const auto& c : cases) {
    const ReferenceError error(c.error);
    // InvalidUri is the seventh variant counting from zero, so its code is 6 whether the cause was
    // parsing or resolution.
    EXPECT_EQ(error.code(), 6);
    EXPECT_EQ(error.message(), c.message);
  }
  // Where the parser stopped is its own business; the message carries whatever index it reports.
  const text::UriError ipv6 = parse_failure("http://[::g]/", true);
  EXPECT_EQ(ReferenceError(ipv6).message(),
            "Invalid URI reference 'http://[::g]/': invalid IPv6 address at index " +
                std::to_string(std::get<text::UriError::Parse>(ipv6.failure).error.index));

  // The base is shown as resolution saw it: without the fragment it had.
  const text::UriReference base = *text::parse_uri("http://x.test/a#frag");
  const ReferenceError cut(text::UriError{text::UriError::Resolve{
      "b", text::OwnedUri(base.without_fragment()), text::UriResolveError::PathUnderflow}});
  EXPECT_EQ(cut.message(), "Failed to resolve 'b' against 'http://x.test/a': underflow occurred in path resolution");
  const ReferenceError with_fragment(text::UriError{text::UriError::Resolve{
      "b", text::OwnedUri(base), text::UriResolveError::BaseHasFragment}});
  // The error prints the base it holds and does not strip anything itself: given the full base,
  // the message includes "#frag".
  EXPECT_EQ(with_fragment.message(),
            "Failed to resolve 'b' against 'http://x.test/a#frag': base should not have fragment");
}

// Codes are positions in the variant, so inserting or reordering alternatives changes the numbers
// and fails here.
TEST(ReferenceErrorCodes, FollowTheVariantOrderAndNamesAppearInDebug) {
  // The order matters: the element at index n must be the variant whose code is n. A new variant
  // needs an entry here, a name at the same index below, and a higher loop bound.
  const ReferenceError errors[] = {
      ReferenceError::Unretrievable{"u", SourceError::plain("s")},
      ReferenceError::PointerToNowhere{"p"},
      ReferenceError::InvalidPercentEncoding{"p", {}},
      ReferenceError::InvalidArrayIndex{"p", "i", IndexParseFailure::Overflow},
      ReferenceError::NoSuchAnchor{"a"},
      ReferenceError::InvalidAnchor{"a"},
      ReferenceError(parse_failure("a b", true)),
      ReferenceError::UnknownSpecification{"s"},
      ReferenceError::CircularMetaschema{"u"},
  };
  const std::string_view names[] = {"Unretrievable", "PointerToNowhere", "InvalidPercentEncoding",
                                    "InvalidArrayIndex", "NoSuchAnchor", "InvalidAnchor",
                                    "InvalidUri", "UnknownSpecification", "CircularMetaschema"};
  for (std::uint8_t code = 0; code < 9; ++code) {
    EXPECT_EQ(errors[code].code(), code);
    EXPECT_EQ(errors[code].variant_name(), names[code]);
    // Only the start of the debug text is fixed, which leaves the layout of the fields after the
    // name free to change.
    EXPECT_TRUE(errors[code].debug().starts_with(names[code])) << errors[code].debug();
  }
  // The source error's text must reach the debug output in quotes; errors[0] is the Unretrievable
  // whose source is "s".
  EXPECT_NE(errors[0].debug().find("\"s\""), std::string::npos);
}

// Errors may outlive the strings they were made from, so they must hold copies.
TEST(ReferenceErrorValues, OwnTheirTextsAndCompareByContent) {
  std::string anchor = "temporary";
  ReferenceError error = ReferenceError::NoSuchAnchor{anchor};
  // Changes the source string after the error was made. An error that merely viewed it would no
  // longer read "temporary" in the next check.
  anchor.assign("changed");
  EXPECT_EQ(error.message(), "Anchor 'temporary' does not exist");
  EXPECT_EQ(error, ReferenceError(ReferenceError::NoSuchAnchor{"temporary"}));
  // Equal text is not enough for equality: the variant counts too, so NoSuchAnchor and
  // InvalidAnchor differ although both hold "temporary".
  EXPECT_NE(error, ReferenceError(ReferenceError::InvalidAnchor{"temporary"}));
}

}  // namespace
}  // namespace kestrova::validator::referencing
