// Golden evaluation output of every fused object shape, under both pattern engines: the result's
// validity, its children in order (with the patternProperties annotation node of the pattern-only
// shapes), its annotation and its own error entries.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiler_fixtures.h"
#include "../keywords/compile_fixtures.h"
#include "json/writer.h"
#include "validator/objects/fused_object.h"

namespace kestrova::validator::testing {
namespace {

using objects::FusedShape;

// Compiles small schemas at their additionalProperties keyword and compares what the resulting
// validator reports with tables of expected output. The main test checks which fused shape was
// built, runs evaluate and is_valid on one context, then follows the result's child links through
// the arena and flattens the nodes into ChildView values, the same form the tables use.
// Annotations and errors are compared separately from the children. A second test feeds in values
// that are not objects, and a third compiles whole schemas and searches the arena for the
// patternProperties node to check its locations. The tables are crossed with a flag that selects
// the pattern engine.
struct ChildView {
  std::string instance;
  std::string schema;
  bool valid;
  const char* annotation = nullptr;  // JSON text; nullptr: no annotation
  std::string evaluation_path = {};  // empty: the same as `schema`

  // Compares all five fields, and `annotation` by pointer rather than by text. Equal JSON in two
  // buffers would therefore differ, which is why the test clears this field in the expected rows
  // and view_of leaves it null.
  friend bool operator==(const ChildView&, const ChildView&) = default;
  // GoogleTest uses this to print both lists when a comparison fails. A null annotation is printed
  // as "-", because streaming a null char pointer is undefined behaviour.
  friend std::ostream& operator<<(std::ostream& out, const ChildView& c) {
    return out << "{" << c.instance << ", " << c.schema << ", " << c.valid << ", "
               << (c.annotation ? c.annotation : "-") << ", " << c.evaluation_path << "}";
  }
};

// One row of the golden table: a schema and an instance as JSON text, and what evaluating one
// against the other must give.
struct EvaluateCase {
  const char* name;
  // The shape the compiler must choose for `schema`. It is checked before evaluation, so a row
  // cannot pass through a different validator that happens to give the same output.
  FusedShape shape;
  const char* schema;
  const char* instance;
  bool valid;
  // In the order the validator links them, which the comparison enforces. An annotation node,
  // where one is expected, stands last with an empty instance location.
  std::vector<ChildView> children;
  const char* annotation;  // the result's annotation (kept or dropped), JSON text; nullptr: none
  // Holds only entries of the result itself. A failing child adds none here:
  // properties_closed_all_declared is invalid because of /a, yet expects an empty list.
  std::vector<OutputEntry> errors;
};

// Names the engine explicitly in both cases, so the tests do not depend on which one
// ValidationOptions selects by default. The other options keep their defaults.
ValidationOptions options_for(bool automaton) {
  ValidationOptions options;
  if (automaton) {
    options.pattern_options = regex::AutomatonSettings{};
  } else {
    options.pattern_options = regex::BacktrackingSettings{};
  }
  return options;
}

// Keeps "no annotation" (nullopt) apart from an annotation that is an empty array, which comes
// back as "[]". The tables depend on that difference.
std::optional<std::string> annotation_text(const Annotations& annotations) {
  if (!annotations) return std::nullopt;
  return json::to_compact(annotations->value());
}

// Parses the expected text and writes it with the same writer as the actual value, so spacing in
// the tables, such as the blank in ["a", "b"], does not affect the comparison.
std::string json_text(const char* text) { return json::to_compact(parse(text)); }

// Records the evaluation path only if it differs from the schema location. No row of kCases sets
// that field, so a node whose two paths diverge yields a non-empty string and fails its row.
ChildView view_of(const EvaluationNode& node) {
  ChildView view{std::string(node.instance_location.text()),
                 std::string(node.schema_location.text()), node.valid};
  if (node.evaluation_path.text() != node.schema_location.text()) {
    view.evaluation_path = std::string(node.evaluation_path.text());
  }
  return view;
}

// The children of `result`, checked against its first, last and count fields.
std::vector<const EvaluationNode*> children_of(const EvaluationArena& arena,
                                               const EvaluationResult& result) {
  // The pointers refer to nodes inside the arena, so the arena has to outlive the returned vector.
  std::vector<const EvaluationNode*> found;
  // Starting from kNoNode makes the check below cover the empty list too: with no children,
  // last_child must also be kNoNode.
  NodeIndex last = kNoNode;
  for (NodeIndex at = result.first_child; at != kNoNode; at = arena.node(at).next_sibling) {
    found.push_back(&arena.node(at));
    last = at;
  }
  // EXPECT is required here, since the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(found.size(), result.child_count);
  EXPECT_EQ(last, result.last_child);
  return found;
}

// The parameter pairs a table row with the engine flag, where true means the automaton engine.
class FusedEvaluate : public ::testing::TestWithParam<std::tuple<EvaluateCase, bool>> {};

TEST_P(FusedEvaluate, GoldenOutput) {
  const auto& [c, automaton] = GetParam();
  RootContext root(c.schema, Draft::Draft202012, options_for(automaton));
  // Compiling this one keyword against the whole root schema lets the validator take in the
  // sibling keywords properties, patternProperties and required.
  auto compiled = objects::compile_additional_properties(root.context(), root.schema(),
                                                         root.member("additionalProperties"));
  // Two separate checks are needed: the compile step may report failure, or it may succeed and
  // hand back a null validator.
  ASSERT_TRUE(compiled.has_value());
  ASSERT_NE(*compiled, nullptr);
  const KeywordValidator& validator = **compiled;
  // The four shapes listed here use no patterns and are expected as the AutomatonRegex
  // instantiation whichever engine is selected. Only the pattern shapes change type:
  // pattern_closed with automaton=false takes the else branch, while properties_closed with the
  // same flag stays in this one.
  if (automaton || c.shape == FusedShape::PropertiesClosed ||
      c.shape == FusedShape::RequiredPropertiesClosed ||
      c.shape == FusedShape::PropertiesAdditional || c.shape == FusedShape::AdditionalSchema) {
    // The cast must name the exact template instantiation. The two instantiations are unrelated
    // types, so a validator built for the other engine gives null and fails the next assertion.
    const auto* fused = dynamic_cast<const objects::FusedObjectValidator<regex::AutomatonRegex>*>(
        &validator);
    ASSERT_NE(fused, nullptr);
    EXPECT_EQ(fused->shape(), c.shape);
  } else {
    const auto* fused =
        dynamic_cast<const objects::FusedObjectValidator<regex::BacktrackingRegex>*>(&validator);
    ASSERT_NE(fused, nullptr);
    EXPECT_EQ(fused->shape(), c.shape);
  }

  // Owns the arena that holds the evaluated nodes, so it must stay alive until the last child has
  // been inspected.
  ValidationContext context;
  const LazyLocation at_root;
  const json::Value instance = parse(c.instance);
  const EvaluationResult result = validator.evaluate(instance, at_root, nullptr, context);
  EXPECT_EQ(result.valid, c.valid);
  // The boolean path must agree with the full evaluation. It runs on the same context before the
  // children are read, so the checks below also rely on it leaving the earlier nodes and links
  // intact.
  EXPECT_EQ(validator.is_valid(instance, context), c.valid);

  // Subschema children are compared by position, locations and validity; the annotation node
  // also by its annotation and by having no errors and no children.
  std::vector<ChildView> children;
  std::vector<std::string> annotations;
  for (const EvaluationNode* node : children_of(context.arena(), result)) {
    children.push_back(view_of(*node));
    // The suffix singles out the annotation node: a child for one pattern has a further segment,
    // as in /patternProperties/^a, and does not match.
    if (children.back().schema.ends_with("/patternProperties")) {
      EXPECT_TRUE(node->errors.empty());
      EXPECT_EQ(node->first_child, kNoNode);
      // A node without an annotation becomes "-", which shows up as a mismatch in the list instead
      // of dereferencing an empty optional.
      annotations.push_back(annotation_text(node->annotations).value_or("-"));
    }
  }
  // The parameter is const, so the rows are copied before their annotation pointers are cleared.
  std::vector<ChildView> expected = c.children;
  std::vector<std::string> expected_annotations;
  for (ChildView& e : expected) {
    // Collected in row order, to be compared as text with the list gathered from the nodes.
    if (e.annotation != nullptr) expected_annotations.push_back(json_text(e.annotation));
    e.annotation = nullptr;
  }
  EXPECT_EQ(children, expected);
  EXPECT_EQ(annotations, expected_annotations);

  // A failed result carries its annotation in dropped_annotations. The additional_schema row is
  // invalid because "b" holds a string, yet still expects ["a", "b"] there.
  const Annotations& annotation = result.valid ? result.annotations : result.dropped_annotations;
  if (c.annotation == nullptr) {
    // The streamed message is evaluated only when the expectation fails, that is, when an
    // annotation exists, so the dereference never meets an empty optional.
    EXPECT_FALSE(annotation) << *annotation_text(annotation);
  } else {
    ASSERT_TRUE(annotation);
    EXPECT_EQ(*annotation_text(annotation), json_text(c.annotation));
  }
  // Order counts: in required_closed_all_failures the additionalProperties entry comes before the
  // one for required.
  EXPECT_EQ(result.errors, c.errors);
  // Whatever the row expects, an invalid result must not expose an annotation in the field meant
  // for kept ones.
  if (!result.valid) {
    EXPECT_FALSE(result.annotations);
  }
}

// Shared by the rows in which "c" is the only unexpected name. One name takes "was", while two, as
// in properties_closed, take "were".
const char* const kUnexpectedC = "Additional properties are not allowed ('c' was unexpected)";

// Children are expected in member-name order, whatever the order in the instance text. For one
// member the properties child comes first, then its patterns sorted by their text, so "[0-9]+$"
// precedes "^x-". In pattern_closed, "ab" matches both "^a" and "b", which gives two children and
// the annotation ["ab", "ab"], one entry per match, while "c" matches neither and becomes the
// error. With nothing left over, the annotation is "[]" for AdditionalSchema and
// PropertiesPatternAdditional but absent for PropertiesAdditional and PatternAdditional.
const EvaluateCase kCases[] = {
    // Properties, closed.
    {"properties_closed", FusedShape::PropertiesClosed,
     R"({"properties": {"a": {"type": "integer"}}, "additionalProperties": false})",
     R"({"y": 3, "a": 2, "x": 1})",
     false,
     {{"/a", "/properties/a", true}},
     nullptr,
     {{"additionalProperties", "Additional properties are not allowed ('x', 'y' were unexpected)"}}},
    {"properties_closed_all_declared", FusedShape::PropertiesClosed,
     R"({"properties": {"a": {"type": "integer"}, "b": {}}, "additionalProperties": false})",
     R"({"b": 0, "a": "s"})",
     false,
     {{"/a", "/properties/a", false}, {"/b", "/properties/b", true}},
     nullptr,
     {}},
    {"properties_closed_empty_table", FusedShape::PropertiesClosed,
     R"({"properties": {}, "additionalProperties": false})", "{}", true, {}, nullptr, {}},
    // Closed with a one-name required.
    {"required_closed_empty", FusedShape::RequiredPropertiesClosed,
     R"({"properties": {"a": {}}, "required": ["a"], "additionalProperties": false})", "{}",
     false, {}, nullptr, {{"required", "\"a\" is a required property"}}},
    {"required_closed_all_failures", FusedShape::RequiredPropertiesClosed,
     R"({"properties": {"a": {}, "b": {"type": "string"}}, "required": ["a"],
         "additionalProperties": false})",
     R"({"b": 1, "c": 2})",
     false,
     {{"/b", "/properties/b", false}},
     nullptr,
     {{"additionalProperties", kUnexpectedC}, {"required", "\"a\" is a required property"}}},
    {"required_closed_met", FusedShape::RequiredPropertiesClosed,
     R"({"properties": {"a": {}}, "required": ["a"], "additionalProperties": false})",
     R"({"a": null})", true, {{"/a", "/properties/a", true}}, nullptr, {}},
    // A subschema alone: every name, the empty array included.
    {"additional_schema", FusedShape::AdditionalSchema,
     R"({"additionalProperties": {"type": "integer"}})", R"({"b": "x", "a": 1})", false,
     {{"/a", "/additionalProperties", true}, {"/b", "/additionalProperties", false}},
     R"(["a", "b"])", {}},
    {"additional_schema_empty", FusedShape::AdditionalSchema,
     R"({"additionalProperties": {"type": "integer"}})", "{}", true, {}, "[]", {}},
    // Properties with a subschema: the left-over names when there are any.
    {"properties_additional", FusedShape::PropertiesAdditional,
     R"({"properties": {"a": false}, "additionalProperties": {"type": "integer"}})",
     R"({"z": 0, "a": 0})", false,
     {{"/a", "/properties/a", false}, {"/z", "/additionalProperties", true}}, R"(["z"])", {}},
    {"properties_additional_all_declared", FusedShape::PropertiesAdditional,
     R"({"properties": {"a": {}}, "additionalProperties": {"type": "integer"}})",
     R"({"a": "s"})", true, {{"/a", "/properties/a", true}}, nullptr, {}},
    // Patterns, closed: children, then the annotation node; the unexpected names as an entry.
    {"pattern_closed", FusedShape::PatternClosed,
     R"({"patternProperties": {"^a": {}, "b": {"type": "integer"}}, "additionalProperties": false})",
     R"({"c": 2, "ab": 1})", false,
     {{"/ab", "/patternProperties/^a", true},
      {"/ab", "/patternProperties/b", true},
      {"", "/patternProperties", true, R"(["ab", "ab"])"}},
     nullptr,
     {{"additionalProperties", kUnexpectedC}}},
    {"pattern_closed_failing_value", FusedShape::PatternClosed,
     R"({"patternProperties": {"^x": {"type": "string"}}, "additionalProperties": false})",
     R"({"xb": 1, "xa": "s"})", false,
     {{"/xa", "/patternProperties/^x", true},
      {"/xb", "/patternProperties/^x", false},
      {"", "/patternProperties", true, R"(["xa", "xb"])"}},
     nullptr, {}},
    {"pattern_closed_empty", FusedShape::PatternClosed,
     R"({"patternProperties": {"^a": {}}, "additionalProperties": false})", "{}", true, {},
     nullptr, {}},
    {"pattern_closed_no_patterns", FusedShape::PatternClosed,
     R"({"patternProperties": {}, "additionalProperties": false})", R"({"b": 1, "a": 2})", false,
     {}, nullptr,
     {{"additionalProperties", "Additional properties are not allowed ('a', 'b' were unexpected)"}}},
    // An engine pattern (no literal shape) beside a literal one.
    {"pattern_closed_engine", FusedShape::PatternClosed,
     R"({"patternProperties": {"^x-": {}, "[0-9]+$": {}}, "additionalProperties": false})",
     R"({"x-1": 1, "y": 2})", false,
     {{"/x-1", "/patternProperties/[0-9]+$", true},
      {"/x-1", "/patternProperties/^x-", true},
      {"", "/patternProperties", true, R"(["x-1", "x-1"])"}},
     nullptr,
     {{"additionalProperties", "Additional properties are not allowed ('y' was unexpected)"}}},
    // Patterns with a subschema: the annotation node and the left-over names as annotation.
    {"pattern_additional", FusedShape::PatternAdditional,
     R"({"patternProperties": {"^x-": {}}, "additionalProperties": {"type": "integer"}})",
     R"({"x-a": "s", "n": 1, "m": "t"})", false,
     {{"/m", "/additionalProperties", false},
      {"/n", "/additionalProperties", true},
      {"/x-a", "/patternProperties/^x-", true},
      {"", "/patternProperties", true, R"(["x-a"])"}},
     R"(["m", "n"])", {}},
    {"pattern_additional_all_matched", FusedShape::PatternAdditional,
     R"({"patternProperties": {"^x-": {}}, "additionalProperties": {"type": "integer"}})",
     R"({"x-a": "s"})", true,
     {{"/x-a", "/patternProperties/^x-", true}, {"", "/patternProperties", true, R"(["x-a"])"}},
     nullptr, {}},
    {"pattern_additional_none_matched", FusedShape::PatternAdditional,
     R"({"patternProperties": {"^x-": {}}, "additionalProperties": {"type": "integer"}})",
     R"({"b": 1})", true, {{"/b", "/additionalProperties", true}}, R"(["b"])", {}},
    {"pattern_additional_empty", FusedShape::PatternAdditional,
     R"({"patternProperties": {"^x-": {}}, "additionalProperties": {}})", "{}", true, {},
     nullptr, {}},
    // Properties with patterns: no annotation node.
    {"properties_pattern_closed", FusedShape::PropertiesPatternClosed,
     R"({"properties": {"a": {}}, "patternProperties": {"^a": {}}, "additionalProperties": false})",
     R"({"c": 3, "ab": 2, "a": 1})", false,
     {{"/a", "/properties/a", true},
      {"/a", "/patternProperties/^a", true},
      {"/ab", "/patternProperties/^a", true}},
     nullptr,
     {{"additionalProperties", kUnexpectedC}}},
    {"properties_pattern_additional", FusedShape::PropertiesPatternAdditional,
     R"({"properties": {"a": {}}, "patternProperties": {"^a": {}, "b": {}},
         "additionalProperties": {"type": "string"}})",
     R"({"c": 3, "ab": 2, "a": 1})", false,
     {{"/a", "/properties/a", true},
      {"/a", "/patternProperties/^a", true},
      {"/ab", "/patternProperties/^a", true},
      {"/ab", "/patternProperties/b", true},
      {"/c", "/additionalProperties", false}},
     R"(["c"])", {}},
    {"properties_pattern_additional_all_declared", FusedShape::PropertiesPatternAdditional,
     R"({"properties": {"a": {}}, "patternProperties": {"^z": {}}, "additionalProperties": {}})",
     R"({"a": 1})", true, {{"/a", "/properties/a", true}}, "[]", {}},
};

