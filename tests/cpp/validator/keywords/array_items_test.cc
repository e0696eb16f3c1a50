// The item keywords end to end: compiled through the dispatch, then checked, evaluated and traced.
// Trace sequences are golden tables: the coverage map counts exactly these events.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../compiler/compiler_fixtures.h"
#include "validator/keywords/array_fusion.h"
#include "validator/keywords/fused_array.h"
#include "validator/keywords/items.h"
#include "validator/keywords/typed_items.h"

namespace kestrova::validator::keywords {
namespace {

using testing::compile;
using testing::kNotApplicable;
using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::trace_events;
using Events = std::vector<testing::RecordedEvent>;

// Expects that the whole root schema came down to one entry, as it does when keywords are fused or
// when the schema has just one. The reference points into the validator, so the compiled result
// has to stay alive while it is used.
const KeywordValidator& only_entry(const Validator& validator) {
  const auto& entries = validator.root().body().entries();
  EXPECT_EQ(entries.size(), 1u);
  return *entries.front().validator;
}

// A flat copy of an error that owns its strings, so it can outlive the error and the instance. The
// equality allows comparison with a literal, and the stream operator lets a failed expectation
// print all three parts.
struct ErrorView {
  std::string keyword_location;
  std::string instance_location;
  std::string message;
  friend bool operator==(const ErrorView&, const ErrorView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ErrorView& e) {
    return out << "{" << e.keyword_location << ", " << e.instance_location << ", " << e.message
               << "}";
  }
};

// Keeps the order in which the validator reports errors, since several tests check that order as
// well as the number.
std::vector<ErrorView> errors_of(const Validator& validator, std::string_view instance_text) {
  const json::Value instance = parse(instance_text);
  std::vector<ErrorView> views;
  for (const BoxedError& error : validator.iter_errors(instance)) {
    views.push_back({std::string(error->keyword_location().text()),
                     std::string(error->instance_location().text()), error->message()});
  }
  return views;
}

// An accepted instance gives three empty strings, so a test that compares with a filled ErrorView
// also fails when no error comes back.
ErrorView first_error_of(const Validator& validator, std::string_view instance_text) {
  const json::Value instance = parse(instance_text);
  const BoxedError error = validator.validate(instance);
  if (!error) return {};
  return {std::string(error->keyword_location().text()),
          std::string(error->instance_location().text()), error->message()};
}

// ---- fusion: when it applies and what it builds ----

TEST(ArrayFusion, ShapesThatFuseAndShapesThatDoNot) {
  // The enum value is compared as an int so that one column can hold both the kinds and the -1 for
  // "not fused".
  constexpr auto kNode = static_cast<int>(ItemsCheckKind::Node);
  struct Case {
    const char* schema;
    Draft draft;
    int kind;  // -1: not fused
  };
  // Fusion takes "type": "array" written as a plain string, an object or false under "items", and
  // the two length limits. The rows show what prevents it: another array keyword such as
  // "uniqueItems" or "contains", "items" set to true or to a list, and a "type" written as a list,
  // even of one name. An item schema that is more than a bare supported type is fused as well, but
  // checked through its node.
  const Case cases[] = {
      {R"({"type": "array", "items": {"type": "string"}, "minItems": 1})", Draft::Draft202012, 1},
      {R"({"type": "array", "items": {"type": "string"}, "uniqueItems": true})", Draft::Draft202012, -1},
      {R"({"type": "array", "items": true})", Draft::Draft7, -1},
      {R"({"type": ["array"], "items": {}})", Draft::Draft7, -1},
      {R"({"type": "array", "items": {}, "maxItems": 2.0})", Draft::Draft7, kNode},
      {R"({"type": "array", "items": false})", Draft::Draft7, kNode},
      {R"({"type": "array", "items": {"type": "integer"}})", Draft::Draft4, 3},
      {R"({"type": "array", "items": {"type": "integer"}})", Draft::Draft7, 4},
      {R"({"type": "array", "items": {"type": "integer", "minimum": 0}})", Draft::Draft7, kNode},
      {R"({"type": "array", "items": {"type": "null"}})", Draft::Draft7, kNode},
      {R"({"type": "array", "items": {}, "contains": {}})", Draft::Draft7, -1},
      {R"({"type": "array", "items": {}, "prefixItems": []})", Draft::Draft202012, -1},
      {R"({"type": "array", "items": {}, "unevaluatedItems": false})", Draft::Draft202012, -1},
      {R"({"type": "array", "items": [{}], "additionalItems": false})", Draft::Draft7, -1},
  };
  for (const Case& c : cases) {
    const auto compiled = compile(c.schema, c.draft);
    const SchemaNode& root = compiled.get().root();
    // Calling front on an empty vector is undefined, so a root without entries is turned into null
    // first; dynamic_cast passes a null pointer through.
    const auto* fused = dynamic_cast<const FusedArrayValidator*>(
        root.body().entries().empty() ? nullptr : root.body().entries().front().validator.get());
    if (c.kind < 0) {
      // Both signs of fusion have to be missing together: the record of the array checks on the
      // body and the fused validator among the entries.
      EXPECT_FALSE(root.body().array_checks()) << c.schema;
      EXPECT_EQ(fused, nullptr) << c.schema;
      continue;
    }
    ASSERT_NE(fused, nullptr) << c.schema;
    // The fused validator stands in for "type", "items" and the limits, so no separate entry for
    // any of them may be left to check the same thing twice.
    EXPECT_EQ(root.body().entries().size(), 1u) << c.schema;
    EXPECT_EQ(static_cast<int>(fused->kind()), c.kind) << c.schema;
    EXPECT_TRUE(root.body().array_checks()) << c.schema;
  }
}

// A missing limit is stored as the bound that can't fail, 0 or the largest 64-bit value, while the
// optional record stays empty. Checking can then compare without asking whether the keyword
// exists, and reporting can still tell that it doesn't.
TEST(ArrayFusion, LimitsAndTheirRecords) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto bare = compile(R"({"type": "array", "items": {}})");
  const auto& unbounded = dynamic_cast<const FusedArrayValidator&>(only_entry(bare.get()));
  EXPECT_EQ(unbounded.min_items(), 0u);
  EXPECT_EQ(unbounded.max_items(), kMax);
  EXPECT_FALSE(unbounded.checks().min_items);
  EXPECT_FALSE(unbounded.checks().max_items);
  EXPECT_EQ(unbounded.checks().type.location.text(), "/type");

