/*
 * Unit tests for the allOf, anyOf and oneOf validators, including the forms for a single subschema
 * and the forms that pick a candidate subschema from a pinned property value. Tests build a
 * validator from small subschema nodes placed at explicit schema locations, give it parsed JSON
 * and check the validity answer, the reported errors, the trace events or the evaluation tree. The
 * same keyword treats its subschemas differently on each path: tracing visits all of them,
 * evaluation of anyOf and oneOf keeps the matches if there are any, and errors keep one list per
 * subschema. Call counters show which subschemas a preselected validator really asked.
 */
#include "validator/keywords/combinators.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "applicator_fixtures.h"

namespace kestrova::validator::keywords {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Events = std::vector<RecordedEvent>;

// Works only on errors whose payload is a SubschemaErrors, such as those of anyOf and oneOf;
// std::get throws std::bad_variant_access for any other kind. The result refers to data held by
// the error, so callers keep the error in a variable while they read the branches.
const SubschemaErrors& branches_of(const ValidationError& error) {
  return std::get<SubschemaErrors>(error.kind().payload());
}

// ---- trace order ----

TEST(CombinatorTrace, AnyOfTracesEverySubschemaThenItself) {
  // The instance 5 meets the minimum of 3, so the first subschema already settles the answer. The
  // two events of /anyOf/1 appear only because tracing does not stop there.
  const AnyOfValidator any_of(nodes(minimum_node(at("/anyOf/0"), 3), type_node(at("/anyOf/1"), R"("string")")),
                              at("/anyOf"));
  // Starts as the opposite of the expected answer, so the check below fails if the trace never
  // writes it.
  bool answer = false;
  // Events come innermost first: the keyword inside a subschema, then the subschema, then the
  // combinator. The leading empty string is the instance location of the root.
  EXPECT_EQ(trace_events(any_of, parse("5"), &answer),
            (Events{{"", "/anyOf/0/minimum", kSatisfied},
                    {"", "/anyOf/0", kSatisfied},
                    {"", "/anyOf/1/type", kViolated},
                    {"", "/anyOf/1", kViolated},
                    {"", "/anyOf", kSatisfied}}));
  EXPECT_TRUE(answer);
}

TEST(CombinatorTrace, AllOfKeepsTracingAfterAFailure) {
  // With 3 the type passes and the minimum of 10 fails last. The string "x" used further down
  // fails in the first subschema, and there the minimum does not apply, which still leaves its
  // subschema satisfied.
  const AllOfValidator all_of(
      nodes(type_node(at("/allOf/0"), R"("integer")"), minimum_node(at("/allOf/1"), 10)),
      at("/allOf"));
  bool answer = true;
  EXPECT_EQ(trace_events(all_of, parse("3"), &answer),
            (Events{{"", "/allOf/0/type", kSatisfied},
                    {"", "/allOf/0", kSatisfied},
                    {"", "/allOf/1/minimum", kViolated},
                    {"", "/allOf/1", kViolated},
                    {"", "/allOf", kViolated}}));
  EXPECT_FALSE(answer);
  // A failure of the first subschema does not stop the second from being traced either.
  EXPECT_EQ(trace_events(all_of, parse(R"("x")"), &answer),
            (Events{{"", "/allOf/0/type", kViolated},
                    {"", "/allOf/0", kViolated},
                    {"", "/allOf/1/minimum", kNotApplicable},
                    {"", "/allOf/1", kSatisfied},
                    {"", "/allOf", kViolated}}));
}

TEST(CombinatorTrace, OneOfReportsEveryMatchAndFailsOnTwo) {
  // 5 is an integer and at least 2, so two subschemas match and oneOf fails; the string subschema
  // is traced even though the second match has already decided that. 1 is an integer below 2, so
  // exactly one matches.
  const OneOfValidator one_of(nodes(type_node(at("/oneOf/0"), R"("integer")"),
                                    minimum_node(at("/oneOf/1"), 2),
                                    type_node(at("/oneOf/2"), R"("string")")),
                              at("/oneOf"));
  bool answer = true;
  EXPECT_EQ(trace_events(one_of, parse("5"), &answer),
            (Events{{"", "/oneOf/0/type", kSatisfied},
                    {"", "/oneOf/0", kSatisfied},
                    {"", "/oneOf/1/minimum", kSatisfied},
                    {"", "/oneOf/1", kSatisfied},
                    {"", "/oneOf/2/type", kViolated},
                    {"", "/oneOf/2", kViolated},
                    {"", "/oneOf", kViolated}}));
  EXPECT_FALSE(answer);
  // The combinator's own event comes last, so back() is enough to read its outcome.
  EXPECT_EQ(trace_events(one_of, parse("1"), &answer).back(), (RecordedEvent{"", "/oneOf", kSatisfied}));
  EXPECT_TRUE(answer);
}

TEST(CombinatorTrace, BooleanSubschemasReportOnlyTheirOwnEvent) {
  // A boolean subschema holds no keyword, so nothing like /anyOf/0/type comes before its node
  // event.
  const AnyOfValidator any_of(nodes(true_node(at("/anyOf/0")), false_node(at("/anyOf/1"))),
                              at("/anyOf"));
  EXPECT_EQ(trace_events(any_of, parse("null")),
            (Events{{"", "/anyOf/0", kSatisfied}, {"", "/anyOf/1", kViolated}, {"", "/anyOf", kSatisfied}}));
}

TEST(CombinatorTrace, EmptyListsReportOnlyTheKeyword) {
  // With no subschemas, allOf holds because nothing fails, while anyOf and oneOf fail because
  // nothing matches.
  const AllOfValidator all_of({}, at("/allOf"));
  const AnyOfValidator any_of({}, at("/anyOf"));
  const OneOfValidator one_of({}, at("/oneOf"));
  bool answer = false;
  EXPECT_EQ(trace_events(all_of, parse("1"), &answer), (Events{{"", "/allOf", kSatisfied}}));
  EXPECT_TRUE(answer);
  EXPECT_EQ(trace_events(any_of, parse("1"), &answer), (Events{{"", "/anyOf", kViolated}}));
  EXPECT_FALSE(answer);
  EXPECT_EQ(trace_events(one_of, parse("1"), &answer), (Events{{"", "/oneOf", kViolated}}));
  EXPECT_FALSE(answer);
}

TEST(CombinatorTrace, SingleFormsChooseTheirLocations) {
  // The single allOf gets no location of its own and answers with that of its subschema; the other
  // two are given the keyword's location.
  const SingleAllOfValidator all_of(type_node(at("/allOf/0"), R"("string")"));
  const SingleAnyOfValidator any_of(type_node(at("/anyOf/0"), R"("string")"), at("/anyOf"));
  const SingleOneOfValidator one_of(type_node(at("/oneOf/0"), R"("string")"), at("/oneOf"));
  EXPECT_EQ(all_of.keyword_location().text(), "/allOf/0");
  EXPECT_EQ(any_of.keyword_location().text(), "/anyOf");
  EXPECT_EQ(one_of.keyword_location().text(), "/oneOf");
  const json::Value five = parse("5");
  // The last event is the subschema's, with no separate /allOf event after it.
  EXPECT_EQ(trace_events(all_of, five),
            (Events{{"", "/allOf/0/type", kViolated}, {"", "/allOf/0", kViolated}}));
  // The single anyOf goes from the inner keyword straight to /anyOf, with no event for /anyOf/0.
  // The single oneOf below does report its subschema before itself.
  EXPECT_EQ(trace_events(any_of, five),
            (Events{{"", "/anyOf/0/type", kViolated}, {"", "/anyOf", kViolated}}));
  EXPECT_EQ(trace_events(one_of, five), (Events{{"", "/oneOf/0/type", kViolated},
                                                {"", "/oneOf/0", kViolated},
                                                {"", "/oneOf", kViolated}}));
}

TEST(CombinatorTrace, EventsCarryTheInstanceLocationReceived) {
  const AnyOfValidator any_of(nodes(type_node(at("/anyOf/0"), R"("string")"), true_node(at("/anyOf/1"))),
                              at("/anyOf"));
  const json::Value instance = parse("1");
  TraceRecorder recorder;
  ValidationContext context;
  // The path is built one step at a time in named variables, so the parent locations stay alive
  // while item is in use. trace is called directly here because the test needs a starting location
  // other than the root.
  const LazyLocation root;
  const LazyLocation items = root.push_property("items");
  const LazyLocation item = items.push_index(2);
  EXPECT_TRUE(any_of.trace(instance, item, recorder, context));
  // The four events are the type keyword, /anyOf/0, the boolean /anyOf/1 and /anyOf itself.
  // Asserting the count first keeps the loop from passing on an empty list.
  ASSERT_EQ(recorder.events.size(), 4u);
  for (const RecordedEvent& event : recorder.events) EXPECT_EQ(event.instance_location, "/items/2");
}

// ---- errors ----

TEST(CombinatorErrors, AllOfReportsItsSubschemasErrorsOnly) {
  // allOf adds no error of its own: 3 is an integer but below 10, so the one error is located at
  // /allOf/1/minimum rather than /allOf.
  const AllOfValidator all_of(
      nodes(type_node(at("/allOf/0"), R"("integer")"), minimum_node(at("/allOf/1"), 10)),
      at("/allOf"));
  const json::Value three = parse("3");
  const BoxedError first = first_error(all_of, three);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind().code(), static_cast<std::uint8_t>(ErrorCode::Minimum));
  EXPECT_EQ(first->keyword_location().text(), "/allOf/1/minimum");
  const ErrorList errors = all_errors(all_of, three);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->keyword_location().text(), "/allOf/1/minimum");
  // Both subschemas failing: every error, subschemas in order.
  const ErrorList both = all_errors(all_of, parse("2.5"));
  // 2.5 is neither an integer nor at least 10, hence two errors. The parsed instance was a
  // temporary and is gone by now, so only schema locations are read from them.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]->keyword_location().text(), "/allOf/0/type");
  EXPECT_EQ(both[1]->keyword_location().text(), "/allOf/1/minimum");
}

