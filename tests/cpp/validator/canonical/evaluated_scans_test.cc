// What the in-place applicators of a schema object evaluate, and the rewrite of the unevaluated
// keywords into local ones, checked on the JSON it answers.
#include "validator/canonical/parse/evaluated_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical_fixtures.h"
#include "json/writer.h"
#include "validator/canonical/parse/unevaluated_rewrite.h"

namespace kestrova::validator::canonical {
namespace {

using testing::CanonicalDocument;
using testing::parse_json;

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ",") + text;
  return out;
}

// "undetermined", "error: <message>", or the set as "names=[..] patterns=[..] all=0".
std::string properties_answer(CanonicalDocument& doc, bool conditionals_collected = true) {
  ScanContext scan;
  scan.conditionals_collected = conditionals_collected;
  auto answer = scan_evaluated_properties(doc.root_object(), doc.context(), doc.resolver(), scan);
  EXPECT_TRUE(scan.active_references.empty());
  if (!answer) return "error: " + answer.error().message();
  if (!*answer) return "undetermined";
  EvaluatedProperties set = **answer;
  normalize_evaluated_properties(set);
  return "names=[" + join(set.names) + "] patterns=[" + join(set.patterns) + "] all=" + (set.all ? "1" : "0");
}

std::string items_answer(CanonicalDocument& doc, Draft draft) {
  ScanContext scan;
  scan.conditionals_collected = true;
  auto answer = scan_evaluated_items(doc.root_object(), draft, doc.context(), doc.resolver(), scan);
  EXPECT_TRUE(scan.active_references.empty());
  if (!answer) return "error: " + answer.error().message();
  if (!*answer) return "undetermined";
  return "prefix=" + std::to_string((*answer)->prefix) + " all=" + ((*answer)->all ? "1" : "0");
}

struct ScanRow {
  std::string_view schema;
  std::string expected;
};

