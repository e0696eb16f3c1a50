/*
 * Checks the model types that the loader and the coverage counters share: the cursor over a path
 * item's methods, status patterns, label bitmaps, the label table and the numbering of operations.
 * Small builders at the top make keyword maps of a chosen size, and the numbering tests hang these
 * on targets and response bodies so that expected ids can be added up by hand. States are filled
 * first and indexed afterwards, because build_operation_index gives out ids from what is present
 * when it runs. Broken path items are made by writing to the method codes and slots directly.
 */
#include "openapi/model/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <roaring/roaring.hh>

#include "core/internal_error.h"
#include "openapi/model/operation_index.h"
#include "openapi/model/operation_iteration.h"
#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {
namespace {

using http::Method;

// The keys differ by their number, so no two entries fall together and the map holds exactly count
// entries. A count of 0 still gives a handle with a map, one that takes up no ids.
coverage::KeywordMapHandle map_with_entries(std::size_t count) {
  coverage::KeywordCoverageMap map;
  for (std::size_t i = 0; i < count; ++i) {
    map.insert_entry("/k" + std::to_string(i), coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  }
  coverage::KeywordMapHandle handle;
  handle.map = coverage::SharedKeywordMap(std::move(map));
  return handle;
}

RequestPartCoverage target_with_entries(std::size_t count) {
  RequestPartCoverage target;
  target.coverage = map_with_entries(count);
  return target;
}

// Makes one body per count, in the given order. An empty list gives a response without bodies,
// which still takes an id of its own when it is declared.
ResponseCoverage response_with_bodies(std::vector<std::size_t> entry_counts) {
  ResponseCoverage response;
  for (std::size_t count : entry_counts) {
    ResponseBodyCoverage body;
    body.coverage = map_with_entries(count);
    response.bodies.push_back(std::move(body));
  }
  return response;
}

TEST(OperationCursorTest, WalksTheDeclaredMethodsInOrder) {
  PathItem empty;
  EXPECT_FALSE(OperationCursor(empty).next_operation());

  PathItem two;
  OperationCoverage* get = add_operation_slot(two, Method::Get);
  OperationCoverage* post = add_operation_slot(two, Method::Post);
  OperationCursor cursor(two);
  auto first = cursor.next_operation();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->method, Method::Get);
  // Comparing addresses shows that the cursor hands out the stored operation itself, not a copy,
  // so a change made through a step reaches the path item.
  EXPECT_EQ(&first->operation, get);
  auto second = cursor.next_operation();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->method, Method::Post);
  EXPECT_EQ(&second->operation, post);
  EXPECT_FALSE(cursor.next_operation());

  PathItem all;
  // Nine methods fill the path item, so the walk has to end without an unused slot to stop it. The
  // order expected back is the order of insertion, not a fixed order of methods.
  const Method order[] = {Method::Trace, Method::Query, Method::Patch, Method::Get, Method::Head,
                          Method::Options, Method::Delete, Method::Put, Method::Post};
  for (Method method : order) ASSERT_NE(add_operation_slot(all, method), nullptr);
  ConstOperationCursor walk(static_cast<const PathItem&>(all));
  for (std::size_t i = 0; i < 9; ++i) {
    auto step = walk.next_operation();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->method, order[i]);
    EXPECT_EQ(&step->operation, &*all.slots[i]);
  }
  EXPECT_FALSE(walk.next_operation());
}

TEST(OperationCursorTest, BrokenTablesStopWithTheirMessages) {
  // Walks the item to its end and returns the message of the InternalError that stopped it. A walk
  // that ends normally returns an empty string, in which the searches below find nothing, so a
  // missing error fails the test.
  auto failure = [](PathItem& item) -> std::string {
    try {
      OperationCursor cursor(item);
      while (cursor.next_operation()) {
      }
    } catch (const core::InternalError& error) {
      return error.what();
    }
    return "";
  };
  PathItem bad_code;
  ASSERT_NE(add_operation_slot(bad_code, Method::Get), nullptr);
  bad_code.method_codes[1] = 5;
  EXPECT_NE(failure(bad_code).find("Invalid method index"), std::string::npos);

  PathItem empty_slot;
  ASSERT_NE(add_operation_slot(empty_slot, Method::Get), nullptr);
  ASSERT_NE(add_operation_slot(empty_slot, Method::Put), nullptr);
  // The method code of PUT stays while its slot is emptied, so the two parallel arrays disagree at
  // position 1.
  empty_slot.slots[1].reset();
  EXPECT_NE(failure(empty_slot).find("This operation was inserted"), std::string::npos);

  PathItem too_many;
  // Ten codes claim one operation more than the nine methods a path item is filled with above. The
  // slots are filled too, so the error cannot come from an empty one.
  for (std::size_t i = 0; i < 10; ++i) too_many.method_codes[i] = 1;
  for (auto& slot : too_many.slots) slot.emplace();
  EXPECT_NE(failure(too_many).find("Missing operation"), std::string::npos);
}

