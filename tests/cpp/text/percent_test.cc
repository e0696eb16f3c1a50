/*
 * Tests percent-encoding with the fixed encode sets and with byte sets built by the caller,
 * percent-decoding, and the form-urlencoded format made from both. One probe string holding the
 * bytes on which the sets differ is encoded with each set, so a row shows that set in full. The
 * last test runs the web platform test data through the URL parser and through percent_encode,
 * which must agree.
 */
#include "text/percent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/reader.h"
#include "text/url.h"

namespace kestrova::text {
namespace {

// Every ASCII punctuation character, a C0 control, DEL and a non-ASCII letter: the bytes in which
// the encode sets differ.
constexpr std::string_view kProbe = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\x1f\x7f\xc3\xa9";

// Only Component and FormUrlencoded escape '%' itself; the other sets let it through, so escapes
// already in a text stay as they are. Query and SpecialQuery differ in the apostrophe alone.
TEST(PercentEncode, EachSetEncodesExactlyItsBytes) {
  struct Case {
    EncodeSet set;
    std::string_view expected;
  } cases[] = {
      {EncodeSet::C0Control, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~%1F%7F%C3%A9"},
      {EncodeSet::Fragment, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~%1F%7F%C3%A9"},
      {EncodeSet::Query, "%20!%22%23$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~%1F%7F%C3%A9"},
      {EncodeSet::SpecialQuery, "%20!%22%23$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~%1F%7F%C3%A9"},
      {EncodeSet::Path, "%20!%22%23$%&'()*+,-./:;%3C=%3E%3F@[\\]%5E_%60%7B|%7D~%1F%7F%C3%A9"},
      {EncodeSet::Userinfo,
       "%20!%22%23$%&'()*+,-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~%1F%7F%C3%A9"},
      {EncodeSet::Component,
       "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~%1F%7F%C3%A9"},
      {EncodeSet::FormUrlencoded,
       "%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%7E%1F%7F"
       "%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_encode(kProbe, c.set), c.expected) << static_cast<int>(c.set);
    // The probe has no letters or digits, so their exemption from each set is checked here.
    for (unsigned char byte : std::string_view("AZaz09")) EXPECT_FALSE(in_encode_set(c.set, byte));
  }
  // The last argument writes a space as '+'. A real plus sign must then become %2B, or a reader
  // could not tell the two apart.
  EXPECT_EQ(percent_encode("a b+c", EncodeSet::FormUrlencoded, true), "a+b%2Bc");
  EXPECT_EQ(percent_encode(std::string_view("\0", 1), EncodeSet::C0Control), "%00");
}

// A caller's own set: exactly its bytes are escaped, high bytes only when the set holds them.
TEST(PercentEncode, CallerChosenByteSet) {
  constexpr ByteSet kAlphanumeric = ByteSet().with_range('0', '9').with_range('A', 'Z').with_range('a', 'z');
  // The complement spans all 256 byte values, so the two bytes of the non-ASCII letter are escaped
  // too.
  EXPECT_EQ(percent_encode(kProbe, kAlphanumeric.complement()),
            "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C%2D%2E%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%5F%60%7B%7C%7D%7E%1F%7F%C3%A9");
  // The length of 6 is given because the zero byte would otherwise end the text after "aZ09".
  EXPECT_EQ(percent_encode(std::string_view("aZ09\x00\xff", 6), kAlphanumeric.complement()), "aZ09%00%FF");
  constexpr ByteSet kSeparators = ByteSet().with("%@|");
  EXPECT_EQ(percent_encode(kProbe, kSeparators), " !\"#$%25&'()*+,-./:;<=>?%40[\\]^_`{%7C}~\x1f\x7f\xc3\xa9");
  EXPECT_EQ(percent_encode("", kSeparators), "");
  EXPECT_FALSE(ByteSet().contains(0x80));
  // Both ends of a range belong to it, up to the highest byte.
  EXPECT_TRUE(ByteSet().with_range(0x80, 0xFF).contains(0xFF));
}

// Decoding is a single pass: "%2525" becomes "%25" and is not decoded again. A '%' without two hex
// digits is copied and reading goes on right after it, so "%4%41" gives "%4" and then "A". The
// plus sign stays, as it means a space only in form data.
TEST(PercentDecode, DecodesOnlyWellFormedEscapes) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"%41%4a%4A", "AJJ"},   {"%", "%"},         {"%4", "%4"},           {"a%2", "a%2"},
      {"%zz", "%zz"},         {"%%41", "%A"},     {"%4%41", "%4A"},       {"%G1%1G", "%G1%1G"},
      {"%C3%A9", "\xc3\xa9"}, {"%ff", "\xff"},    {"%2525", "%25"},       {"+", "+"},
      {"", ""},               {"%00x", std::string_view("\0x", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

TEST(FormUrlencoded, ParsesAndSerialisesPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Pairs are split at '&', empty pieces are dropped, and the first '=' ends the name, so "f=a=b"
  // has the value "a=b". A piece without '=' gets an empty value. The byte from %FF is not valid
  // UTF-8 and becomes U+FFFD.
  EXPECT_EQ(parse_form_urlencoded("a=1&&b=%20+c&=x&d&e=%ZZ&%FF=1&f=a=b"),
            (Pairs{{"a", "1"},
                   {"b", "  c"},
                   {"", "x"},
                   {"d", ""},
                   {"e", "%ZZ"},
                   {"\xef\xbf\xbd", "1"},
                   {"f", "a=b"}}));
  // Splitting comes before decoding; otherwise the decoded '&' would cut the pair in two.
  EXPECT_EQ(parse_form_urlencoded("%2B=%26"), (Pairs{{"+", "&"}}));
  EXPECT_EQ(serialize_form_urlencoded({{"a b", "\xc3\xbc&=~*"}, {"", ""}}),
            "a+b=%C3%BC%26%3D%7E*&=");
}

TEST(FormUrlencoded, ComponentsDecodeAloneWhateverTheBuffersHeldBefore) {
  struct Case {
    std::string_view raw;
    std::string_view decoded;
  } cases[] = {
      {"plain", "plain"},     {"a+b", "a b"},   {"%41%2b", "A+"},         {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xef\xbf\xbd"}, {"", ""},         {"%ff", "\xef\xbf\xbd"}, {"a\x80", "a\xef\xbf\xbd"},
      {"%zz", "%zz"},         {"x=y", "x=y"},   {"+", " "},
  };
  // One pair of buffers for every case, forwards and backwards, as the query reader uses them.
  std::string out;
  std::string scratch;
  // The second pass runs in reverse, so each case follows a different neighbour and text left in a
  // buffer by a longer or shorter one would show.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      decode_form_component(c.raw, out, scratch);
      EXPECT_EQ(out, c.decoded) << c.raw;
    }
  }
}

// percent-encoding.json gives, per input, the query text a document in each encoding produces.
// The URL parser only encodes as UTF-8, so the other encodings' outputs do not apply and are not
// checked; the fragment is UTF-8 in every document.
TEST(PercentEncodingWpt, Utf8CasesThroughQueryAndFragment) {
  std::ifstream file(std::string(KESTROVA_DATA_DIR) + "/wpt-url/percent-encoding.json",
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto data = json::read_json(text.str());
  ASSERT_TRUE(data.has_value());
  int count = 0;
  for (const json::Value& test : data->as_array()) {
    // Entries of the array that are not objects carry no test and are passed over.
    if (!test.is_object()) continue;
    const std::string& input = test.get("input")->as_string();
    const std::string& expected = test.get("output")->get("utf-8")->as_string();
    auto url = parse_url("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << input;
    // One expected text serves query, fragment and percent_encode alike. That holds only for
    // inputs without '#', the apostrophe and the backtick, on which the fragment set and the
    // special query set differ.
    EXPECT_EQ(url->search(), "?" + expected) << input;
    EXPECT_EQ(url->hash(), "#" + expected) << input;
    EXPECT_EQ(percent_encode(input, EncodeSet::SpecialQuery), expected) << input;
    ++count;
  }
  EXPECT_EQ(count, 7);
}

}  // namespace
}  // namespace kestrova::text
