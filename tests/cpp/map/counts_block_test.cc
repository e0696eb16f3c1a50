#include "map/counts_block.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <roaring/roaring.hh>

#include "openapi/model/operation_index.h"
#include "openapi/model/operation_iteration.h"
#include "reports/state_builder.h"

namespace kestrova::map {
namespace {

using http::Method;
using openapi::CoverageState;
using openapi::OperationCoverage;
using openapi::ParameterLocation;
using reports::testing::MapBuilder;
using reports::testing::StateBuilder;

constexpr double kT0 = 1700000000.0;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Two operations: GET with a query target of two keyword entries, a documented response with a JSON
// body of one entry and a default response; POST with one documented response.
StateBuilder shape() {
  StateBuilder b;
  OperationCoverage& get = b.operation("/pets", Method::Get);
  b.target(get, ParameterLocation::Query, "limit", MapBuilder().keyword("/type").keyword("/minimum").build());
  openapi::ResponseCoverage& ok = b.response(get, "200");
  b.body(ok, "application/json", MapBuilder().keyword("/type").build());
  b.default_response(get);
  OperationCoverage& post = b.operation("/pets", Method::Post);
  b.response(post, "201");
  openapi::build_operation_index(b.state);
  return b;
}

OperationCoverage& get_of(CoverageState& state) { return *operation_for_method(state.operations.begin().value(), Method::Get); }
OperationCoverage& post_of(CoverageState& state) { return *operation_for_method(state.operations.begin().value(), Method::Post); }

// Some of everything recorded.
void record(CoverageState& state) {
  OperationCoverage& get = get_of(state);
  get.hits = 3;
  get.first_hit = kT0 + 1;
  openapi::RequestPartCoverage& limit = get.targets[0];
  limit.coverage.traced_count = 2;
  coverage::EntryCounts& type = limit.coverage.map.writable().counts(0);
  type.satisfied = 2;
  type.violated = 1;
  type.first_satisfied_at = kT0 + 2;
  type.first_violated_at = kT0 + 3;
  get.responses[0].hits = 2;
  get.responses[0].elapsed_total = 0.5f;
  get.responses[0].first_hit_at = kT0 + 4;
  get.responses[0].bodies[0].coverage.traced_count = 1;
  get.responses[0].bodies[0].coverage.map.writable().counts(0).satisfied = 1;
  get.default_response.hits = 1;
  get.unexpected_responses.push_back({500, kT0 + 5, 1, 0.25f});
  get.errors.emplace("broken");
  post_of(state).errors.emplace("also broken");
  state.uncounted_elapsed = 3;
  const auto id = openapi::intern_label(state.labels, "test_one");
  (state.labels.labels.begin() + *id).value().add(0);
  state.unmatched.log(Method::Get, "example.com", "/nothing", openapi::UnmatchedReason::NoMatchingPath, 2, kT0, true);
  state.dropped_requests = 4;
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x} ", c);
  return out;
}

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The block with its slot total replaced.
std::string with_slot_total(const std::string& block, std::uint64_t total) {
  std::size_t end = 1;
  while (static_cast<unsigned char>(block[end]) & 0x80) ++end;
  std::string out(1, block[0]);
  put_varint(out, total);
  return out + block.substr(end + 1);
}

// The block without its eight fingerprint bytes (they follow the version and the slot total).
std::string without_fingerprint(const std::string& block) {
  std::size_t end = 1;
  while (static_cast<unsigned char>(block[end]) & 0x80) ++end;
  return block.substr(0, end + 1) + block.substr(end + 1 + 8);
}

// The block as version 3 or 4 wrote it, from one of version 5 that says no time was left out per
// response: without the last list and, in each unexpected response (whose first times are given),
// the count of its times left out; for version 3 without the map's count of them either.
std::string as_older_block(const std::string& block, char version, std::initializer_list<double> unexpected_times = {}) {
  std::string out = version + block.substr(1, block.size() - (version == '\x03' ? 3 : 2));
  for (const double time : unexpected_times) {
    std::string record;
    put_varint(record, std::bit_cast<std::uint64_t>(time));
    const std::size_t at = out.find(record + '\0');
    if (at == std::string::npos) return {};
    out.erase(at + record.size(), 1);
  }
  return out;
}

TEST(CountsBlock, EmptyMapExportsTwelveBytesAndItsFingerprint) {
  StateBuilder b;
  const std::string block = export_counts_blob(b.state);
  EXPECT_EQ(block.size(), 20u);
  EXPECT_EQ(hex(without_fingerprint(block)), "05 01 00 00 00 00 00 00 00 00 00 00 ");
  EXPECT_EQ(counter_slot_total(b.state), 1u);
}

TEST(CountsBlock, FirstSlotIsWrittenWithGapZero) {
  StateBuilder b = shape();
  get_of(b.state).hits = 7;
  const std::string block = export_counts_blob(b.state);
  // version, slot total, (fingerprint), one pair (0, 7), then four empty sections, two empty
  // slot lists, no elapsed time left out and no response with times left out.
  EXPECT_EQ(hex(without_fingerprint(block)), "05 24 01 00 07 00 00 00 00 00 00 00 00 00 ");
  // GET: 2 + (2 + 2×5) + (3 + 2 + 5) + 3; POST: 2 + 3 + 3; the dropped slot.
  EXPECT_EQ(counter_slot_total(b.state), 27u + 8u + 1u);
}

TEST(CountsBlock, MergingOwnExportDoublesCountsAndKeepsTimesAndSets) {
  StateBuilder b = shape();
  record(b.state);
  const std::string block = export_counts_blob(b.state);
  ASSERT_FALSE(merge_counts_blob(b.state, block).has_value());

  const OperationCoverage& get = get_of(b.state);
  EXPECT_EQ(get.hits, 6u);
  EXPECT_EQ(get.first_hit, kT0 + 1);
  const coverage::CoverageEntry& type = get.targets[0].coverage.map->entry(0);
  EXPECT_EQ(get.targets[0].coverage.traced_count, 4u);
  EXPECT_EQ(type.satisfied, 4u);
  EXPECT_EQ(type.violated, 2u);
  EXPECT_EQ(type.first_satisfied_at, kT0 + 2);
  EXPECT_EQ(type.first_violated_at, kT0 + 3);
  EXPECT_EQ(get.responses[0].hits, 4u);
  EXPECT_EQ(get.responses[0].elapsed_total, 1.0f);
  EXPECT_EQ(get.responses[0].first_hit_at, kT0 + 4);
  EXPECT_EQ(get.responses[0].bodies[0].coverage.map->entry(0).satisfied, 2u);
  EXPECT_EQ(get.default_response.hits, 2u);
  ASSERT_EQ(get.unexpected_responses.size(), 1u);
  EXPECT_EQ(get.unexpected_responses[0].hits, 2u);
  EXPECT_EQ(get.unexpected_responses[0].elapsed_total, 0.5f);
  EXPECT_EQ(get.errors.size(), 1u);
  EXPECT_EQ(post_of(b.state).errors.size(), 1u);
  ASSERT_EQ(b.state.labels.labels.size(), 1u);
  EXPECT_EQ(b.state.labels.labels.begin()->second.cardinality(), 1u);
  EXPECT_EQ(b.state.unmatched.entries().begin()->second.count, 4u);
  EXPECT_EQ(b.state.dropped_requests, 8u);
  EXPECT_EQ(b.state.uncounted_elapsed, 6u);
}

TEST(CountsBlock, ExportOfAnUnusedMapChangesNothing) {
  StateBuilder fresh = shape();
  StateBuilder b = shape();
  record(b.state);
  const std::string before = export_counts_blob(b.state);
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(fresh.state)).has_value());
  EXPECT_EQ(export_counts_blob(b.state), before);
}

