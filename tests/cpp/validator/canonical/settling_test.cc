// Settling: definitions in dependency order, then the document's objects, with the causes of the
// objects that settle to False.
#include "validator/canonical/canonicalize/settling.h"

#include <gtest/gtest.h>

#include "algebra_fixture.h"
#include "canonical_fixtures.h"
#include "core/internal_error.h"
#include "validator/canonical/model/references.h"
#include "validator/referencing/pointer.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;
using testing::parse_json;

constexpr std::uint8_t kString = 0x10;
constexpr std::uint8_t kNull = 0x01;

struct Settling : ::testing::Test {
  Algebra parse;  // the nodes are made here, as by a parse
  CanonicalContext main = make_context(CanonicalContext::kInitialIntersectionBudget);
  CanonicalContext second = make_context(kSettlingBudget);

  CanonicalContext make_context(std::uint64_t budget) {
    CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
    context.interner = parse.in().share();
    context.intersection_budget = budget;
    return context;
  }
  void hold(Definitions definitions) {
    replace_context_scope(second, std::make_shared<const Definitions>(std::move(definitions)), {});
  }
};

TEST_F(Settling, NodesSettleAgainstTheirDefinitions) {
  Definitions definitions{{"empty", parse.in().false_node()}, {"text", parse.mask(kString)}};
  hold(definitions);  // the second context holds the definitions it settles against
  const Schema unchanged = parse.any({parse.ref("text"), parse.mask(kNull)});
  EXPECT_EQ(settle_node(unchanged, definitions, second, main).get(), unchanged.get());
  EXPECT_TRUE(settle_node(parse.ref("empty"), definitions, second, main)->is<False>());
  EXPECT_EQ(settle_node(parse.any({parse.ref("empty"), parse.mask(kNull)}), definitions, second, main).get(),
            parse.mask(kNull).get());
  EXPECT_TRUE(settle_node(parse.all({parse.ref("empty"), parse.ref("text")}), definitions, second, main)->is<False>());
  EXPECT_FALSE(context_spent(second));
  EXPECT_FALSE(context_spent(main));
}

// A definition that settles to False is seen as False by the definitions settled after it; the map
// the caller handed over is not written.
TEST_F(Settling, DefinitionsSettleInDependencyOrder) {
  ParsedDocument parsed;
  parsed.definitions = {{"a", parse.all({parse.ref("b"), parse.mask(kString)})},
                        {"b", parse.any({parse.ref("c"), parse.ref("c")})},
                        {"c", parse.in().false_node()},
                        {"d", parse.mask(kNull)}};
  const auto order = settling_order(parsed, parse.in());
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(*order, (std::vector<std::string>{"c", "b", "a", "d"}));
  auto handed = std::make_shared<const Definitions>(parsed.definitions);
  replace_context_scope(second, handed, {});
  ASSERT_TRUE(settle_definitions(*order, second, main));
  EXPECT_TRUE(second.definitions_handle->at("a")->is<False>());
  EXPECT_TRUE(second.definitions_handle->at("b")->is<False>());
  EXPECT_FALSE(handed->at("a")->is<False>());
  // Names out of order, or no definitions at all, are broken invariants.
  EXPECT_THROW((void)settle_definitions({"x"}, second, main), core::InternalError);
  replace_context_scope(second, nullptr, {});
  EXPECT_THROW((void)settle_definitions({"a"}, second, main), core::InternalError);
}

TEST_F(Settling, ADefinitionPassThatRunsOutIsDropped) {
  const auto handed = std::make_shared<const Definitions>(
      Definitions{{"a", parse.all({parse.ref("c"), parse.mask(kString)})}, {"c", parse.in().false_node()}});
  replace_context_scope(second, handed, {});
  second.intersection_budget = 0;
  EXPECT_FALSE(settle_definitions({"c", "a"}, second, main));
  EXPECT_EQ(second.definitions_handle.get(), handed.get());
}

TEST_F(Settling, CyclesAndReferencesToTheRootAreNotSettled) {
  ParsedDocument parsed;
  parsed.root = parse.ref("a");
  parsed.has_resources = true;
  parsed.object_nodes.emplace_back(1, parse.ref("a"));
  parsed.definitions = {{"a", parse.ref("b")}, {"b", parse.any({parse.ref("a"), parse.mask(kNull)})}};
  EXPECT_TRUE(settling_applies(parsed));
  EXPECT_FALSE(settling_order(parsed, parse.in()).has_value());
  // A definition that refers to itself is a cycle too.
  ArrayLeaf items;
  items.items = parse.ref("a");
  parsed.definitions = {{"a", intern_schema(parse.in(), Array{std::move(items)})}};
  EXPECT_TRUE(settling_applies(parsed));
  EXPECT_FALSE(settling_order(parsed, parse.in()).has_value());
  parsed.definitions = {{"a", parse.any({parse.ref("#"), parse.mask(kNull)})}};
  EXPECT_FALSE(settling_applies(parsed));
  parsed.definitions = {{"a", parse.mask(kNull)}};
  EXPECT_TRUE(settling_applies(parsed));
  parsed.has_resources = false;
  EXPECT_FALSE(settling_applies(parsed));
}

// An object whose node refers to a definition that settled to False settles to False; its settled
// sides name the part to blame.
TEST_F(Settling, ObjectsThatSettleToFalseGetTheCauseOfTheirSides) {
  const json::Value doc = parse_json(R"({"items": [{"$ref": "#/$defs/c", "type": "string"}, {"$ref": "#/$defs/t"}]})");
  const ValueId first = value_id(*referencing::resolve_pointer(doc, "/items/0"));
  const ValueId other = value_id(*referencing::resolve_pointer(doc, "/items/1"));
  hold({{"c", parse.in().false_node()}, {"t", parse.mask(kString)}});
  NodeMap nodes{{first, parse.all({parse.ref("c"), parse.mask(kString)})}, {other, parse.ref("t")}};
  RecordedParts sides;
  sides[first] = {{KeywordGroup::Reference, parse.ref("c")}, {KeywordGroup::TypeAndValues, parse.mask(kString)}};
  SettleCauses causes;
  run_settling(doc, nodes, second, main, sides, {}, causes);
  ASSERT_EQ(causes.size(), 1U);
  EXPECT_EQ(causes.at(first), EmptyCause(SingleCause{PartEntry(first, nullptr, KeywordGroup::Reference)}));

  // A False object without sides is a broken invariant; a spent context leaves objects alone.
  causes.clear();
  EXPECT_THROW(run_settling(doc, nodes, second, main, {}, {}, causes), core::InternalError);
  second.intersection_budget = 0;
  run_settling(doc, nodes, second, main, sides, {}, causes);
  EXPECT_TRUE(causes.empty());
}

}  // namespace
}  // namespace kestrova::validator::canonical
