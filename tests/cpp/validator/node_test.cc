// The keyword-validator contract as applicators and the coverage tracer rely on it, on hand-built
// nodes: is_valid stops early, trace never does, and pending references neither loop nor leak.
#include "validator/node/node_validator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "spine_fixtures.h"
#include "validator/node/false_schema.h"

namespace kestrova::validator {
namespace {

using testing::keyword_node;
using testing::kNotApplicable;
using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::ProbeMaxLength;
using testing::RecordedEvent;
using testing::TraceRecorder;
using testing::type_validator;

// {"type": "integer", "maxLength": 2, "type-again": ["string", "null"]} at /properties/p, with a
// probe counting how often "maxLength" is asked.
struct ThreeKeywords {
  explicit ThreeKeywords(bool is_valid_first = true) {
    std::vector<testing::Keyword> keywords;
    keywords.push_back({"type", type_validator(at, R"("integer")")});
    keywords.push_back({"maxLength",
                        std::make_unique<ProbeMaxLength>(join_location(at, "maxLength"), 2, &calls),
                        is_valid_first});
    keywords.push_back({"x", type_validator(join_location(at, "x"), R"(["string","null"])")});
    node.emplace(keyword_node(at, std::move(keywords)));
  }
  Location at = Location::from_text("/properties/p");
  int calls = 0;
  std::optional<SchemaNode> node;
};

TEST(SchemaNode, IsValidStopsAtTheFirstFailure) {
  ThreeKeywords schema;
  ValidationContext context;
  EXPECT_FALSE(node_is_valid(*schema.node, parse(R"("abc")"), context));
  EXPECT_EQ(schema.calls, 0) << "type failed first; later keywords are not asked";
  EXPECT_FALSE(node_is_valid(*schema.node, parse("7"), context));
  EXPECT_EQ(schema.calls, 1);
}

TEST(SchemaNode, TraceReportsEveryKeywordEvenAfterAFailure) {
  ThreeKeywords schema;
  ValidationContext context;
  const json::Value instance = parse(R"("abc")");
  const LazyLocation root;
  const LazyLocation p = root.push_property("p");
  TraceRecorder recorder;
  EXPECT_FALSE(node_trace(*schema.node, instance, p, recorder, context));
  EXPECT_EQ(recorder.events,
            (std::vector<RecordedEvent>{{"/p", "/properties/p/type", kViolated},
                                        {"/p", "/properties/p/maxLength", kViolated},
                                        {"/p", "/properties/p/x/type", kSatisfied}}));

  recorder.events.clear();
  EXPECT_FALSE(node_trace(*schema.node, parse("7"), p, recorder, context));
  EXPECT_EQ(recorder.events,
            (std::vector<RecordedEvent>{{"/p", "/properties/p/type", kSatisfied},
                                        {"/p", "/properties/p/maxLength", kNotApplicable},
                                        {"/p", "/properties/p/x/type", kViolated}}));
}

TEST(SchemaNode, ValidateGivesTheFirstErrorAndIterErrorsAll) {
  ThreeKeywords schema;
  ValidationContext context;
  const json::Value instance = parse(R"("abc")");
  const LazyLocation root;
  const BoxedError first = node_validate(*schema.node, instance, root, nullptr, context);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message(), R"("abc" is not of type "integer")");
  EXPECT_EQ(first->keyword_location().text(), "/properties/p/type");

  ErrorList errors;
  node_iter_errors(*schema.node, instance, root, nullptr, context, errors);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1]->message(), R"("abc" is longer than 2 characters)");

  // A passing is-valid-first keyword is asked once and yields nothing.
  schema.calls = 0;
  errors.clear();
  node_iter_errors(*schema.node, parse(R"("ab")"), root, nullptr, context, errors);
  EXPECT_EQ(schema.calls, 1);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(node_validate(*schema.node, parse("null"), root, nullptr, context)->message(),
            R"(null is not of type "integer")");
}