TEST(CountsBlock, RefusedBlocksLeaveTheMapUnchanged) {
  StateBuilder source = shape();
  record(source.state);
  source.state.dropped_requests = 0;  // so that a slot total one lower keeps every pair in range
  const std::string block = export_counts_blob(source.state);
  const std::uint64_t total = counter_slot_total(source.state);

  std::string bad_cookie = block;
  const std::size_t cookie = bad_cookie.find(std::string("\x3a\x30", 2));
  ASSERT_NE(cookie, std::string::npos);
  bad_cookie[cookie] = '\x3c';

  struct Case {
    const char* name;
    std::string block;
    CountsRefusal refusal;
  } cases[] = {
      {"empty", "", CountsRefusal::Malformed},
      {"version 1", "\x01" + block.substr(1), CountsRefusal::Malformed},
      {"version 6", "\x06" + block.substr(1), CountsRefusal::Malformed},
      // Version 2 reads an unexpected response without its count of times left out (and would end
      // after the unmatched requests unless some entry was noted as not evaluated).
      {"version 2", "\x02" + block.substr(1), CountsRefusal::UnexpectedResponseOutOfPlace},
      // Version 3 ends after the list of marked dependents, version 4 after the count of times left out.
      {"version 3", as_older_block(block, '\x03', {kT0 + 5}) + std::string(2, '\0'), CountsRefusal::BytesPastTheEnd},
      {"version 4", as_older_block(block, '\x04', {kT0 + 5}) + '\0', CountsRefusal::BytesPastTheEnd},
      {"fingerprint cut short", block.substr(0, 6), CountsRefusal::EndsEarly},
      {"truncated", block.substr(0, block.size() - 1), CountsRefusal::EndsEarly},
      {"one byte too long", block + '\0', CountsRefusal::BytesPastTheEnd},
      {"bad cookie", bad_cookie, CountsRefusal::LabelBitmapDamaged},
      {"varint of 11 bytes", std::string("\x04\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12),
       CountsRefusal::NumberTooLong},
      {"varint of 10 bytes, then nothing", std::string("\x04\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
       CountsRefusal::EndsEarly},
      {"slot total + 1", with_slot_total(block, total + 1), CountsRefusal::DifferentSpecification},
      {"slot total - 1", with_slot_total(block, total - 1), CountsRefusal::DifferentSpecification},
  };
  for (const Case& c : cases) {
    StateBuilder b = shape();
    record(b.state);
    const std::string before = export_counts_blob(b.state);
    EXPECT_EQ(merge_counts_blob(b.state, c.block), c.refusal) << c.name;
    EXPECT_EQ(export_counts_blob(b.state), before) << c.name;
  }
  StateBuilder b = shape();
  EXPECT_FALSE(merge_counts_blob(b.state, block).has_value());
}

// Blocks of maps whose slots line up one for one but mean other things: the worker's GET /pets must
// never land on the coordinator's GET /users.
// Entries noted as not evaluated (a pattern match given up) travel in a list of slots near the end:
// a merge notes them in the maps at the same places, once however often it comes. A note on a slot
// that is no entry's not-applicable count, or out of order, is malformed and changes nothing.
TEST(CountsBlock, EntriesNotedAsNotEvaluatedTravel) {
  StateBuilder source = shape();
  record(source.state);
  const std::string plain = export_counts_blob(source.state);
  get_of(source.state).targets[0].coverage.map.writable().book_not_evaluated(1);
  get_of(source.state).responses[0].bodies[0].coverage.map.writable().book_not_evaluated(0);
  const std::string block = export_counts_blob(source.state);
  // Two notes: the not-applicable slots of the query's second entry (11) and the body's entry (21);
  // then no dependent marked first, the three elapsed times left out, and no response with any.
  EXPECT_EQ(hex(block.substr(block.size() - 6)), "02 0b 0a 00 03 00 ");
  ASSERT_EQ(hex(plain.substr(plain.size() - 4)), "00 00 03 00 ");

  StateBuilder target = shape();
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(merge_counts_blob(target.state, block).has_value());
    const coverage::KeywordCoverageMap& limit = *get_of(target.state).targets[0].coverage.map;
    EXPECT_EQ(limit.not_evaluated, std::vector<std::uint32_t>{1});
    EXPECT_EQ(limit.entry(1).not_applicable, static_cast<std::uint64_t>(round + 1));
    EXPECT_EQ(get_of(target.state).responses[0].bodies[0].coverage.map->not_evaluated, std::vector<std::uint32_t>{0});
  }

  const auto noting = [&](std::initializer_list<std::uint64_t> gaps) {
    std::string out = plain.substr(0, plain.size() - 4);
    put_varint(out, gaps.size());
    for (const std::uint64_t gap : gaps) put_varint(out, gap);
    return out + '\0' + '\3' + '\0';
  };
  const struct {
    const char* name;
    std::string block;
    CountsRefusal refusal;
  } bad[] = {
      {"an entry's violated count", noting({5}), CountsRefusal::NotEvaluatedOutOfPlace},
      {"a response's hit count", noting({14}), CountsRefusal::NotEvaluatedOutOfPlace},
      {"the dropped-request slot", noting({35}), CountsRefusal::NotEvaluatedOutOfPlace},
      {"past the slot total", noting({36}), CountsRefusal::NotEvaluatedOutOfPlace},
      {"twice the same slot", noting({6, 0}), CountsRefusal::NotEvaluatedOutOfPlace},
      {"no list of marked dependents", plain.substr(0, plain.size() - 3), CountsRefusal::EndsEarly},
      {"a byte past the lists", plain + '\0', CountsRefusal::BytesPastTheEnd},
  };
  for (const auto& c : bad) {
    StateBuilder b = shape();
    record(b.state);
    const std::string before = export_counts_blob(b.state);
    EXPECT_EQ(merge_counts_blob(b.state, c.block), c.refusal) << c.name;
    EXPECT_EQ(export_counts_blob(b.state), before) << c.name;
  }
  StateBuilder b = shape();
  ASSERT_FALSE(merge_counts_blob(b.state, noting({6})).has_value());
  EXPECT_EQ(get_of(b.state).targets[0].coverage.map->not_evaluated, std::vector<std::uint32_t>{0});
}

// A body whose root entry marks two dependents: "/properties", which its own outcomes also count,
// and "/additionalProperties", which only marks reach.
StateBuilder marked_shape() {
  StateBuilder b;
  OperationCoverage& post = b.operation("/pets", Method::Post);
  b.target(post, ParameterLocation::Body, "application/x-www-form-urlencoded",
           MapBuilder()
               .subschema("")
               .keyword("/properties", 0, 0, coverage::NeededSides::ValidOnly)
               .keyword("/additionalProperties", 0, 0, coverage::NeededSides::ValidOnly)
               .build());
  openapi::build_operation_index(b.state);
  return b;
}

coverage::KeywordCoverageMap& body_map(CoverageState& state) {
  return operation_for_method(state.operations.begin().value(), Method::Post)->targets[0].coverage.map.writable();
}

// One value recorded as the tracer books it: the node's keywords first (`own` says whether
// "/properties" reported itself satisfied), then the node, whose satisfaction marks its dependents.
void record_value(CoverageState& state, double time, bool own) {
  coverage::KeywordCoverageMap& map = body_map(state);
  if (own) map.book_satisfied(1, time);
  map.book_satisfied(0, time);
  map.mark_dependents(0, time);
}

// Dependents travel with the entries whose counts began with a mark, so that a merge adds them as
// one map recording every run in time order would; blocks of version 2, which do not say, leave
// them at 1 as they always did.
TEST(CountsBlock, DependentsMergeAsOneMapRecordingEveryRunWould) {
  // Times 1 to 5; the values at 1 and 4 leave "/properties" without an outcome of its own.
  const bool own[] = {false, true, true, false, true};
  StateBuilder serial = marked_shape();
  StateBuilder first = marked_shape();
  StateBuilder second = marked_shape();
  for (int i = 0; i < 5; ++i) {
    record_value(serial.state, kT0 + i + 1, own[i]);
    record_value(i % 2 == 0 ? first.state : second.state, kT0 + i + 1, own[i]);
  }
  // The serial map: "/properties" began with a mark and has three own outcomes; the other only marks.
  EXPECT_EQ(body_map(serial.state).entry(1).satisfied, 4u);
  EXPECT_EQ(body_map(serial.state).entry(2).satisfied, 1u);
  const std::string first_block = export_counts_blob(first.state);
  // Both dependents of the first worker began with a mark: satisfied slots 9 and 14 of the walk
  // (hits, first hit, traced count, saturation time, then five slots per entry).
  EXPECT_EQ(hex(first_block.substr(first_block.size() - 6)), "00 02 09 05 00 00 ");

  for (const bool second_first : {false, true}) {
    StateBuilder merged = marked_shape();
    const StateBuilder* order[] = {&first, &second};
    if (second_first) std::swap(order[0], order[1]);
    for (const StateBuilder* worker : order) {
      ASSERT_FALSE(merge_counts_blob(merged.state, export_counts_blob(worker->state)).has_value());
    }
    EXPECT_EQ(export_counts_blob(merged.state), export_counts_blob(serial.state)) << second_first;
  }

  // A controller that recorded some itself, then merged the rest.
  StateBuilder controller = marked_shape();
  record_value(controller.state, kT0 + 2, own[1]);
  record_value(controller.state, kT0 + 4, own[3]);
  StateBuilder rest = marked_shape();
  for (const int i : {0, 2, 4}) record_value(rest.state, kT0 + i + 1, own[i]);
  ASSERT_FALSE(merge_counts_blob(controller.state, export_counts_blob(rest.state)).has_value());
  EXPECT_EQ(export_counts_blob(controller.state), export_counts_blob(serial.state));

  // Version 2: the counts as they were, every dependent that has one at 1.
  StateBuilder source = marked_shape();
  body_map(source.state).counts(0).satisfied = 2;
  body_map(source.state).counts(1).satisfied = 3;
  const std::string block = export_counts_blob(source.state);
  // Nothing noted, nothing marked first, no elapsed time left out.
  ASSERT_EQ(hex(block.substr(block.size() - 4)), "00 00 00 00 ");
  const std::string legacy = "\x02" + block.substr(1, block.size() - 5);
  StateBuilder old_rule = marked_shape();
  record_value(old_rule.state, kT0, true);
  record_value(old_rule.state, kT0 + 9, true);
  ASSERT_FALSE(merge_counts_blob(old_rule.state, legacy).has_value());
  EXPECT_EQ(body_map(old_rule.state).entry(0).satisfied, 4u);
  EXPECT_EQ(body_map(old_rule.state).entry(1).satisfied, 1u);
  EXPECT_EQ(body_map(old_rule.state).entry(2).satisfied, 1u);
}

// A dependent marked first must be a dependent's satisfied count that the block carries.
TEST(CountsBlock, MarkedDependentsOutsideTheLayoutAreMalformed) {
  StateBuilder source = marked_shape();
  record_value(source.state, kT0, true);
  const std::string plain = export_counts_blob(source.state);
  // "/additionalProperties" only, then no elapsed time left out.
  ASSERT_EQ(hex(plain.substr(plain.size() - 5)), "00 01 0e 00 00 ");
  const std::string fresh = export_counts_blob(marked_shape().state);
  // The block with its list of marked dependents (of `list_size` bytes) replaced.
  const auto marking = [](const std::string& base, std::size_t list_size, std::initializer_list<std::uint64_t> gaps) {
    std::string out = base.substr(0, base.size() - list_size - 2);
    put_varint(out, gaps.size());
    for (const std::uint64_t gap : gaps) put_varint(out, gap);
    return out + '\0' + '\0';
  };
  const struct {
    const char* name;
    std::string block;
    CountsRefusal refusal;
  } bad[] = {
      {"the root entry, no dependent", marking(plain, 2, {4}), CountsRefusal::MarkedDependentOutOfPlace},
      {"a first-satisfied time", marking(plain, 2, {7}), CountsRefusal::MarkedDependentOutOfPlace},
      {"a dependent without a count", marking(fresh, 1, {9}), CountsRefusal::MarkedDependentOutOfPlace},
      {"past the slot total", marking(plain, 2, {23}), CountsRefusal::MarkedDependentOutOfPlace},
      {"twice the same slot", marking(plain, 2, {14, 0}), CountsRefusal::MarkedDependentOutOfPlace},
      {"a byte past the list", plain + '\0', CountsRefusal::BytesPastTheEnd},
  };
  for (const auto& c : bad) {
    StateBuilder b = marked_shape();
    record_value(b.state, kT0 + 5, true);
    const std::string before = export_counts_blob(b.state);
    EXPECT_EQ(merge_counts_blob(b.state, c.block), c.refusal) << c.name;
    EXPECT_EQ(export_counts_blob(b.state), before) << c.name;
  }
  StateBuilder b = marked_shape();
  ASSERT_FALSE(merge_counts_blob(b.state, marking(plain, 2, {9, 5})).has_value());
  EXPECT_EQ(body_map(b.state).marked_first, (std::vector<std::uint32_t>{1, 2}));
}

TEST(CountsBlock, BlockOfAnotherDescriptionWithTheSameLayoutIsRefused) {
  struct Case {
    const char* name;
    void (*change)(StateBuilder&);
  } cases[] = {
      {"another path", [](StateBuilder& b) {
         StateBuilder other;
         OperationCoverage& get = other.operation("/users", Method::Get);
         other.target(get, ParameterLocation::Query, "limit", MapBuilder().keyword("/type").keyword("/minimum").build());
         openapi::ResponseCoverage& ok = other.response(get, "200");
         other.body(ok, "application/json", MapBuilder().keyword("/type").build());
         other.default_response(get);
         other.response(other.operation("/users", Method::Post), "201");
         openapi::build_operation_index(other.state);
         b = std::move(other);
       }},
      {"another parameter name", [](StateBuilder& b) { get_of(b.state).targets[0].name = "offset"; }},
      {"another parameter location", [](StateBuilder& b) { get_of(b.state).targets[0].location = ParameterLocation::Header; }},
      {"another keyword", [](StateBuilder& b) {
         get_of(b.state).targets[0].coverage.map =
             coverage::SharedKeywordMap(MapBuilder().keyword("/type").keyword("/maximum").build());
       }},
      {"another status", [](StateBuilder& b) { get_of(b.state).responses[0].status = openapi::StatusPattern::from_text("201"); }},
  };
  for (const Case& c : cases) {
    StateBuilder worker = shape();
    c.change(worker);
    record(worker.state);
    StateBuilder coordinator = shape();
    ASSERT_EQ(counter_slot_total(worker.state), counter_slot_total(coordinator.state)) << c.name;
    const std::string before = export_counts_blob(coordinator.state);
    EXPECT_EQ(merge_counts_blob(coordinator.state, export_counts_blob(worker.state)),
              CountsRefusal::DifferentSpecification)
        << c.name;
    EXPECT_EQ(export_counts_blob(coordinator.state), before) << c.name;
  }
  // Loaded alike, the fingerprints agree.
  StateBuilder worker = shape();
  record(worker.state);
  StateBuilder coordinator = shape();
  EXPECT_FALSE(merge_counts_blob(coordinator.state, export_counts_blob(worker.state)).has_value());
}

TEST(CountsBlock, DamagedBitmapsAreRefusedWithoutAWord) {
  // A label bitmap of two containers (30 bytes in the portable format), then the same bytes with
  // their header damaged in ways the bitmap library would report on the standard error stream.
  StateBuilder source = shape();
  const auto id = openapi::intern_label(source.state.labels, "test_two");
  openapi::LabelBitmap& bitmap = (source.state.labels.labels.begin() + *id).value();
  const std::array<std::uint32_t, 3> values{1, 5, 70000};
  bitmap.add_many(values);
  std::string serialized(bitmap.bits().getSizeInBytes(true), '\0');
  bitmap.bits().write(serialized.data(), true);
  ASSERT_EQ(serialized.size(), 30u);
  const std::string block = export_counts_blob(source.state);
  const std::size_t at = block.find(serialized);
  ASSERT_NE(at, std::string::npos);
  const auto damaged = [&](std::string_view header) {
    std::string out = block;
    out.replace(at, header.size(), header);
    return out;
  };
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      // A negative container count passes the library's size check and fails its allocation.
      {"negative container count", damaged(std::string("\x3a\x30\x00\x00\x02\x00\x00\x80", 8) + std::string(22, '\0'))},
      {"container count 65537", damaged(std::string("\x3a\x30\x00\x00\x01\x00\x01\x00", 8))},
      {"unknown cookie", damaged(std::string("\x3c\x30\x00\x00", 4))},
      {"container count past the bytes", damaged(std::string("\x3a\x30\x00\x00\x40\x00\x00\x00", 8))},
  };
  for (const Case& c : cases) {
    StateBuilder b = shape();
    record(b.state);
    const std::string before = export_counts_blob(b.state);
    ::testing::internal::CaptureStderr();
    const std::optional<CountsRefusal> refusal = merge_counts_blob(b.state, c.block);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(refusal, CountsRefusal::LabelBitmapDamaged) << c.name;
    EXPECT_EQ(export_counts_blob(b.state), before) << c.name;
  }
}

