/*
 * Pins down the sort orders of coverage gaps and uncovered keywords. The ordering tests list items
 * out of order, sort their indices and compare the result with an expected permutation, so a
 * failure shows which item moved. The sorts are stable, which makes ties visible: items that
 * compare equal must come out in list order.
 */
#include "reports/orderings.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::ParameterLocation;
using Kind = CoverageGapKind;

// Returns positions, not gaps: element k of the result is the input index of the gap that sorts to
// place k. Empty input gives an empty result.
std::vector<int> gap_order(std::vector<CoverageGap> gaps) {
  std::vector<int> order(gaps.size());
  for (std::size_t i = 0; i < gaps.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return coverage_gap_key(gaps[a]) < coverage_gap_key(gaps[b]); });
  return order;
}

TEST(CoverageGapKey, OneOperationsGapsComeInRankThenParameterThenSchemaPath) {
  const std::vector<CoverageGap> gaps = {
      {Kind::ExampleUnseen, Method::Get, "/p", "", ParameterLocation::Query, "a", "", json::Value::number("0")},        // 0
      {Kind::KeywordNeedsInvalid, Method::Get, "/p", "", ParameterLocation::Query, "a", "/x", {}},  // 1
      {Kind::KeywordMiss, Method::Get, "/p", "", ParameterLocation::Query, "b", "/a", {}},          // 2
      {Kind::KeywordMiss, Method::Get, "/p", "", ParameterLocation::Query, "a", "/b", {}},          // 3
      {Kind::KeywordMiss, Method::Get, "/p", "", ParameterLocation::Query, "a", "/a", {}},          // 4
      {Kind::KeywordNeedsValid, Method::Get, "/p", "", ParameterLocation::Query, "a", "/x", {}},    // 5
      {Kind::ParameterUncovered, Method::Get, "/p", "", ParameterLocation::Query, "a", "", {}},     // 6
      {Kind::ResponseUncovered, Method::Get, "/p", "500", {}, "", "", {}},                          // 7
      {Kind::ResponseUncovered, Method::Get, "/p", "200", {}, "", "", {}},                          // 8: keeps its place
      {Kind::OperationUnseen, Method::Get, "/p", "", {}, "", "", {}},                               // 9
  };
  // After the operation, response and parameter gaps come the misses: parameter a with /a (4) and
  // /b (3) precedes b with /a (2), so the parameter outweighs the schema path.
  EXPECT_EQ(gap_order(gaps), (std::vector<int>{9, 7, 8, 6, 4, 3, 2, 5, 1, 0}));
}

TEST(CoverageGapKey, PathDecidesFirstThenMethodName) {
  const std::vector<CoverageGap> gaps = {
      {Kind::OperationUnseen, Method::Get, "/users", "", {}, "", "", {}},       // 0
      {Kind::OperationUnseen, Method::Get, "/pets/{id}", "", {}, "", "", {}},   // 1
      {Kind::OperationUnseen, Method::Post, "/pets", "", {}, "", "", {}},       // 2
      {Kind::OperationUnseen, Method::Get, "/pets", "", {}, "", "", {}},        // 3
      {Kind::OperationUnseen, Method::Delete, "/pets", "", {}, "", "", {}},     // 4
      {Kind::OperationUnseen, Method::Get, "/Zoo", "", {}, "", "", {}},         // 5: upper case first
      {Kind::OperationUnseen, Method::None, "/pets", "", {}, "", "", {}},       // 6: named TRACE
      {Kind::OperationUnseen, Method::Query, "/pets", "", {}, "", "", {}},      // 7
      {Kind::ParameterUncovered, Method::Get, "/pets", "", ParameterLocation::Header, "x", "", {}},  // 8
      {Kind::ParameterUncovered, Method::Get, "/pets", "", ParameterLocation::Query, "x", "", {}},   // 9: ties 8
  };
  // Z is byte 0x5A and p is 0x70, so /Zoo leads. Within /pets the methods run DELETE, GET, POST,
  // QUERY, TRACE, and inside GET the unseen operation (3) ranks before the parameters (8, 9).
  EXPECT_EQ(gap_order(gaps), (std::vector<int>{5, 4, 3, 8, 9, 2, 7, 6, 1, 0}));
}

TEST(CompareUncoveredKeywords, OrdersByPathMethodParameterSchemaPath) {
  std::vector<UncoveredKeyword> keywords = {
      {"POST", "/a", "x", "/type", ParameterLocation::Query, UncoveredState::Miss},            // 0
      {"GET", "/b", "a", "/type", ParameterLocation::Query, UncoveredState::Miss},             // 1
      {"GET", "/a", "y", "/type", ParameterLocation::Query, UncoveredState::Miss},             // 2
      {"GET", "/a", "x", "/type/1", ParameterLocation::Query, UncoveredState::Miss},           // 3
      {"GET", "/a", "x", "/type", ParameterLocation::Header, UncoveredState::NeedsValid},      // 4
      {"GET", "/a", "x", "/type", ParameterLocation::Query, UncoveredState::NeedsInvalid},     // 5: ties 4
  };
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return compare_uncovered_keywords(keywords[a], keywords[b]); });
  // Items 4 and 5 differ in location and state yet tie, and /type sorts before its extension
  // /type/1.
  EXPECT_EQ(order, (std::vector<int>{4, 5, 3, 2, 0, 1}));
  // The sorted list would look the same if 4 were less than 5; only false in both directions shows
  // that they are equivalent.
  EXPECT_FALSE(compare_uncovered_keywords(keywords[4], keywords[5]));
  EXPECT_FALSE(compare_uncovered_keywords(keywords[5], keywords[4]));
}

TEST(CompareUncoveredKeywords, TextsCompareAsUnsignedBytes) {
  // The first byte of z is 0x7A and that of the other text 0xC3, which is negative as a signed
  // char, so a signed comparison would reverse the result.
  const UncoveredKeyword ascii{"GET", "/a", "z", "", {}, {}};
  const UncoveredKeyword accented{"GET", "/a", "\xC3\xA9", "", {}, {}};
  EXPECT_TRUE(compare_uncovered_keywords(ascii, accented));
  EXPECT_FALSE(compare_uncovered_keywords(accented, ascii));
}

}  // namespace
}  // namespace kestrova::reports
