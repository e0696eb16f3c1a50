// Folding an object's parts into its node, explaining an empty result, and moving the parts of a
// parse made beside a reference to the object it belongs to.
#include "validator/canonical/parse/schema_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "algebra_fixture.h"
#include "canonical_fixtures.h"
#include "core/internal_error.h"

namespace kestrova::validator::canonical {
namespace {

using testing::parse_json;

constexpr auto kType = KeywordGroup::TypeAndValues;
constexpr auto kWhole = KeywordGroup::WholeSchema;

PartEntry at(ValueId location, KeywordGroup group, const PartEntry* via = nullptr) {
  return PartEntry(location, via ? std::make_unique<PartEntry>(*via) : nullptr, group);
}

ValueId branch_id(const json::Value& schema, std::size_t index) {
  return value_id(schema.as_object().find("allOf")->as_array()[index]);
}

// {"type": "string", "allOf": [<branches>]}: the object's own node admits strings only.
struct StringObject {
  shapes::Algebra a;
  json::Value schema;
  ParseRecords records;

  explicit StringObject(std::string_view all_of) : schema(parse_json(R"({"type":"string","allOf":)" + std::string(all_of) + "}")) {}

  ValueId id() const { return value_id(schema); }
  Schema intersect_with(SchemaParts parts, bool keep = false) {
    return intersect_parts(id(), schema.as_object(), a.mask(kStringBit), std::move(parts), keep, a.context, records);
  }
  const EntriesCause& entries() const { return std::get<EntriesCause>(*records.empty_cause); }
};

// A "type" node that is already empty is the explanation; a later empty part does not replace it,
// and every part is still folded in and kept.
TEST(IntersectParts, EmptyTypeNodeExplainsItself) {
  shapes::Algebra a;
  const json::Value schema = parse_json(R"({"type":"string","enum":[1],"allOf":[{"type":"number"}]})");
  ParseRecords records;
  SchemaParts parts;
  push_part(parts, KeywordGroup::AllOf, a.mask(kNumberBit));
  push_part(parts, KeywordGroup::String, shared_false(a.in()));
  const Schema node = intersect_parts(value_id(schema), schema.as_object(), shared_false(a.in()), std::move(parts),
                                      true, a.context, records);
  EXPECT_TRUE(node->is<False>());
  ASSERT_TRUE(records.empty_cause.has_value());
  EXPECT_EQ(*records.empty_cause, EmptyCause(SingleCause{at(value_id(schema), kType)}));
  ASSERT_TRUE(records.recorded_parts.contains(value_id(schema)));
  EXPECT_EQ(records.recorded_parts.at(value_id(schema)).size(), 3U);
}

// A string object with a branch of numbers: the pair (own type, branch) excludes. When the branch's
// parts were recorded the explanation names the branch's own type part, reached through the branch.
TEST(IntersectParts, ExcludingBranchIsNamedThroughItsParts) {
  for (const bool branch_recorded : {false, true}) {
    StringObject o(R"([{"type":"number"}])");
    const ValueId branch = branch_id(o.schema, 0);
    if (branch_recorded) o.records.recorded_parts[branch] = {{kType, o.a.mask(kNumberBit)}};
    SchemaParts parts;
    push_part(parts, KeywordGroup::AllOf, o.a.mask(kNumberBit));
    EXPECT_TRUE(o.intersect_with(std::move(parts))->is<False>());
    const PartEntry whole = at(branch, kWhole);
    const PartEntry second = branch_recorded ? at(branch, kType, &whole) : whole;
    EXPECT_EQ(o.entries(), (EntriesCause{{at(o.id(), kType), second}})) << branch_recorded;
    // Not asked to keep them and holding no reference: the object's parts are dropped.
    EXPECT_FALSE(o.records.recorded_parts.contains(o.id()));
  }
}

// A True branch still counts: the second branch part names the second element. The first empty
// result is the one explained; a later excluding part does not replace it.
TEST(IntersectParts, BranchIndexCountsTrueBranchesAndFirstEmptyWins) {
  StringObject o(R"([true,{"type":"number"},{"type":"object"}])");
  SchemaParts parts;
  push_part(parts, KeywordGroup::AllOf, shared_true(o.a.in()));
  push_part(parts, KeywordGroup::AllOf, o.a.mask(kNumberBit));
  push_part(parts, KeywordGroup::AllOf, o.a.mask(kObjectBit));
  EXPECT_TRUE(o.intersect_with(std::move(parts), true)->is<False>());
  EXPECT_EQ(o.entries(), (EntriesCause{{at(o.id(), kType), at(branch_id(o.schema, 1), kWhole)}}));
  EXPECT_EQ(o.records.recorded_parts.at(o.id()).size(), 4U);
}

TEST(CollectAllOfParts, SingleEmptyPartNoPairOrOnlyTrue) {
  shapes::Algebra a;
  const json::Value schema = parse_json(R"({"allOf":[true,false]})");
  const ValueId id = value_id(schema);
  const Schema truth = shared_true(a.in());
  const auto collect = [&](const SchemaParts& parts) {
    return collect_all_of_parts(id, schema.as_object(), parts, a.context, {}, {});
  };
  // The first part empty by itself ends the walk, named at its branch.
  EXPECT_EQ(collect({{kType, truth}, {KeywordGroup::AllOf, truth}, {KeywordGroup::AllOf, shared_false(a.in())},
                     {KeywordGroup::String, shared_false(a.in())}}),
            EmptyCause(SingleCause{at(branch_id(schema, 1), kWhole)}));
  // No pair excludes: every part that is not True, in part order.
  EXPECT_EQ(collect({{kType, a.mask(kStringBit | kNumberBit)}, {KeywordGroup::AllOf, truth},
                     {KeywordGroup::Numeric, a.mask(kNumberBit | kObjectBit)}}),
            EmptyCause(EntriesCause{{at(id, kType), at(id, KeywordGroup::Numeric)}}));
  EXPECT_EQ(collect({{kType, truth}}), EmptyCause(EntriesCause{}));
}

// The pair search goes from the last candidate back and takes the first excluding pair only.
TEST(CollectAllOfParts, FirstExcludingPairFromTheEnd) {
  shapes::Algebra a;
  const json::Value schema = parse_json("{}");
  const ValueId id = value_id(schema);
  const SchemaParts parts{{kType, a.mask(kStringBit | kArrayBit)},
                          {KeywordGroup::String, a.mask(kStringBit)},
                          {KeywordGroup::Array, a.mask(kArrayBit)}};
  EXPECT_EQ(collect_all_of_parts(id, schema.as_object(), parts, a.context, {}, {}),
            EmptyCause(EntriesCause{{at(id, KeywordGroup::String), at(id, KeywordGroup::Array)}}));
}

// Explaining runs on an allowance of its own: it neither spends the context's budget nor leaves
// the inexact mark, and works when the context's budget is spent.
TEST(CollectAllOfParts, ProbesLeaveTheBudgetAsTheyFoundIt) {
  for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{7}}) {
    shapes::Algebra a;
    const json::Value schema = parse_json("{}");
    const ValueId id = value_id(schema);
    a.context.intersection_budget = budget;
    const SchemaParts parts{{kType, a.mask(kStringBit)}, {KeywordGroup::Numeric, a.mask(kNumberBit)}};
    EXPECT_EQ(collect_all_of_parts(id, schema.as_object(), parts, a.context, {}, {}),
              EmptyCause(EntriesCause{{at(id, kType), at(id, KeywordGroup::Numeric)}}));
    EXPECT_EQ(a.context.intersection_budget, budget);
    EXPECT_FALSE(a.context.inexact);
  }
  // An inexact mark set before is kept.
  shapes::Algebra a;
  a.context.inexact = true;
  EXPECT_TRUE(probe_excludes(a.mask(kStringBit), a.mask(kNumberBit), a.context));
  EXPECT_TRUE(a.context.inexact);
}

// A probe that runs out of its allowance answers "does not exclude", never "excludes".
TEST(CollectAllOfParts, ProbeThatRunsOutNeverExcludes) {
  for (const std::uint64_t allowance : {std::uint64_t{1}, kProbeAllowance}) {
    shapes::Algebra a;  // fresh: no remembered pair answers for the probe
    const Schema left = a.any({a.string(1, std::nullopt), a.mask(kArrayBit)});
    const Schema right = a.any({a.mask(kNumberBit), a.mask(kObjectBit)});
    EXPECT_EQ(probe_excludes(left, right, a.context, allowance), allowance == kProbeAllowance);
    EXPECT_EQ(a.context.intersection_budget, CanonicalContext::kInitialIntersectionBudget);
    EXPECT_FALSE(a.context.inexact);
  }
}

TEST(CollectAllOfParts, BranchPartWithoutAllOfIsABrokenInvariant) {
  shapes::Algebra a;
  const json::Value schema = parse_json(R"({"allOf":{}})");
  const SchemaParts parts{{KeywordGroup::AllOf, a.mask(kStringBit)}};
  EXPECT_THROW((void)collect_all_of_parts(value_id(schema), schema.as_object(), parts, a.context, {}, {}),
               core::InternalError);
  const json::Value one = parse_json(R"({"allOf":[{}]})");
  const SchemaParts two{{KeywordGroup::AllOf, a.mask(kStringBit)}, {KeywordGroup::AllOf, a.mask(kStringBit)}};
  EXPECT_THROW((void)collect_all_of_parts(value_id(one), one.as_object(), two, a.context, {}, {}),
               core::InternalError);
}

// The sibling's parts move behind the reference's part under the real object; the sibling's cause
// and parts are gone, and an empty result is explained at the real object.
TEST(MergeSiblingParts, MovesPartsBehindTheReference) {
  shapes::Algebra a;
  const json::Value schema = parse_json(R"({"$ref":"#/$defs/n","type":"string"})");
  const ValueId id = value_id(schema);
  constexpr ValueId kSibling = 50;
  ParseRecords records;
  records.recorded_parts[kSibling] = {{kType, a.mask(kStringBit)}};
  records.causes.insert_or_assign(kSibling, EmptyParseCause{FalseSchemaCause{}});
  merge_sibling_parts(records, id, schema.as_object(), kSibling, a.mask(kNumberBit), shared_false(a.in()), true,
                      a.context);
  EXPECT_FALSE(records.causes.contains(kSibling));
  EXPECT_FALSE(records.recorded_parts.contains(kSibling));
  ASSERT_TRUE(records.recorded_parts.contains(id));
  const SchemaParts& parts = records.recorded_parts.at(id);
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].group, KeywordGroup::Reference);
  EXPECT_EQ(parts[1].group, kType);
  EXPECT_EQ(*records.empty_cause, EmptyCause(EntriesCause{{at(id, KeywordGroup::Reference), at(id, kType)}}));

  // A sibling past the nesting limit kept no parts: the reference's part stands alone.
  ParseRecords without;
  merge_sibling_parts(without, id, schema.as_object(), kSibling, a.mask(kNumberBit), a.mask(kNumberBit), true,
                      a.context);
  ASSERT_TRUE(without.recorded_parts.contains(id));
  ASSERT_EQ(without.recorded_parts.at(id).size(), 1U);
  EXPECT_EQ(without.recorded_parts.at(id)[0].group, KeywordGroup::Reference);
  EXPECT_FALSE(without.empty_cause.has_value());
}

}  // namespace
}  // namespace kestrova::validator::canonical