  const auto huge = compile(R"({"type": "array", "items": {}, "minItems": 100000000000000000000,
                                "maxItems": 3})");
  const auto& bounded = dynamic_cast<const FusedArrayValidator&>(only_entry(huge.get()));
  // The schema says 10^20, which is more than 2^64 - 1 (about 1.8 * 10^19), so the limit is held
  // at the largest value. "maxItems" is 3 beside it: limits that contradict each other are still
  // compiled.
  EXPECT_EQ(bounded.min_items(), kMax);
  EXPECT_EQ(bounded.checks().min_items->record.location.text(), "/minItems");
  EXPECT_EQ(bounded.max_items(), 3u);

  // A limit the fusion cannot take leaves the keywords to their own compile, which refuses it.
  EXPECT_FALSE(compile(R"({"type": "array", "items": {}, "maxItems": 2.0})", Draft::Draft4)
                   .validator.has_value());
  EXPECT_FALSE(compile(R"({"type": "array", "items": {}, "maxItems": -1})", Draft::Draft7)
                   .validator.has_value());
}

// A limit has to be a whole number that isn't negative, and its size doesn't matter: 24 digits are
// accepted. Drafts differ on spelling, so 2.0 is taken by draft 7 but refused by draft 4. The
// string "3" is refused because it isn't a number at all.
TEST(ArrayFusion, LimitAcceptance) {
  struct Case {
    const char* value;
    Draft draft;
    bool accepted;
  };
  const Case cases[] = {
      {"3", Draft::Draft4, true},         {"0", Draft::Draft4, true},
      {"2.0", Draft::Draft7, true},       {"2.0", Draft::Draft4, false},
      {"-1", Draft::Draft7, false},       {"2.5", Draft::Draft7, false},
      {"1e400", Draft::Draft7, false},    {"123456789012345678901234", Draft::Draft4, true},
      {"\"3\"", Draft::Draft7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(array_limit_is_acceptable(c.draft, parse(c.value)), c.accepted) << c.value;
  }
}

// ---- fused validator at run time ----

TEST(FusedArray, TypedTraceGolden) {
  const auto compiled = compile(R"({"type": "array", "items": {"type": "string"}, "minItems": 1})");
  const Validator& v = compiled.get();
  // A violated "minItems" doesn't end the trace: "items" still gets its event, and it is satisfied
  // because an empty array has no item to refuse.
  EXPECT_EQ(trace_events(v, "[]"), (Events{{"", "/type", kSatisfied},
                                           {"", "/minItems", kViolated},
                                           {"", "/items", kSatisfied}}));
  // Each item reports its type check at its own position, and the closing "/items" event sums them
  // up. Here item 1 is a number, so the event at "/1" and the final one are violated.
  EXPECT_EQ(trace_events(v, R"(["a", 1])"), (Events{{"", "/type", kSatisfied},
                                                     {"", "/minItems", kSatisfied},
                                                     {"/0", "/items/type", kSatisfied},
                                                     {"/1", "/items/type", kViolated},
                                                     {"", "/items", kViolated}}));
  // Starts as true so that the expectation of false below proves the trace wrote its answer.
  bool answer = true;
  // Once "type" fails, the other keywords are listed as not applicable instead of being left out.
  // The inner "/items/type" appears once, at the root, as there are no items to attach it to.
  EXPECT_EQ(trace_events(v, R"("abc")", &answer), (Events{{"", "/type", kViolated},
                                                          {"", "/minItems", kNotApplicable},
                                                          {"", "/items", kNotApplicable},
                                                          {"", "/items/type", kNotApplicable}}));
  EXPECT_FALSE(answer);
  EXPECT_EQ(first_error_of(v, "[]"),
            (ErrorView{"/minItems", "", "[] has less than 1 item"}));
  // Only the type error is reported: the length and item checks have no meaning for a string and
  // must not add errors of their own.
  const auto type_errors = errors_of(v, R"("abc")");
  ASSERT_EQ(type_errors.size(), 1u);
  EXPECT_EQ(type_errors[0].keyword_location, "/type");
}

TEST(FusedArray, NodeItemsTraceGolden) {
  const auto compiled =
      compile(R"({"type": "array", "items": {"minimum": 0}, "maxItems": 2})", Draft::Draft7);
  const Validator& v = compiled.get();
  bool answer = true;
  // Neither the exceeded "maxItems" nor the failing item 1 cuts the walk short, so the passing
  // item 2 is still recorded. All three items are needed in the trace, even though the verdict is
  // settled before the first one.
  EXPECT_EQ(trace_events(v, "[1, -1, 3]", &answer), (Events{{"", "/type", kSatisfied},
                                                            {"", "/maxItems", kViolated},
                                                            {"/0", "/items/minimum", kSatisfied},
                                                            {"/1", "/items/minimum", kViolated},
                                                            {"/2", "/items/minimum", kSatisfied},
                                                            {"", "/items", kViolated}}));
  EXPECT_FALSE(answer);
  // With node items there is no extra event for the inner keyword on a value that isn't an array,
  // unlike the typed form, which adds "/items/type".
  EXPECT_EQ(trace_events(v, "{}"), (Events{{"", "/type", kViolated},
                                           {"", "/maxItems", kNotApplicable},
                                           {"", "/items", kNotApplicable}}));
}

// Two items against a minimum of 3 and a maximum of 1 break both limits, so both errors come out,
// "minItems" first.
TEST(FusedArray, ErrorsOfEachKeyword) {
  const auto crossed = compile(R"({"type": "array", "items": {}, "minItems": 3, "maxItems": 1})");
  const auto both = errors_of(crossed.get(), "[1, 2]");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].keyword_location, "/minItems");
  EXPECT_EQ(both[1].keyword_location, "/maxItems");

  const auto closed = compile(R"({"type": "array", "items": false})", Draft::Draft7);
  // A false item schema refuses items, not the array: an empty one passes, and the error for [0]
  // is located at the item, "/0", with "/items" as its keyword.
  EXPECT_TRUE(closed.get().is_valid(parse("[]")));
  EXPECT_EQ(first_error_of(closed.get(), "[0]"),
            (ErrorView{"/items", "/0", "False schema does not allow 0"}));
}

// Draft 4 goes by how the number is written and draft 7 by its value, so 1.0 splits them. The
// value 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and has to
// count as an integer in both.
TEST(FusedArray, IntegerItemsBySpellingAndByValue) {
  const auto draft4 = compile(R"({"type": "array", "items": {"type": "integer"}})", Draft::Draft4);
  const auto draft7 = compile(R"({"type": "array", "items": {"type": "integer"}})", Draft::Draft7);
  struct Case {
    const char* instance;
    bool draft4_valid;
    bool draft7_valid;
  };
  const Case cases[] = {
      {"[1.0]", false, true},
      {"[18446744073709551616]", true, true},
      {"[-5]", true, true},
      {"[1.5]", false, false},
      {"[\"1\"]", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(draft4.get().is_valid(parse(c.instance)), c.draft4_valid) << c.instance;
    EXPECT_EQ(draft7.get().is_valid(parse(c.instance)), c.draft7_valid) << c.instance;
    // The typed errors agree with the inline check.
    EXPECT_EQ(errors_of(draft4.get(), c.instance).empty(), c.draft4_valid) << c.instance;
  }
}

// The fused validator is one entry but has to show up as separate nodes, with "enum" placed
// between its "type" and its "minItems". The instance has one item, so only "minItems", which asks
// for 2, is invalid; "not" with false inside is satisfied by anything.
TEST(FusedArray, EvaluationReportsEachFusedKeywordInItsPlace) {
  const auto compiled = compile(R"({"type": "array", "items": {"type": "string"}, "minItems": 2,
                                    "enum": [["a"]], "not": false})");
  const SchemaNode& root = compiled.get().root();
  const json::Value instance = parse(R"(["a"])");
  ValidationContext context;
  const LazyLocation lazy;
  const EvaluationResult result =
      evaluate_schema_node(root, instance, lazy, empty_location(), nullptr, context);
  EXPECT_FALSE(result.valid);
  std::vector<std::string> order;
  std::vector<bool> validity;
  // The children are linked by index inside the arena owned by the context, and kNoNode ends the
  // chain. The context therefore has to stay alive for the whole walk.
  for (NodeIndex i = result.first_child; i != kNoNode; i = context.arena().node(i).next_sibling) {
    order.emplace_back(context.arena().node(i).schema_location.text());
    validity.push_back(context.arena().node(i).valid);
  }
  // Keyword priority order, as separate entries would give: "type", the value assertions,
  // "minItems" and "maxItems", then the remaining entries.
  EXPECT_EQ(order, (std::vector<std::string>{"/type", "/enum", "/minItems", "/items", "/not"}));
  EXPECT_EQ(validity, (std::vector<bool>{true, true, false, true, true}));
}

// The fused keywords' absolute locations are made when an error or the output first asks for them,
// then shared; under the default "json-schema:" base there is none.
TEST(FusedArray, AbsoluteLocationsAreMadeOnFirstUse) {
  const auto compiled = compile(R"({"$id": "http://x.test/s", "type": "array",
                                    "items": {"type": "string"}, "minItems": 2, "maxItems": 3})");
  const ArrayChecks& checks = *compiled.get().root().body().array_checks();
  // These checks have to come before the first validation, which is what fills a location. They
  // show that compiling alone leaves all three unset.
  EXPECT_FALSE(checks.type.lazy_absolute.is_filled());
  EXPECT_FALSE(checks.min_items->record.lazy_absolute.is_filled());
  EXPECT_FALSE(checks.max_items->record.lazy_absolute.is_filled());

  // One item is too few for "minItems": 2, so this failure asks for that keyword's absolute
  // location and leaves the one of "maxItems" unfilled.
  const json::Value short_array = parse(R"(["a"])");
  const BoxedError error = compiled.get().validate(short_array);
  ASSERT_TRUE(error);
  ASSERT_TRUE(error->absolute_keyword_location());
  EXPECT_EQ(error->absolute_keyword_location()->text(), "http://x.test/s#/minItems");
  EXPECT_TRUE(checks.min_items->record.lazy_absolute.is_filled());
  EXPECT_FALSE(checks.max_items->record.lazy_absolute.is_filled());
  // Later askers share the URI made first.
  EXPECT_EQ(checks.min_items->record.absolute(), error->absolute_keyword_location());

  // The number fails at "type", the remaining fused keyword whose location can be requested
  // without touching "maxItems".
  const json::Value number = parse("5");
  const BoxedError type_error = compiled.get().validate(number);
  ASSERT_TRUE(type_error);
  EXPECT_EQ(type_error->absolute_keyword_location()->text(), "http://x.test/s#/type");

  // Without "$id" there is no base worth reporting, so both the error and the record have to
  // answer with nothing instead of a made-up address.
  const auto plain = compile(R"({"type": "array", "items": {"type": "string"}, "minItems": 2})");
  const BoxedError plain_error = plain.get().validate(short_array);
  ASSERT_TRUE(plain_error);
  EXPECT_FALSE(plain_error->absolute_keyword_location());
  EXPECT_FALSE(plain.get().root().body().array_checks()->min_items->record.absolute());
}

// ---- typed items outside the fusion ----

TEST(TypedItems, TraceErrorsAndLocations) {
  // Without "type": "array" there is no fusion, but "items" with a bare string type still gets its
  // own validator, which checks the items inline.
  const auto compiled = compile(R"({"items": {"type": "string"}})");
  const Validator& v = compiled.get();
  const auto& typed = only_entry(v);
  EXPECT_NE(dynamic_cast<const StringItemsValidator*>(&typed), nullptr);
  // The validator reports the location of the inner "type", because its errors are about that
  // keyword; the trace adds the "/items" event on top.
  EXPECT_EQ(typed.keyword_location().text(), "/items/type");
  // The walk goes on past the first wrong item, so items 1 and 3 both show as violated and
  // "/items" comes last.
  EXPECT_EQ(trace_events(v, R"(["a", 1, "b", 2])"), (Events{{"/0", "/items/type", kSatisfied},
                                                             {"/1", "/items/type", kViolated},
                                                             {"/2", "/items/type", kSatisfied},
                                                             {"/3", "/items/type", kViolated},
                                                             {"", "/items", kViolated}}));
  // A string isn't the concern of "items", so both keywords are not applicable, the outer one
  // first. The empty array below is different: "items" applies and is satisfied, and no inner
  // event appears.
  EXPECT_EQ(trace_events(v, R"("abc")"), (Events{{"", "/items", kNotApplicable},
                                                 {"", "/items/type", kNotApplicable}}));
  EXPECT_EQ(trace_events(v, "[]"), (Events{{"", "/items", kSatisfied}}));
  // Validation stops at the first wrong item, index 1, whereas collecting errors below finds both
  // wrong items.
  EXPECT_EQ(first_error_of(v, R"(["a", 1, "b", 2])"),
            (ErrorView{"/items/type", "/1", "1 is not of type \"string\""}));
  EXPECT_EQ(errors_of(v, R"(["a", 1, "b", 2])").size(), 2u);
}

// The typed validator has no child node to evaluate, so it has to build the output itself, with
// the same nesting a real subschema would give. The item "x" is not a number and makes the result
// invalid.
TEST(TypedItems, EvaluationPairsTypeAndItemsNodes) {
  const auto compiled = compile(R"({"items": {"type": "number"}})");
  const KeywordValidator& typed = only_entry(compiled.get());
  const json::Value instance = parse(R"([1, "x"])");
  ValidationContext context;
  const LazyLocation root;
  const EvaluationResult result = typed.evaluate(instance, root, nullptr, context);
  EXPECT_FALSE(result.valid);
  // Only the "items" nodes count as direct children, one for each of the two items; the "type"
  // nodes hang below them.
  EXPECT_EQ(result.child_count, 2u);
  // The annotation is produced but set aside as dropped, because the keyword failed.
  ASSERT_TRUE(result.dropped_annotations);
  EXPECT_EQ(result.dropped_annotations->value(), json::Value::boolean(true));
  const EvaluationArena& arena = context.arena();
  // Per item: the "type" node first, then the "items" node whose only child it is.
  const EvaluationNode& second_items = arena.node(result.last_child);
  EXPECT_EQ(second_items.schema_location.text(), "/items");
  EXPECT_EQ(second_items.instance_location.text(), "/1");
  EXPECT_FALSE(second_items.valid);
  const EvaluationNode& second_type = arena.node(second_items.first_child);
  EXPECT_EQ(second_type.schema_location.text(), "/items/type");
  ASSERT_EQ(second_type.errors.size(), 1u);
  EXPECT_EQ(second_type.errors[0].keyword, "type");
  // The first item, 1, is a number, so its "type" node is valid although the result as a whole is
  // not.
  EXPECT_TRUE(arena.node(arena.node(result.first_child).first_child).valid);

  // A second context gives the empty array an arena of its own. With no item visited, the keyword
  // passes and its annotation is false instead of true.
  ValidationContext empty_context;
  const EvaluationResult empty = typed.evaluate(parse("[]"), root, nullptr, empty_context);
  EXPECT_TRUE(empty.valid);
  EXPECT_EQ(empty.annotations->value(), json::Value::boolean(false));
}

// An added "minLength", a list of types and the type "null" each fall back to the general
// validator, which runs the item schema as a node. Treating the first as typed would silently lose
// the length check.
TEST(TypedItems, NotChosenForOtherShapes) {
  for (const char* schema : {R"({"items": {"type": "string", "minLength": 1}})",
                             R"({"items": {"type": ["string", "null"]}})",
                             R"({"items": {"type": "null"}})"}) {
    const auto compiled = compile(schema);
    EXPECT_NE(dynamic_cast<const EveryItemValidator*>(&only_entry(compiled.get())), nullptr)
        << schema;
  }
}

// ---- items, prefixItems, additionalItems ----

TEST(Items, EveryItemErrorsAndTrace) {
  // The items -1 and -2 both lie below the minimum of 0. The first error is the one at "/1", the
  // full list also has "/2", and the trace covers all three items.
  const auto compiled = compile(R"({"items": {"minimum": 0}})", Draft::Draft7);
  const Validator& v = compiled.get();
  EXPECT_EQ(first_error_of(v, "[3, -1, -2]").instance_location, "/1");
  const auto all = errors_of(v, "[3, -1, -2]");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].instance_location, "/2");
  EXPECT_EQ(trace_events(v, "[3, -1, -2]"), (Events{{"/0", "/items/minimum", kSatisfied},
                                                   {"/1", "/items/minimum", kViolated},
                                                   {"/2", "/items/minimum", kViolated},
                                                   {"", "/items", kViolated}}));
  EXPECT_EQ(trace_events(v, R"("x")"), (Events{{"", "/items", kNotApplicable}}));
}

TEST(Items, PositionalTraceReportsEachSubschemaAtTheArray) {
  const auto compiled =
      compile(R"({"items": [{"type": "string"}, {"type": "number"}]})", Draft::Draft7);
  const Validator& v = compiled.get();
  // There are two subschemas and three items: the null at index 2 has no subschema of its own and
  // is accepted.
  EXPECT_TRUE(v.is_valid(parse(R"(["a", 1, null])")));
  // The inner "type" event carries the position of the item, while the event that closes each
  // subschema, such as "/items/0", is placed at the array itself. The empty array below reaches no
  // subschema, so only "/items" is left.
  EXPECT_EQ(trace_events(v, R"(["a", 1, null])"), (Events{{"/0", "/items/0/type", kSatisfied},
                                                           {"", "/items/0", kSatisfied},
                                                           {"/1", "/items/1/type", kSatisfied},
                                                           {"", "/items/1", kSatisfied},
                                                           {"", "/items", kSatisfied}}));
  EXPECT_EQ(trace_events(v, "[]"), (Events{{"", "/items", kSatisfied}}));
}