TEST(StatusPatternTextTest, WritesEachPositionOrX) {
  const char* keys[] = {"5XX", "404", "XXX", "2XX", "XX7", "X0X", "100", "1X9"};
  for (const char* key : keys) EXPECT_EQ(status_pattern_text(StatusPattern::from_text(key)), key);

  StatusPattern outside;
  // A first digit of 7 or 0 has no written form and gives empty text, while 12 in the last
  // position is no decimal digit and throws. Callers have to expect both outcomes.
  outside.fix(0, 7);
  EXPECT_EQ(status_pattern_text(outside), "");
  outside.fix(0, 0);
  EXPECT_EQ(status_pattern_text(outside), "");
  StatusPattern broken;
  broken.fix(2, 12);
  EXPECT_THROW((void)status_pattern_text(broken), core::InternalError);
}

TEST(StatusPatternTest, StatusesAboveThreeDigitsMatchNothing) {
  // The hundreds are the whole status / 100: 25600 must not read as hundreds 0 (256 wrapped in a
  // byte), nor 2xx read from a five-digit status.
  EXPECT_TRUE(StatusPattern::from_text("2XX").matches(204));
  EXPECT_FALSE(StatusPattern::from_text("0XX").matches(25600));
  // 1000 / 100 is 10, which is more than one digit, so even an X in the first position refuses it.
  // 999, checked last, is the highest status that XXX takes.
  EXPECT_FALSE(StatusPattern::from_text("XXX").matches(1000));
  // The last two digits of 25600 are 00, so this pattern would match if the hundreds were skipped
  // for being X.
  EXPECT_FALSE(StatusPattern::from_text("X00").matches(25600));
  EXPECT_FALSE(StatusPattern::from_text("2XX").matches(65535));
  EXPECT_TRUE(StatusPattern::from_text("XXX").matches(999));
}