TEST(EvaluatedScans, PropertiesThroughApplicators) {
  const std::vector<ScanRow> rows = {
      {R"({"anyOf":[{"properties":{"a":{}}},{"properties":{"a":true}}]})", "names=[a] patterns=[] all=0"},
      {R"({"anyOf":[{"properties":{"a":{}}},{"properties":{"b":{}}}]})", "undetermined"},
      // Branches compare after sorting and de-duplication.
      {R"({"oneOf":[{"properties":{"b":{},"a":{}}},
                    {"allOf":[{"properties":{"a":{}}},{"properties":{"b":{},"a":{}}}]}]})",
       "names=[a,b] patterns=[] all=0"},
      {R"({"anyOf":[],"oneOf":3,"properties":{"x":{}}})", "names=[] patterns=[] all=0"},
      {R"({"anyOf":[true,{"properties":{"a":{}}}]})", "undetermined"},
      {R"({"anyOf":[true,{"title":"nothing"}]})", "names=[] patterns=[] all=0"},
      {R"({"anyOf":[{"additionalProperties":false},{"additionalProperties":{}}]})",
       "names=[] patterns=[] all=1"},
      {R"({"allOf":[{"anyOf":[{"properties":{"a":{}}}]}]})", "undetermined"},
      {R"({"allOf":[{"dependencies":{}}]})", "undetermined"},
      {R"({"allOf":[{"patternProperties":{"^x":{}},"properties":{"p":{}}},{"allOf":[true,{"properties":{"q":{}}}]}]})",
       "names=[p,q] patterns=[^x] all=0"},
      // A nested unevaluated keyword evaluates everything once its own scan is known.
      {R"({"allOf":[{"unevaluatedProperties":false,"allOf":[{"properties":{"a":{}}}]}]})",
       "names=[] patterns=[] all=1"},
      {R"({"allOf":[{"unevaluatedProperties":false,"allOf":[{"$ref":"#"}]}]})", "undetermined"},
      {R"({"allOf":[3]})", "undetermined"},
      {R"({"allOf":[{"if":{},"properties":{"c":{}}}]})", "names=[c] patterns=[] all=0"},
      {R"({"anyOf":[{"allOf":[{"if":{}}]}]})", "undetermined"},
      {R"({"$ref":"#"})", "undetermined"},
      {R"({"$defs":{"t":true,"f":false,"p":{"properties":{"d":{}}}},
           "allOf":[{"$ref":"#/$defs/t"},{"$ref":"#/$defs/f"},{"$ref":"#/$defs/p"},{"$ref":"#/$defs/p"}]})",
       "names=[d] patterns=[] all=0"},
      {R"({"$defs":{"n":null},"allOf":[{"$ref":"#/$defs/n"}]})", "undetermined"},
      {R"({"allOf":[{"$ref":"http://x.test/other.json"}]})", "undetermined"},
      {R"({"allOf":[{"$ref":"http://x.test/same.json"}]})", "names=[s] patterns=[] all=0"},
      {R"({"allOf":[{"$id":"http://x.test/sub/","$ref":"../same.json"}]})", "names=[s] patterns=[] all=0"},
      {R"({"allOf":[{"$ref":"#/$defs/missing"}]})", "error: Pointer '/$defs/missing' does not exist"},
  };
  for (const ScanRow& row : rows) {
    CanonicalDocument doc(row.schema, Draft::Draft202012,
                          {{"http://x.test/other.json",
                            R"({"$schema":"http://json-schema.org/draft-07/schema#","properties":{"o":{}}})"},
                           {"http://x.test/same.json", R"({"properties":{"s":{}}})"}});
    ASSERT_TRUE(doc.ok()) << row.schema;
    EXPECT_EQ(properties_answer(doc), row.expected) << row.schema;
  }
}

TEST(EvaluatedScans, ConditionalsSpoilOnlyWhenNotCollected) {
  CanonicalDocument doc(R"({"allOf":[{"then":{},"properties":{"c":{}}}]})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(properties_answer(doc, true), "names=[c] patterns=[] all=0");
  EXPECT_EQ(properties_answer(doc, false), "undetermined");
}

TEST(EvaluatedScans, ItemsByDraft) {
  const struct {
    Draft draft;
    std::string_view schema;
    std::string expected;
  } rows[] = {
      {Draft::Draft201909, R"({"allOf":[{"items":[{},{}]}]})", "prefix=2 all=0"},
      {Draft::Draft201909, R"({"allOf":[{"items":[{},{}],"additionalItems":false}]})", "prefix=2 all=1"},
      {Draft::Draft201909, R"({"allOf":[{"prefixItems":[{},{},{}]}]})", "prefix=0 all=0"},
      {Draft::Draft202012, R"({"allOf":[{"items":[{},{}]}]})", "prefix=0 all=0"},
      {Draft::Draft202012, R"({"allOf":[{"prefixItems":[{},{},{}]},{"prefixItems":[{}]}]})", "prefix=3 all=0"},
      {Draft::Draft202012, R"({"allOf":[{"items":{}}]})", "prefix=0 all=1"},
      {Draft::Draft202012, R"({"allOf":[{"items":false}]})", "prefix=0 all=1"},
      {Draft::Draft202012, R"({"allOf":[{"contains":{}}]})", "undetermined"},
      {Draft::Draft202012, R"({"anyOf":[{"prefixItems":[{}]},{"prefixItems":[true]}]})", "prefix=1 all=0"},
      {Draft::Draft202012, R"({"anyOf":[{"prefixItems":[{}]},{"prefixItems":[{},{}]}]})", "undetermined"},
      {Draft::Draft202012, R"({"allOf":[{"unevaluatedItems":false}]})", "prefix=0 all=1"},
      {Draft::Draft202012, R"({"$defs":{"p":{"prefixItems":[{},{}]}},"$ref":"#/$defs/p"})", "prefix=2 all=0"},
  };
  for (const auto& row : rows) {
    CanonicalDocument doc(row.schema, row.draft);
    ASSERT_TRUE(doc.ok()) << row.schema;
    EXPECT_EQ(items_answer(doc, row.draft), row.expected) << row.schema;
  }
}

// Every followed reference costs one unit; an exhausted budget answers undetermined, and the same
// target may be followed again along another path.
TEST(EvaluatedScans, ReferenceBudget) {
  CanonicalDocument doc(
      R"({"$defs":{"a":{"$ref":"#/$defs/b"},"b":{"properties":{"z":{}}}},
          "allOf":[{"$ref":"#/$defs/a"},{"$ref":"#/$defs/a"}]})");
  ASSERT_TRUE(doc.ok());
  for (const auto& [budget, expected] : std::vector<std::pair<std::uint32_t, std::string>>{
           {4, "names=[z,z] patterns=[] all=0"}, {3, "undetermined"}, {0, "undetermined"}}) {
    ScanContext scan;
    scan.budget = budget;
    auto answer = scan_evaluated_properties(doc.root_object(), doc.context(), doc.resolver(), scan);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->has_value() ? "names=[" + join((*answer)->names) + "] patterns=[] all=0" : "undetermined",
              expected)
        << budget;
    EXPECT_TRUE(scan.active_references.empty());
  }
}

// The per-subschema steps add into the caller's accumulator.
TEST(EvaluatedScans, StepsAddIntoTheAccumulator) {
  CanonicalDocument doc(R"({"$defs":{"p":{"properties":{"b":{}}}}})");
  ASSERT_TRUE(doc.ok());
  ScanContext scan;
  EvaluatedProperties acc;
  acc.names.push_back("a");
  ASSERT_EQ(follow_properties_reference("#/$defs/p", doc.context(), doc.resolver(), scan, acc), ScanStatus::Known);
  ASSERT_EQ(enter_properties_subschema(parse_json(R"({"properties":{"c":{}}})"), doc.context(), doc.resolver(),
                                       scan, acc),
            ScanStatus::Known);
  EXPECT_EQ(join(acc.names), "a,b,c");
  EXPECT_EQ(scan.budget, ScanContext::kReferenceBudget - 1);
  EXPECT_EQ(enter_properties_subschema(parse_json("null"), doc.context(), doc.resolver(), scan, acc),
            ScanStatus::Undetermined);
  EvaluatedItems items;
  ASSERT_EQ(walk_evaluated_items(parse_json(R"({"prefixItems":[{}]})").as_object(), Draft::Draft202012,
                                 doc.context(), doc.resolver(), scan, items),
            ScanStatus::Known);
  EXPECT_EQ(items.prefix, 1U);
}

// Nesting and reference chains far deeper than any call stack could follow: the walk keeps its own
// stack, and a chain of references is cut by the budget, not by the stack.
TEST(EvaluatedScans, DeepNestingAndLongReferenceChains) {
  constexpr int kDepth = 100'000;
  CanonicalDocument doc("{}");
  ASSERT_TRUE(doc.ok());

  const json::Value nested = testing::nest_in_all_of(parse_json(R"({"properties":{"deep":{}}})"), kDepth);
  ScanContext scan;
  auto nested_answer = scan_evaluated_properties(nested.as_object(), doc.context(), doc.resolver(), scan);
  ASSERT_TRUE(nested_answer.has_value());
  ASSERT_TRUE(nested_answer->has_value());
  EXPECT_EQ(join((*nested_answer)->names), "deep");

  std::string chain = R"({"$defs":{)";
  for (int i = 0; i < kDepth; ++i) {
    chain += "\"d" + std::to_string(i) + R"(":{"allOf":[{"$ref":"#/$defs/d)" + std::to_string(i + 1) + "\"}]},";
  }
  chain += "\"d" + std::to_string(kDepth) + R"(":{"properties":{"end":{}}}},"$ref":"#/$defs/d0"})";
  CanonicalDocument long_chain(chain);
  ASSERT_TRUE(long_chain.ok());
  ScanContext limited;
  auto cut = scan_evaluated_properties(long_chain.root_object(), long_chain.context(), long_chain.resolver(),
                                       limited);
  ASSERT_TRUE(cut.has_value());
  EXPECT_FALSE(cut->has_value());
  EXPECT_EQ(limited.budget, 0U);
  EXPECT_TRUE(limited.active_references.empty());

  ScanContext unlimited;
  unlimited.budget = kDepth + 1;
  auto whole = scan_evaluated_properties(long_chain.root_object(), long_chain.context(), long_chain.resolver(),
                                         unlimited);
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(whole->has_value());
  EXPECT_EQ(join((*whole)->names), "end");
  EXPECT_TRUE(unlimited.active_references.empty());
}

TEST(EvaluatedScans, KeywordPredicatesAndLists) {
  EXPECT_TRUE(has_branching_keyword(parse_json(R"({"$recursiveRef":"#"})").as_object()));
  EXPECT_FALSE(has_branching_keyword(parse_json(R"({"allOf":[],"AnyOf":[]})").as_object()));
  EXPECT_TRUE(has_conditional_keyword(parse_json(R"({"dependentSchemas":{}})").as_object()));
  EXPECT_FALSE(has_conditional_keyword(parse_json(R"({"dependentRequired":{}})").as_object()));
  EvaluatedProperties set{{"b", "a", "ab", "a", "\xc3\xa9", "Z"}, {"y", "x", "y"}, false};
  normalize_evaluated_properties(set);
  EXPECT_EQ(join(set.names), "Z,a,ab,b,\xc3\xa9");
  EXPECT_EQ(join(set.patterns), "x,y");
}

// The rewrite, checked on the JSON it answers ("none": not modelled).
struct RewriteRow {
  Draft draft;
  std::string_view schema;
  std::string_view expected;
};

std::string rewrite_answer(const RewriteRow& row) {
  CanonicalDocument doc(row.schema, row.draft,
                        {{"http://x.test/other.json", R"({"$schema":"http://json-schema.org/draft-07/schema#"})"}});
  if (!doc.ok()) return "no document";
  ScanContext scan;
  scan.conditionals_collected = true;
  auto answer = rewrite_unevaluated_keywords(doc.root_object(), row.draft, doc.context(), doc.resolver(), scan);
  if (!answer) return "error: " + answer.error().message();
  if (!*answer) return "none";
  return json::to_compact(**answer);
}

std::string compact(std::string_view text) {
  if (text == "none" || text.starts_with("error: ")) return std::string(text);
  return json::to_compact(parse_json(text));
}

TEST(UnevaluatedRewrite, EdgeCasesOnTheJsonOutput) {
  const std::vector<RewriteRow> rows = {
      {Draft::Draft202012, R"({"unevaluatedProperties":false,"additionalProperties":true})",
       R"({"additionalProperties":true})"},
      {Draft::Draft202012, R"({"allOf":[{"properties":{"a":{}}}],"unevaluatedProperties":false})",
       R"({"allOf":[{"properties":{"a":{}}}],"properties":{"a":true},"additionalProperties":false})"},
      // A local entry keeps its own schema; names only the scan found get `true`.
      {Draft::Draft202012,
       R"({"properties":{"a":{"type":"string"}},"allOf":[{"properties":{"b":{},"a":{}},"patternProperties":{"^p":{}}}],
           "unevaluatedProperties":{"type":"integer"}})",
       R"({"properties":{"a":{"type":"string"},"b":true},"allOf":[{"properties":{"b":{},"a":{}},"patternProperties":{"^p":{}}}],
           "patternProperties":{"^p":true},"additionalProperties":{"type":"integer"}})"},
      // A "properties" value that is no object gets nothing, the keyword still moves.
      {Draft::Draft202012, R"({"properties":3,"allOf":[{"properties":{"a":{}}}],"unevaluatedProperties":false})",
       R"({"properties":3,"allOf":[{"properties":{"a":{}}}],"additionalProperties":false})"},
      {Draft::Draft202012, R"({"allOf":[{"additionalProperties":{}}],"unevaluatedProperties":false})",
       R"({"allOf":[{"additionalProperties":{}}]})"},
      {Draft::Draft202012, R"({"unevaluatedProperties":false})", R"({"additionalProperties":false})"},
      {Draft::Draft202012, R"({"anyOf":[{"properties":{"a":{}}},{}],"unevaluatedProperties":false})", "none"},
      {Draft::Draft202012, R"({"$ref":"http://x.test/other.json","unevaluatedProperties":false})", "none"},
      {Draft::Draft202012, R"({"$ref":"#/$defs/missing","unevaluatedProperties":false})",
       "error: Pointer '/$defs/missing' does not exist"},
      {Draft::Draft202012, R"({"allOf":[{"prefixItems":[{},{}]}],"unevaluatedItems":false})",
       R"({"allOf":[{"prefixItems":[{},{}]}],"prefixItems":[true,true],"items":false})"},
      {Draft::Draft202012, R"({"prefixItems":[{"type":"string"}],"allOf":[{"prefixItems":[{},{}]}],"unevaluatedItems":false})",
       R"({"prefixItems":[{"type":"string"},true],"allOf":[{"prefixItems":[{},{}]}],"items":false})"},
      {Draft::Draft202012, R"({"items":{},"unevaluatedItems":false})", R"({"items":{}})"},
      {Draft::Draft202012, R"({"allOf":[{"items":{}}],"unevaluatedItems":false})", R"({"allOf":[{"items":{}}]})"},
      {Draft::Draft201909, R"({"items":[{"type":"string"}],"allOf":[{"items":[{},{},{}]}],"unevaluatedItems":false})",
       R"({"items":[{"type":"string"},true,true],"allOf":[{"items":[{},{},{}]}],"additionalItems":false})"},
      {Draft::Draft201909, R"({"items":{"type":"string"},"allOf":[{"items":[{},{},{}]}],"unevaluatedItems":false})",
       R"({"items":{"type":"string"},"allOf":[{"items":[{},{},{}]}]})"},
      {Draft::Draft201909, R"({"items":[{}],"additionalItems":true,"unevaluatedItems":false})",
       R"({"items":[{}],"additionalItems":true})"},
      {Draft::Draft201909, R"({"unevaluatedItems":false})", R"({"items":false})"},
      {Draft::Draft201909, R"({"allOf":[{"items":[{},{}]}],"unevaluatedItems":false})",
       R"({"allOf":[{"items":[{},{}]}],"items":[true,true],"additionalItems":false})"},
      {Draft::Draft202012, R"({"contains":{"type":"string"},"unevaluatedItems":false})",
       R"({"contains":{"type":"string"},"items":{"anyOf":[{"type":"string"},false]}})"},
      {Draft::Draft202012, R"({"contains":3,"unevaluatedItems":false})", "none"},
      {Draft::Draft202012, R"({"allOf":[{"contains":{}}],"unevaluatedItems":false})", "none"},
      // Both keywords in one object, each rewritten by its own rule.
      {Draft::Draft202012,
       R"({"allOf":[{"properties":{"a":{}},"prefixItems":[{}]}],"unevaluatedProperties":false,"unevaluatedItems":false})",
       R"({"allOf":[{"properties":{"a":{}},"prefixItems":[{}]}],"properties":{"a":true},"additionalProperties":false,
           "prefixItems":[true],"items":false})"},
      {Draft::Draft202012, R"({"title":"t","properties":{"a":{}}})", R"({"title":"t","properties":{"a":{}}})"},
  };
  for (const RewriteRow& row : rows) {
    EXPECT_EQ(rewrite_answer(row), compact(row.expected)) << row.schema;
  }
}

TEST(UnevaluatedRewrite, PadItemPrefix) {
  const struct {
    bool rules_2020;
    std::uint64_t count;
    std::string_view before;
    std::string_view after;
  } rows[] = {
      {true, 0, "{}", "{}"},
      {true, 2, "{}", R"({"prefixItems":[true,true]})"},
      {false, 2, R"({"items":[{}]})", R"({"items":[{},true]})"},
      {false, 1, R"({"items":[{},{}]})", R"({"items":[{},{}]})"},
      {true, 2, R"({"prefixItems":{}})", R"({"prefixItems":{}})"},
  };
  for (const auto& row : rows) {
    json::Value value = parse_json(row.before);
    pad_item_prefix(value.as_object(), row.rules_2020, row.count);
    EXPECT_EQ(json::to_compact(value), compact(row.after)) << row.before;
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical
