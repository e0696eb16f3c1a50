#include "reports/label_coverage.h"

#include <gtest/gtest.h>
#include <roaring/roaring.hh>

#include "openapi/model/operation_index.h"
#include "state_builder.h"

namespace kestrova::reports {
namespace {

using http::Method;
using openapi::OperationCoverage;
using openapi::ParameterLocation;
using testing::MapBuilder;
using testing::StateBuilder;

// Three operations. GET /pets has a query target (root schema entry, "/type" needing both sides,
// "/minimum" needing the valid side, an example) recorded with both outcomes on "/type", a "200"
// response with a JSON body of one keyword entry, and a default response.
struct Fixture {
  StateBuilder b;
  OperationCoverage* get = nullptr;

  Fixture() {
    get = &b.operation("/pets", Method::Get, 2);
    b.target(*get, ParameterLocation::Query, "limit",
             MapBuilder()
                 .subschema("", 2, 1)
                 .keyword("/type", 1, 1)
                 .keyword("/minimum", 1, 0, coverage::NeededSides::ValidOnly)
                 .example("/example", 1)
                 .build(),
             2);
    openapi::ResponseCoverage& ok = b.response(*get, "200", 1);
    b.body(ok, "application/json", MapBuilder().keyword("/type", 1).build(), 1);
    b.default_response(*get);
    b.operation("/pets", Method::Post);
    b.operation("/owners", Method::Get);
    openapi::build_operation_index(b.state);
    get = openapi::operation_for_method(b.state.operations.begin().value(), Method::Get);
  }

  std::uint32_t entry(std::uint32_t i) const { return get->targets[0].coverage.entry_id_base + i; }

  CoverageSummary summary(const openapi::LabelBitmap& bitmap, const UnmeasurableOperations& unmeasurable = {}) {
    const CoverageStatistics statistics = compute_statistics(b.state.operations, unmeasurable);
    return label_coverage("label", bitmap, b.state, unmeasurable, statistics).second;
  }
};

TEST(LabelCoverage, EmptyBitmapGivesZerosAgainstTheTotals) {
  Fixture f;
  const CoverageSummary s = f.summary(openapi::LabelBitmap());
  EXPECT_EQ(s.operations.covered, 0u);
  EXPECT_EQ(s.operations.total, 3u);
  EXPECT_EQ(s.operations.percent, 0.0);
  EXPECT_EQ(s.keywords.covered + s.keywords.partial + s.parameters.covered + s.parameters.partial, 0u);
  EXPECT_EQ(s.examples.covered, 0u);
  EXPECT_EQ(s.responses.covered, 0u);
  EXPECT_EQ(s.response_keywords.reached, 0u);
  EXPECT_EQ(s.response_keywords.total, 1u);
}

TEST(LabelCoverage, OneOfThreeOperations) {
  Fixture f;
  const CoverageSummary s = f.summary(openapi::LabelBitmap::of({2 * f.get->entry_id}));
  EXPECT_EQ(s.operations.covered, 1u);
  EXPECT_EQ(s.operations.total, 3u);
  EXPECT_EQ(s.operations.percent, 33.333333333333336);
}

TEST(LabelCoverage, EntriesAndTargetsReadTheLabelsBitsOnly) {
  Fixture f;
  // Satisfied only under the label: "/type" (both sides needed overall met) is partial, "/minimum"
  // full; the root entry satisfied, the example seen, the "200" response hit.
  openapi::LabelBitmap bitmap;
  bitmap.add(2 * f.get->entry_id);
  bitmap.add(2 * f.entry(0));
  bitmap.add(2 * f.entry(1));
  bitmap.add(2 * f.entry(2));
  bitmap.add(2 * f.entry(3));
  bitmap.add(2 * f.get->responses[0].entry_id);
  CoverageSummary s = f.summary(bitmap);
  EXPECT_EQ(s.keywords.covered, 1u);
  EXPECT_EQ(s.keywords.partial, 1u);
  EXPECT_EQ(s.parameters.covered, 0u);
  EXPECT_EQ(s.parameters.partial, 1u);
  EXPECT_EQ(s.examples.covered, 1u);
  EXPECT_EQ(s.responses.covered, 1u);
  EXPECT_EQ(s.responses.total, 2u);

  // Both sides of "/type" make the target covered; without the root entry's bit it counts neither way.
  bitmap.add(2 * f.entry(1) + 1);
  s = f.summary(bitmap);
  EXPECT_EQ(s.keywords.covered, 2u);
  EXPECT_EQ(s.parameters.covered, 1u);
  bitmap.bits().remove(2 * f.entry(0));
  s = f.summary(bitmap);
  EXPECT_EQ(s.keywords.covered, 2u);
  EXPECT_EQ(s.parameters.covered + s.parameters.partial, 0u);
}

TEST(LabelCoverage, ResponseKeywordsByIntersection) {
  Fixture f;
  const std::uint32_t id = f.get->responses[0].bodies[0].coverage.entry_id_base;
  const CoverageSummary s = f.summary(openapi::LabelBitmap::of({2 * id, 2 * id + 1}));
  EXPECT_EQ(s.response_keywords.reached, 1u);
  EXPECT_EQ(s.response_keywords.violated, 1u);
  EXPECT_EQ(s.response_keywords.percent, 100.0);
  ASSERT_TRUE(f.b.state.response_keyword_bits.has_value());
}

TEST(LabelCoverage, UnmeasurableOperationIsSkipped) {
  Fixture f;
  UnmeasurableOperations unmeasurable;
  unmeasurable.emplace(f.b.state.operations.begin()->first, Method::Get);
  const CoverageSummary s = f.summary(openapi::LabelBitmap::of({2 * f.get->entry_id, 2 * f.entry(2)}), unmeasurable);
  EXPECT_EQ(s.operations.covered, 0u);
  EXPECT_EQ(s.keywords.covered, 0u);
}

}  // namespace
}  // namespace kestrova::reports
