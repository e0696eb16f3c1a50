#include "validator/node/location.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validator/node/validation_context.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator {
namespace {

TEST(PointerToken, EscapesTildeBeforeSlash) {
  struct Case {
    std::string_view token;
    std::string_view escaped;
  };
  for (const Case& c : {Case{"plain", "plain"}, Case{"a/b~c", "a~1b~0c"}, Case{"~1", "~01"},
                        Case{"//", "~1~1"}, Case{"", ""}}) {
    std::string out = "/x/";
    referencing::push_pointer_token(out, c.token);
    EXPECT_EQ(out, "/x/" + std::string(c.escaped)) << c.token;
    EXPECT_EQ(referencing::escaped_token_size(c.token), c.escaped.size());
  }
}

TEST(Location, JoinsEscapeAndKeepTheOriginal) {
  const Location root;
  EXPECT_TRUE(root.empty());
  EXPECT_EQ(join_location(root, "").text(), "/");
  const Location properties = join_location(root, "properties");
  EXPECT_EQ(join_location(properties, "a~b").text(), "/properties/a~0b");
  EXPECT_EQ(join_location(properties, "a/b").text(), "/properties/a~1b");
  EXPECT_EQ(join_location_index(join_location(root, "items"), 0).text(), "/items/0");
  EXPECT_EQ(join_location_index(root, 18446744073709551615ULL).text(), "/18446744073709551615");
  EXPECT_EQ(properties.text(), "/properties");  // joins never change their input
}

TEST(Location, ConcatWithEmptySuffixSharesTheText) {
  const Location base = Location::from_text("/definitions/a");
  EXPECT_TRUE(concat_location(base, "").shares_text_with(base));
  EXPECT_EQ(concat_location(base, "/type").text(), "/definitions/a/type");
}

TEST(Location, RootAndFirstIndexesAreShared) {
  EXPECT_TRUE(empty_location().shares_text_with(Location()));
  const LazyLocation root;
  EXPECT_TRUE(materialize_location(root).shares_text_with(empty_location()));
  const LazyLocation three = root.push_index(3);
  const Location first = materialize_location(three);
  EXPECT_EQ(first.text(), "/3");
  EXPECT_TRUE(materialize_location(three).shares_text_with(first));
  const LazyLocation sixteen = root.push_index(16);
  const Location a = materialize_location(sixteen);
  EXPECT_EQ(a.text(), "/16");
  EXPECT_FALSE(materialize_location(sixteen).shares_text_with(a));
}

TEST(Location, MaterialisesEscapedNamesAndIndexes) {
  const LazyLocation root;
  const LazyLocation a = root.push_property("a/b");
  const LazyLocation x = a.push_property("~x");
  const LazyLocation zero = x.push_index(0);
  EXPECT_EQ(materialize_location(zero).text(), "/a~1b/~0x/0");
  const LazyLocation big = zero.push_index(18446744073709551615ULL);
  EXPECT_EQ(materialize_location(big).text(), "/a~1b/~0x/0/18446744073709551615");
  EXPECT_EQ(join_location_segment(Location::from_text("/p"), x).text(), "/p/~0x");
}

// 16 segments fit the fixed slots; 17 and more go through the heap list.
TEST(Location, MaterialisesDeepPaths) {
  for (const std::size_t depth : {15u, 16u, 17u, 40u}) {
    std::vector<LazyLocation> chain;
    chain.reserve(depth + 1);
    chain.emplace_back();
    std::string expected;
    for (std::size_t i = 0; i < depth; ++i) {
      if (i % 2 == 0) {
        chain.push_back(chain.back().push_index(i));
        expected += "/" + std::to_string(i);
      } else {
        chain.push_back(chain.back().push_property("k"));
        expected += "/k";
      }
    }
    EXPECT_EQ(materialize_location(chain.back()).text(), expected) << depth;
  }
}

TEST(Location, DigitCountsCoverTheWholeRange) {
  EXPECT_EQ(decimal_digit_count(0), 1u);
  EXPECT_EQ(decimal_digit_count(9), 1u);
  EXPECT_EQ(decimal_digit_count(10), 2u);
  EXPECT_EQ(decimal_digit_count(999999999999999999ULL), 18u);
  EXPECT_EQ(decimal_digit_count(1000000000000000000ULL), 19u);
  EXPECT_EQ(decimal_digit_count(18446744073709551615ULL), 20u);
}

TEST(EvaluationPath, ChainsCrossingsAndStripsTheBase) {
  const Location step1 = Location::from_text("/properties/x/$ref");
  const Location base1 = Location::from_text("/definitions/a");
  const Location step2 = Location::from_text("/items/$ref");
  const Location base2 = Location::from_text("/definitions/b");
  const EvaluationPathNode outer(step1, base1, nullptr);
  const EvaluationPathNode inner(step2, base2, &outer);
  EXPECT_EQ(path_location(inner).text(), "/properties/x/$ref/items/$ref");
  EXPECT_TRUE(path_location(outer).shares_text_with(step1));

  ValidationContext context;
  const Location inside = Location::from_text("/definitions/b/type");
  EXPECT_EQ(evaluation_path_location(context, &inner, inside).text(),
            "/properties/x/$ref/items/$ref/type");
  // Not under the base: kept whole.
  const Location elsewhere = Location::from_text("/other/type");
  EXPECT_EQ(evaluation_path_location(context, &inner, elsewhere).text(),
            "/properties/x/$ref/items/$ref/other/type");
  // Equal to the base: the crossing's own path.
  const DeferredEvaluationPath deferred = build_evaluation_path(inner, base2);
  EXPECT_EQ(deferred.path.text(), "/properties/x/$ref/items/$ref");
  EXPECT_EQ(deferred.relative.text(), "");
  EXPECT_EQ(evaluation_path_location(context, nullptr, inside).text(), "/definitions/b/type");
}

TEST(EvaluationPath, MemoTakesOverFromThe4096thCall) {
  const Location step = Location::from_text("/$ref");
  const Location base = Location::from_text("/definitions/a");
  const Location keyword = Location::from_text("/definitions/a/minimum");
  const EvaluationPathNode node(step, base, nullptr);
  ValidationContext context;
  for (std::uint32_t i = 1; i < kEvaluationPathMemoThreshold; ++i) {
    ASSERT_EQ(evaluation_path_location(context, &node, keyword).text(), "/$ref/minimum");
  }
  EXPECT_FALSE(context.has_evaluation_path_memo()) << "the first 4095 calls hash nothing";
  const Location memoised = evaluation_path_location(context, &node, keyword);
  EXPECT_TRUE(context.has_evaluation_path_memo());
  EXPECT_EQ(memoised.text(), "/$ref/minimum");
  EXPECT_TRUE(evaluation_path_location(context, &node, keyword).shares_text_with(memoised));

  // Another stack node for the same crossing gets the same id, hence the same memo entry.
  const EvaluationPathNode again(step, base, nullptr);
  EXPECT_EQ(evaluation_path_node_id(context, again), evaluation_path_node_id(context, node));
  const EvaluationPathNode child(keyword, base, &node);
  EXPECT_EQ(evaluation_path_node_id(context, child), 2u);
}

TEST(DisplayLocation, PrefersTheAbsoluteLocationAndIsComputedOnce) {
  const Location keyword = Location::from_text("/properties/a/type");
  const OnceLocation plain_cell;
  const Location plain = display_location(keyword, {}, plain_cell);
  EXPECT_TRUE(plain.shares_text_with(keyword));

  const OnceLocation cell;
  const AbsoluteLocation absolute = make_absolute_location("http://x.test/s#/properties/a/type");
  const Location first = display_location(keyword, absolute, cell);
  EXPECT_EQ(first.text(), "http://x.test/s#/properties/a/type");
  EXPECT_TRUE(display_location(keyword, absolute, cell).shares_text_with(first));
}

}  // namespace
}  // namespace kestrova::validator