TEST(CountsBlock, BlockOfAnotherShapeIsRefused) {
  StateBuilder other = shape();
  OperationCoverage& get = get_of(other.state);
  get.targets.clear();  // one target fewer
  StateBuilder b = shape();
  record(b.state);
  const std::string before = export_counts_blob(b.state);
  EXPECT_EQ(merge_counts_blob(b.state, export_counts_blob(other.state)), CountsRefusal::DifferentSpecification);
  EXPECT_EQ(export_counts_blob(b.state), before);
}

// Blocks that the layout accepts but whose values would corrupt the map for good (no map writes
// them: recording and merging keep every sum finite).
TEST(CountsBlock, ZeroUnexpectedCountsAndNonFiniteSumsAreMalformed) {
  struct Case {
    const char* name;
    void (*spoil)(CoverageState&);
    CountsRefusal refusal;
  } cases[] = {
      {"unexpected count 0", [](CoverageState& s) { get_of(s).unexpected_responses[0].hits = 0; },
       CountsRefusal::UnexpectedResponseOutOfPlace},
      {"unexpected NaN sum", [](CoverageState& s) { get_of(s).unexpected_responses[0].elapsed_total = std::nanf(""); },
       CountsRefusal::ElapsedNotFinite},
      {"unexpected infinite sum", [](CoverageState& s) { get_of(s).unexpected_responses[0].elapsed_total = -kInf; },
       CountsRefusal::ElapsedNotFinite},
      {"response NaN sum", [](CoverageState& s) { get_of(s).responses[0].elapsed_total = std::nanf(""); },
       CountsRefusal::ElapsedNotFinite},
      {"default response infinite sum", [](CoverageState& s) { get_of(s).default_response.elapsed_total = kInf; },
       CountsRefusal::ElapsedNotFinite},
  };
  for (const Case& c : cases) {
    StateBuilder source = shape();
    record(source.state);
    c.spoil(source.state);
    StateBuilder b = shape();
    record(b.state);
    const std::string before = export_counts_blob(b.state);
    EXPECT_EQ(merge_counts_blob(b.state, export_counts_blob(source.state)), c.refusal) << c.name;
    EXPECT_EQ(export_counts_blob(b.state), before) << c.name;
  }
}