TEST(SchemaNode, ErrorsTakeTheirEntrysAbsoluteLocation) {
  const Location at = Location::from_text("/a");
  std::vector<NodeEntry> entries(1);
  entries[0].validator = type_validator(at, R"("string")");
  entries[0].location = join_location(at, "type");
  entries[0].absolute = make_absolute_location("http://x.test/s#/a/type");
  const SchemaNode node(NodeBody::keywords(std::move(entries)), at);
  ValidationContext context;
  const json::Value five = parse("5");
  const LazyLocation root;
  EXPECT_EQ(node_validate(node, five, root, nullptr, context)->absolute_keyword_location()->text(),
            "http://x.test/s#/a/type");
  ErrorList errors;
  node_iter_errors(node, five, root, nullptr, context, errors);
  EXPECT_EQ(errors.at(0)->absolute_keyword_location()->text(), "http://x.test/s#/a/type");
}

TEST(SchemaNode, BooleanNodesReportNoEvents) {
  ValidationContext context;
  const json::Value five = parse("5");
  const LazyLocation root;
  TraceRecorder recorder;
  const SchemaNode yes = boolean_schema_node(true, Location::from_text("/allOf/1"));
  const SchemaNode no = boolean_schema_node(false, Location::from_text("/allOf/0"),
                                            make_absolute_location("http://x.test/#/allOf/0"));
  EXPECT_TRUE(node_trace(yes, five, root, recorder, context));
  EXPECT_FALSE(node_trace(no, five, root, recorder, context));
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_TRUE(node_is_valid(yes, five, context));
  EXPECT_FALSE(node_is_valid(no, five, context));
  EXPECT_EQ(node_validate(yes, five, root, nullptr, context), nullptr);
  const BoxedError error = node_validate(no, five, root, nullptr, context);
  EXPECT_EQ(error->message(), "False schema does not allow 5");
  EXPECT_EQ(error->keyword_location().text(), "/allOf/0");
  EXPECT_EQ(error->absolute_keyword_location()->text(), "http://x.test/#/allOf/0");
  ErrorList errors;
  node_iter_errors(no, five, root, nullptr, context, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->absolute_keyword_location()->text(), "http://x.test/#/allOf/0");
}

TEST(SchemaNode, EmptyKeywordNodeAcceptsEverything) {
  const SchemaNode node(NodeBody::keywords({}), Location());
  ValidationContext context;
  TraceRecorder recorder;
  const LazyLocation root;
  EXPECT_TRUE(node_is_valid(node, parse("[1]"), context));
  EXPECT_TRUE(node_trace(node, parse("[1]"), root, recorder, context));
  EXPECT_TRUE(recorder.events.empty());
}

TEST(NodeValidator, ForwardsToItsNode) {
  ThreeKeywords schema;
  const NodeValidator validator(*schema.node);
  ValidationContext context;
  const LazyLocation root;
  EXPECT_EQ(validator.keyword_location().text(), "/properties/p");
  EXPECT_FALSE(validator.reference_target());
  EXPECT_TRUE(validator.applies_to(parse("null")));
  EXPECT_FALSE(validator.is_valid(parse("1"), context));
  TraceRecorder recorder;
  EXPECT_FALSE(validator.trace(parse("1.5"), root, recorder, context));
  EXPECT_EQ(recorder.events.size(), 3u);
  const EvaluationResult result = validator.evaluate(parse("1.5"), root, nullptr, context);
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.child_count, 3u);
}

// ---- pending nodes ----

// Applies `target` to every item of an array (a stand-in applicator for these tests).
class EachItem final : public keywords::LeafKeywordValidator {
 public:
  EachItem(Location location, BoxedValidator target)
      : LeafKeywordValidator(std::move(location)), target_(std::move(target)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override {
    if (!instance.is_array()) return true;
    for (const json::Value& item : instance.as_array()) {
      if (!target_->is_valid(item, context)) return false;
    }
    return true;
  }
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override {
    if (!instance.is_array()) return nullptr;
    for (std::size_t i = 0; i < instance.as_array().size(); ++i) {
      const LazyLocation item = location.push_index(i);
      if (BoxedError error = target_->validate(instance.as_array()[i], item, path, context)) {
        return error;
      }
    }
    return nullptr;
  }
  bool applies_to(const json::Value& instance) const override { return instance.is_array(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override {
    if (!instance.is_array()) return LeafKeywordValidator::trace(instance, location, callback, context);
    bool valid = true;
    for (std::size_t i = 0; i < instance.as_array().size(); ++i) {
      const LazyLocation item = location.push_index(i);
      valid = target_->trace(instance.as_array()[i], item, callback, context) && valid;
    }
    callback(TraceEvent{location, location_, valid ? kSatisfied : kViolated});
    return valid;
  }

 private:
  BoxedValidator target_;
};

// A tree: {"type": "array", "items": {"$ref": "#"}}, the reference held weakly by the root itself.
SchemaNode recursive_tree_schema() {
  const Location root;
  auto cell = core::make_ref<PendingNodeCell>();
  std::vector<testing::Keyword> keywords;
  keywords.push_back({"type", type_validator(root, R"("array")")});
  keywords.push_back({"items", std::make_unique<EachItem>(join_location(root, "items"),
                                                          std::make_unique<PendingNode>(cell)),
                      false});
  SchemaNode node = keyword_node(root, std::move(keywords));
  fill_pending_node(*cell, node, /*weak=*/true);
  return node;
}

TEST(PendingNode, RecursiveTreeValidatesNestedValues) {
  const SchemaNode tree = recursive_tree_schema();
  const LazyLocation root;
  {
    // One context per top-level call: its memo keys on the addresses of instance values.
    ValidationContext context;
    EXPECT_TRUE(node_is_valid(tree, parse("[[], [[], [[]]]]"), context));
  }
  ValidationContext context;
  const json::Value bad = parse("[[], [[], 5]]");
  EXPECT_FALSE(node_is_valid(tree, bad, context));
  const BoxedError error = node_validate(tree, bad, root, nullptr, context);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->instance_location().text(), "/1/1");
  EXPECT_EQ(error->message(), R"(5 is not of type "array")");
  EXPECT_EQ(context.recursions().active_count(), 0u);

  TraceRecorder recorder;
  EXPECT_FALSE(node_trace(tree, parse("[5]"), root, recorder, context));
  EXPECT_EQ(recorder.events, (std::vector<RecordedEvent>{{"", "/type", kSatisfied},
                                                         {"/0", "/type", kViolated},
                                                         {"/0", "/items", kNotApplicable},
                                                         {"", "/items", kViolated}}));
}

TEST(PendingNode, SelfReferenceAcceptsEverythingWithoutLooping) {
  const Location root_location;
  auto cell = core::make_ref<PendingNodeCell>();
  std::vector<NodeEntry> entries(1);
  entries[0].validator = std::make_unique<PendingNode>(cell);
  entries[0].location = join_location(root_location, "$ref");
  const SchemaNode node(NodeBody::keywords(std::move(entries)), root_location);
  fill_pending_node(*cell, node, /*weak=*/true);

  ValidationContext context;
  const LazyLocation root;
  const json::Value instance = parse(R"({"a":[1]})");
  EXPECT_TRUE(node_is_valid(node, instance, context));
  EXPECT_EQ(node_validate(node, instance, root, nullptr, context), nullptr);
  TraceRecorder recorder;
  EXPECT_TRUE(node_trace(node, instance, root, recorder, context));
  EXPECT_TRUE(recorder.events.empty());
  const EvaluationResult result = evaluate_schema_node(node, instance, root, Location(), nullptr,
                                                       context);
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(context.recursions().active_count(), 0u);
  // Dropping `node` frees the body: the cell refers back to it only weakly (checked by the
  // leak sanitizer in the sanitizer build).
}

TEST(PendingNode, IsValidOfContainersIsMemoised) {
  int calls = 0;
  // The target meets a reference of its own while it is applied, which makes it worth remembering.
  const Location inner_location = Location::from_text("/definitions/inner");
  const SchemaNode inner = boolean_schema_node(true, inner_location);
  const Location target_location = Location::from_text("/definitions/t");
  std::vector<NodeEntry> target_entries(2);
  target_entries[0].validator =
      std::make_unique<ProbeMaxLength>(join_location(target_location, "maxLength"), 9, &calls);
  target_entries[0].location = join_location(target_location, "maxLength");
  auto inner_cell = core::make_ref<PendingNodeCell>();
  fill_pending_node(*inner_cell, inner, /*weak=*/true);
  target_entries[1].validator = std::make_unique<PendingNode>(inner_cell);
  target_entries[1].location = join_location(target_location, "$ref");
  const SchemaNode target(NodeBody::keywords(std::move(target_entries)), target_location);

  // Three references to the same target in one node: the first verdict only marks the key, the
  // second is remembered, the third is answered from the memo.
  const auto thrice_over = [](const SchemaNode& node) {
    std::vector<NodeEntry> entries(3);
    for (NodeEntry& entry : entries) {
      auto cell = core::make_ref<PendingNodeCell>();
      fill_pending_node(*cell, node, /*weak=*/true);
      entry.validator = std::make_unique<PendingNode>(cell);
      entry.location = node.location();
    }
    return SchemaNode(NodeBody::keywords(std::move(entries)), Location());
  };
  const SchemaNode thrice = thrice_over(target);

  ValidationContext context;
  const json::Value array = parse("[1,2,3]");
  EXPECT_TRUE(node_is_valid(thrice, array, context));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(context.recursions().remembered_count(), 1u);
  EXPECT_EQ(context.recursions().remembered_hits(), 1u);

  const json::Value text = parse(R"("x")");
  EXPECT_TRUE(node_is_valid(thrice, text, context));
  EXPECT_EQ(calls, 5) << "only arrays and objects are remembered";

  // A key asked for once is never given a slot, nor hashed on entry.
  std::vector<NodeEntry> once_entries(1);
  {
    auto cell = core::make_ref<PendingNodeCell>();
    fill_pending_node(*cell, target, /*weak=*/true);
    once_entries[0].validator = std::make_unique<PendingNode>(cell);
    once_entries[0].location = target.location();
  }
  const SchemaNode once(NodeBody::keywords(std::move(once_entries)), Location());
  ValidationContext once_context;
  EXPECT_TRUE(node_is_valid(once, array, once_context));
  EXPECT_EQ(once_context.recursions().remembered_count(), 0u);

  // A target that meets no reference is worked out again: remembering it would cost more.
  int leaf_calls = 0;
  std::vector<testing::Keyword> leaf_keywords;
  leaf_keywords.push_back({"maxLength", std::make_unique<ProbeMaxLength>(
                                            join_location(target_location, "maxLength"), 9, &leaf_calls)});
  const SchemaNode leaf = keyword_node(target_location, std::move(leaf_keywords));
  const SchemaNode leaf_thrice = thrice_over(leaf);
  ValidationContext leaf_context;
  EXPECT_TRUE(node_is_valid(leaf_thrice, array, leaf_context));
  EXPECT_EQ(leaf_calls, 3);
  EXPECT_EQ(leaf_context.recursions().remembered_count(), 0u);
}

// The table against a plain model: random entries and exits in call order (the last entered key
// leaves first), over more keys than the table has verdict slots. As in a call, an entered key's
// instance value is the top key's or one not on the stack. Active keys are told exactly; a verdict
// may have lost its slot (the key is worked out again), but a remembered verdict is always the one
// given for that key. A verdict that rests on a key entered before it (one met again, answered
// Active, by the work under it) is provisional: never remembered. Nor is a verdict answered while a
// key its working reached on its value without finding it holding (entered and left with a failing
// verdict or none, or answered from such a verdict, or doubted by a verdict answered under it) is
// active: working it out there would meet that key and take it as holding.
TEST(RecursionTable, AgreesWithAPlainModel) {
  using Entry = RecursionTable::Entry;
  using Key = std::pair<const void*, const void*>;
  std::array<std::uint64_t, 24> targets{};
  std::array<std::uint64_t, 300> instances{};
  std::mt19937 random(7);
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };

  RecursionTable table;
  table.set_most_refused(std::numeric_limits<std::uint64_t>::max());
  std::set<Key> active;
  // The last verdict given for each key (with another key asked for meanwhile), and how many times.
  std::map<Key, bool> verdicts;
  std::map<Key, std::set<const void*>> verdict_doubted;
  std::map<Key, int> given_times;
  // The targets each entered key's working reached on its value without finding them holding.
  std::vector<std::set<const void*>> doubted;
  std::uint64_t refused = 0;  // remembered verdicts not answered since they doubted an active key
  // Each entered key with the number of keys asked for before it left its mark.
  std::vector<std::pair<Key, RecursionTable::Ticket>> stack;
  std::vector<std::uint64_t> asked_at;
  // The lowest stack index met again since the innermost entered key, and each entry's outer one.
  constexpr std::size_t kNone = RecursionTable::kNoFloor;
  std::size_t floor = kNone;
  std::vector<std::size_t> outer_floors;
  std::uint64_t asked = 0;
  std::uint64_t hits = 0;
  std::size_t given = 0;        // verdicts given
  std::size_t given_again = 0;  // verdicts given for a key given one before
  for (int step = 0; step < 100000; ++step) {
    if (!stack.empty() && (stack.size() > 40 || pick(2) == 0)) {
      const auto [key, ticket] = stack.back();
      stack.pop_back();
      std::set<const void*> key_doubted = std::move(doubted.back());
      doubted.pop_back();
      const bool asked_meanwhile = asked_at.back() != asked;
      asked_at.pop_back();
      const bool provisional = floor < stack.size();
      floor = provisional ? std::min(floor, outer_floors.back()) : outer_floors.back();
      outer_floors.pop_back();
      std::optional<bool> verdict;
      if (pick(3) != 0) verdict = pick(2) == 0;
      table.leave(key.first, key.second, ticket, verdict);
      active.erase(key);
      if (!stack.empty() && stack.back().first.second == key.second) {
        doubted.back().insert(key_doubted.begin(), key_doubted.end());
        if (!verdict.value_or(false)) doubted.back().insert(key.first);
      }
      // A key under which nothing was asked for keeps no verdict (an older one may stay). A key
      // given its first verdict is only marked, unless another key shares its filter bit.
      if (verdict && asked_meanwhile && !provisional) {
        verdicts[key] = *verdict;
        verdict_doubted[key] = std::move(key_doubted);
        ++given;
        if (given_times[key]++ > 0) ++given_again;
      }
      continue;
    }
    const void* instance = &instances[pick(instances.size())];
    if (!stack.empty() && pick(2) == 0) {
      instance = stack.back().first.second;
    } else {
      const auto on_stack = [&stack](const void* value) {
        return std::any_of(stack.begin(), stack.end(),
                           [value](const auto& entry) { return entry.first.second == value; });
      };
      while (!stack.empty() && instance != stack.back().first.second && on_stack(instance)) {
        instance = &instances[pick(instances.size())];
      }
    }
    const Key key{&targets[pick(targets.size())], instance};
    const bool use_verdict = pick(4) != 0;
    RecursionTable::Ticket ticket;
    const Entry entry = table.enter(key.first, key.second, use_verdict, ticket);
    ++asked;
    if (active.contains(key)) {
      ASSERT_EQ(entry, Entry::Active) << "step " << step;
      for (std::size_t i = 0; i < stack.size(); ++i) {
        if (stack[i].first == key) floor = std::min(floor, i);
      }
      continue;
    }
    ASSERT_NE(entry, Entry::Active) << "step " << step;
    const auto found = verdicts.find(key);
    const auto doubts_active = [&] {
      return std::ranges::any_of(verdict_doubted[key], [&](const void* target) {
        return active.contains(Key{target, instance});
      });
    };
    if (entry != Entry::Entered) {
      ASSERT_TRUE(use_verdict && found != verdicts.end()) << "step " << step;
      ASSERT_EQ(entry, found->second ? Entry::RememberedValid : Entry::RememberedInvalid)
          << "step " << step;
      ASSERT_FALSE(doubts_active()) << "step " << step;
      if (!stack.empty() && stack.back().first.second == instance) {
        doubted.back().insert(verdict_doubted[key].begin(), verdict_doubted[key].end());
        if (!found->second) doubted.back().insert(key.first);
      }
      ++hits;
      continue;
    }
    if (use_verdict && found != verdicts.end() && doubts_active()) ++refused;
    active.insert(key);
    doubted.emplace_back();
    stack.emplace_back(key, ticket);
    asked_at.push_back(asked);
    outer_floors.push_back(floor);
    floor = kNone;
    ASSERT_EQ(table.active_count(), active.size());
    ASSERT_GE(table.remembered_count(), given_again);
    ASSERT_LE(table.remembered_count(), given);
  }
  EXPECT_EQ(table.remembered_hits(), hits);
  EXPECT_GT(verdicts.size(), 4096u) << "more keys than verdict slots";
  EXPECT_GT(hits, 1000u);
  EXPECT_GT(refused, 100u);
  EXPECT_GT(table.refused_count(), 100u);
}

// A call works out again at most kMostRefused remembered verdicts; past them, a verdict answers
// even where a key it doubted is active.
TEST(RecursionTable, WorksOutAgainABoundedNumberOfVerdictsACall) {
  using Entry = RecursionTable::Entry;
  alignas(8) const std::uint64_t value = 0;
  const int a = 0;
  const int b = 0;
  RecursionTable table;
  RecursionTable::Ticket outer;
  RecursionTable::Ticket inner;
  // b's working reaches a on the value and finds it failing, twice: b's verdict is remembered
  // (its first only marks the filter), doubting a.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(table.enter(&b, &value, true, outer), Entry::Entered);
    ASSERT_EQ(table.enter(&a, &value, true, inner), Entry::Entered);
    table.leave(&a, &value, inner, false);
    table.leave(&b, &value, outer, false);
  }
  ASSERT_EQ(table.enter(&b, &value, true, outer), Entry::RememberedInvalid);
  // Asked for where a is active, it is worked out again, up to the bound.
  ASSERT_EQ(table.enter(&a, &value, true, outer), Entry::Entered);
  for (std::uint64_t i = 0; i < RecursionTable::kMostRefused; ++i) {
    ASSERT_EQ(table.enter(&b, &value, true, inner), Entry::Entered) << i;
    table.leave(&b, &value, inner, false);
  }
  EXPECT_EQ(table.refused_count(), RecursionTable::kMostRefused);
  EXPECT_EQ(table.enter(&b, &value, true, inner), Entry::RememberedInvalid);
  table.leave(&a, &value, outer, false);
}

// Verdicts belong to their call: a table after it, or one nested inside it on the same thread,
// never answers from them, and the outer call still finds its own afterwards unless a nested call
// took the slot.
TEST(RecursionTable, VerdictsStayWithTheirCall) {
  using Entry = RecursionTable::Entry;
  std::uint64_t target = 0;
  std::uint64_t value = 0;
  std::uint64_t inner_target = 0;
  std::uint64_t inner_value = 0;
  // Applies the key `times` over with one key asked for under it, and leaves it with `verdict`
  // (a key's first verdict in a call only marks it).
  const auto settle = [&](RecursionTable& table, bool verdict, int times) {
    for (int time = 0; time < times; ++time) {
      RecursionTable::Ticket ticket;
      RecursionTable::Ticket inner;
      ASSERT_EQ(table.enter(&target, &value, true, ticket), Entry::Entered);
      ASSERT_EQ(table.enter(&inner_target, &inner_value, false, inner), Entry::Entered);
      table.leave(&inner_target, &inner_value, inner, std::nullopt);
      table.leave(&target, &value, ticket, verdict);
    }
  };
  RecursionTable::Ticket ticket;
  {
    RecursionTable outer;
    settle(outer, false, 1);
    EXPECT_EQ(outer.remembered_count(), 0u);
    settle(outer, false, 1);
    EXPECT_EQ(outer.enter(&target, &value, true, ticket), Entry::RememberedInvalid);
    {
      RecursionTable nested;
      settle(nested, true, 2);
      EXPECT_EQ(nested.enter(&target, &value, true, ticket), Entry::RememberedValid);
    }
    // The nested call's verdict took the slot: the outer one works the key out again, and (its
    // mark still set) remembers it at once.
    settle(outer, false, 1);
    EXPECT_EQ(outer.enter(&target, &value, true, ticket), Entry::RememberedInvalid);
    EXPECT_EQ(outer.remembered_hits(), 2u);
  }
  RecursionTable later;
  EXPECT_EQ(later.enter(&target, &value, true, ticket), Entry::Entered);
  later.leave(&target, &value, ticket, std::nullopt);
  EXPECT_EQ(later.remembered_hits(), 0u);
}