TEST(Items, PrefixThenRest) {
  const auto compiled =
      compile(R"({"prefixItems": [{"type": "string"}], "items": {"type": "number"}})");
  const Validator& v = compiled.get();
  EXPECT_TRUE(v.is_valid(parse(R"(["a", 1, 2])")));
  // The prefix covers index 0 only, so "items" starts at index 1. Each of the three values has the
  // type that its position forbids.
  const auto errors = errors_of(v, R"([1, "b", "c"])");
  // "items" runs before "prefixItems" in keyword priority.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].instance_location, "/1");
  EXPECT_EQ(errors[0].keyword_location, "/items/type");
  EXPECT_EQ(errors[1].instance_location, "/2");
  EXPECT_EQ(errors[2].instance_location, "/0");
  EXPECT_EQ(errors[2].keyword_location, "/prefixItems/0/type");
  // "items" beside a "prefixItems" array is never typed.
  const auto& entries = v.root().body().entries();
  // Both keywords keep an entry of their own, and "items" comes first, which is why entry 0 is the
  // one that skips the prefix.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(dynamic_cast<const ItemsAfterPrefixValidator*>(entries[0].validator.get()), nullptr);
}

// The annotation tells how far the keyword reached. Two prefix schemas on four items stop at index
// 1, so it is 1; on one or two items they cover everything and it is true. Array-form "items"
// gives none, and single-schema "items" says whether it visited any item.
TEST(Items, EvaluationAnnotations) {
  struct Case {
    const char* schema;
    const char* instance;
    const char* annotation;  // nullptr: none
  };
  const Case cases[] = {
      {R"({"prefixItems": [{}, {}]})", R"(["a", "b", "c", "d"])", "1"},
      {R"({"prefixItems": [{}, {}]})", R"(["a"])", "true"},
      {R"({"prefixItems": [{}, {}]})", R"(["a", "b"])", "true"},
      {R"({"prefixItems": [{}, {}]})", "[]", nullptr},
      {R"({"prefixItems": []})", "[1]", "0"},
      {R"({"items": [{}]})", "[1, 2]", nullptr},
      {R"({"items": {"minimum": 0}})", "[]", "false"},
      {R"({"items": {"minimum": 0}})", "[1]", "true"},
  };
  for (const Case& c : cases) {
    const auto compiled = compile(c.schema);
    const json::Value instance = parse(c.instance);
    ValidationContext context;
    const LazyLocation root;
    const EvaluationResult result =
        compiled.get().root().body().entries().front().validator->evaluate(instance, root, nullptr,
                                                                           context);
    // The annotations are read only after a valid result, since TypedItems shows that a failed
    // keyword keeps its annotation elsewhere.
    ASSERT_TRUE(result.valid) << c.schema << " " << c.instance;
    if (c.annotation == nullptr) {
      EXPECT_FALSE(result.annotations) << c.schema << " " << c.instance;
    } else {
      ASSERT_TRUE(result.annotations) << c.schema << " " << c.instance;
      EXPECT_EQ(result.annotations->value(), parse(c.annotation)) << c.schema << " " << c.instance;
    }
  }
  // "items" after a prefix that covers the whole array visits nothing.
  const auto after = compile(R"({"prefixItems": [{}], "items": {"type": "number"}})");
  // The only item, "a", belongs to the prefix, so "items" must not hold it against the number
  // type. The front entry is "items", as it runs before "prefixItems", and its annotation is false
  // because it had nothing to visit.
  const json::Value single = parse(R"(["a"])");
  ValidationContext context;
  const LazyLocation root;
  const EvaluationResult rest =
      after.get().root().body().entries().front().validator->evaluate(single, root, nullptr, context);
  EXPECT_EQ(rest.annotations->value(), json::Value::boolean(false));
}

// In draft 7 an "items" of true can't fail and one of 5 isn't a schema; both leave no entry behind
// and no error. "prefixItems" is stricter: a value other than an array fails the compile with a
// type error.
TEST(Items, CompileOfOddValues) {
  EXPECT_TRUE(compile(R"({"items": true})", Draft::Draft7).get().root().body().entries().empty());
  EXPECT_TRUE(compile(R"({"items": 5})", Draft::Draft7).get().root().body().entries().empty());
  const auto refused = compile(R"({"prefixItems": 5})");
  ASSERT_FALSE(refused.validator.has_value());
  EXPECT_EQ(refused.validator.error()->keyword_location().text(), "/prefixItems");
  EXPECT_EQ(std::get<ExpectedTypes>(refused.validator.error()->kind().payload()),
            ExpectedTypes::one(numbers::JsonType::Array));
}

