#include "validator/node/location.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// A deep chain is written once: every record on it then names its own location as a leading part
// of that text, a branch off a deep record holds the record's location instead of copying it, and
// every one of them reads exactly as if written alone, escapes included, on any thread.
TEST(Location, DeepChainsShareOneTextAndReadAsWrittenAlone) {
  for (const std::size_t depth : {17u, 40u, 300u}) {
    std::vector<LazyLocation> chain;
    chain.reserve(depth + 1);
    chain.emplace_back();
    std::vector<std::string> expected{""};
    for (std::size_t i = 0; i < depth; ++i) {
      if (i % 3 == 0) {
        chain.push_back(chain.back().push_index(i));
        expected.push_back(expected.back() + "/" + std::to_string(i));
      } else {
        chain.push_back(chain.back().push_property(i % 3 == 1 ? "a/b" : "~c"));
        expected.push_back(expected.back() + (i % 3 == 1 ? "/a~1b" : "/~0c"));
      }
    }
    const Location deepest = materialize_location(chain.back());
    ASSERT_EQ(deepest.text(), expected.back()) << depth;
    // Read back up, as errors are made on the way out of a recursion.
    for (std::size_t level = depth; level-- > 0;) {
      const Location at = materialize_location(chain[level]);
      ASSERT_EQ(at.text(), expected[level]) << depth << " " << level;
      if (level > 0) EXPECT_EQ(at.text().data(), deepest.text().data()) << "shares the deepest text";
      ASSERT_EQ(materialize_location(chain[level]).text(), expected[level]) << "asked again";
    }
    // Branches off records of the chain, each read on two threads at once and again after.
    std::vector<LazyLocation> branches;
    branches.reserve(depth);
    for (std::size_t level = 1; level < depth; level += 7) branches.push_back(chain[level].push_property("x~/"));
    std::vector<Location> made;
    for (const LazyLocation& branch : branches) made.push_back(materialize_location(branch));
    std::vector<std::string> seen[2];
    std::thread readers[2];
    for (int t = 0; t < 2; ++t) {
      readers[t] = std::thread([&, t] {
        for (const Location& location : made) seen[t].emplace_back(location.text());
      });
    }
    for (std::thread& reader : readers) reader.join();
    for (std::size_t i = 0; i < made.size(); ++i) {
      const std::string want = expected[1 + 7 * i] + "/x~0~1";
      EXPECT_EQ(seen[0][i], want) << depth;
      EXPECT_EQ(seen[1][i], want) << depth;
      EXPECT_EQ(made[i].text(), want) << depth;
      EXPECT_EQ(materialize_location(branches[i]).text(), want) << depth;
    }
  }
}

// Concatenation onto a location that a longer one goes on from shares that text; onto a long
// one it holds it; either way the text is the plain concatenation, and joins stay apart.
TEST(Location, ConcatenationsReadAsTheirWholeText) {
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "/properties/p" + std::to_string(i);
  const Location whole = Location::from_text(long_text);
  struct Case {
    std::string base;
    std::string raw;
  };
  const Case cases[] = {{"/a", "/b"}, {long_text, "/c"}, {long_text, ""}, {long_text + "/d", "/e~0"},
                        {"", "/x"}};
  for (const Case& c : cases) {
    const Location base = Location::from_text(c.base);
    Location made = concat_location(base, c.raw);
    EXPECT_EQ(made.text(), c.base + c.raw);
    // Built on again and again, each step reads as its own whole text, and the steps before it
    // keep theirs.
    std::string expected = c.base + c.raw;
    std::vector<std::pair<Location, std::string>> steps;
    for (int i = 0; i < 5; ++i) {
      made = concat_location(made, "/s" + std::to_string(i));
      expected += "/s" + std::to_string(i);
      steps.emplace_back(made, expected);
    }
    for (const auto& [location, text] : steps) {
      EXPECT_EQ(location.text(), text);
      EXPECT_EQ(location, Location::from_text(text));
    }
    EXPECT_EQ(base.text(), c.base);
    // A segment after it, as evaluation output names the items of an array.
    const LazyLocation root;
    const LazyLocation item = root.push_index(7);
    const LazyLocation name = root.push_property("n/~");
    EXPECT_EQ(join_location_segment(made, item).text(), expected + "/7");
    EXPECT_EQ(join_location_segment(made, name).text(), expected + "/n~1~0");
  }
  // Paths of the crossings of a long chain, asked innermost first: each is a leading part of the
  // innermost one; a crossing off one of them and a keyword after it read whole.
  const Location step = Location::from_text("/properties/next/$ref");
  const Location side = Location::from_text("/anyOf/1/$ref");
  const Location base = Location::from_text("/$defs/n");
  std::vector<std::unique_ptr<EvaluationPathNode>> nodes;
  for (int i = 0; i < 60; ++i) {
    nodes.push_back(std::make_unique<EvaluationPathNode>(step, base, i == 0 ? nullptr : nodes.back().get()));
  }
  std::string expected;
  std::vector<std::string> paths;
  for (int i = 0; i < 60; ++i) paths.push_back(expected += step.text());
  ASSERT_EQ(path_location(*nodes.back()).text(), paths.back());
  for (int i = 59; i >= 0; --i) {
    ASSERT_EQ(path_location(*nodes[i]).text(), paths[i]) << i;
    const EvaluationPathNode off(side, base, nodes[i].get());
    const DeferredEvaluationPath deferred = build_evaluation_path(off, Location::from_text("/$defs/n/type"));
    EXPECT_EQ(deferred.path.text(), paths[i] + "/anyOf/1/$ref") << i;
    EXPECT_EQ(concat_location(deferred.path, deferred.relative.text()).text(),
              paths[i] + "/anyOf/1/$ref/type") << i;
  }
  EXPECT_EQ(whole.text(), long_text);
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