// The bitmap handle: an empty bitmap holds no storage yet reads and writes like the library's empty
// bitmap; copies are independent; a moved-from bitmap is empty.
TEST(LabelBitmapTest, EmptyCopiedMergedAndMovedBitmaps) {
  const LabelBitmap empty;
  EXPECT_EQ(empty.cardinality(), 0u);
  EXPECT_FALSE(empty.contains(0));
  EXPECT_EQ(empty.bits().getSizeInBytes(true), Roaring().getSizeInBytes(true));

  LabelBitmap a = LabelBitmap::of({1, 5});
  LabelBitmap b = a;
  b.add(9);
  EXPECT_EQ(a.cardinality(), 2u);
  EXPECT_EQ(b.cardinality(), 3u);
  // Merging is tried both ways round: an empty bitmap into a filled one here, and a filled one
  // into an empty one below, where the receiver has no storage yet.
  a |= empty;
  EXPECT_EQ(a.cardinality(), 2u);
  LabelBitmap c;
  c |= b;
  EXPECT_TRUE(c.contains(9));
  // The values are unsorted and 7 comes twice. Added to 1, 5 and 9 they give 1, 2, 5, 7 and 9,
  // hence five.
  const std::uint32_t more[] = {7, 2, 7};
  c.add_many(more);
  EXPECT_EQ(c.cardinality(), 5u);

  LabelBitmap d = std::move(c);
  EXPECT_EQ(d.cardinality(), 5u);
  EXPECT_EQ(c.cardinality(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_FALSE(c.contains(9));
}

// Ids count up from 0 in the order names are first seen, and the empty string is a name like the
// others.
TEST(InternLabelTest, KnownNamesKeepTheirIdsAndTheTableCapsAtItsLimit) {
  LabelTable table;
  EXPECT_EQ(intern_label(table, "a"), 0u);
  EXPECT_EQ(intern_label(table, "a"), 0u);
  EXPECT_EQ(intern_label(table, "b"), 1u);
  EXPECT_EQ(intern_label(table, "a"), 0u);
  EXPECT_EQ(intern_label(table, ""), 2u);

  // Starting at the current size, 3, makes the number in each name equal to its id, which the
  // lookup of "label-99999" relies on further down.
  for (std::size_t i = table.labels.size(); i < kMaxLabels; ++i) {
    ASSERT_TRUE(intern_label(table, "label-" + std::to_string(i)));
  }
  EXPECT_EQ(table.labels.size(), kMaxLabels);
  EXPECT_EQ(intern_label(table, "one too many"), std::nullopt);
  EXPECT_EQ(table.label_overflow, 1u);
  // A full table still finds the names it knows, and such a lookup does not count as overflow.
  EXPECT_EQ(intern_label(table, "b"), 1u);
  EXPECT_EQ(intern_label(table, "label-99999"), 99999u);
  EXPECT_EQ(table.label_overflow, 1u);
  // The counter stays at its maximum, since one more step would wrap it round to 0 and hide the
  // overflow.
  table.label_overflow = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(intern_label(table, "another"), std::nullopt);
  EXPECT_EQ(table.label_overflow, std::numeric_limits<std::uint64_t>::max());
}

TEST(BuildOperationIndexTest, NumbersOperationsThenTheirItems) {
  CoverageState state = new_coverage_state(2, std::nullopt, std::nullopt);
  PathItem& users = insert_path_item(state, "/users");
  OperationCoverage* get = add_operation_slot(users, Method::Get);
  get->targets.push_back(target_with_entries(3));
  get->targets.push_back(target_with_entries(0));
  get->responses.push_back(response_with_bodies({2, 1}));
  get->responses.push_back(response_with_bodies({}));
  OperationCoverage* post = add_operation_slot(users, Method::Post);  // nothing but its id
  // The pointers to the operations of /users are used again after this insertion, so the slots
  // must stay where they are when a second path item is added.
  PathItem& pets = insert_path_item(state, "/pets");
  OperationCoverage* put = add_operation_slot(pets, Method::Put);
  put->targets.push_back(target_with_entries(4));
  put->default_response = response_with_bodies({5});
  // The flag, not the content of default_response, declares the default response. DELETE below has
  // the content without the flag.
  put->has_default_response = true;
  OperationCoverage* del = add_operation_slot(pets, Method::Delete);
  del->default_response = response_with_bodies({6});  // not declared: takes no ids

  build_operation_index(state);
  const OperationIndex& index = state.operation_index;
  ASSERT_TRUE(index.built);
  ASSERT_EQ(index.operations.size(), 4u);
  // Operations are listed by path item in insertion order, then by slot, so PUT comes third, under
  // path item 1.
  EXPECT_EQ(index.operations[2].path_item, 1u);
  EXPECT_EQ(index.operations[2].method, Method::Put);
  EXPECT_EQ(get->entry_id, 0u);
  EXPECT_EQ(post->entry_id, 1u);
  EXPECT_EQ(put->entry_id, 2u);
  EXPECT_EQ(del->entry_id, 3u);
  // GET: targets 4 (3 entries) and 7 (none); response 7, its bodies 8 (2) and 10 (1); response 11.
  EXPECT_EQ(get->targets[0].coverage.entry_id_base, 4u);
  EXPECT_EQ(get->targets[1].coverage.entry_id_base, 7u);
  EXPECT_EQ(get->responses[0].entry_id, 7u);
  EXPECT_EQ(get->responses[0].bodies[0].coverage.entry_id_base, 8u);
  EXPECT_EQ(get->responses[0].bodies[1].coverage.entry_id_base, 10u);
  EXPECT_EQ(get->responses[1].entry_id, 11u);
  // PUT follows straight on: target 12 (4), default response 16, its body 17 (5).
  EXPECT_EQ(put->targets[0].coverage.entry_id_base, 12u);
  EXPECT_EQ(put->default_response.entry_id, 16u);
  EXPECT_EQ(put->default_response.bodies[0].coverage.entry_id_base, 17u);
  // Had this response been counted, it would have taken one id and its body six more, for 29 ids
  // instead of 22.
  EXPECT_EQ(del->default_response.entry_id, kNoEntryId);
  EXPECT_EQ(del->default_response.bodies[0].coverage.entry_id_base, kNoEntryId);
  // The last body starts at 17 and has 5 entries, so the highest id is 21. That makes 22 ids, and
  // the bound allows two numbers for each.
  EXPECT_EQ(index.id_bound, 2u * 22u);

  // A second build changes nothing and keeps the labels.
  ASSERT_EQ(intern_label(state.labels, "x"), 0u);
  state.labels.labels.begin().value().add(6);
  // 99 is a marker: a real second numbering would set this id back to 0.
  get->entry_id = 99;
  build_operation_index(state);
  EXPECT_EQ(get->entry_id, 99u);
  ASSERT_EQ(state.labels.labels.size(), 1u);
  EXPECT_TRUE(state.labels.labels.begin()->second.contains(6));
}

TEST(BuildOperationIndexTest, AnEmptyTableHasNoIds) {
  CoverageState state = new_coverage_state(0, std::nullopt, std::nullopt);
  build_operation_index(state);
  // The built flag is set even when there is nothing to number, so a bound of 0 does not mean that
  // the index is still to be built.
  EXPECT_TRUE(state.operation_index.built);
  EXPECT_EQ(state.operation_index.id_bound, 0u);
}

}  // namespace
}  // namespace kestrova::openapi