// Bool() supplies false and true, so each row runs once per engine.
INSTANTIATE_TEST_SUITE_P(BothEngines, FusedEvaluate,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps the two runs of a row apart, since GoogleTest
                           // requires unique names made of letters, digits and underscores. Row
                           // names must therefore follow the same rule.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_automaton" : "_backtracking");
                         });

// A non-object is outside every shape: a valid result, no children, no annotation.
TEST(FusedEvaluateNonObject, EveryShapeIsNeutral) {
  // Covers the closed and the subschema form of each keyword combination, plus required. The lone
  // "additionalProperties": false has no row in kCases.
  const char* const schemas[] = {
      R"({"additionalProperties": false})",
      R"({"additionalProperties": {}})",
      R"({"properties": {"a": {}}, "additionalProperties": false})",
      R"({"properties": {"a": {}}, "required": ["a"], "additionalProperties": false})",
      R"({"properties": {"a": {}}, "additionalProperties": {}})",
      R"({"patternProperties": {"^a": {}}, "additionalProperties": false})",
      R"({"patternProperties": {"^a": {}}, "additionalProperties": {}})",
      R"({"properties": {"a": {}}, "patternProperties": {"^a": {}}, "additionalProperties": false})",
      R"({"properties": {"a": {}}, "patternProperties": {"^a": {}}, "additionalProperties": {}})",
  };
  for (const bool automaton : {false, true}) {
    for (const char* schema : schemas) {
      // One sample of each JSON type other than object.
      for (const char* text : {"\"s\"", "1", "null", "[1]", "true"}) {
        // Everything is rebuilt for each combination, so the arena starts empty and its size can
        // be checked at the end.
        RootContext root(schema, Draft::Draft202012, options_for(automaton));
        auto compiled = objects::compile_additional_properties(
            root.context(), root.schema(), root.member("additionalProperties"));
        ASSERT_TRUE(compiled.has_value());
        ValidationContext context;
        const json::Value instance = parse(text);
        const EvaluationResult result =
            (*compiled)->evaluate(instance, LazyLocation(), nullptr, context);
        // All combinations share one test, so the message names the schema and the instance that
        // failed.
        EXPECT_TRUE(result.valid) << schema << " " << text;
        EXPECT_EQ(result.child_count, 0u) << schema << " " << text;
        EXPECT_FALSE(result.annotations) << schema << " " << text;
        EXPECT_TRUE(result.errors.empty()) << schema << " " << text;
        // Stricter than the child count: it also rules out a node that was added to the arena but
        // never linked to the result.
        EXPECT_EQ(context.arena().size(), 0u) << schema << " " << text;
      }
    }
  }
}

// The annotation node as a whole schema evaluates it: reached through a reference, its
// evaluation path runs through the reference like its siblings'; under an absolute base its
// keyword location is the absolute location's text.
struct AnnotationNodeCase {
  const char* name;
  const char* schema;
  // Differs from schema_location once a reference is followed: through_ref expects
  // /$ref/patternProperties here and /$defs/o/patternProperties there.
  const char* evaluation_path;
  const char* schema_location;
  const char* absolute;  // nullptr: none
};

class FusedAnnotationNode
    : public ::testing::TestWithParam<std::tuple<AnnotationNodeCase, bool>> {};

TEST_P(FusedAnnotationNode, Locations) {
  const auto& [c, automaton] = GetParam();
  // Compiles the complete schema instead of the single keyword, so that $ref and $id take part in
  // the locations.
  const Compiled compiled = compile(c.schema, Draft::Draft202012, options_for(automaton));
  const Validator& validator = compiled.get();
  ValidationContext context;
  // The name "ab" matches "^a", the only pattern in every row, so exactly one annotation node is
  // due.
  const json::Value instance = parse(R"({"ab": 1})");
  const EvaluationResult result = evaluate_schema_node(validator.root(), instance, LazyLocation(),
                                                       empty_location(), nullptr, context);
  EXPECT_TRUE(result.valid);
  std::vector<const EvaluationNode*> found;
  // Scans the whole arena instead of the result's child list, so the node is found at whatever
  // depth the reference places it.
  for (NodeIndex i = 0; i < context.arena().size(); ++i) {
    const EvaluationNode& node = context.arena().node(i);
    if (node.annotations && node.schema_location.text().ends_with("/patternProperties")) {
      found.push_back(&node);
    }
  }
  // Must be fatal, because the checks below index found[0].
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->evaluation_path.text(), c.evaluation_path);
  EXPECT_EQ(found[0]->schema_location.text(), c.schema_location);
  EXPECT_EQ(found[0]->instance_location.text(), "");
  EXPECT_EQ(json::to_compact(found[0]->annotations->value()), json_text(R"(["ab"])"));
  if (c.absolute == nullptr) {
    EXPECT_FALSE(found[0]->absolute_keyword_location);
  } else {
    ASSERT_TRUE(found[0]->absolute_keyword_location);
    EXPECT_EQ(found[0]->absolute_keyword_location->text(), c.absolute);
  }
}

// The first row is the baseline where both paths agree, the second separates them through a
// reference, and the third makes the schema location equal to the absolute one.
const AnnotationNodeCase kAnnotationNodeCases[] = {
    {"at_root", R"({"patternProperties": {"^a": {}}, "additionalProperties": false})",
     "/patternProperties", "/patternProperties", nullptr},
    {"through_ref",
     R"({"$defs": {"o": {"patternProperties": {"^a": {}}, "additionalProperties": {}}},
         "$ref": "#/$defs/o"})",
     "/$ref/patternProperties", "/$defs/o/patternProperties", nullptr},
    {"absolute_base",
     R"({"$id": "https://example.com/s", "patternProperties": {"^a": {}},
         "additionalProperties": false})",
     "/patternProperties", "https://example.com/s#/patternProperties",
     "https://example.com/s#/patternProperties"},
};

INSTANTIATE_TEST_SUITE_P(BothEngines, FusedAnnotationNode,
                         ::testing::Combine(::testing::ValuesIn(kAnnotationNodeCases),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_automaton" : "_backtracking");
                         });

}  // namespace
}  // namespace kestrova::validator::testing