// The message says what is wrong with a block of a version the map reads; one of another version
// (or no block at all) may come from another release.
TEST(CountsBlock, RefusalMessagesSayWhatIsWrong) {
  EXPECT_EQ(counts_refusal_message(CountsRefusal::Malformed), kMalformedCountsMessage);
  EXPECT_EQ(counts_refusal_message(CountsRefusal::DifferentSpecification), kForeignCountsMessage);
  EXPECT_EQ(counts_refusal_message(CountsRefusal::ElapsedNotFinite),
            "coverage counts are malformed: an elapsed-time sum is not a finite number");
  EXPECT_EQ(counts_refusal_message(CountsRefusal::EndsEarly), "coverage counts are malformed: the bytes end inside the block");
  for (auto code = static_cast<std::uint8_t>(CountsRefusal::EndsEarly);
       code <= static_cast<std::uint8_t>(CountsRefusal::MarkedDependentOutOfPlace); ++code) {
    const std::string message = counts_refusal_message(static_cast<CountsRefusal>(code));
    EXPECT_TRUE(message.starts_with("coverage counts are malformed: ")) << message;
    EXPECT_GT(message.size(), std::string_view("coverage counts are malformed: ").size() + 10) << message;
  }
}

// Blocks of version 3 (without the count of elapsed times left out) and 4 (without it per response)
// merge as they always did.
TEST(CountsBlock, VersionThreeAndFourBlocksStillMerge) {
  for (const char version : {'\x03', '\x04'}) {
    StateBuilder source = shape();
    record(source.state);
    if (version == '\x03') source.state.uncounted_elapsed = 0;
    const std::string block = export_counts_blob(source.state);
    ASSERT_EQ(hex(block.substr(block.size() - 2)), version == '\x03' ? "00 00 " : "03 00 ");
    const std::string legacy = as_older_block(block, version, {kT0 + 5});
    ASSERT_FALSE(legacy.empty());
    StateBuilder current = shape();
    StateBuilder old = shape();
    ASSERT_FALSE(merge_counts_blob(current.state, block).has_value());
    ASSERT_FALSE(merge_counts_blob(old.state, legacy).has_value()) << int{version};
    EXPECT_EQ(export_counts_blob(old.state), export_counts_blob(current.state)) << int{version};
    EXPECT_EQ(old.state.uncounted_elapsed, version == '\x03' ? 0u : 3u);
  }
}