TEST(CombinatorErrors, AnyOfCollectsOneOwnedListPerSubschema) {
  // 2.5 fails all three subschemas: the first twice, as a non-integer and as less than 10, the
  // second as a non-string and the third as less than 7. That gives lists of 2, 1 and 1 errors.
  const AnyOfValidator any_of(nodes(type_minimum_node(at("/anyOf/0"), R"("integer")", 10),
                                    type_node(at("/anyOf/1"), R"("string")"),
                                    minimum_node(at("/anyOf/2"), 7)),
                              at("/anyOf"));
  // Declared outside the block so that it survives the instance, which is destroyed at the closing
  // brace.
  BoxedError error;
  {
    // The branch errors must outlive the instance they were built from.
    const json::Value instance = parse("2.5");
    EXPECT_FALSE(valid(any_of, instance));
    error = first_error(any_of, instance);
    ASSERT_TRUE(error);
    // The conversion has to happen while the instance still exists, because the checks after the
    // block read the instance through the error and its branches.
    error = into_owned_error(std::move(error));
  }
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::AnyOf));
  EXPECT_EQ(error->keyword_location().text(), "/anyOf");
  EXPECT_EQ(error->message(), "2.5 is not valid under any of the schemas listed in the 'anyOf' keyword");
  const SubschemaErrors& branches = branches_of(*error);
  ASSERT_EQ(branches.size(), 3u);
  ASSERT_EQ(branches[0].size(), 2u);  // both keywords of the first subschema fail
  EXPECT_EQ(branches[0][0]->keyword_location().text(), "/anyOf/0/type");
  EXPECT_EQ(branches[0][1]->keyword_location().text(), "/anyOf/0/minimum");
  ASSERT_EQ(branches[1].size(), 1u);
  ASSERT_EQ(branches[2].size(), 1u);
  // Ownership must reach the nested errors too, not just the outer anyOf error.
  for (const ErrorList& list : branches) {
    for (const BoxedError& branch : list) {
      EXPECT_TRUE(branch->owns_instance());
      EXPECT_EQ(branch->instance().number_text(), "2.5");
    }
  }
  // However many errors the branches hold, anyOf itself counts as one. 8 reaches the minimum of 7
  // in the third subschema, so it gives none.
  EXPECT_EQ(all_errors(any_of, parse("2.5")).size(), 1u);
  EXPECT_TRUE(all_errors(any_of, parse("8")).empty());
}