TEST(AdditionalItems, MessagesTraceAndInertCases) {
  const auto compiled = compile(R"({"items": [{}, {}], "additionalItems": false})", Draft::Draft7);
  const Validator& v = compiled.get();
  // The two positional schemas cover 1 and 2, so the rest starts at the 3. The message lists all
  // surplus items and changes its verb: "was" for one and "were" for several.
  EXPECT_EQ(first_error_of(v, "[1, 2, 3]").message,
            "Additional items are not allowed (3 was unexpected)");
  EXPECT_EQ(first_error_of(v, R"([1, 2, 3, "x"])").message,
            "Additional items are not allowed (3, \"x\" were unexpected)");
  // With one item only the first subschema runs, so "/items/1" doesn't appear. "additionalItems"
  // is satisfied because nothing lies beyond the two positions.
  EXPECT_EQ(trace_events(v, "[1]"), (Events{{"", "/items/0", kSatisfied},
                                            {"", "/items", kSatisfied},
                                            {"", "/additionalItems", kSatisfied}}));
  EXPECT_EQ(trace_events(v, "[1, 2, 3]").back(),
            (testing::RecordedEvent{"", "/additionalItems", kViolated}));
  // An object makes both keywords not applicable, and the positional subschemas aren't listed at
  // all.
  EXPECT_EQ(trace_events(v, R"({"a": 1})"), (Events{{"", "/items", kNotApplicable},
                                                    {"", "/additionalItems", kNotApplicable}}));

  // Beside a single "items" schema, or without "items", it is inert.
  for (const char* schema : {R"({"items": {"type": "string"}, "additionalItems": false})",
                             R"({"additionalItems": false})", R"({"additionalItems": 3})",
                             R"({"items": [{}], "additionalItems": true})"}) {
    const auto inert = compile(schema, Draft::Draft7);
    // The entries are searched by location because the other keyword of the schema may have left
    // entries of its own.
    for (const NodeEntry& entry : inert.get().root().body().entries()) {
      EXPECT_NE(entry.location.text(), "/additionalItems") << schema;
    }
  }
  // An array under "items", even an empty one, makes "additionalItems" count, so its value 5 now
  // fails the compile. Without "items" the value 3 above was passed over.
  const auto refused = compile(R"({"items": [], "additionalItems": 5})", Draft::Draft7);
  ASSERT_FALSE(refused.validator.has_value());
  EXPECT_EQ(refused.validator.error()->keyword_location().text(), "/additionalItems");
}

TEST(AdditionalItems, SchemaFormChecksTheRestAndEvaluatesWithoutChildren) {
  const auto compiled = compile(
      R"({"items": [{"type": "string"}], "additionalItems": {"type": "number"}})", Draft::Draft7);
  const Validator& v = compiled.get();
  // "a" belongs to the positional schema, 1 meets the number type, and "b" at index 2 fails it.
  // The error names the item's position in the whole array, not its position within the rest.
  const auto errors = errors_of(v, R"(["a", 1, "b"])");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].instance_location, "/2");
  EXPECT_EQ(errors[0].keyword_location, "/additionalItems/type");

  const auto& entries = v.root().body().entries();
  // "additionalItems" is taken from the back, since it follows "items" in the order of entries.
  const auto& additional = *entries.back().validator;
  const json::Value instance = parse(R"(["a", 1, "b"])");
  ValidationContext context;
  const LazyLocation root;
  const EvaluationResult result = additional.evaluate(instance, root, nullptr, context);
  EXPECT_FALSE(result.valid);
  // In contrast to the typed items above, the failing item gets no child node. Its "type" error is
  // placed directly in the result, so a reader of the output finds it there.
  EXPECT_EQ(result.child_count, 0u);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].keyword, "type");
}

}  // namespace
}  // namespace kestrova::validator::keywords
