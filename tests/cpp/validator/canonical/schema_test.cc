// Interning, structural hashing and equality of canonical nodes.
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "json/reader.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/model/debug_text.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/schema.h"
#include "validator/numbers/value_hash.h"

namespace kestrova::validator::canonical {
namespace {

// Checks how canonical nodes are made, shared, hashed and compared. A test builds a kind, hands it
// to intern_schema with an Interner, and gets a Schema handle. Comparing get() then asks whether
// two handles share one node, while schemas_equal, kinds_equal and hash() ask whether the
// structure agrees. The interner does not keep its nodes alive, so the live_nodes counts depend on
// which handles are still in scope; tests that count take a base first, because a new interner
// already holds True and False. The value helper here gives the tests JSON in canonical form.
CanonicalJson value(std::string_view text) { return to_canonical_json(*json::read_json(text)); }

// Each text is parsed and dereferenced unchecked, so callers must pass canonical number texts. The
// divisors are then folded into one set: 4 and 6 fold to 12. The minimum is fixed at 0, so two
// leaves from this helper can differ only in their divisors.
IntegerLeaf integer_leaf(std::initializer_list<std::string_view> divisors) {
  std::vector<BoundRational> members;
  for (const std::string_view text : divisors) members.push_back(*parse_canonical_number_value(text));
  IntegerLeaf leaf;
  leaf.bounds.minimum = numbers::BigInteger::from_i64(0);
  leaf.multiple_of = fold_divisors(std::move(members), shapes::scratch_context());
  return leaf;
}

TEST(Interning, EqualKindsGiveOneNodeAndEqualHashes) {
  Interner interner;
  // The two texts differ in number spelling (1.50 and 1.5, 2 and 2e0) and in member order.
  // to_canonical_json has to remove both differences, or the kinds would hash apart and give two
  // nodes.
  const Schema a = intern_schema(interner, Const{value("[1.50, {\"b\": 2, \"a\": null}]")});
  const Schema b = intern_schema(interner, Const{value("[1.5, {\"a\": null, \"b\": 2e0}]")});
  EXPECT_EQ(a.get(), b.get());
  EXPECT_TRUE(schemas_equal(a, b));

  // Another interner makes another node: equal by structure and hash, not by identity.
  Interner other;
  const Schema c = intern_schema(other, Const{value("[1.5, {\"a\": null, \"b\": 2}]")});
  EXPECT_NE(a.get(), c.get());
  EXPECT_EQ(a->hash(), c->hash());
  EXPECT_TRUE(schemas_equal(a, c));
  // Dropping member b changes the value, so equality must fail even though both nodes are Const
  // arrays that start with 1.5.
  EXPECT_FALSE(schemas_equal(a, intern_schema(other, Const{value("[1.5, {\"a\": null}]")})));
}

// Branches has a form for exactly two elements and a list form, and many() keeps the list form
// even for two. Hash and equality must see only the elements, otherwise one union could be
// interned as two nodes depending on how it was built.
TEST(Interning, TwoAndManyFormsAreOneList) {
  Interner interner;
  const Schema x = intern_schema(interner, Reference{make_text("x")});
  const Schema y = intern_schema(interner, Reference{make_text("y")});
  const Schema two = intern_schema(interner, AnyOf{Branches<Schema>({x, y})});
  EXPECT_TRUE(std::get<AnyOf>(two->kind()).branches.is_two());
  const SchemaKind many = AnyOf{Branches<Schema>::many({x, y})};
  EXPECT_FALSE(std::get<AnyOf>(many).branches.is_two());
  EXPECT_EQ(structural_hash(many), two->hash());
  EXPECT_EQ(intern_schema(interner, many).get(), two.get());

  // The same rule for the value branches of an Enum, checked through the hash alone.
  const SchemaKind values_many = Enum{Branches<CanonicalJson>::many({value("1"), value("\"a\"")})};
  const SchemaKind values_two = Enum{Branches<CanonicalJson>({value("1"), value("\"a\"")})};
  EXPECT_EQ(structural_hash(values_many), structural_hash(values_two));
  // A Branches holds at least two elements: one element, or an empty list through many(), is a
  // broken invariant and throws.
  EXPECT_THROW(Branches<Schema>({x}), core::InternalError);
  EXPECT_THROW(Branches<Schema>::many({}), core::InternalError);
}

TEST(Interning, FieldsOutsideEqualityDoNotSplitNodes) {
  Interner interner;
  // Divisor members differ, folded sets agree: one node (whose members are not promised).
  const Schema a = intern_schema(interner, Integer{integer_leaf({"4", "6"})});
  // 4 and 6 fold to 12, and so do 12 and 6, so both leaves are the same kind. The divisor 6 alone
  // folds to 6 and must stay a separate node.
  const Schema b = intern_schema(interner, Integer{integer_leaf({"12", "6"})});
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), intern_schema(interner, Integer{integer_leaf({"6"})}).get());