TEST(CombinatorErrors, EmptyAnyOfFailsWithoutBranches) {
  const AnyOfValidator any_of({}, at("/anyOf"));
  const json::Value empty = parse("{}");
  const BoxedError error = first_error(any_of, empty);
  ASSERT_TRUE(error);
  // The outer list itself is empty, since it has one entry per subschema and there are none.
  EXPECT_TRUE(branches_of(*error).empty());
}

TEST(CombinatorErrors, SingleAnyOfAndOneOfWrapTheirOneList) {
  const SingleAnyOfValidator any_of(type_node(at("/anyOf/0"), R"("string")"), at("/anyOf"));
  const SingleOneOfValidator one_of(type_node(at("/oneOf/0"), R"("string")"), at("/oneOf"));
  const json::Value five = parse("5");
  const BoxedError any_error = first_error(any_of, five);
  ASSERT_TRUE(any_error);
  EXPECT_EQ(any_error->kind().code(), static_cast<std::uint8_t>(ErrorCode::AnyOf));
  // The outer size counts subschemas and the inner size counts the errors of that subschema; both
  // happen to be 1 here.
  ASSERT_EQ(branches_of(*any_error).size(), 1u);
  EXPECT_EQ(branches_of(*any_error)[0].size(), 1u);
  const BoxedError one_error = first_error(one_of, five);
  ASSERT_TRUE(one_error);
  EXPECT_EQ(one_error->kind().code(), static_cast<std::uint8_t>(ErrorCode::OneOfNotValid));
  EXPECT_EQ(one_error->keyword_location().text(), "/oneOf");
  EXPECT_EQ(branches_of(*one_error).size(), 1u);
  // A valid instance yields an empty BoxedError, which tests as false.
  EXPECT_FALSE(first_error(one_of, parse(R"("s")")));
}

