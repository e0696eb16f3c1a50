#include "coverage/keyword_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "coverage/counts_merge.h"
#include "support/keyword_map_listing.h"
#include "validator/node/location.h"

namespace kestrova::coverage {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using kestrova::test_support::listed;
constexpr auto K = TargetStatus::Keyword;
constexpr auto V1 = NeededSides::ValidOnly;
constexpr auto I2 = NeededSides::InvalidOnly;
constexpr auto B0 = NeededSides::Both;

struct Spec {
  std::string key;
  TargetStatus status;
  NeededSides needs;
  std::uint64_t satisfied = 0;
  std::uint64_t violated = 0;
};

KeywordCoverageMap make_map(const std::vector<Spec>& specs) {
  KeywordCoverageMap map;
  for (const Spec& spec : specs) {
    EXPECT_TRUE(map.insert_entry(spec.key, spec.status, spec.needs)) << spec.key;
    EntryCounts& entry = map.counts(map.entry_count() - 1);
    entry.satisfied = spec.satisfied;
    entry.violated = spec.violated;
  }
  return map;
}

TEST(KeywordCoverageMap, EntriesKeepInsertionOrderAndTheFirstInsertionWins) {
  KeywordCoverageMap map;
  EXPECT_TRUE(map.insert_entry("/type", K, B0));
  EXPECT_TRUE(map.insert_entry("", TargetStatus::Subschema, B0));
  EXPECT_FALSE(map.insert_entry("/type", TargetStatus::Element, V1));
  // A key behaves the same whatever room its text was built with.
  std::string roomy = "/type";
  roomy.reserve(4096);
  EXPECT_FALSE(map.insert_entry(roomy, TargetStatus::Element, V1));
  std::string deep = "/properties/a-fairly-long-property-name/type";
  deep.reserve(4096);
  EXPECT_TRUE(map.insert_entry(deep, K, B0));
  EXPECT_EQ(map.key(2), "/properties/a-fairly-long-property-name/type");
  EXPECT_EQ(map.find_entry("/properties/a-fairly-long-property-name/type"), 2u);
  map.assign_entry("", TargetStatus::Subschema, V1);
  ASSERT_EQ(map.entry_count(), 3u);
  EXPECT_EQ(map.key(0), "/type");
  EXPECT_EQ(map.entry(0).status, K);
  EXPECT_EQ(map.entry(1).needs, V1);
  EXPECT_EQ(map.find_entry(""), 1u);
  EXPECT_EQ(map.find_entry("/typ"), std::nullopt);
}

std::optional<std::uint32_t> located(KeywordCoverageMap& map, const validator::Location& location) {
  const auto found = map.locate_entry(location);
  if (!found) return std::nullopt;
  return found->index;
}

TEST(KeywordCoverageMap, LocationLookupFollowsEntriesInsertedAfterIt) {
  KeywordCoverageMap map = make_map({{"/a", K, B0}});
  const validator::Location b = validator::Location::from_text("/b");
  EXPECT_EQ(located(map, b), std::nullopt);  // remembered as "no entry"
  map.insert_entry("/b", K, B0);
  EXPECT_EQ(located(map, b), 1u);
  // Another location with the same text but another identity finds the same entry.
  EXPECT_EQ(located(map, validator::Location::from_text("/b")), 1u);
  EXPECT_EQ(located(map, validator::empty_location()), std::nullopt);
  // Many locations, most of them made for one lookup only, through a small cache.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(located(map, validator::Location::from_text(i % 3 == 0 ? "/a" : "/b")), i % 3 == 0 ? 0u : 1u);
    EXPECT_EQ(located(map, b), 1u);
    EXPECT_EQ(located(map, validator::Location::from_text("/c" + std::to_string(i))), std::nullopt);
  }
  // More long-lived locations than the small cache has ways in a set, asked for in turn and out of
  // turn: every answer stays the one its text gives while ways are replaced.
  std::vector<validator::Location> kept;
  for (int i = 0; i < 40; ++i) kept.push_back(validator::Location::from_text(i % 2 == 0 ? "/a" : "/d" + std::to_string(i)));
  for (int round = 0; round < 6; ++round) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const std::size_t at = round % 2 == 0 ? i : (i * 7) % kept.size();
      EXPECT_EQ(located(map, kept[at]), at % 2 == 0 ? std::optional<std::uint32_t>(0u) : std::nullopt) << at;
    }
  }
}

