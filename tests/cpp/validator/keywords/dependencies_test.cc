/*
 * Checks DependenciesValidator with entries built by hand, so no schema is compiled as a whole.
 * Each entry joins a property name to a node that applies to the whole object when that property
 * is present. A node is either a bare list of required names or a full subschema, and the two
 * forms report at different locations. Trace, error and evaluation tests then check the order of
 * entries and that entries for absent properties are left out.
 */
#include "validator/keywords/dependencies.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applicator_fixtures.h"
#include "validator/objects/required.h"

namespace kestrova::validator::keywords {
namespace {

using namespace testing;  // NOLINT: the fixtures are this file's vocabulary

using Events = std::vector<RecordedEvent>;

// The node of a list of names: its Location is the member's, its one entry at …/0.
SchemaNode names_node(const Location& member, std::vector<std::string> names) {
  NodeEntry entry;
  // With the member at /dependencies/card, the entry's location becomes /dependencies/card/0.
  entry.location = join_location_index(member, 0);
  json::Array listed;
  for (std::string& name : names) listed.push_back(json::Value::string(std::move(name)));
  // The required check gets the member's own location, without "/required", because the schema
  // text has no such keyword here. The result can be unwrapped at once since the list holds only
  // strings.
  entry.validator = std::move(*objects::compile_required(json::Value(std::move(listed)), member));
  entry.is_valid_first = true;
  std::vector<NodeEntry> entries;
  entries.push_back(std::move(entry));
  return SchemaNode(NodeBody::indexed(std::move(entries)), member);
}

// {"required": [name]} at `location`.
SchemaNode requires_node(const Location& location, std::string name) {
  std::vector<Keyword> keywords;
  json::Array listed;
  listed.push_back(json::Value::string(std::move(name)));
  // Here "required" is a real keyword of a subschema, so its location lies one step below the
  // node's.
  keywords.push_back({"required", std::move(*objects::compile_required(
                                      json::Value(std::move(listed)),
                                      join_location(location, "required")))});
  return keyword_node(location, std::move(keywords));
}

DependenciesValidator card_list() {
  std::vector<DependencyEntry> entries;
  // The last field is true for a list of names and false for a subschema, as in the helper below.
  entries.push_back({"card", names_node(at("/dependencies/card"), {"address"}), true});
  return DependenciesValidator(std::move(entries), at("/dependencies"));
}

DependenciesValidator card_schema() {
  std::vector<DependencyEntry> entries;
  entries.push_back({"card", requires_node(at("/dependencies/card"), "address"), false});
  return DependenciesValidator(std::move(entries), at("/dependencies"));
}

TEST(Dependencies, PropertyListRequiresNamesWhenPresent) {
  const DependenciesValidator dependencies = card_list();
  const ErrorList errors = all_errors(dependencies, parse(R"({"card": 1})"));
  // The error lies at the member itself, which sets the list form apart from the subschema form,
  // where it would end in "/required".
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->kind().code(), static_cast<std::uint8_t>(ErrorCode::Required));
  EXPECT_EQ(errors[0]->keyword_location().text(), "/dependencies/card");
  EXPECT_TRUE(valid(dependencies, parse(R"({"card": 1, "address": 2})")));
  EXPECT_TRUE(valid(dependencies, parse("{}")));
  // An array that contains the text "card" is not an object with that property, so nothing is
  // required of it.
  EXPECT_TRUE(valid(dependencies, parse(R"(["card"])")));
  // The list reports through its own "required" check (one event per listed name, then its own);
  // the entry adds no event of its own.
  EXPECT_EQ(trace_events(dependencies, parse(R"({"card": 1})")),
            (Events{{"", "/dependencies/card/0", kViolated},
                    {"", "/dependencies/card", kViolated},
                    {"", "/dependencies", kViolated}}));
}

TEST(Dependencies, SchemaMemberTraceOrder) {
  const DependenciesValidator dependencies = card_schema();
  // Events run from the inside out: the listed name, "required", the member's node, then
  // "dependencies". Unlike the list form, the member has an event of its own. When no entry's
  // property is present, or the instance is not an object, the one event left is not applicable.
  const struct {
    std::string_view instance;
    bool valid;
    Events events;
  } cases[] = {
      {R"({"card": 1})", false,
       {{"", "/dependencies/card/required/0", kViolated},
        {"", "/dependencies/card/required", kViolated},
        {"", "/dependencies/card", kViolated},
        {"", "/dependencies", kViolated}}},
      {R"({"card": 1, "address": "x"})", true,
       {{"", "/dependencies/card/required/0", kSatisfied},
        {"", "/dependencies/card/required", kSatisfied},
        {"", "/dependencies/card", kSatisfied},
        {"", "/dependencies", kSatisfied}}},
      {R"({"name": "x"})", true, {{"", "/dependencies", kNotApplicable}}},
      {R"("card")", true, {{"", "/dependencies", kNotApplicable}}},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a call that left it unset would fail the
    // check.
    bool answer = !c.valid;
    EXPECT_EQ(trace_events(dependencies, parse(c.instance), &answer), c.events) << c.instance;
    EXPECT_EQ(answer, c.valid);
  }
  // Without entries nothing can apply, so even an object with members gives not applicable.
  const DependenciesValidator empty({}, at("/dependencies"));
  EXPECT_EQ(trace_events(empty, parse(R"({"a": 1})")), (Events{{"", "/dependencies", kNotApplicable}}));
}

TEST(Dependencies, ErrorsFollowTheMembersOrder) {
  std::vector<DependencyEntry> entries;
  entries.push_back({"a", requires_node(at("/dependencies/a"), "x"), false});
  entries.push_back({"b", requires_node(at("/dependencies/b"), "y"), false});
  const DependenciesValidator dependencies(std::move(entries), at("/dependencies"));
  const json::Value instance = parse(R"({"a": 1, "b": 2})");
  // Both members fail, since "x" and "y" are missing; the first entry in the list decides which
  // error is returned.
  const BoxedError first = first_error(dependencies, instance);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->keyword_location().text(), "/dependencies/a/required");
  // Collecting errors does not stop at the first failing member, and keeps the order of the
  // entries.
  const ErrorList errors = all_errors(dependencies, instance);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0]->keyword_location().text(), "/dependencies/a/required");
  EXPECT_EQ(errors[1]->keyword_location().text(), "/dependencies/b/required");
}

TEST(Dependencies, EvaluateHasOneChildPerAppliedMember) {
  std::vector<DependencyEntry> entries;
  entries.push_back({"a", requires_node(at("/dependencies/a"), "x"), false});
  entries.push_back({"b", names_node(at("/dependencies/b"), {"y"}), true});
  entries.push_back({"c", requires_node(at("/dependencies/c"), "z"), false});
  const DependenciesValidator dependencies(std::move(entries), at("/dependencies"));
  ValidationContext context;
  const LazyLocation root;
  // The instance has "a" and "c" but not "b". "a" fails because "x" is missing, while "c" holds
  // because "z" is there.
  const EvaluationResult result =
      dependencies.evaluate(parse(R"({"a": 1, "c": 2, "z": 3})"), root, nullptr, context);
  EXPECT_FALSE(result.valid);
  // Applied members get a child whether they pass or fail, and the absent "b" leaves none, so the
  // children run from "a" straight to "c".
  EXPECT_EQ(result.child_count, 2u);
  EXPECT_EQ(context.arena().node(result.first_child).schema_location.text(), "/dependencies/a");
  EXPECT_EQ(context.arena().node(result.last_child).schema_location.text(), "/dependencies/c");
  EXPECT_TRUE(dependencies.evaluate(parse("[]"), root, nullptr, context).valid);
}

TEST(Dependencies, NamesMustBeStrings) {
  const Location member = at("/dependencies/a");
  EXPECT_TRUE(objects::compile_required(parse(R"(["b", "c"])"), member).has_value());
  // An empty list is accepted; it requires nothing.
  EXPECT_TRUE(objects::compile_required(parse("[]"), member).has_value());
  // One wrong element refuses the whole list, and the error lies at the member, not at the index
  // of that element.
  const auto refused = objects::compile_required(parse(R"(["b", 1])"), member);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error()->kind().code(), static_cast<std::uint8_t>(ErrorCode::Type));
  EXPECT_EQ(refused.error()->keyword_location().text(), "/dependencies/a");
}

}  // namespace
}  // namespace kestrova::validator::keywords