TEST(CombinatorErrors, OneOfTellsNoneFromSeveral) {
  // 5 matches the integer and the minimum, 1.5 matches nothing and 1 matches only the integer. The
  // two ways to fail have different error codes and messages.
  const OneOfValidator one_of(nodes(type_node(at("/oneOf/0"), R"("integer")"),
                                    minimum_node(at("/oneOf/1"), 2),
                                    type_node(at("/oneOf/2"), R"("string")")),
                              at("/oneOf"));
  const json::Value five = parse("5");
  const BoxedError several = first_error(one_of, five);
  ASSERT_TRUE(several);
  EXPECT_EQ(several->kind().code(), static_cast<std::uint8_t>(ErrorCode::OneOfMultipleValid));
  EXPECT_EQ(several->message(),
            "5 is valid under more than one of the schemas listed in the 'oneOf' keyword");
  // The lists stay aligned with the subschemas: one that matched leaves an empty list in its
  // place, so an index still identifies its subschema.
  const SubschemaErrors& lists = branches_of(*several);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_TRUE(lists[0].empty());
  EXPECT_TRUE(lists[1].empty());
  EXPECT_EQ(lists[2].size(), 1u);

  const json::Value fraction = parse("1.5");
  const BoxedError none = first_error(one_of, fraction);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind().code(), static_cast<std::uint8_t>(ErrorCode::OneOfNotValid));
  EXPECT_EQ(none->message(),
            "1.5 is not valid under any of the schemas listed in the 'oneOf' keyword");
  EXPECT_EQ(branches_of(*none).size(), 3u);

  EXPECT_TRUE(valid(one_of, parse("1")));
  EXPECT_FALSE(first_error(one_of, parse("1")));
  // "minimum" does not constrain a string, so a string matches two subschemas.
  EXPECT_FALSE(valid(one_of, parse(R"("s")")));
}

// ---- evaluation ----

struct Evaluated {
  // The child links in here are indexes into the arena of the context that evaluate() creates,
  // which is gone once it returns. Tests read the copied vectors below instead of following
  // first_child.
  EvaluationResult result;
  std::vector<std::string> children;  // schema locations of the children, in order
  std::vector<bool> children_valid;
};

// Runs the validator at the root with a fresh context, then walks the sibling chain from
// first_child to kNoNode and copies out what the tests compare.
Evaluated evaluate(const KeywordValidator& validator, const json::Value& instance) {
  ValidationContext context;
  const LazyLocation root;
  Evaluated out{validator.evaluate(instance, root, nullptr, context), {}, {}};
  for (NodeIndex i = out.result.first_child; i != kNoNode; i = context.arena().node(i).next_sibling) {
    // Copied into a string because the node lives in the arena of the local context.
    out.children.emplace_back(context.arena().node(i).schema_location.text());
    out.children_valid.push_back(context.arena().node(i).valid);
  }
  // Checks that the chain and the stored count agree, for every test using this helper. A mismatch
  // fails the calling test without stopping it.
  EXPECT_EQ(out.children.size(), out.result.child_count);
  return out;
}