  const CanonicalJson document = value("{\"type\": \"string\"}");
  // The two Raw kinds differ in reason and in the path, which the second leaves empty. Only the
  // document counts for equality, so the second call returns the first node.
  const Schema raw1 = intern_schema(interner, Raw{RawJson{document, RawReason::Unmodeled, "/x"}});
  const Schema raw2 =
      intern_schema(interner, Raw{RawJson{value("{\"type\":\"string\"}"), RawReason::OutgrewCases, {}}});
  EXPECT_EQ(raw1.get(), raw2.get());
}

TEST(Interning, SharedTrueAndFalseArePerInterner) {
  Interner interner;
  EXPECT_EQ(shared_false(interner).get(), shared_false(interner).get());
  // Interning a plain False or True must find the shared node, so that a pointer comparison with
  // the shared one is enough within one interner.
  EXPECT_EQ(intern_schema(interner, False{}).get(), shared_false(interner).get());
  EXPECT_EQ(intern_schema(interner, True{}).get(), shared_true(interner).get());
  EXPECT_FALSE(schemas_equal(shared_true(interner), shared_false(interner)));
  Interner other;
  EXPECT_NE(shared_false(other).get(), shared_false(interner).get());
  EXPECT_EQ(shared_false(other)->hash(), shared_false(interner)->hash());
  EXPECT_TRUE(schemas_equal(shared_false(other), shared_false(interner)));
}

TEST(Interning, EntriesAreWeak) {
  Interner interner;
  const std::size_t base = interner.live_nodes();  // True and False
  {
    const Schema a = intern_schema(interner, Reference{make_text("a")});
    // The Not holds a handle to its body, so two nodes are alive here. Both handles go at the end
    // of the scope and the count falls back to base.
    const Schema group = intern_schema(interner, Not{a});
    EXPECT_EQ(interner.live_nodes(), base + 2);
  }
  EXPECT_EQ(interner.live_nodes(), base);
  // A released node is made anew, with the same hash.
  const Schema again = intern_schema(interner, Reference{make_text("a")});
  EXPECT_EQ(interner.live_nodes(), base + 1);
}

TEST(Interning, AComponentUsedInManyPlacesIsOneNode) {
  Interner interner;
  const std::size_t base = interner.live_nodes();
  // The same component, built afresh for each of 1000 properties.
  const auto component = [&] {
    // The leaf is new on each call, but the inner String is interned before the Not, so the Not is
    // hashed and compared over an already shared body. From the second call on, the handle kept in
    // leaf.properties keeps the first component alive to be found.
    StringLeaf leaf;
    leaf.patterns = {make_text("^[a-z]+$")};
    return intern_schema(interner, Not{intern_schema(interner, String{std::move(leaf)})});
  };
  ObjectLeaf leaf;
  for (int i = 0; i < 1000; ++i) {
    (void)upsert_property(leaf.properties, make_text("p" + std::to_string(i)), component());
  }
  const Schema object = intern_schema(interner, Object{std::move(leaf)});
  // Without sharing, the count would be base + 2001: a String and a Not for each of the 1000
  // properties, and the Object.
  EXPECT_EQ(interner.live_nodes(), base + 3);  // String, Not, Object
}

