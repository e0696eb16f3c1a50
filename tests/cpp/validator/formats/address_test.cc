/*
 * Checks the address and identifier formats against tables of texts with their expected verdicts,
 * and then the cache for regex checks. The format checks are plain functions from text to verdict.
 * The cache carries state: it stores a verdict per pattern and answers from it later, so the order
 * of calls in its test matters.
 */
#include "validator/formats/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validator/formats/regex_format.h"

namespace kestrova::validator::formats {
namespace {

struct Case {
  std::string text;
  bool valid;
};

TEST(FormatIpv4, StrictDottedQuad) {
  const std::vector<Case> cases = {
      {"0.0.0.0", true}, {"255.255.255.255", true}, {"192.168.1.1", true}, {"1.2.3.4", true},
      {"256.1.1.1", false}, {"01.1.1.1", false}, {"1.1.1.00", false}, {"1.1.1.010", false},
      {"1.1.1", false}, {"1.1.1.1.1", false}, {"1..1.1", false}, {"1.1.1.1.", false},
      {"1.1.1.1 ", false}, {"+1.1.1.1", false}, {"0x1.1.1.1", false}, {"1.1.1.1111", false},
      {"0000000001.1.1.1", false}, {"1.1.1.\xd9\xa3", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_ipv4(c.text), c.valid) << c.text;
}

TEST(FormatIpv6, GroupsCompressionAndEmbeddedIpv4) {
  const std::vector<Case> cases = {
      {"::", true}, {"::1", true}, {"1::", true}, {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7::", true}, {"::2:3:4:5:6:7:8", true}, {"::ffff:1.2.3.4", true},
      {"1:2:3:4:5:6:1.2.3.4", true}, {"0001:0db8::ABCD", true}, {"1::1.2.3.4", true},
      {"::1.2.3.4", true}, {"1:2:3:4:5::1.2.3.4", true},
      {":1", false}, {"1:", false}, {"1:2:3:4:5:6:7:8:9", false}, {"1:2:3:4:5:6:7", false},
      {"12345::", false}, {"1::2::3", false}, {":::", false}, {"fe80::1%eth0", false},
      {"[::1]", false}, {"::1/128", false}, {"::1.2.3.04", false}, {"", false},
      {"1:2:3:4:5:6:7:1.2.3.4", false}, {"1:2:3:4:5:6::1.2.3.4", false},
      {"1.2.3.4::", false}, {"1:2:3:4:5:6:7:8::", false}, {"::g", false}, {" ::1", false},
      {"1:2:3:4:5:6:1.2.3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_ipv6(c.text), c.valid) << c.text;
}

// Only the shape 8-4-4-4-12 counts, in either letter case. One row has the right total length with
// its first hyphen one place early.
TEST(FormatUuid, HyphenatedHexadecimalForm) {
  const std::vector<Case> cases = {
      {"00000000-0000-0000-0000-000000000000", true},
      {"2EB8aa08-AA98-11ea-B4aa-73B441D16380", true},
      {"2eb8aa08aa9811eab4aa73b441d16380", false},
      {"{2eb8aa08-aa98-11ea-b4aa-73b441d16380}", false},
      {"2eb8aa0-8aa98-11ea-b4aa-73b441d16380", false},
      {"2eb8aa08-aa98-11ea-b4aa-73b441d1638g", false},
      {"2eb8aa08-aa98-11ea-b4aa-73b441d163800", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_uuid(c.text), c.valid) << c.text;
}

TEST(FormatRegexCache, RemembersBothVerdictsPerCache) {
  RegexCheckCache cache;
  // The table comes into being with the first check, so an unused cache has none.
  EXPECT_FALSE(cache.has_table());
  EXPECT_TRUE(is_valid_regex_cached(cache, "^a+$"));
  EXPECT_FALSE(is_valid_regex_cached(cache, "(?i)a"));
  EXPECT_TRUE(cache.has_table());
  // The refused pattern is stored as well as the accepted one; repeating a pattern below adds no
  // entry.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(is_valid_regex_cached(cache, "^a+$"));
  EXPECT_EQ(cache.size(), 2u);

  // A remembered verdict is answered without checking again.
  cache.remember("^a+$", false);
  // This pattern was accepted above, so false can only come from the entry just overwritten.
  EXPECT_FALSE(is_valid_regex_cached(cache, "^a+$"));

  // Another cache has its own verdicts.
  RegexCheckCache other;
  EXPECT_TRUE(is_valid_regex_cached(other, "^a+$"));
  EXPECT_EQ(other.size(), 1u);
}

}  // namespace
}  // namespace kestrova::validator::formats