TEST(CountsBlock, SumsSaturate) {
  StateBuilder source = shape();
  record(source.state);
  get_of(source.state).hits = std::numeric_limits<std::uint64_t>::max() - 1;
  get_of(source.state).responses[0].hits = 7;
  get_of(source.state).unexpected_responses[0].hits = 5;
  source.state.unmatched.add_overflow(std::numeric_limits<std::uint64_t>::max());
  StateBuilder b = shape();
  record(b.state);
  get_of(b.state).responses[0].hits = std::numeric_limits<std::uint32_t>::max() - 3;
  get_of(b.state).unexpected_responses[0].hits = std::numeric_limits<std::uint32_t>::max();
  b.state.dropped_requests = std::numeric_limits<std::uint64_t>::max();
  // Elapsed sums saturate at the largest float: the merged map's own block merges again.
  constexpr float kLargest = std::numeric_limits<float>::max();
  get_of(source.state).responses[0].elapsed_total = kLargest;
  get_of(b.state).responses[0].elapsed_total = kLargest / 2;
  get_of(source.state).unexpected_responses[0].elapsed_total = kLargest;
  b.state.uncounted_elapsed = std::numeric_limits<std::uint64_t>::max() - 1;
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(source.state)).has_value());
  EXPECT_EQ(get_of(b.state).hits, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(get_of(b.state).responses[0].hits, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(get_of(b.state).unexpected_responses[0].hits, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(b.state.dropped_requests, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(b.state.unmatched.overflow(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(b.state.uncounted_elapsed, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(get_of(b.state).responses[0].elapsed_total, kLargest);
  EXPECT_EQ(get_of(b.state).unexpected_responses[0].elapsed_total, kLargest);
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(b.state)).has_value());
  EXPECT_EQ(get_of(b.state).responses[0].elapsed_total, kLargest);
  // Times left out saturate with the hits they are part of.
  get_of(b.state).responses[0].uncounted_elapsed = std::numeric_limits<std::uint32_t>::max();
  get_of(b.state).unexpected_responses[0].uncounted_elapsed = std::numeric_limits<std::uint32_t>::max();
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(b.state)).has_value());
  EXPECT_EQ(get_of(b.state).responses[0].uncounted_elapsed, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(get_of(b.state).unexpected_responses[0].uncounted_elapsed, std::numeric_limits<std::uint32_t>::max());
  EXPECT_FALSE(openapi::average_elapsed_ms(get_of(b.state).responses[0]).has_value());
}

// One elapsed time booked as recording books it: added when countable, else left out and counted so
// for the response and the map.
void respond(CoverageState& state, openapi::ResponseCoverage& response, float seconds) {
  ++response.hits;
  if (!openapi::book_elapsed(response.elapsed_total, response.uncounted_elapsed, seconds)) ++state.uncounted_elapsed;
}

void respond_unexpected(CoverageState& state, std::uint16_t status, float seconds) {
  auto& list = get_of(state).unexpected_responses;
  if (list.empty()) list.push_back(openapi::UnexpectedResponse{status, kT0 + 6});
  ++list[0].hits;
  if (!openapi::book_elapsed(list[0].elapsed_total, list[0].uncounted_elapsed, seconds)) ++state.uncounted_elapsed;
}

// Each response's count of times left out travels with it: the merged map averages the times
// counted, as one map that recorded every time does.
TEST(CountsBlock, TimesLeftOutTravelWithTheirResponses) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float times[] = {1.0f, kNan, 0.5f, -1.0f, kInf, 0.25f};
  StateBuilder serial = shape();
  StateBuilder first = shape();
  StateBuilder second = shape();
  for (std::size_t i = 0; i < std::size(times); ++i) {
    for (StateBuilder* into : {&serial, i < 3 ? &first : &second}) {
      respond(into->state, get_of(into->state).responses[0], times[i]);
      respond(into->state, get_of(into->state).default_response, i % 2 == 0 ? kNan : times[i]);
      respond_unexpected(into->state, 500, times[i]);
    }
  }
  const std::string block = export_counts_blob(first.state);
  // Five of the first worker's times were left out: of its GET responses, the 200's (hits slot 14)
  // one of three, the default's (slot 24) all three, and the unexpected 500's one.
  EXPECT_EQ(hex(block.substr(block.size() - 6)), "05 02 0e 01 0a 03 ");
  StateBuilder merged = shape();
  ASSERT_FALSE(merge_counts_blob(merged.state, block).has_value());
  ASSERT_FALSE(merge_counts_blob(merged.state, export_counts_blob(second.state)).has_value());
  EXPECT_EQ(export_counts_blob(merged.state), export_counts_blob(serial.state));

  const OperationCoverage& get = get_of(merged.state);
  EXPECT_EQ(get.responses[0].hits, 6u);
  EXPECT_EQ(get.responses[0].uncounted_elapsed, 3u);
  EXPECT_EQ(openapi::average_elapsed_ms(get.responses[0]), 1.75f / 3 * 1000);
  EXPECT_EQ(get.default_response.uncounted_elapsed, 5u);
  EXPECT_EQ(openapi::average_elapsed_ms(get.default_response), 250.0f);
  EXPECT_EQ(get.unexpected_responses[0].uncounted_elapsed, 3u);
  EXPECT_EQ(merged.state.uncounted_elapsed, 11u);

  // The list names responses' hits slots, in order, each with at most its hits.
  const std::string plain = export_counts_blob(shape().state);
  StateBuilder hit = shape();
  get_of(hit.state).targets[0].coverage.traced_count = 2;
  get_of(hit.state).responses[0].hits = 2;
  const std::string with_hits = export_counts_blob(hit.state);
  const auto listing = [](const std::string& base, std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> list) {
    std::string out = base.substr(0, base.size() - 1);
    put_varint(out, list.size());
    for (const auto& [gap, value] : list) {
      put_varint(out, gap);
      put_varint(out, value);
    }
    return out;
  };
  const struct {
    const char* name;
    std::string block;
  } bad[] = {
      {"a response without hits", listing(plain, {{14, 1}})},
      {"more than its hits", listing(with_hits, {{14, 3}})},
      {"none", listing(with_hits, {{14, 0}})},
      {"an elapsed slot", listing(with_hits, {{15, 1}})},
      {"a target's traced count", listing(with_hits, {{2, 1}})},
      {"the operation's hits", listing(with_hits, {{0, 1}})},
      {"twice the same slot", listing(with_hits, {{14, 1}, {0, 1}})},
      {"past the slot total", listing(with_hits, {{14, 1}, {22, 1}})},
  };
  for (const auto& c : bad) {
    StateBuilder b = shape();
    record(b.state);
    const std::string before = export_counts_blob(b.state);
    EXPECT_EQ(merge_counts_blob(b.state, c.block), CountsRefusal::UncountedElapsedOutOfPlace) << c.name;
    EXPECT_EQ(export_counts_blob(b.state), before) << c.name;
  }
  StateBuilder b = shape();
  ASSERT_FALSE(merge_counts_blob(b.state, listing(with_hits, {{14, 2}})).has_value());
  EXPECT_FALSE(openapi::average_elapsed_ms(get_of(b.state).responses[0]).has_value());

  // An unexpected response's count of times left out is at most its hits.
  StateBuilder unexpected = shape();
  respond_unexpected(unexpected.state, 500, kNan);
  get_of(unexpected.state).unexpected_responses[0].uncounted_elapsed = 2;
  EXPECT_EQ(merge_counts_blob(b.state, export_counts_blob(unexpected.state)), CountsRefusal::UncountedElapsedOutOfPlace);
}

// Earlier releases booked every elapsed time they were given, -1 seconds among them, and their
// blocks (version 3 up to a4ad014, then version 4 merging those) carry sums below 0; so may a forged
// one, down to the lowest float. Such a block still merges: its sum below 0 is not added, and the
// times it sums count as left out, for the response and the map. -0 is a sum of no time, kept.
TEST(CountsBlock, SumsBelowZeroAreReadAsNoTime) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    char version;
    float sum;
    bool unexpected;  // the sum is an unexpected response's, not the default response's
    std::uint32_t left_out;  // of the block's own three hits
  } cases[] = {
      {"-1 s, version 3", '\x03', -1.0f, false, 0},
      {"-1 s and 0.25 s, version 4", '\x04', -0.75f, false, 0},
      {"the lowest float, version 5", '\x05', -kLargest, false, 0},
      {"the lowest float, one time left out, version 5", '\x05', -kLargest, false, 1},
      {"an unexpected response's, version 3", '\x03', -1.0f, true, 0},
      {"an unexpected response's, version 5", '\x05', -1.0f, true, 0},
      {"-0, version 3", '\x03', -0.0f, false, 0},
  };
  for (const auto& c : cases) {
    StateBuilder source = shape();
    openapi::ResponseCoverage& fallback = get_of(source.state).default_response;
    fallback.hits = 3;
    fallback.elapsed_total = c.sum;
    fallback.uncounted_elapsed = c.left_out;
    source.state.uncounted_elapsed = c.left_out;
    if (c.unexpected) {
      fallback.elapsed_total = 0.0f;
      get_of(source.state).unexpected_responses.push_back(openapi::UnexpectedResponse{500, kT0, 3, c.sum});
    }
    std::string block = export_counts_blob(source.state);
    if (c.version != '\x05') block = c.unexpected ? as_older_block(block, c.version, {kT0}) : as_older_block(block, c.version);
    ASSERT_FALSE(block.empty()) << c.name;

    StateBuilder b = shape();
    ASSERT_FALSE(merge_counts_blob(b.state, block).has_value()) << c.name;
    const OperationCoverage& get = get_of(b.state);
    const bool below = c.sum < 0.0f;
    if (c.unexpected) {
      ASSERT_EQ(get.unexpected_responses.size(), 1u) << c.name;
      EXPECT_EQ(get.unexpected_responses[0].elapsed_total, 0.0f) << c.name;
      EXPECT_EQ(get.unexpected_responses[0].uncounted_elapsed, 3u) << c.name;
    } else {
      EXPECT_EQ(get.default_response.elapsed_total, 0.0f) << c.name;
      EXPECT_EQ(get.default_response.uncounted_elapsed, below ? 3u : 0u) << c.name;
      EXPECT_EQ(openapi::average_elapsed_ms(get.default_response),
                below ? std::nullopt : std::optional<float>(0.0f))
          << c.name;
    }
    EXPECT_EQ(b.state.uncounted_elapsed, below ? 3u : 0u) << c.name;
    // The merged map's own block merges again, as one that booked the times it keeps.
    StateBuilder again = shape();
    ASSERT_FALSE(merge_counts_blob(again.state, export_counts_blob(b.state)).has_value()) << c.name;
    EXPECT_EQ(export_counts_blob(again.state), export_counts_blob(b.state)) << c.name;
  }
}