TEST(KeywordCoverageMap, ArrayKeywordLocationsTellWhetherTheyHaveElementEntries) {
  KeywordCoverageMap map = make_map({{"/type/0", TargetStatus::Element, V1},
                                     {"/type", K, B0},
                                     {"/properties/type", TargetStatus::Subschema, B0},
                                     {"/enum", K, B0},
                                     {"/items/enum/0", TargetStatus::Element, V1},
                                     {"/items/enum", K, B0}});
  struct Case {
    const char* location;
    bool has_elements;
  };
  for (const Case& c : std::vector<Case>{{"/type", true}, {"/properties/type", false}, {"/enum", false},
                                         {"/items/enum", true}, {"/type/0", false}}) {
    const auto found = map.locate_entry(validator::Location::from_text(c.location));
    ASSERT_TRUE(found.has_value()) << c.location;
    EXPECT_EQ(found->has_elements, c.has_elements) << c.location;
  }
  EXPECT_EQ(map.find_element_entry("/items/enum", 0), 4u);
  EXPECT_EQ(map.find_element_entry("/items/enum", 1), std::nullopt);
  const std::string long_keyword = "/properties/" + std::string(300, 'k') + "/enum";
  map.insert_entry(long_keyword + "/12", TargetStatus::Element, V1);
  EXPECT_EQ(map.find_element_entry(long_keyword, 12), 6u);
}

TEST(KeywordCoverageMap, BookingStampsFirstTimesSaturatesAndLogs) {
  KeywordCoverageMap map = make_map({{"/a", K, B0}, {"/b", K, B0}});
  map.log_enabled = true;
  map.book_satisfied(0, 10.0);
  map.book_satisfied(0, 20.0);
  map.book_violated(1, 30.0);
  map.book_not_applicable(1);
  EXPECT_EQ(map.entry(0).satisfied, 2u);
  EXPECT_EQ(map.entry(0).first_satisfied_at, 10.0);
  EXPECT_EQ(map.entry(1).violated, 1u);
  EXPECT_EQ(map.entry(1).first_violated_at, 30.0);
  EXPECT_EQ(map.entry(1).not_applicable, 1u);
  EXPECT_EQ(map.touched_log, (std::vector<std::uint32_t>{0, 0, 3}));

  map.counts(0).satisfied = kMax;
  map.counts(1).violated = kMax;
  map.counts(1).not_applicable = kMax;
  map.book_satisfied(0, 1.0);
  map.book_violated(1, 1.0);
  map.book_not_applicable(1);
  EXPECT_EQ(map.entry(0).satisfied, kMax);
  EXPECT_EQ(map.entry(1).violated, kMax);
  EXPECT_EQ(map.entry(1).not_applicable, kMax);
}

struct SaturationCase {
  const char* name;
  std::vector<Spec> entries;
  std::uint64_t cursor_before;
  bool saturated;
  std::uint64_t cursor_after;
};

TEST(KeywordCoverageMap, AdvanceSaturation) {
  const NeededSides odd_needs = static_cast<NeededSides>(7);  // read as both sides
  const std::vector<SaturationCase> cases = {
      {"empty map", {}, 0, true, 0},
      {"no keyword entries",
       {{"/enum/0", TargetStatus::Element, V1},
        {"/examples/0", TargetStatus::ExampleData, B0},
        {"", TargetStatus::Subschema, B0},
        {"/contentSchema", TargetStatus::NotMeasured, I2}},
       0, true, 0},
      {"every keyword has its sides",
       {{"/a", K, V1, 1, 0}, {"/b", K, I2, 0, 1}, {"/c", K, B0, 1, 1}, {"/e", TargetStatus::Element, B0}},
       0, true, 0},
      {"valid side missing", {{"/a", K, V1, 1, 0}, {"/b", K, V1, 0, 5}}, 0, false, 1},
      {"invalid side missing", {{"/a", K, I2, 3, 0}}, 0, false, 0},
      {"one of both missing", {{"/a", K, B0, 1, 1}, {"/b", K, B0, 0, 1}}, 0, false, 1},
      {"unknown needs read as both", {{"/a", K, odd_needs, 1, 0}}, 0, false, 0},
      {"entries before the cursor are not looked at", {{"/a", K, V1}, {"/b", K, V1, 1, 0}}, 1, true, 1},
      {"cursor past the end", {{"/a", K, V1}}, 5, true, 5},
  };
  for (const SaturationCase& c : cases) {
    KeywordCoverageMap map = make_map(c.entries);
    map.saturation_cursor = c.cursor_before;
    map.advance_saturation();
    EXPECT_EQ(map.saturated, c.saturated) << c.name;
    EXPECT_EQ(map.saturation_cursor, c.cursor_after) << c.name;
  }
}