TEST(PendingNode, StrongReferenceForwardsWithoutGuard) {
  ThreeKeywords schema;
  auto cell = core::make_ref<PendingNodeCell>();
  fill_pending_node(*cell, *schema.node, /*weak=*/false);
  const PendingNode pending(cell);
  ValidationContext context;
  const LazyLocation root;
  EXPECT_EQ(pending.keyword_location().text(), "/properties/p");
  EXPECT_FALSE(pending.reference_target());
  TraceRecorder recorder;
  EXPECT_FALSE(pending.trace(parse(R"("abc")"), root, recorder, context));
  EXPECT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(pending.validate(parse("true"), root, nullptr, context)->message(),
            R"(true is not of type "integer")");
}

TEST(PendingNode, BrokenInvariantsEndTheOperation) {
  const auto expect_failure = [](auto&& operation, std::string_view message) {
    try {
      operation();
      ADD_FAILURE() << "no failure, expected " << message;
    } catch (const core::InternalError& error) {
      EXPECT_TRUE(std::string_view(error.what()).starts_with(message)) << error.what();
    }
  };
  ValidationContext context;
  const json::Value five = parse("5");
  const LazyLocation root;
  const PendingNode empty(core::make_ref<PendingNodeCell>());
  const std::string unfilled = "pending node accessed before initialization";
  expect_failure([&] { (void)empty.is_valid(five, context); }, unfilled);
  expect_failure([&] { (void)empty.keyword_location(); }, unfilled);
  expect_failure([&] { (void)empty.applies_to(five); }, unfilled);
  TraceRecorder recorder;
  expect_failure([&] { (void)empty.trace(five, root, recorder, context); }, unfilled);

  auto cell = core::make_ref<PendingNodeCell>();
  fill_pending_node(*cell, boolean_schema_node(true, Location()), false);
  expect_failure([&] { fill_pending_node(*cell, boolean_schema_node(true, Location()), false); },
                 "pending node initialized twice");

  auto dangling = core::make_ref<PendingNodeCell>();
  fill_pending_node(*dangling, boolean_schema_node(false, Location()), /*weak=*/true);
  const PendingNode dropped(dangling);
  expect_failure([&] { (void)dropped.is_valid(five, context); }, "pending schema target dropped");
  EXPECT_EQ(context.recursions().active_count(), 0u) << "the guard unwinds on failure";
}

TEST(BoxNodeReference, CompleteNodesAreHeldStrongly) {
  const SchemaNode node = boolean_schema_node(false, Location::from_text("/x"));
  const BoxedValidator strong = box_node_reference({node, true});
  EXPECT_NE(dynamic_cast<const NodeValidator*>(strong.get()), nullptr);
  const BoxedValidator weak = box_node_reference({node, false});
  const auto* pending = dynamic_cast<const PendingNode*>(weak.get());
  ASSERT_NE(pending, nullptr);
  EXPECT_TRUE(std::holds_alternative<WeakNodeReference>(pending->cell()->get()));
  EXPECT_EQ(pending->keyword_location().text(), "/x");
  EXPECT_EQ(node.shared_body().use_count(), 2) << "the weak reference does not keep the body";
}

}  // namespace
}  // namespace kestrova::validator