TEST(CombinatorEvaluate, AnyOfEvaluatesTheMatchesOrElseEverything) {
  // 5 is no string but is at least 2 and an integer, so only children 1 and 2 are kept. 1.5
  // matches none, and then all three are kept, with no error on the keyword itself.
  const AnyOfValidator any_of(nodes(type_node(at("/anyOf/0"), R"("string")"),
                                    minimum_node(at("/anyOf/1"), 2),
                                    type_node(at("/anyOf/2"), R"("integer")")),
                              at("/anyOf"));
  const Evaluated matched = evaluate(any_of, parse("5"));
  EXPECT_TRUE(matched.result.valid);
  EXPECT_EQ(matched.children, (std::vector<std::string>{"/anyOf/1", "/anyOf/2"}));
  const Evaluated failed = evaluate(any_of, parse("1.5"));
  EXPECT_FALSE(failed.result.valid);
  EXPECT_TRUE(failed.result.errors.empty());
  EXPECT_EQ(failed.children, (std::vector<std::string>{"/anyOf/0", "/anyOf/1", "/anyOf/2"}));
}

TEST(CombinatorEvaluate, EmptyAnyOfIsInvalidAndSaysWhy) {
  const AnyOfValidator any_of({}, at("/anyOf"));
  const Evaluated out = evaluate(any_of, parse("1"));
  EXPECT_FALSE(out.result.valid);
  // No child exists to explain the failure, so the keyword carries the error itself.
  ASSERT_EQ(out.result.errors.size(), 1u);
  EXPECT_EQ(out.result.errors[0].keyword, "anyOf");
  EXPECT_TRUE(out.children.empty());
}

TEST(CombinatorEvaluate, OneOfKeepsOnlyMatchingChildren) {
  // The minimum is last here, so 5 matches subschemas 0 and 2, which are not neighbours; the child
  // list must skip 1 and keep the order.
  const OneOfValidator one_of(nodes(type_node(at("/oneOf/0"), R"("integer")"),
                                    type_node(at("/oneOf/1"), R"("string")"),
                                    minimum_node(at("/oneOf/2"), 2)),
                              at("/oneOf"));
  const Evaluated several = evaluate(one_of, parse("5"));
  EXPECT_FALSE(several.result.valid);
  // The children kept are the ones that succeeded, so the reason for the failure has to stand on
  // the keyword.
  EXPECT_EQ(several.result.errors,
            (std::vector<OutputEntry>{{"oneOf", "more than one subschema succeeded"}}));
  EXPECT_EQ(several.children, (std::vector<std::string>{"/oneOf/0", "/oneOf/2"}));

  const Evaluated one = evaluate(one_of, parse("1"));
  EXPECT_TRUE(one.result.valid);
  EXPECT_EQ(one.children, (std::vector<std::string>{"/oneOf/0"}));

  // Without a match all three subschemas are kept as children, and the keyword adds no error.
  const Evaluated none = evaluate(one_of, parse("1.5"));
  EXPECT_FALSE(none.result.valid);
  EXPECT_TRUE(none.result.errors.empty());
  EXPECT_EQ(none.children.size(), 3u);

  // Unlike an empty anyOf, an empty oneOf is invalid with neither children nor an error entry.
  const Evaluated empty = evaluate(OneOfValidator({}, at("/oneOf")), parse("1"));
  EXPECT_FALSE(empty.result.valid);
  EXPECT_TRUE(empty.children.empty());
  EXPECT_TRUE(empty.result.errors.empty());
}