TEST(CountsBlock, NewUnexpectedStatusIsPlacedByFirstTime) {
  StateBuilder source = shape();
  get_of(source.state).unexpected_responses.push_back({418, kT0 + 2, 3, 0.75f});
  StateBuilder b = shape();
  get_of(b.state).unexpected_responses.push_back({500, kT0 + 5, 1, 0.25f});
  get_of(b.state).unexpected_responses.push_back({502, kT0 + 1, 1, 0.25f});
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(source.state)).has_value());
  const auto& list = get_of(b.state).unexpected_responses;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].status, 502);
  EXPECT_EQ(list[1].status, 418);
  EXPECT_EQ(list[1].hits, 3u);
  EXPECT_EQ(list[1].elapsed_total, 0.75f);
  EXPECT_EQ(list[1].first_hit_at, kT0 + 2);
  EXPECT_EQ(list[2].status, 500);
}

TEST(CountsBlock, EarlierTimesWinAndLaterOnesDoNot) {
  StateBuilder source = shape();
  get_of(source.state).hits = 1;
  get_of(source.state).first_hit = kT0;
  post_of(source.state).hits = 1;
  post_of(source.state).first_hit = kT0 + 9;
  StateBuilder b = shape();
  get_of(b.state).first_hit = kT0 + 5;
  post_of(b.state).first_hit = kT0 + 5;
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(source.state)).has_value());
  EXPECT_EQ(get_of(b.state).first_hit, kT0);
  EXPECT_EQ(post_of(b.state).first_hit, kT0 + 5);
}

