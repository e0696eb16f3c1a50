// The gathering of conditionals for the unevaluated rewrite, checked on the JSON it hands back.
#include "validator/canonical/parse/conditionals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical_fixtures.h"
#include "json/writer.h"

namespace kestrova::validator::canonical {
namespace {

using testing::CanonicalDocument;
using testing::parse_json;

// Gives each kind of pending entry its own prefix, so the expected texts tell a dependent schema
// from an if/then/else even where the schemas look alike.
std::string render(const PendingConditional& entry) {
  if (const auto* dependent = std::get_if<DependentSchema>(&entry)) {
    return "dep " + dependent->property + " " + json::to_compact(dependent->schema);
  }
  // Relies on the variant having just these two alternatives; std::get throws for any other.
  const auto& conditional = std::get<IfThenElse>(entry);
  json::Object shown;
  shown.insert_or_assign("if", conditional.if_schema);
  // An absent branch is left out instead of being shown as true, so the text tells a missing
  // "then" or "else" from one that is present.
  if (conditional.then_schema) shown.insert_or_assign("then", *conditional.then_schema);
  if (conditional.else_schema) shown.insert_or_assign("else", *conditional.else_schema);
  return "ite " + json::to_compact(json::Value(std::move(shown)));
}

// "error: ..." or "<true|false> found=<0|1> parts=[..] pending=[..; ..]".
std::string gather(CanonicalDocument& doc, const EvaluatedSet& evaluated, std::uint32_t budget = 10000) {
  // Each call scans with a fresh context, so no budget or reference trail carries over from one
  // row to the next.
  ScanContext scan;
  scan.budget = budget;
  IndependentParts independent;
  std::vector<PendingConditional> pending;
  auto answer = collect_conditionals(doc.root_object(), doc.context(), doc.resolver(), scan, false, evaluated, true,
                                     independent, pending);
  // Checked before the error return, so the trail of followed references must be unwound on
  // success, refusal and error alike.
  EXPECT_TRUE(scan.active_references.empty());
  EXPECT_FALSE(scan.conditionals_collected);
  if (!answer) return "error: " + answer.error().message();
  // After a refusal the output still lists what was gathered up to that point, which is how the
  // budget test can expect "false found=1".
  std::string out = std::string(*answer ? "true" : "false") + " found=" + (independent.found ? "1" : "0") + " parts=[";
  for (std::size_t i = 0; i < independent.parts.size(); ++i) {
    out += (i ? "," : "") + json::to_compact(independent.parts[i]);
  }
  out += "] pending=[";
  for (std::size_t i = 0; i < pending.size(); ++i) out += (i ? "; " : "") + render(pending[i]);
  return out + "]";
}

// Only the names are set; patterns, items and the flags for everything keep their defaults.
EvaluatedSet names(std::vector<std::string> evaluated_names) {
  EvaluatedSet set;
  set.names = std::move(evaluated_names);
  return set;
}

// `evaluated` is what already counts as evaluated without the conditionals. A conditional that
// adds nothing to it is independent and need not be split into cases.
struct GatherRow {
  std::string_view schema;
  EvaluatedSet evaluated;
  std::string expected;
};

constexpr std::string_view kOtherBase = "http://x.test/other-base.json";

// Runs each row on a document of its own, so nothing one row leaves in a context can reach
// another.
void check_rows(const std::vector<GatherRow>& rows) {
  for (const GatherRow& row : rows) {
    // Two further documents are registered beside the schema: one with another base whose
    // conditional holds a reference, and one that declares another draft. Only the reference rows
    // reach them; for the others they have no effect.
    CanonicalDocument doc(row.schema, Draft::Draft202012,
                          {{kOtherBase, R"({"$defs":{"r":{"required":["z"]}},"if":{"$ref":"#/$defs/r"}})"},
                           {"http://x.test/other-draft.json",
                            R"({"$schema":"http://json-schema.org/draft-07/schema#","if":{}})"}});
    // A fatal failure leaves only this helper, so the rows after it are skipped while the calling
    // test goes on.
    ASSERT_TRUE(doc.ok()) << row.schema;
    EXPECT_EQ(gather(doc, row.evaluated), row.expected) << row.schema;
  }
}

// Whether a dependent schema is pending depends on what it would evaluate beyond the given set.
// "properties" with q is pending for the empty set and independent once q, or every property, is
// already evaluated.
TEST(Conditionals, DependentSchemas) {
  EvaluatedSet all_properties;
  all_properties.all_properties = true;
  // Equal to the set above; what differs is the row that uses it, whose schema also evaluates
  // items, and those this set does not cover.
  EvaluatedSet all_but_items = all_properties;
  // A "dependentSchemas" that is no object is ignored and the answer stays true, whereas an "$id"
  // inside an entry makes the whole gathering answer false.
  check_rows({
      // A subschema that evaluates no property is independent: a part at the top level.
      {R"({"dependentSchemas":{"p":{"required":["q"]}}})", {},
       R"(true found=1 parts=[{"dependentSchemas":{"p":{"required":["q"]}}}] pending=[])"},
      {R"({"dependentSchemas":{"p":{"properties":{"q":{}}}}})", {}, R"(true found=0 parts=[] pending=[dep p {"properties":{"q":{}}}])"},
      {R"({"dependentSchemas":{"p":{"properties":{"q":{}}}}})", names({"q"}),
       R"(true found=1 parts=[{"dependentSchemas":{"p":{"properties":{"q":{}}}}}] pending=[])"},
      {R"({"dependentSchemas":{"p":{"properties":{"q":{}}}}})", all_properties,
       R"(true found=1 parts=[{"dependentSchemas":{"p":{"properties":{"q":{}}}}}] pending=[])"},
      // Every property counts as evaluated, but the items do not.
      {R"({"dependentSchemas":{"p":{"properties":{"q":{}},"items":{}}}})", all_but_items,
       R"(true found=0 parts=[] pending=[dep p {"items":{},"properties":{"q":{}}}])"},
      // Entries in key order, each classified by itself.
      {R"({"dependentSchemas":{"b":{"properties":{"q":{}}},"a":true}})", {},
       R"(true found=1 parts=[{"dependentSchemas":{"a":true}}] pending=[dep b {"properties":{"q":{}}}])"},
      {R"({"dependentSchemas":[{"properties":{"q":{}}}]})", {}, "true found=0 parts=[] pending=[]"},
      {R"({"dependentSchemas":{"p":{"$id":"http://x.test/p.json"}}})", {}, "false found=0 parts=[] pending=[]"},
      // A schema that is no schema evaluates what cannot be told: pending, for the expansion to decline.
      {R"({"dependentSchemas":{"p":3}})", {}, "true found=0 parts=[] pending=[dep p 3]"},
  });
}

TEST(Conditionals, IfThenElse) {
  EvaluatedSet prefix_two;
  // The first two items count as evaluated, so a "prefixItems" of two adds nothing, while one of
  // three would evaluate the item at index 2.
  prefix_two.prefix_items = 2;
  EvaluatedSet all_items;
  all_items.all_items = true;
  EvaluatedSet pattern;
  // The row with "^a+" stays pending although each name it matches is matched by "^a" too, because
  // only the identical text counts as covered.
  pattern.patterns = {"^a"};
  // A "then" or "else" without "if" has no effect and yields no entry. With "if", all the
  // subschemas count together: the conditional that evaluates b only in its "then" is pending for
  // the empty set and becomes a part once b is in the set.
  check_rows({
      {R"({"then":{"properties":{"a":{}}},"else":{}})", {}, "true found=0 parts=[] pending=[]"},
      {R"({"if":{"required":["a"]},"then":{"properties":{"b":{}}}})", {},
       R"(true found=0 parts=[] pending=[ite {"if":{"required":["a"]},"then":{"properties":{"b":{}}}}])"},
      {R"({"if":{"required":["a"]},"then":{"properties":{"b":{}}},"else":false})", names({"b"}),
       R"(true found=1 parts=[{"else":false,"if":{"required":["a"]},"then":{"properties":{"b":{}}}}] pending=[])"},
      // An anchor at any depth of the draft's subschema keywords refuses the conditional.
      {R"({"if":{"properties":{"x":{"$anchor":"a"}}},"then":{}})", names({"x"}), "false found=0 parts=[] pending=[]"},
      {R"({"if":{"required":["x"]},"else":{"allOf":[{"not":{"$dynamicAnchor":"d"}}]}})", {},
       "false found=0 parts=[] pending=[]"},
      // ... but not where no schema stands.
      {R"({"if":{"const":{"$anchor":"a"}}})", {}, R"(true found=1 parts=[{"if":{"const":{"$anchor":"a"}}}] pending=[])"},
      {R"({"if":{"items":{}}})", {}, R"(true found=0 parts=[] pending=[ite {"if":{"items":{}}}])"},
      {R"({"if":{"items":{}}})", all_items, R"(true found=1 parts=[{"if":{"items":{}}}] pending=[])"},
      {R"({"if":{"prefixItems":[{},{}]}})", prefix_two, R"(true found=1 parts=[{"if":{"prefixItems":[{},{}]}}] pending=[])"},
      {R"({"if":{"prefixItems":[{},{},{}]}})", prefix_two, R"(true found=0 parts=[] pending=[ite {"if":{"prefixItems":[{},{},{}]}}])"},
      // Patterns compare as text, never matched against names.
      {R"({"if":{"patternProperties":{"^a":{}}}})", pattern, R"(true found=1 parts=[{"if":{"patternProperties":{"^a":{}}}}] pending=[])"},
      {R"({"if":{"patternProperties":{"^a+":{}}}})", pattern, R"(true found=0 parts=[] pending=[ite {"if":{"patternProperties":{"^a+":{}}}}])"},
      {R"({"if":{"properties":{"a":{}}}})", pattern, R"(true found=0 parts=[] pending=[ite {"if":{"properties":{"a":{}}}}])"},
      // What the scans cannot tell is pending, never an error: branching and nested conditionals.
      {R"({"if":{"anyOf":[{}]}})", {}, R"(true found=0 parts=[] pending=[ite {"if":{"anyOf":[{}]}}])"},
      {R"({"if":{"required":["a"]},"then":{"allOf":[{"if":true}]}})", {},
       R"(true found=0 parts=[] pending=[ite {"if":{"required":["a"]},"then":{"allOf":[{"if":true}]}}])"},
      {R"({"if":5})", {}, "true found=0 parts=[] pending=[ite {\"if\":5}]"},
  });
}

// An independent conditional below the top level sets `found` but adds no part, so these rows show
// found=1 beside an empty part list.
TEST(Conditionals, AllOfAndReferences) {
  // Three outcomes are kept apart. Wrong types for the keywords themselves, as in "allOf":3 or
  // "$ref":5, are ignored and answer true. An element or target that is neither an object nor a
  // boolean, a cycle, another draft or a forbidden reference answers false. Only a pointer that
  // cannot be resolved is an error.
  check_rows({
      // The object's own conditionals first, then those of "allOf" elements; inner ones add no part.
      {R"({"allOf":[{"if":{"required":["a"]}},{"dependentSchemas":{"d":{"properties":{"e":{}}}}}],
           "if":{"properties":{"b":{}}},"then":{}})",
       {}, R"(true found=1 parts=[] pending=[ite {"if":{"properties":{"b":{}}},"then":{}}; dep d {"properties":{"e":{}}}])"},
      // A reference inside a conditional: accepted on the object, refused inside an element with "$id".
      {R"({"$defs":{"x":{"required":["a"]}},"if":{"$ref":"#/$defs/x"}})", {},
       R"(true found=1 parts=[{"if":{"$ref":"#/$defs/x"}}] pending=[])"},
      {R"({"$defs":{"x":{"required":["a"]}},"allOf":[{"$id":"http://x.test/sub.json","if":{"$ref":"root.json#/$defs/x"}}]})",
       {}, "false found=0 parts=[] pending=[]"},
      {R"({"$defs":{"x":{"required":["a"]}},"allOf":[{"if":{"$ref":"#/$defs/x"}}]})", {}, "true found=1 parts=[] pending=[]"},
      // Through "$ref": a target in the same resource, one in another base (references refused there).
      {R"({"$defs":{"c":{"if":{"properties":{"k":{}}}}},"$ref":"#/$defs/c"})", {},
       R"(true found=0 parts=[] pending=[ite {"if":{"properties":{"k":{}}}}])"},
      {R"({"$ref":"http://x.test/other-base.json"})", {}, "false found=0 parts=[] pending=[]"},
      {R"({"$ref":"http://x.test/other-draft.json"})", {}, "false found=0 parts=[] pending=[]"},
      {R"({"$defs":{"t":true},"allOf":[{"$ref":"#/$defs/t"}],"$ref":"#/$defs/t"})", {}, "true found=0 parts=[] pending=[]"},
      {R"({"$defs":{"n":null},"$ref":"#/$defs/n"})", {}, "false found=0 parts=[] pending=[]"},
      {R"({"$defs":{"a":{"allOf":[{"$ref":"#/$defs/a"}]}},"$ref":"#/$defs/a"})", {}, "false found=0 parts=[] pending=[]"},
      // The same target along two paths is no cycle.
      {R"({"$defs":{"a":{"if":{"required":["r"]}}},"allOf":[{"$ref":"#/$defs/a"},{"$ref":"#/$defs/a"}]})", {},
       "true found=1 parts=[] pending=[]"},
      {R"({"allOf":[{"$ref":"#/$defs/missing"}]})", {}, "error: Pointer '/$defs/missing' does not exist"},
      {R"({"allOf":[3]})", {}, "false found=0 parts=[] pending=[]"},
      {R"({"allOf":3,"$ref":5})", {}, "true found=0 parts=[] pending=[]"},
      {"{}", {}, "true found=0 parts=[] pending=[]"},
  });
}

// Every followed "$ref" costs a unit of the shared budget; an exhausted budget answers false.
TEST(Conditionals, ReferenceBudget) {
  // Each of the two elements refers to a, and a refers on to b, so the full walk follows 2 x 2 = 4
  // references.
  CanonicalDocument doc(R"({"$defs":{"a":{"$ref":"#/$defs/b"},"b":{"if":{"required":["r"]}}},
                            "allOf":[{"$ref":"#/$defs/a"},{"$ref":"#/$defs/a"}]})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(gather(doc, {}, 4), "true found=1 parts=[] pending=[]");
  // The first path uses two units and finds the conditional; the second follows a with the last
  // unit and has none left for b, so `found` is already set when the answer turns false.
  EXPECT_EQ(gather(doc, {}, 3), "false found=1 parts=[] pending=[]");
  // With no budget even the first reference is refused, before anything is found.
  EXPECT_EQ(gather(doc, {}, 0), "false found=0 parts=[] pending=[]");
}

// The same scan, parts and pending list go through all three calls, so the counts at the end show
// which call added something.
TEST(Conditionals, EntryPointsForOneElementAndOneTarget) {
  CanonicalDocument doc(R"({"$defs":{"c":{"dependentSchemas":{"p":{"properties":{"q":{}}}}}}})");
  ASSERT_TRUE(doc.ok());
  ScanContext scan;
  IndependentParts independent;
  std::vector<PendingConditional> pending;
  const EvaluatedSet none;
  // Gathers straight from the target of a reference; its dependent schema evaluates q, which the
  // empty set lacks, so it becomes the one pending entry.
  auto target = collect_conditionals_at_reference("#/$defs/c", doc.resolver(), doc.context(), scan, false, none,
                                                  independent, pending);
  ASSERT_TRUE(target.has_value());
  EXPECT_TRUE(*target);
  // The element's "$id" forbids the reference inside its conditional.
  const json::Value element = parse_json(R"({"$id":"http://x.test/e.json","if":{"$ref":"#"}})");
  // A refusal is a normal answer of false, not an error, hence the separate check that a value is
  // there.
  auto refused = collect_conditionals_in_subschema(element, doc.context(), doc.resolver(), scan, false, none,
                                                   independent, pending);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(*refused);
  // A boolean schema holds no keywords, so even "false" answers true and adds nothing.
  auto boolean = collect_conditionals_in_subschema(parse_json("false"), doc.context(), doc.resolver(), scan, false,
                                                   none, independent, pending);
  ASSERT_TRUE(boolean.has_value());
  EXPECT_TRUE(*boolean);
  // Still the entry of the first call alone: neither the refused element nor the boolean left
  // anything behind.
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(render(pending[0]), R"(dep p {"properties":{"q":{}}})");
  EXPECT_TRUE(independent.parts.empty());
  EXPECT_TRUE(scan.active_references.empty());
}

// Anchors and "$id" are refused whatever the flag says; references are refused only when
// `forbid_references` is set, as the first two rows show on the same schema. Values under "enum"
// and "examples" are data, so an "$id" or "$anchor" there does not count.
TEST(Conditionals, FreeOfIdentifiers) {
  const struct {
    std::string_view schema;
    bool forbid_references;
    // Decides which keywords hold subschemas and so where the search descends: the same
    // "dependencies" schema is refused for Draft 7 and accepted for 2019-09.
    Draft draft;
    bool expected;
  } rows[] = {
      {R"({"properties":{"a":{"$ref":"#"}}})", false, Draft::Draft202012, true},
      {R"({"properties":{"a":{"$ref":"#"}}})", true, Draft::Draft202012, false},
      {R"({"prefixItems":[{"$dynamicRef":"#x"}]})", true, Draft::Draft202012, false},
      {R"({"items":[{"$anchor":"x"}]})", false, Draft::Draft201909, false},
      {R"({"not":{"$recursiveRef":"#"}})", true, Draft::Draft201909, false},
      {R"({"not":{"$recursiveAnchor":true}})", false, Draft::Draft201909, false},
      {R"({"$id":"http://x.test/a.json"})", false, Draft::Draft202012, false},
      {R"({"enum":[{"$id":"x"}],"examples":[{"$anchor":"y"}]})", true, Draft::Draft202012, true},
      // The draft lays out the subschemas: no schema stands under "dependencies" for 2019-09.
      {R"({"dependencies":{"a":{"$anchor":"x"}}})", false, Draft::Draft7, false},
      {R"({"dependencies":{"a":{"$anchor":"x"}}})", false, Draft::Draft201909, true},
      {"true", true, Draft::Draft202012, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(free_of_identifiers(parse_json(row.schema), row.forbid_references, row.draft), row.expected)
        << row.schema;
  }
}

// The scans' conditionals flag comes back as it was, also after an error.
TEST(Conditionals, AddsNoEvaluationRestoresTheConditionalsFlag) {
  CanonicalDocument doc("{}");
  ASSERT_TRUE(doc.ok());
  EvaluatedSet set = names({"a"});
  // Both starting values are needed: a function that simply cleared the flag at the end would pass
  // with false and fail only with true.
  for (const bool collected : {false, true}) {
    ScanContext scan;
    scan.conditionals_collected = collected;
    // The conditional inside "allOf" makes the answer false even though its "if" is empty.
    auto inner_conditional = adds_no_evaluation(parse_json(R"({"allOf":[{"if":{}}]})"), set, doc.context(),
                                                doc.resolver(), scan);
    ASSERT_TRUE(inner_conditional.has_value());
    EXPECT_FALSE(*inner_conditional);
    // The reference resolves to nothing, which takes the error path out of the function.
    auto failed = adds_no_evaluation(parse_json(R"({"$ref":"#/nowhere"})"), set, doc.context(), doc.resolver(), scan);
    EXPECT_FALSE(failed.has_value());
    // Uses the same scan once more after the error; a is already in the set, so nothing new is
    // evaluated and the answer is true.
    auto fits = adds_no_evaluation(parse_json(R"({"properties":{"a":{}}})"), set, doc.context(), doc.resolver(), scan);
    ASSERT_TRUE(fits.has_value());
    EXPECT_TRUE(*fits);
    // Looked at after an answer of false, an error and an answer of true, so a flag left changed
    // by the last of them shows up here.
    EXPECT_EQ(scan.conditionals_collected, collected);
  }
}

// Nesting far deeper than any call stack could follow.
TEST(Conditionals, DeepDocuments) {
  constexpr int kDepth = 100'000;
  CanonicalDocument doc("{}");
  ASSERT_TRUE(doc.ok());
  // The only conditional sits at the very bottom, so a walk that stops early would leave `pending`
  // empty.
  const json::Value nested = testing::nest_in_all_of(parse_json(R"({"if":{"properties":{"deep":{}}}})"), kDepth);
  ScanContext scan;
  IndependentParts independent;
  std::vector<PendingConditional> pending;
  // The nested value is passed directly; the empty document only lends its context and resolver.
  auto answer = collect_conditionals(nested.as_object(), doc.context(), doc.resolver(), scan, false, EvaluatedSet{},
                                     true, independent, pending);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(render(pending[0]), R"(ite {"if":{"properties":{"deep":{}}}})");

  // Built from the inside out, with the anchor at the bottom and one "not" added around it per
  // pass.
  json::Value chain = parse_json(R"({"$anchor":"bottom"})");
  for (int i = 0; i < kDepth; ++i) {
    json::Object wrapper;
    // Moving the chain keeps each pass cheap; a copy would duplicate all the levels built so far,
    // 100,000 times over.
    wrapper.insert_or_assign("not", std::move(chain));
    chain = json::Value(std::move(wrapper));
  }
  // The answer is false only if the search gets through all the levels to the anchor; giving up on
  // the way would wrongly answer true.
  EXPECT_FALSE(free_of_identifiers(chain, false, Draft::Draft202012));
}

}  // namespace
}  // namespace kestrova::validator::canonical