TEST(KeywordCoverageMap, SaturationStaysOnceReachedAndRecomputesFromScratch) {
  KeywordCoverageMap map = make_map({{"/a", K, V1}, {"/b", K, V1}});
  map.advance_saturation();
  EXPECT_EQ(map.saturation_cursor, 0u);
  map.book_satisfied(0, 1.0);
  map.advance_saturation();
  EXPECT_EQ(map.saturation_cursor, 1u);
  map.book_satisfied(1, 1.0);
  map.advance_saturation();
  EXPECT_TRUE(map.saturated);
  map.counts(0).satisfied = 0;
  map.advance_saturation();
  EXPECT_TRUE(map.saturated);  // nothing happens while saturated
  map.recompute_saturation();
  EXPECT_FALSE(map.saturated);
  EXPECT_EQ(map.saturation_cursor, 0u);
}

TEST(KeywordCoverageMap, DependentsIndex) {
  KeywordCoverageMap map = make_map({
      {"", TargetStatus::Subschema, B0},                       // 0
      {"/additionalProperties", K, V1},                        // 1: dependent of 0
      {"/properties/a", TargetStatus::Subschema, B0},          // 2
      {"/properties/a/uniqueItems", K, V1},                    // 3: dependent of 2, code 4
      {"/properties/a/additionalProperties", K, V1},           // 4: dependent of 2, code 0
      {"/properties/additionalProperties", K, V1},             // 5: /properties has no entry
      {"additionalProperties", K, V1},                         // 6: no slash
      {"/properties/a/allOf", K, B0},                          // 7: needs both sides
      {"/properties/a/minimum", K, V1},                        // 8: not a dependent keyword
      {"/properties/a/exclusiveMinimum", TargetStatus::Element, V1},  // 9: not a keyword entry
      {"/properties/a/patternProperties", K, V1},              // 10: code 9
  });
  const DependentsIndex expected = {
      {0, DependentKeyword::AdditionalProperties, 1},
      {2, DependentKeyword::AdditionalProperties, 4},
      {2, DependentKeyword::UniqueItems, 3},
      {2, DependentKeyword::PatternProperties, 10},
  };
  EXPECT_EQ(map.build_dependents_index(), expected);

  // Once /properties has an entry, its "additionalProperties" is its dependent.
  map.insert_entry("/properties", TargetStatus::Subschema, B0);
  const DependentsIndex with_properties = map.build_dependents_index();
  ASSERT_EQ(with_properties.size(), 5u);
  EXPECT_EQ(with_properties.back(), (DependentLink{11, DependentKeyword::AdditionalProperties, 5}));
}