TEST(Interning, ChurnKeepsOneLiveNodePerKind) {
  // Rounds of nodes made and released among nodes kept: the table grows, fills with the places of
  // released nodes and is rebuilt, and every lookup still finds the one live node of its kind.
  Interner interner;
  const std::size_t base = interner.live_nodes();
  const auto reference = [&](const std::string& name) { return intern_schema(interner, Reference{make_text(name)}); };
  std::vector<Schema> kept;
  // Each round makes 500 nodes that are dropped and 50 that are kept, so after 20 rounds 1000 are
  // kept and 10000 have been released. Names carry the round and the index, so no two of these
  // nodes are equal.
  for (int round = 0; round < 20; ++round) {
    std::vector<Schema> released;
    for (int i = 0; i < 500; ++i) released.push_back(reference("r" + std::to_string(round) + "_" + std::to_string(i)));
    for (int i = 0; i < 50; ++i) kept.push_back(reference("k" + std::to_string(round) + "_" + std::to_string(i)));
    EXPECT_EQ(interner.live_nodes(), base + kept.size() + released.size());
    released.clear();
    EXPECT_EQ(interner.live_nodes(), base + kept.size());
  }
  // Rebuilds the name from the position in kept, which grew by 50 a round: i = 123 gives k2_23.
  // The lookup must return the kept node itself, not a new equal one.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Schema again = reference("k" + std::to_string(i / 50) + "_" + std::to_string(i % 50));
    EXPECT_EQ(again.get(), kept[i].get()) << i;
  }
  // r0_0 was released in the first round, so this makes a new node and the count rises by one.
  const Schema fresh = reference("r0_0");
  EXPECT_EQ(interner.live_nodes(), base + kept.size() + 1);
  kept.clear();
  // Only fresh is still held besides True and False, as the handles named again ended with their
  // loop passes.
  EXPECT_EQ(interner.live_nodes(), base + 1);
  EXPECT_EQ(reference("r0_0").get(), fresh.get());
  EXPECT_TRUE(shared_true(interner)->is<True>());
  EXPECT_EQ(intern_schema(interner, True{}).get(), shared_true(interner).get());
}

TEST(StructuralHash, EveryByteOfTheFeedCounts) {
  // Names of every length around a word and around the feed's blocks: equal texts hash alike
  // whatever their objects, and a name changed in any one byte, or cut short, hashes otherwise.
  for (const std::size_t length : {0, 1, 7, 8, 9, 240, 246, 247, 248, 255, 256, 257, 300, 1000}) {
    std::string name;
    // The name uses only the letters a to z, so the '_' written below differs from the byte it
    // replaces at every position.
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    const std::uint64_t hash = structural_hash(Reference{make_text(name)});
    EXPECT_EQ(structural_hash(Reference{make_text(std::string(name))}), hash) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = name;
      changed[at] = '_';
      // An assertion rather than an expectation: the first collision ends the test instead of
      // printing one failure for each position.
      ASSERT_NE(structural_hash(Reference{make_text(changed)}), hash) << length << " " << at;
    }
    if (length > 0) EXPECT_NE(structural_hash(Reference{make_text(name.substr(1))}), hash) << length;
  }
  // Each text closes with its own byte: names split at another place give another hash, also when
  // the split falls where the feed starts a new block.
  for (const std::size_t total : {2, 16, 255, 256, 257, 600}) {
    const std::string all(total, 'q');
    std::set<std::uint64_t> hashes;
    // All bytes are the same, so only the place of the split can tell the leaves apart. A total of
    // 2 gives three pairs (empty and qq, q and q, qq and empty) and must give three hashes, which
    // is why total + 1 is expected.
    for (std::size_t split = 0; split <= total; ++split) {
      StringLeaf leaf;
      leaf.patterns = {make_text(all.substr(0, split)), make_text(all.substr(split))};
      hashes.insert(structural_hash(String{std::move(leaf)}));
    }
    EXPECT_EQ(hashes.size(), total + 1) << total;
  }
  // A JSON value counts by its value: equal values alike, different ones otherwise.
  const auto value_hash = [](std::string_view text) {
    return structural_hash(Const{to_canonical_json(*json::read_json(text))});
  };
  EXPECT_EQ(value_hash(R"({"a":[1,2.0]})"), value_hash(R"({"a":[1,2.0]})"));
  // Array order is part of the value, so swapping the elements must change the hash.
  EXPECT_NE(value_hash(R"({"a":[1,2]})"), value_hash(R"({"a":[2,1]})"));
  EXPECT_NE(value_hash(R"("x")"), value_hash(R"("y")"));
}