TEST(CombinatorEvaluate, AllOfEvaluatesEverySubschema) {
  const AllOfValidator all_of(
      nodes(type_node(at("/allOf/0"), R"("integer")"), minimum_node(at("/allOf/1"), 10)),
      at("/allOf"));
  const Evaluated out = evaluate(all_of, parse("3"));
  EXPECT_FALSE(out.result.valid);
  EXPECT_EQ(out.children, (std::vector<std::string>{"/allOf/0", "/allOf/1"}));
  // 3 passes the type and fails the minimum of 10; the passing child is kept beside the failing
  // one.
  EXPECT_EQ(out.children_valid, (std::vector<bool>{true, false}));
  EXPECT_TRUE(evaluate(AllOfValidator({}, at("/allOf")), parse("3")).result.valid);
}

// ---- preselection ----

SubschemaPreselection kind_preselection() {
  // The indexes must follow the order in which Shapes::make builds its nodes: circle, square,
  // line. Otherwise a value would select the wrong subschema.
  SubschemaPreselection preselection;
  preselection.property = "kind";
  preselection.by_value.emplace("circle", 0);
  preselection.by_value.emplace("square", 1);
  preselection.by_value.emplace("line", 2);
  return preselection;
}

// Three subschemas, one per pinned value, each with a counter of how often it was asked. The nodes
// receive pointers into calls, so a Shapes object must stay in place and outlive the validator
// built from it; the tests declare it first for that reason.
struct Shapes {
  int calls[3] = {0, 0, 0};
  std::vector<SchemaNode> make(std::string_view keyword) {
    // For "oneOf" the base is /oneOf and the nodes sit at /oneOf/0 to /oneOf/2.
    const Location base = at(std::string("/") + std::string(keyword));
    return nodes(kind_node(join_location_index(base, 0), "circle", &calls[0]),
                 kind_node(join_location_index(base, 1), "square", &calls[1]),
                 kind_node(join_location_index(base, 2), "line", &calls[2]));
  }
  std::vector<int> asked() const { return {calls[0], calls[1], calls[2]}; }
  void reset() { calls[0] = calls[1] = calls[2] = 0; }
};

TEST(Preselection, SelectsByThePinnedString) {
  // Few pinned values are compared one by one, many are hashed: both must agree.
  SubschemaPreselection many = kind_preselection();
  // Adds v0 to v9 with indexes 3 to 12, for 13 values in all. No nodes exist for them, which is
  // fine because this test calls only select_candidate and never a validator.
  for (std::size_t i = 0; i < 10; ++i) many.by_value.emplace("v" + std::to_string(i), 3 + i);
  // The comparison is exact: the prefix "lin", the different case of "squarE" and the property
  // "Kind" select nothing. An object whose property is absent, not a string or unknown gives
  // NoCandidate, whereas a string or an array gives NoPreselection, even when the array contains a
  // matching object.
  const struct {
    std::string_view instance;
    Candidate::Kind kind;
    std::size_t index;
  } cases[] = {
      {R"({"kind": "square", "side": 2})", Candidate::Kind::Index, 1},
      {R"({"kind": "line"})", Candidate::Kind::Index, 2},
      {R"({"kind": "oval"})", Candidate::Kind::NoCandidate, 0},
      {R"({"kind": "lin"})", Candidate::Kind::NoCandidate, 0},
      {R"({"kind": "squarE"})", Candidate::Kind::NoCandidate, 0},
      {R"({"kind": 5})", Candidate::Kind::NoCandidate, 0},
      {R"({"Kind": "circle"})", Candidate::Kind::NoCandidate, 0},
      {"{}", Candidate::Kind::NoCandidate, 0},
      {R"("circle")", Candidate::Kind::NoPreselection, 0},
      {R"([{"kind": "circle"}])", Candidate::Kind::NoPreselection, 0},
  };
  for (const SubschemaPreselection& preselection : {kind_preselection(), many}) {
    for (const auto& c : cases) {
      const Candidate candidate = select_candidate(preselection, parse(c.instance));
      EXPECT_EQ(candidate.kind, c.kind) << c.instance << " of " << preselection.by_value.size();
      // The index means something only for Kind::Index; the 0 in the other rows is a filler and is
      // not compared.
      if (c.kind == Candidate::Kind::Index) {
        EXPECT_EQ(candidate.index, c.index) << c.instance;
      }
    }
  }
  // v7 was added with index 3 + 7 = 10.
  EXPECT_EQ(select_candidate(many, parse(R"({"kind": "v7"})")).index, 10u);
}

