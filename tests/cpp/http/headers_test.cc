#include "http/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// Maps of every size around the point where a map starts its index, filled with names in other
// spellings (capitals, U+0130 for "i" U+0307, the Kelvin sign for 'k'): each insert and find must
// answer as a search of every name with equal_ignore_case does.
TEST(HeaderMap, AnswersAsASearchOfEveryNameAtEverySize) {
  const auto spelling = [](int i, int variant) {
    const std::string number = std::to_string(i);
    switch (variant % 5) {
      case 0: return "X-Id-" + number;
      case 1: return "x-i\xcc\x87" "d-" + number;
      case 2: return "X-\xc4\xb0" "D-" + number;
      case 3: return "\xe2\x84\xaa-" + number;
      default: return "k-" + number;
    }
  };
  for (int size : {1, 2, 15, 16, 17, 18, 40}) {
    HeaderMap headers;
    std::vector<std::pair<std::string, std::string>> expected;
    const auto search = [&expected](std::string_view name) -> std::optional<std::string_view> {
      for (const auto& [stored, value] : expected) {
        if (equal_ignore_case(stored, name)) return std::string_view(value);
      }
      return std::nullopt;
    };
    for (int i = 0; i < 2 * size; ++i) {
      const std::string name = spelling(i % size, i / size + i);
      const std::string value = std::to_string(i);
      bool fresh = true;
      for (auto& [stored, stored_value] : expected) {
        if (equal_ignore_case(stored, name)) {
          stored_value = value;
          fresh = false;
        }
      }
      if (fresh) expected.emplace_back(name, value);
      EXPECT_EQ(headers.insert(name, value), fresh) << size << " " << name;
      ASSERT_EQ(headers.size(), expected.size()) << size;
      for (int j = 0; j <= size; ++j) {
        for (int variant = 0; variant < 5; ++variant) {
          const std::string probe = spelling(j, variant);
          EXPECT_EQ(headers.find(probe), search(probe)) << size << " " << probe;
        }
      }
    }
    // The first spelling stays, in the order of first insertion.
    ASSERT_EQ(headers.size(), expected.size());
    std::size_t k = 0;
    for (const auto& [name, value] : headers) {
      EXPECT_EQ(name, expected[k].first);
      EXPECT_EQ(value, expected[k].second);
      ++k;
    }
  }
}

TEST(HeaderMap, EqualityIgnoresOrderButNotSpellingOrValue) {
  HeaderMap a;
  a.insert("Accept", "*/*");
  a.insert("Content-Type", "text/plain");
  HeaderMap b;
  b.insert("Content-Type", "text/plain");
  b.insert("Accept", "*/*");
  EXPECT_EQ(a, b);
  HeaderMap respelt;
  respelt.insert("accept", "*/*");
  respelt.insert("Content-Type", "text/plain");
  EXPECT_NE(a, respelt);
  HeaderMap other_value = b;
  other_value.insert("ACCEPT", "text/html");
  EXPECT_NE(a, other_value);
  HeaderMap fewer;
  fewer.insert("Accept", "*/*");
  EXPECT_NE(a, fewer);
  EXPECT_NE(fewer, a);
}

}  // namespace
}  // namespace kestrova::http