TEST(KeywordCoverageMap, MarkingDependentsKeepsTheFirstMarkButLogsEachTime) {
  KeywordCoverageMap map = make_map({{"", TargetStatus::Subschema, B0},
                                     {"/additionalProperties", K, V1},
                                     {"/uniqueItems", K, V1, 4, 0}});
  map.log_enabled = true;
  map.mark_dependents(0, 5.0);
  map.mark_dependents(0, 9.0);
  EXPECT_EQ(map.entry(1).satisfied, 1u);
  EXPECT_EQ(map.entry(1).first_satisfied_at, 5.0);
  EXPECT_EQ(map.entry(2).satisfied, 4u);  // already satisfied: unchanged
  EXPECT_EQ(map.marked_first, std::vector<std::uint32_t>{1});  // its count began with the mark
  EXPECT_EQ(map.touched_log, (std::vector<std::uint32_t>{2, 4, 2, 4}));
  map.mark_dependents(1, 5.0);  // an entry without dependents
  EXPECT_EQ(map.touched_log.size(), 4u);

  // The cached index follows entries inserted later, and needs changed later.
  map.insert_entry("/additionalItems", K, V1);
  map.insert_entry("/unevaluatedItems", K, B0);
  map.mark_dependents(0, 6.0);
  EXPECT_EQ(map.entry(3).satisfied, 1u);
  EXPECT_EQ(map.entry(4).satisfied, 0u);
  map.adjust_needs(4, V1);
  map.mark_dependents(0, 7.0);
  EXPECT_EQ(map.entry(4).satisfied, 1u);
  EXPECT_EQ(map.entry(4).first_satisfied_at, 7.0);
  EXPECT_EQ(map.marked_first, (std::vector<std::uint32_t>{1, 3, 4}));
}

TEST(KeywordCoverageMap, BodyTypeHitBooksOnlyTheTypeEntry) {
  // "/type/additionalProperties" is a dependent of "/type" (the tracer would log it again) and the
  // hit covers the last keyword lacking a side (the tracer would set `saturated`); the hit does
  // neither.
  KeywordCoverageMap map = make_map({{"/type", K, V1}, {"/type/additionalProperties", K, V1, 1, 0}});
  map.log_enabled = true;
  record_body_type_hit(map, 5.0);
  record_body_type_hit(map, 9.0);
  EXPECT_EQ(map.entry(0).satisfied, 2u);
  EXPECT_EQ(map.entry(0).first_satisfied_at, 5.0);
  EXPECT_EQ(map.entry(0).violated + map.entry(0).not_applicable, 0u);
  EXPECT_EQ(map.entry(1).satisfied, 1u);
  EXPECT_EQ(map.touched_log, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_FALSE(map.saturated);
  EXPECT_EQ(map.saturation_cursor, 0u);

  // A map without a "/type" entry is left alone.
  KeywordCoverageMap other = make_map({{"/properties/type", K, B0}, {"", TargetStatus::Subschema, B0}});
  other.log_enabled = true;
  record_body_type_hit(other, 5.0);
  EXPECT_EQ(other.entry(0).satisfied + other.entry(1).satisfied, 0u);
  EXPECT_TRUE(other.touched_log.empty());
}

// ---- Merging exported counts.

std::uint64_t time_bits(double time) { return std::bit_cast<std::uint64_t>(time); }

// The pairs of one handle's slots starting at `first`, zero values left out.
CountsSlotReader reader_for(std::uint64_t first, const std::vector<std::uint64_t>& values) {
  CountsSlotReader reader;
  reader.next_slot = first;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] != 0) reader.pairs.emplace_back(first + i, values[i]);
  }
  return reader;
}

TEST(MergeEntryCounts, ReadsSlotsInOrderAndZeroForAbsentOnes) {
  CountsSlotReader reader;
  reader.pairs = {{3, 7}, {5, 9}};
  reader.next_slot = 2;
  EXPECT_EQ(reader.read_slot(), 0u);
  EXPECT_EQ(reader.read_slot(), 7u);
  EXPECT_EQ(reader.read_slot(), 0u);
  EXPECT_EQ(reader.read_slot(), 9u);
  EXPECT_EQ(reader.read_slot(), 0u);  // ran out of pairs
  EXPECT_EQ(reader.next_slot, 7u);
}