TEST(Interning, NodesOutliveTheirInternerAndCrossThreads) {
  Schema kept;
  {
    Interner interner;
    // The inner Reference has no other handle, so it lives on only through the Not. Both nodes
    // must stay usable after the interner is destroyed at the end of this scope.
    kept = intern_schema(interner, Not{intern_schema(interner, Reference{make_text("a")})});
  }
  EXPECT_TRUE(kept->is<Not>());
  Interner interner;
  Schema node = intern_schema(interner, Reference{make_text("b")});
  // The last handle moves into the closure and is released on the other thread. The join comes
  // before the count is read, so the release has finished by then and only True and False remain.
  std::thread([moved = std::move(node)]() mutable { moved = Schema(); }).join();
  EXPECT_EQ(interner.live_nodes(), 2u);
}

TEST(TakeSchemaKind, MovesTheOnlyHandleAndCopiesAShared) {
  Interner interner;
  const std::size_t base = interner.live_nodes();
  Schema name = intern_schema(interner, Reference{make_text("a")});
  Schema only = intern_schema(interner, Not{name});
  // only is the single handle to the Not, so its kind can be moved out and the node goes away. The
  // Reference stays alive through name and through the body of the moved kind.
  SchemaKind moved = take_schema_kind(std::move(only));
  EXPECT_EQ(std::get<Not>(moved).body.get(), name.get());
  EXPECT_EQ(interner.live_nodes(), base + 1);  // the Not left the table, its body lives on
  // Interning the kind again makes a node that equals the taken one.
  const Schema back = intern_schema(interner, std::move(moved));
  EXPECT_TRUE(back->is<Not>());

  // A second handle to the same node. Moving the kind out now would empty the node that back still
  // uses, so take_schema_kind has to copy.
  Schema shared = back;
  const SchemaKind copied = take_schema_kind(std::move(shared));
  EXPECT_TRUE(back->is<Not>());
  EXPECT_EQ(std::get<Not>(copied).body.get(), name.get());
  EXPECT_TRUE(kinds_equal(copied, back->kind()));
}

TEST(Equality, ComparesInStoredOrder) {
  Interner interner;
  const Schema x = intern_schema(interner, Reference{make_text("x")});
  const Schema y = intern_schema(interner, Reference{make_text("y")});
  // Equality does not sort: x, y and y, x are different kinds, so code that wants them to share a
  // node must put the branches in one order before interning.
  EXPECT_FALSE(kinds_equal(AnyOf{Branches<Schema>({x, y})}, AnyOf{Branches<Schema>({y, x})}));
  EXPECT_FALSE(kinds_equal(AnyOf{Branches<Schema>({x, y})}, AllOf{Branches<Schema>({x, y})}));
  // Across interners children are compared by structure, also along long chains.
  Interner other;
  Schema left = intern_schema(interner, Reference{make_text("leaf")});
  Schema right = intern_schema(other, Reference{make_text("leaf")});
  // The chains come from two interners, so no pair of nodes shares a pointer and the comparison
  // has to go through all 10000 levels down to the leaf. One more Not on one side must make them
  // unequal.
  for (int i = 0; i < 10000; ++i) {
    left = intern_schema(interner, Not{left});
    right = intern_schema(other, Not{right});
  }
  EXPECT_TRUE(schemas_equal(left, right));
  EXPECT_FALSE(schemas_equal(left, intern_schema(other, Not{right})));
}

TEST(DebugText, NamesKindsAndFields) {
  Interner interner;
  EXPECT_EQ(debug_text(SchemaKind{True{}}), "True");
  EXPECT_EQ(debug_text(SchemaKind{Const{value("[1.0]")}}), "Const([1])");
  // Searches for two parts of the text instead of comparing all of it, so other fields can change
  // without breaking the test. The single folded entry 12 comes from the divisors 4 and 6.
  const std::string text = debug_text(SchemaKind{Integer{integer_leaf({"4", "6"})}});
  EXPECT_NE(text.find("IntegerLeaf { bounds: Bounds { minimum: Some(0), maximum: None }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("folded: [BoundRational { limit: 12, value: Some(Rational(12)) }]"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kestrova::validator::canonical
