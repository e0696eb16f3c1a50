/*
 * Checks the text rules for URIs, IRIs, URI templates and JSON Pointers directly, without
 * compiling a schema. Apart from the IRI test, each test walks tables that pair a text with its
 * expected verdict, and streams the text into the failure message so that a broken row names
 * itself. The URI scan is also called on its own, because it has a third answer besides valid and
 * invalid.
 */
#include "validator/formats/uri_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::validator::formats {
namespace {

struct Case {
  std::string text;
  bool valid;
};

TEST(FormatUri, ScanAndFullParse) {
  // A percent sign needs two hex digits after it: %41 passes, while %4 and %zz fail.
  const std::vector<Case> uri = {
      {"s://h/a?b#c", true}, {"s:a", true}, {"x:", true}, {"s://info@host:12/p", true},
      {"s://h:/", true}, {"s://h/a?q?x", true}, {"s://[::1]/", true}, {"s://[::1]:80/a", true},
      {"s://h/%41", true}, {"urn:isbn:0451450523", true},
      {"", false}, {"//h/p", false}, {"1a:b", false}, {"s://a@b@c/", false}, {"s://h:8a/", false},
      {"s://h/a b", false}, {"s://h/%zz", false}, {"s://h/%4", false}, {"s://h/%", false},
      {"s://h/#f#g", false}, {"s://h/b[c]", false}, {"s://h/\xc3\xa4", false},
      {"s://[::1/", false}, {"s://[zz]/", false}, {"s://h/<", false}, {"s://h/\\", false},
  };
  for (const Case& c : uri) EXPECT_EQ(is_valid_uri(c.text), c.valid) << "uri: " << c.text;

  // A reference may lack a scheme, but a colon in its first path segment ends one: "1a:b" fails
  // because a scheme cannot start with a digit, while "./a:b" has a slash before the colon.
  const std::vector<Case> reference = {
      {"", true}, {"a", true}, {"//h/p", true}, {"foo/bar:baz", true}, {"./a:b", true},
      {"?a:b", true}, {"#a:b", true}, {"a:b", true}, {"//[::1]/", true},
      {"1a:b", false}, {"a b", false}, {"#a#b", false}, {"\xc3\xa4", false},
  };
  for (const Case& c : reference) {
    EXPECT_EQ(is_valid_uri_reference(c.text), c.valid) << "uri-reference: " << c.text;
  }
  // The scan leaves an IPv6 literal Undecided although is_valid_uri accepts the same text above,
  // so Undecided must not be read as a refusal.
  EXPECT_EQ(scan_uri("s://[::1]/", true), UriScan::Undecided);
  EXPECT_EQ(scan_uri("s://h/", true), UriScan::Valid);
  EXPECT_EQ(scan_uri("//h/", true), UriScan::Invalid);
}

TEST(FormatIri, AcceptsNonAsciiWhereUriRefuses) {
  // No escape here is followed by a hex digit, because a C++ hex escape would swallow it.
  const std::string iri = "http://\xc3\xa9xample.com/p\xc3\xa4th?q=\xc3\xbc#fr\xc3\xa4g";
  EXPECT_TRUE(is_valid_iri(iri));
  EXPECT_TRUE(is_valid_iri_reference(iri));
  EXPECT_FALSE(is_valid_uri(iri));
  EXPECT_TRUE(is_valid_iri_reference("/p\xc3\xa4th"));
  EXPECT_FALSE(is_valid_iri("/p\xc3\xa4th"));
  EXPECT_FALSE(is_valid_iri("http://h/a b"));
  EXPECT_FALSE(is_valid_iri_reference("\\\\WINDOWS\\fileshare"));
}

TEST(FormatUriTemplate, ExpressionsAndLiterals) {
  // A prefix length has one to four digits and no leading zero: 9999 passes, 0 and 12345 fail.
  const std::vector<Case> cases = {
      {"", true}, {"http://example.com/", true}, {"{var}", true}, {"{+path}/x", true},
      {"{#frag}", true}, {"{var:30}", true}, {"{list*}", true}, {"{x,y}", true}, {"{a.b}", true},
      {"%41", true}, {"it's", true}, {"{var:9999}", true}, {"{%41b}", true},
      {"\xc3\xa4{x}", true}, {"{|x}", true},
      {"{}", false}, {"{", false}, {"{var", false}, {"{var:0}", false}, {"{var:12345}", false},
      {"{a..b}", false}, {"%4", false}, {"%zz", false}, {"a}", false}, {"a b", false},
      {"<", false}, {"|", false}, {"{x,}", false}, {"{+}", false}, {"{%4}", false},
      {"{var:}", false}, {"{a.}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_uri_template(c.text), c.valid) << c.text;
}

TEST(FormatJsonPointer, AbsoluteAndRelative) {
  const std::vector<Case> pointer = {
      {"", true}, {"/", true}, {"//", true}, {"/a~0b", true}, {"/a~1b", true}, {"/~01", true},
      {"/\xc3\xa4 \t", true},
      {"a", false}, {"/~", false}, {"/~2", false}, {"/a~", false}, {"#/a", false},
  };
  for (const Case& c : pointer) EXPECT_EQ(is_valid_json_pointer(c.text), c.valid) << c.text;

  // The thirty-digit count exceeds a 64-bit integer, so converting the prefix to one would break
  // this row.
  const std::vector<Case> relative = {
      {"0", true}, {"0#", true}, {"1/a", true}, {"10/a~1b", true}, {"0/", true},
      {"123456789012345678901234567890#", true},
      {"", false}, {"01", false}, {"1#a", false}, {"1+1/a", false}, {"-1", false}, {"#", false},
      {"/a", false}, {"1/a~", false}, {"0##", false},
  };
  for (const Case& c : relative) {
    EXPECT_EQ(is_valid_relative_json_pointer(c.text), c.valid) << c.text;
  }
}

}  // namespace
}  // namespace kestrova::validator::formats