TEST(MergeEntryCounts, AddsCountsWithSaturationAndKeepsTheEarliestTimes) {
  KeywordMapHandle handle;
  handle.map = SharedKeywordMap(make_map({{"/a", K, B0}, {"/b", K, B0}}));
  handle.traced_count = kMax - 1;
  handle.saturated_at = 50.0;
  {
    KeywordCoverageMap& map = handle.map.writable();
    map.counts(0).satisfied = kMax - 2;
    map.counts(0).first_satisfied_at = 40.0;
    map.counts(1).first_violated_at = 10.0;
  }
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  CountsSlotReader reader = reader_for(100, {
      5, time_bits(60.0),                                                  // traced, saturated_at (later)
      9, 2, 3, time_bits(30.0), time_bits(inf),                             // /a
      1, 4, 0, time_bits(nan), time_bits(20.0),                             // /b
  });
  merge_entry_counts(handle, reader);
  const KeywordCoverageMap& map = *handle.map;
  EXPECT_EQ(handle.traced_count, kMax);
  EXPECT_EQ(map.entry(0).satisfied, kMax);
  EXPECT_EQ(map.entry(0).violated, 2u);
  EXPECT_EQ(map.entry(0).not_applicable, 3u);
  EXPECT_EQ(map.entry(0).first_satisfied_at, 30.0);  // the earlier time wins
  EXPECT_EQ(map.entry(0).first_violated_at, 0.0);    // infinity is ignored
  EXPECT_EQ(map.entry(1).first_satisfied_at, 0.0);   // NaN is ignored
  EXPECT_EQ(map.entry(1).first_violated_at, 10.0);   // the kept time is earlier
  EXPECT_EQ(reader.next_slot, 112u);
  // Both keyword entries have both sides now: saturated at the latest covered-at time (/a at 30,
  // /b at 10).
  EXPECT_TRUE(map.saturated);
  EXPECT_EQ(handle.saturated_at, 30.0);
}

TEST(MergeEntryCounts, TimeRule) {
  struct Case {
    double kept;
    double incoming;
    double result;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{{0.0, 5.0, 5.0}, {5.0, 0.0, 5.0}, {5.0, 3.0, 3.0}, {3.0, 5.0, 3.0},
                                         {3.0, nan, 3.0}, {0.0, inf, 0.0}, {0.0, -inf, 0.0}, {4.0, -1.0, -1.0}}) {
    double kept = c.kept;
    merge_first_time(kept, c.incoming);
    EXPECT_EQ(kept, c.result) << c.kept << " <- " << c.incoming;
  }
}

// A dependent's count is its own Satisfied outcomes plus one when the first came from a mark. A
// merge gives what one map recording both runs in time order gives: own outcomes add up, and the
// mark counts once, when the side that satisfied the entry first began with one.
TEST(MergeEntryCounts, DependentsAddAsOneMapRecordingBothRunsWould) {
  struct Side {
    std::uint64_t satisfied;
    double first;
    bool marked;
  };
  struct Case {
    const char* name;
    Side kept;
    Side recorded;
    std::uint64_t satisfied;
    bool marked;
  };
  const Case cases[] = {
      {"own outcomes on both sides", {2, 10.0, false}, {3, 20.0, false}, 5, false},
      {"into an empty map", {0, 0.0, false}, {3, 20.0, false}, 3, false},
      {"a marked record into an empty map", {0, 0.0, false}, {1, 20.0, true}, 1, true},
      {"marks on both sides count once", {1, 10.0, true}, {1, 20.0, true}, 1, true},
      {"the earlier side began with a mark", {1, 10.0, true}, {4, 20.0, false}, 5, true},
      {"the earlier side began with its own", {3, 10.0, false}, {2, 20.0, true}, 4, false},
      {"the record is earlier and marked", {3, 30.0, false}, {2, 20.0, true}, 5, true},
      {"a marked side with own outcomes after", {4, 10.0, true}, {2, 20.0, true}, 5, true},
      {"the same time: a mark on either side", {2, 10.0, false}, {2, 10.0, true}, 4, true},
      {"nothing recorded", {2, 10.0, true}, {0, 0.0, false}, 2, true},
  };
  for (const Case& c : cases) {
    KeywordMapHandle handle;
    handle.map = SharedKeywordMap(make_map({{"", TargetStatus::Subschema, B0},
                                            {"/additionalProperties", K, V1, c.kept.satisfied, 0},
                                            {"/a", K, V1, 6, 0}}));
    {
      KeywordCoverageMap& map = handle.map.writable();
      map.counts(1).first_satisfied_at = c.kept.first;
      if (c.kept.marked) map.marked_first.push_back(1);
    }
    // The record brings the dependent's count and first time, and 2 for "/a" (no dependent: it adds).
    CountsSlotReader reader =
        reader_for(0, {1, 0, 0, 0, 0, 0, 0, c.recorded.satisfied, 0, 0, time_bits(c.recorded.first), 0, 2, 0, 0, 0, 0});
    const std::uint32_t marked[] = {1};
    merge_entry_counts(handle, reader, RecordMarks{c.recorded.marked ? std::span(marked) : std::span<const std::uint32_t>()});
    EXPECT_EQ(handle.map->entry(1).satisfied, c.satisfied) << c.name;
    EXPECT_EQ(handle.map->is_marked_first(1), c.marked) << c.name;
    EXPECT_EQ(handle.map->entry(2).satisfied, 8u) << c.name;
    EXPECT_EQ(reader.next_slot, 17u) << c.name;
  }
}