TEST(Preselection, AsksOnlyTheCandidate) {
  Shapes shapes;
  const PreselectedOneOfValidator one_of(shapes.make("oneOf"), kind_preselection(), at("/oneOf"));
  // A second set of counters keeps the calls of the two validators apart.
  Shapes any_shapes;
  const PreselectedAnyOfValidator any_of(any_shapes.make("anyOf"), kind_preselection(),
                                         at("/anyOf"));
  // "square" maps to index 1, so only the middle counter moves. In the other rows no candidate
  // exists, and the answer is false without asking any subschema.
  const struct {
    std::string_view instance;
    bool valid;
    std::vector<int> asked;
  } cases[] = {
      {R"({"kind": "square"})", true, {0, 1, 0}},
      {R"({"kind": "oval"})", false, {0, 0, 0}},
      {"{}", false, {0, 0, 0}},
      {R"({"kind": 5})", false, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The counters add up across calls, so they are cleared before each case.
    shapes.reset();
    any_shapes.reset();
    EXPECT_EQ(valid(one_of, parse(c.instance)), c.valid) << c.instance;
    EXPECT_EQ(shapes.asked(), c.asked) << c.instance;
    EXPECT_EQ(valid(any_of, parse(c.instance)), c.valid) << c.instance;
    EXPECT_EQ(any_shapes.asked(), c.asked) << c.instance;
  }
  // Not an object: every subschema is asked (oneOf looks for a second match after none).
  shapes.reset();
  EXPECT_FALSE(valid(one_of, parse(R"("circle")")));
  EXPECT_EQ(shapes.asked(), (std::vector<int>{1, 1, 1}));
}

TEST(Preselection, ErrorsStillCoverEverySubschema) {
  Shapes shapes;
  const PreselectedOneOfValidator one_of(shapes.make("oneOf"), kind_preselection(), at("/oneOf"));
  // "oval" selects no candidate, so a plain validity check would ask nobody. The error still needs
  // one list per subschema, which means all three are consulted to build it.
  const json::Value oval = parse(R"({"kind": "oval"})");
  const BoxedError error = first_error(one_of, oval);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind().code(), static_cast<std::uint8_t>(ErrorCode::OneOfNotValid));
  EXPECT_EQ(branches_of(*error).size(), 3u);
  Shapes any_shapes;
  const PreselectedAnyOfValidator any_of(any_shapes.make("anyOf"), kind_preselection(),
                                         at("/anyOf"));
  // The same holds for anyOf when the property is missing altogether.
  const json::Value empty_object = parse("{}");
  const BoxedError any_error = first_error(any_of, empty_object);
  ASSERT_TRUE(any_error);
  EXPECT_EQ(branches_of(*any_error).size(), 3u);
}

TEST(Preselection, TraceIgnoresIt) {
  Shapes shapes;
  // "square" would select index 1 alone, yet circle and line are traced as well. The final counts
  // of 1 show that tracing asks each subschema exactly once.
  const PreselectedOneOfValidator one_of(shapes.make("oneOf"), kind_preselection(), at("/oneOf"));
  bool answer = false;
  EXPECT_EQ(trace_events(one_of, parse(R"({"kind": "square"})"), &answer),
            (Events{{"", "/oneOf/0/kind", kViolated},
                    {"", "/oneOf/0", kViolated},
                    {"", "/oneOf/1/kind", kSatisfied},
                    {"", "/oneOf/1", kSatisfied},
                    {"", "/oneOf/2/kind", kViolated},
                    {"", "/oneOf/2", kViolated},
                    {"", "/oneOf", kSatisfied}}));
  EXPECT_TRUE(answer);
  EXPECT_EQ(shapes.asked(), (std::vector<int>{1, 1, 1}));
}

TEST(Preselection, OneOfEvaluateUsesTheCandidate) {
  Shapes shapes;
  const PreselectedOneOfValidator one_of(shapes.make("oneOf"), kind_preselection(), at("/oneOf"));
  // "line" maps to index 2, so /oneOf/2 is the only child in the result.
  const Evaluated out = evaluate(one_of, parse(R"({"kind": "line"})"));
  EXPECT_TRUE(out.result.valid);
  EXPECT_EQ(out.children, (std::vector<std::string>{"/oneOf/2"}));
}

}  // namespace
}  // namespace kestrova::validator::keywords