TEST(CountsBlock, UnmatchedEntriesBeyondTheRegistryGoToOverflow) {
  StateBuilder source = shape();
  source.state.unmatched.log(Method::Get, "h", "/new", openapi::UnmatchedReason::NoMatchingPath, 6, kT0, true);
  StateBuilder b = shape();
  for (std::size_t i = 0; i < openapi::kMaxUnmatchedKeys; ++i) {
    b.state.unmatched.log(Method::Get, "h", fmt::format("/{}", i), openapi::UnmatchedReason::NoMatchingPath, 1, kT0,
                          true);
  }
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(source.state)).has_value());
  EXPECT_EQ(b.state.unmatched.size(), openapi::kMaxUnmatchedKeys);
  EXPECT_EQ(b.state.unmatched.overflow(), 6u);
}

TEST(CountsBlock, LabelsAreUnitedAndForeignLabelValuesRefused) {
  StateBuilder source = shape();
  auto id = openapi::intern_label(source.state.labels, "test_two");
  (source.state.labels.labels.begin() + *id).value().add(3);
  StateBuilder b = shape();
  record(b.state);
  ASSERT_FALSE(merge_counts_blob(b.state, export_counts_blob(source.state)).has_value());
  ASSERT_EQ(b.state.labels.labels.size(), 2u);
  EXPECT_TRUE((b.state.labels.labels.begin() + 1)->second.contains(3));

  (source.state.labels.labels.begin() + *id).value().add(source.state.operation_index.id_bound);
  const std::string before = export_counts_blob(b.state);
  EXPECT_EQ(merge_counts_blob(b.state, export_counts_blob(source.state)), CountsRefusal::DifferentSpecification);
  EXPECT_EQ(export_counts_blob(b.state), before);
}

}  // namespace
}  // namespace kestrova::map