TEST(MergeEntryCounts, RecordsThatDoNotSayWhichDependentsBeganWithAMarkAreNormalised) {
  KeywordMapHandle handle;
  handle.map = SharedKeywordMap(make_map({{"", TargetStatus::Subschema, B0},
                                          {"/additionalProperties", K, V1, 2, 0},
                                          {"/uniqueItems", K, V1}}));
  // The record brings 3 for the first dependent and nothing for the second.
  CountsSlotReader reader = reader_for(0, {1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  merge_entry_counts(handle, reader, RecordMarks{{}, true});
  EXPECT_EQ(handle.map->entry(1).satisfied, 1u);
  EXPECT_EQ(handle.map->entry(2).satisfied, 0u);
  EXPECT_EQ(handle.map->marked_first, std::vector<std::uint32_t>{1});
}

TEST(MergeEntryCounts, SharedMapWithoutValuesIsNotCopied) {
  KeywordMapHandle handle;
  handle.map = SharedKeywordMap(make_map({{"", TargetStatus::Subschema, B0},
                                          {"/additionalProperties", K, V1, 2, 0},
                                          {"/b", K, V1}}));
  const SharedKeywordMap other = handle.map;
  // The handle's own slots carry a traced count; its entries nothing. The next handle's first
  // slot (17) carries a value and must still be read from there.
  CountsSlotReader reader = reader_for(0, {4, time_bits(8.0)});
  reader.pairs.emplace_back(17, 6);
  merge_entry_counts(handle, reader);
  EXPECT_TRUE(handle.map.shares_block_with(other));
  EXPECT_EQ(handle.map->entry(1).satisfied, 2u);  // not normalised
  EXPECT_FALSE(handle.map->saturated);
  EXPECT_EQ(handle.traced_count, 4u);
  EXPECT_EQ(handle.saturated_at, 8.0);
  EXPECT_EQ(reader.next_slot, 17u);
  EXPECT_EQ(reader.read_slot(), 6u);
}

TEST(MergeEntryCounts, UnsharedMapIsRecomputedEvenWithoutValues) {
  KeywordMapHandle handle;
  handle.map = SharedKeywordMap(make_map({{"", TargetStatus::Subschema, B0},
                                          {"/additionalProperties", K, V1, 2, 0},
                                          {"/b", K, V1}}));
  handle.map.writable().saturated = true;
  handle.saturated_at = 3.0;
  CountsSlotReader reader = reader_for(0, {1});
  merge_entry_counts(handle, reader);
  EXPECT_EQ(handle.map->entry(1).satisfied, 2u);  // its own count: nothing was added
  EXPECT_FALSE(handle.map->saturated);
  EXPECT_EQ(handle.map->saturation_cursor, 2u);
  EXPECT_EQ(handle.saturated_at, 0.0);  // not saturated any more

  // A handle that was never traced keeps its saturation as it was.
  KeywordMapHandle untraced;
  untraced.map = SharedKeywordMap(make_map({{"/b", K, V1}}));
  untraced.map.writable().saturated = true;
  CountsSlotReader empty = reader_for(0, {});
  merge_entry_counts(untraced, empty);
  EXPECT_TRUE(untraced.map->saturated);
}

TEST(MergeEntryCounts, SaturationTimeIsTheLatestCoveredAtOfKeywordEntries) {
  KeywordMapHandle handle;
  handle.map = SharedKeywordMap(make_map({{"/a", K, V1}, {"/b", K, I2}, {"/c", K, B0}, {"/d", TargetStatus::Element, V1}}));
  CountsSlotReader reader = reader_for(0, {
      1, 0,
      1, 0, 0, time_bits(10.0), 0,                       // /a covered at 10
      0, 1, 0, 0, time_bits(12.0),                       // /b covered at 12
      1, 1, 0, time_bits(5.0), time_bits(11.0),          // /c covered at 11
      1, 0, 0, time_bits(99.0), 0,                       // /d is no keyword entry
  });
  merge_entry_counts(handle, reader);
  EXPECT_TRUE(handle.map->saturated);
  EXPECT_EQ(handle.saturated_at, 12.0);

  // Without keyword entries the saturation time of the record stays.
  KeywordMapHandle elements;
  elements.map = SharedKeywordMap(make_map({{"/d", TargetStatus::Element, V1}}));
  CountsSlotReader element_reader = reader_for(0, {1, time_bits(4.0)});
  merge_entry_counts(elements, element_reader);
  EXPECT_EQ(elements.saturated_at, 4.0);
}

TEST(SharedKeywordMap, WritingASharedMapCopiesItFirst) {
  KeywordMapHandle first;
  first.map = SharedKeywordMap(make_map({{"/a", K, B0}}));
  KeywordMapHandle second = first;  // another operation's target shares the map
  ASSERT_TRUE(first.map.is_shared());

  second.map.writable().book_satisfied(0, 7.0);
  EXPECT_EQ(first.map->entry(0).satisfied, 0u);
  EXPECT_EQ(second.map->entry(0).satisfied, 1u);
  EXPECT_FALSE(first.map.shares_block_with(second.map));
  EXPECT_FALSE(first.map.is_shared());

  // A map held alone is written in place.
  const KeywordCoverageMap* before = &*first.map;
  first.map.writable().book_violated(0, 8.0);
  EXPECT_EQ(&*first.map, before);

  // A handle without a block reads an empty map and gets one on its first write.
  SharedKeywordMap none;
  EXPECT_EQ(none->entry_count(), 0u);
  EXPECT_TRUE(none.writable().insert_entry("", TargetStatus::Subschema, B0));
  EXPECT_EQ(none->entry_count(), 1u);
}

// The key table: a text interned once per table under one id, its prefixes with it (parents and
// depths for the finishing pass, last segments for the dependents index), however deep.
TEST(KeyTable, InternsTextsWithTheirPrefixes) {
  const core::Ref<KeyTable> table = core::make_ref<KeyTable>();
  const std::uint32_t x = table->intern("/properties/a~1b/additionalProperties");
  EXPECT_EQ(table->size(), 4u);  // "", "/properties", "/properties/a~1b" and the text
  EXPECT_EQ(table->intern("/properties/a~1b/additionalProperties"), x);
  EXPECT_EQ(table->find("/properties/a~1b/additionalProperties"), x);
  EXPECT_FALSE(table->find("/properties/a~1b/additional").has_value());
  const KeyTable::Facts& facts = table->facts(x);
  EXPECT_EQ(facts.depth, 3u);
  EXPECT_EQ(table->text(facts.parent), "/properties/a~1b");
  EXPECT_EQ(facts.last_dependent, static_cast<std::uint8_t>(DependentKeyword::AdditionalProperties));
  EXPECT_EQ(table->facts(facts.parent).last_dependent, KeyTable::kNotDependent);
  const std::uint32_t root = *table->find("");
  EXPECT_EQ(table->facts(root).parent, kNoEntryId);
  EXPECT_EQ(table->facts(*table->find("/properties")).parent, root);
  EXPECT_EQ(table->facts(table->intern("plain")).parent, kNoEntryId);  // no '/': no parent
  // Which keys end in a "format" segment (the unmeasured formats are looked for there alone).
  for (const auto& [text, names_format] : std::vector<std::pair<std::string, bool>>{
           {"/format", true}, {"/properties/format", true}, {"/items/0/format", true}, {"/formats", false},
           {"/x-format", false}, {"/format/0", false}, {"format", false}, {"/properties/a~1format", false}}) {
    EXPECT_EQ(table->facts(table->intern(text)).names_format, names_format) << text;
  }

  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "/a";
  const std::uint32_t bottom = table->intern(deep);
  EXPECT_EQ(table->facts(bottom).depth, 50000u);
  EXPECT_EQ(table->text(table->facts(bottom).parent), deep.substr(0, deep.size() - 2));
  for (std::uint32_t id = 0; id < table->size(); ++id) EXPECT_EQ(table->find(table->text(id)), id);

  // The texts are kept in blocks of the table's own: a text longer than any block, and the small
  // ones around it, read back as interned, and every text read before stays where it was.
  const std::string_view before = table->text(bottom);
  const std::string huge = "/" + std::string(3u << 20, 'h');
  std::vector<std::pair<std::uint32_t, std::string>> interned;
  for (int i = 0; i < 3000; ++i) {
    std::string text = "/s" + std::to_string(i);
    if (i == 1500) text = huge;
    interned.emplace_back(table->intern(text), std::move(text));
  }
  for (const auto& [id, text] : interned) {
    EXPECT_EQ(table->text(id), text);
    EXPECT_EQ(table->find(text), id);
  }
  EXPECT_EQ(table->text(bottom).data(), before.data());
  EXPECT_EQ(table->text(bottom), deep);
}

// Maps made with a load's key table share it: each keeps its own place, status, needs and counts
// for a key, lookups by text and by id find it, and the first insertion wins as for any key. Once
// the load's hold on the table ends, a map that gains an entry moves to a table of its own when
// another map holds the old one, so a table that other threads read is never written; the texts
// outlive every map but the last, also when maps are copied and dropped on several threads at once.
TEST(KeyTable, MapsOfOneTableKeepTheirEntriesApart) {
  const std::string_view text = "/components/schemas/a~1b/properties/x";
  std::optional<SharedKeyTable> keys(std::in_place);
  const KeyTable* table = &keys->table();
  KeywordCoverageMap first(Draft::Draft202012, *keys);
  KeywordCoverageMap second(Draft::Draft202012, *keys);
  {
    const KeyTable& shared = keys->table();
    EXPECT_TRUE(first.insert_entry(text, K, B0));
    EXPECT_TRUE(second.insert_entry("/other", K, B0));
    EXPECT_TRUE(second.insert_entry_by_id(shared, *shared.find(text), K, NeededSides::ValidOnly));
    EXPECT_FALSE(second.insert_entry(text, TargetStatus::Element, B0));
    EXPECT_FALSE(second.insert_entry_by_id(shared, *shared.find(text), TargetStatus::Element, B0));
  }
  keys.reset();
  ASSERT_EQ(first.key_table(), table);
  ASSERT_EQ(second.key_table(), table);
  EXPECT_EQ(first.key_id(0), second.key_id(1));
  EXPECT_EQ(first.find_entry(text), 0u);
  EXPECT_EQ(second.find_entry(text), 1u);
  EXPECT_EQ(second.index_of_id(first.key_id(0)), 1u);
  EXPECT_EQ(second.entry(1).status, K);
  EXPECT_EQ(second.entry(1).needs, NeededSides::ValidOnly);
  second.assign_entry(text, TargetStatus::NotMeasured, B0);
  EXPECT_EQ(second.entry(1).status, TargetStatus::NotMeasured);
  EXPECT_EQ(first.entry(0).status, K);
  EXPECT_FALSE(first.has_counts());
  first.book_satisfied(0, 1.0);
  EXPECT_EQ(first.entry(0).satisfied, 1u);
  EXPECT_FALSE(second.has_counts());
  EXPECT_EQ(second.entry(1).satisfied, 0u);

  // A new key after the load: `second` moves to a table of its own, `first` keeps the old one.
  EXPECT_TRUE(second.insert_entry("/later", K, B0));
  EXPECT_NE(second.key_table(), table);
  EXPECT_EQ(first.key_table(), table);
  EXPECT_FALSE(table->find("/later").has_value());
  EXPECT_EQ(listed(second), (std::vector<std::string>{"/other KB", std::string(text) + " NB", "/later KB"}));
  EXPECT_EQ(second.find_entry("/later"), 2u);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&first, text] {
      for (int i = 0; i < 2000; ++i) {
        KeywordCoverageMap copy = first;
        EXPECT_EQ(copy.find_entry(text), 0u);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  { const KeywordCoverageMap dropped = std::move(first); }
  EXPECT_EQ(second.key(1), text);
}

}  // namespace
}  // namespace kestrova::coverage
