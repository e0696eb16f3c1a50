// The array node builder: what contains facets, items, prefix and distinctness fold into the
// lengths, and which leaves no array meets.
#include <gtest/gtest.h>

#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/shape.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;
using shapes::Algebra;

// Checks what make_array_schema folds an array leaf into. Leaf assembles an ArrayLeaf through
// chained setters, the builder turns it into a node, and text() renders that node for comparison
// with the expected string. Optional counts pass through here, so an absent count stays absent and
// is not turned into 0. A second test gives the builder the same facets in opposite orders and
// compares the nodes themselves.
std::optional<BigInteger> count(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return BigInteger::from_u64(*value);
}

// The node, with each facet's counts and a distinct marker beside the shape.
std::string text(const Schema& node) {
  std::string out = shapes::shape(node);
  // The shape gives only the number of contains facets, as in "contains 1", so their schemas and
  // counts are appended here, as in " {MultiType 16 0..2}". Without them, a wrongly merged count
  // would go unnoticed.
  if (const auto* array = node->as<Array>()) {
    for (const ContainsFacet& facet : array->leaf->contains) {
      out += " {" + shapes::shape(facet.schema) + " " + shapes::big(facet.minimum) + ".." +
             shapes::big(facet.maximum) + "}";
    }
    // Any other distinctness adds no marker, so a row that sets AllDistinct and expects plain
    // "Array [_,1]" also checks that the builder dropped it.
    if (array->leaf->distinctness == Distinctness::AllDistinct) out += " AllDistinct";
    if (array->leaf->distinctness == Distinctness::SomeRepeated) out += " SomeRepeated";
  }
  return out;
}

// The setters return a reference to the object itself, so a row can chain them on a temporary; the
// row then stores a copy, which outlives that temporary.
struct Leaf {
  ArrayLeaf leaf;
  Leaf& lengths(std::optional<std::uint64_t> minimum, std::optional<std::uint64_t> maximum) {
    leaf.lengths = Bounds{count(minimum), count(maximum)};
    return *this;
  }
  Leaf& prefix(std::vector<Schema> nodes) {
    leaf.prefix = std::move(nodes);
    return *this;
  }
  Leaf& items(Schema node) {
    leaf.items = std::move(node);
    return *this;
  }
  Leaf& contains(Schema node, std::optional<std::uint64_t> minimum,
                 std::optional<std::uint64_t> maximum = {}) {
    // Appends where the other setters replace, so two calls give two facets, as the merging and
    // disjoint rows need. An absent minimum differs from 0: contains(f, {}) still asks for one
    // match and yields False, while contains(f, 0) asks for none.
    leaf.contains.push_back(ContainsFacet{std::move(node), count(minimum), count(maximum)});
    return *this;
  }
  Leaf& distinct(Distinctness d) {
    leaf.distinctness = d;
    return *this;
  }
};

TEST(ArrayBuilder, Table) {
  Algebra a;
  const Schema t = shared_true(a.in());
  const Schema f = shared_false(a.in());
  const Schema s = a.mask(0x10);   // strings
  const Schema n = a.mask(0x01);   // null: Const null
  const Schema o = a.mask(0x40);   // objects
  const Schema e3 = a.values({"1", "2", "3"});
  struct Row {
    std::string name;
    Leaf leaf;
    std::string expected;
  };
  // Two strings and three objects can share no item, so they need 5: a maximum of 4 gives False, a
  // minimum of 5 is already implied and disappears, and 6 stays. Merging 2..5 with an absent
  // minimum and maximum 3 gives 2..3. Three possible values that must all differ allow at most 3
  // items.
  const std::vector<Row> rows = {
      {"empty leaf stays an array", Leaf{}, "Array [_,_]"},
      {"contains True sets the minimum", Leaf{}.contains(t, 3), "Array [3,_]"},
      {"contains False", Leaf{}.contains(f, {}), "False"},
      {"contains False, minimum 0", Leaf{}.contains(f, 0), "Array [_,_]"},
      {"minimum 0 without maximum says nothing", Leaf{}.contains(s, 0), "Array [_,_]"},
      {"minimum 0 with a maximum stays", Leaf{}.contains(s, 0, 2),
       "Array [_,_] contains 1 {MultiType 16 0..2}"},
      {"facets of one schema merge", Leaf{}.contains(s, 2, 5).contains(s, {}, 3),
       "Array [_,_] contains 1 {MultiType 16 2..3}"},
      {"minimum above maximum", Leaf{}.contains(s, 4, 2), "False"},
      {"items False", Leaf{}.prefix({s, o}).items(f), "Array [_,2] prefix(MultiType 16, MultiType 64)"},
      {"a False prefix entry", Leaf{}.prefix({s, f, o}), "Array [_,1] prefix(MultiType 16)"},
      {"maximum 0", Leaf{}.prefix({s}).items(o).lengths({}, 0), "Const []"},
      {"trailing entries equal to items", Leaf{}.prefix({s, o, o}).items(o),
       "Array [_,_] prefix(MultiType 16) items(MultiType 64)"},
      {"trailing True entries", Leaf{}.prefix({s, t, t}), "Array [_,_] prefix(MultiType 16)"},
      {"disjoint facets exceed the maximum", Leaf{}.contains(s, 2).contains(o, 3).lengths({}, 4),
       "False"},
      {"disjoint facets imply the minimum", Leaf{}.contains(s, 2).contains(o, 3).lengths(5, {}),
       "Array [_,_] contains 2 {MultiType 16 2.._} {MultiType 64 3.._}"},
      {"a larger minimum stays", Leaf{}.contains(s, 2).contains(o, 3).lengths(6, {}),
       "Array [6,_] contains 2 {MultiType 16 2.._} {MultiType 64 3.._}"},
      {"no room for a match", Leaf{}.prefix({o, n}).lengths({}, 2).contains(s, {}), "False"},
      {"distinct items of three values", Leaf{}.items(e3).distinct(Distinctness::AllDistinct),
       "Array [_,3] items(Enum 1 2 3) AllDistinct"},
      {"two distinct matches of one value",
       Leaf{}.contains(a.value("1"), 2).distinct(Distinctness::AllDistinct), "False"},
      {"repeated items need two", Leaf{}.lengths({}, 1).distinct(Distinctness::SomeRepeated),
       "False"},
      {"distinct with at most one item", Leaf{}.lengths({}, 1).distinct(Distinctness::AllDistinct),
       "Array [_,1]"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text(make_array_schema(row.leaf.leaf, a.context)), row.expected) << row.name;
  }
  // All rows share one context, so this single check after the loop covers the whole table.
  EXPECT_FALSE(a.context.inexact);
}

TEST(ArrayBuilder, FacetOrderDoesNotMatter) {
  Algebra a;
  Leaf forward;
  Leaf backward;
  for (std::uint64_t i = 0; i < 30; ++i) {
    // The 30 facets have different schemas, [0,100] up to [29,100], and minimums cycling through
    // 0, 1 and 2, so none is a plain copy of another.
    forward.contains(a.integer(static_cast<std::int64_t>(i), 100), i % 3, 50);
  }
  // The test runs before the decrement, so the body sees 29 down to 0. With an unsigned index, a
  // condition of i >= 0 would never end the loop.
  for (std::uint64_t i = 30; i-- > 0;) {
    backward.contains(a.integer(static_cast<std::int64_t>(i), 100), i % 3, 50);
  }
  EXPECT_EQ(make_array_schema(forward.leaf, a.context), make_array_schema(backward.leaf, a.context));
}

}  // namespace
}  // namespace kestrova::validator::canonical
