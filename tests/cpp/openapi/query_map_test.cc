#include "openapi/route/query_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrova::openapi {
namespace {

using Pairs = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Deep = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

Pairs params_of(const QueryMap& map) {
  Pairs out;
  for (const auto& [key, values] : map.params) out.emplace_back(key, std::vector<std::string>(values.begin(), values.end()));
  return out;
}

Deep deep_of(const QueryMap& map) {
  Deep out;
  for (const auto& [name, properties] : map.deep_objects) {
    for (const auto& [property, values] : properties) {
      out[name][property] = std::vector<std::string>(values.begin(), values.end());
    }
  }
  return out;
}

TEST(ParseQueryStringTest, PairsAreDecodedAndGroupedByKeyInFirstSeenOrder) {
  struct Case {
    std::string url;
    Pairs expected;
  };
  const Case cases[] = {
      {"http://h/p", {}},
      {"http://h/p?", {}},
      {"http://h/p?a=1&b=2&a=3", {{"a", {"1", "3"}}, {"b", {"2"}}}},
      {"http://h/p?a+b=c%20d", {{"a b", {"c d"}}}},
      {"http://h/p?flag&x=", {{"flag", {""}}, {"x", {""}}}},
      {"http://h/p?a=1&&b=2", {{"a", {"1"}}, {"b", {"2"}}}},
      {"http://h/p?=v&k==", {{"", {"v"}}, {"k", {"="}}}},
      {"http://h/p?%FF=%C3%A9%E2", {{"\xEF\xBF\xBD", {"\xC3\xA9\xEF\xBF\xBD"}}}},
      {"http://h/p?a=1#b=2", {{"a", {"1"}}}},
      {"http://h/p?k=1&k=2&k=3&k=4&k=5&k=6", {{"k", {"1", "2", "3", "4", "5", "6"}}}},
  };
  for (const Case& c : cases) {
    auto url = text::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    QueryMap map = new_query_map();
    parse_query_string(map, *url, false);
    EXPECT_EQ(params_of(map), c.expected) << c.url;
    EXPECT_TRUE(map.deep_objects.empty());
  }
}

TEST(ParseQueryStringTest, DeepObjectKeysAreFiledByNameAndProperty) {
  QueryMap map;
  parse_query_text(map, "filter[color]=red&filter[size]=L&filter[color]=blue&[x]=1&a[]=1&a[b]c=1&a[b][c]=2&p%5Bq%5D=3",
                   true);
  const Deep expected = {
      {"filter", {{"color", {"red", "blue"}}, {"size", {"L"}}}},
      {"a", {{"b][c", {"2"}}}},
      {"p", {{"q", {"3"}}}},
  };
  EXPECT_EQ(deep_of(map), expected);
  ASSERT_NE(query_values(map, "filter[color]"), nullptr);
  EXPECT_EQ(query_values(map, "filter[color]")->second.size(), 2u);
  EXPECT_NE(query_values(map, "[x]"), nullptr);
  EXPECT_NE(query_values(map, "p[q]"), nullptr);
  EXPECT_EQ(query_values(map, "filter"), nullptr);
  EXPECT_EQ(query_values(map, "FILTER[color]"), nullptr);
}

}  // namespace
}  // namespace kestrova::openapi
