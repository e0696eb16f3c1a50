#include "http/headers.h"

#include <gtest/gtest.h>

namespace kestrova::http {
namespace {

TEST(EqualIgnoreCase, UsesTheFullLowerCaseMapping) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"CONTENT-TYPE", "content-type", true},
      {"", "", true},
      {"a", "", false},
      {"Accept", "Accept-", false},
      {"x-a", "x_a", false},
      // '@' and '[' sit next to 'A' and 'Z'; they must not fold onto '`' and '{'.
      {"@", "`", false},
      {"[", "{", false},
      // U+0130 lower-cases to "i" U+0307: three bytes against two, yet equal.
      {"\xc4\xb0", "i\xcc\x87", true},
      {"X-\xc4\xb0" "D", "x-i\xcc\x87" "d", true},
      {"\xc4\xb0", "i", false},
      {"\xc4\xb0", "I", false},
      // KELVIN SIGN lower-cases to an ASCII 'k'.
      {"\xe2\x84\xaa", "k", true},
      {"\xe2\x84\xaa", "K", true},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},
      // Capital sigma is a small sigma wherever it stands, never the final form.
      {"A\xce\xa3", "a\xcf\x83", true},
      {"A\xce\xa3", "a\xcf\x82", false},
      // Bytes that are not UTF-8 compare as themselves.
      {"a\xff", "A\xff", true},
      {"a\xff", "a\xfe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equal_ignore_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    if (c.equal) {
      EXPECT_EQ(HeaderNameHash{}(c.a), HeaderNameHash{}(c.b)) << c.a << " / " << c.b;
    }
  }
}

TEST(HeaderMap, KeepsTheFirstSpellingAndTheLastValue) {
  HeaderMap headers;
  EXPECT_TRUE(headers.insert("Content-Type", "text/plain"));
  EXPECT_EQ(find_header_ignore_case(headers, "content-type"), "text/plain");
  EXPECT_EQ(find_header_ignore_case(headers, "CONTENT-TYPE"), "text/plain");

  EXPECT_FALSE(headers.insert("content-type", "application/json"));
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers.begin()->first, "Content-Type");
  EXPECT_EQ(headers.begin()->second, "application/json");

  EXPECT_TRUE(headers.insert("X-\xc4\xb0" "D", "1"));
  EXPECT_FALSE(headers.insert("x-i\xcc\x87" "d", "2"));
  EXPECT_EQ(find_header_ignore_case(headers, "X-I\xcc\x87" "D"), "2");
  EXPECT_EQ(find_header_ignore_case(headers, "x-id"), std::nullopt);
  EXPECT_EQ(headers.size(), 2u);
}

TEST(HeaderMap, EmptyMapFindsNothing) {
  const HeaderMap headers;
  EXPECT_EQ(find_header_ignore_case(headers, "accept"), std::nullopt);
  EXPECT_EQ(find_header_ignore_case(headers, ""), std::nullopt);
}

TEST(HeaderMap, ManyNamesStayDistinct) {
  HeaderMap headers;
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(headers.insert("X-Header-" + std::to_string(i), std::to_string(i)));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(find_header_ignore_case(headers, "x-HEADER-" + std::to_string(i)), std::to_string(i));
  }
  EXPECT_EQ(headers.size(), 200u);
}

}  // namespace
}  // namespace kestrova::http
