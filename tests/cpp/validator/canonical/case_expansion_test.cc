// The case expansion of pending conditionals, checked on the JSON of the cases it answers.
#include "validator/canonical/parse/case_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "canonical_fixtures.h"
#include "json/writer.h"
#include "validator/canonical/parse/unevaluated_rewrite.h"

namespace kestrova::validator::canonical {
namespace {

using testing::CanonicalDocument;
using testing::parse_json;

// The cases "[..] | [..]", "declined" (with " outgrew" when the flag was set) or "error: ...".
std::string expand(CanonicalDocument& doc, const EvaluatedSet& evaluated = {}) {
  ScanContext scan;
  IndependentParts independent;
  std::vector<PendingConditional> pending;
  auto gathered = collect_conditionals(doc.root_object(), doc.context(), doc.resolver(), scan, false, evaluated,
                                       true, independent, pending);
  if (!gathered || !*gathered) return "not gathered";
  GatheringState gathering{scan, evaluated, independent};
  std::vector<CaseParts> cases;
  auto outcome = expand_conditionals({}, std::move(pending), doc.context(), doc.resolver(), gathering, cases);
  EXPECT_TRUE(scan.active_references.empty());
  if (!outcome) return "error: " + outcome.error().message();
  if (*outcome == ExpansionStatus::Declined) {
    return doc.context().outgrew_cases ? "declined outgrew" : "declined";
  }
  EXPECT_FALSE(doc.context().outgrew_cases);
  std::string out;
  for (const CaseParts& parts : cases) {
    json::Array shown(parts.begin(), parts.end());
    out += (out.empty() ? "" : " | ") + json::to_compact(json::Value(std::move(shown)));
  }
  return out;
}

// `text` with every case (cases separated by "|") compacted the way the writer prints it.
std::string compact_cases(std::string_view text) {
  if (!text.starts_with("[")) return std::string(text);
  std::string out;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) bar = text.size();
    out += (out.empty() ? "" : " | ") + json::to_compact(parse_json(text.substr(start, bar - start)));
    start = bar + 1;
  }
  return out;
}

// Discriminator tests on "kind" with constants c1 and c2 (D1, D2).
constexpr std::string_view kD1 = R"({"properties":{"kind":{"const":"c1"}},"required":["kind"]})";
constexpr std::string_view kD2 = R"({"properties":{"kind":{"const":"c2"}},"required":["kind"]})";

std::string with_tests(std::string text) {
  for (const auto& [name, value] : {std::pair{std::string_view("D1"), kD1}, std::pair{std::string_view("D2"), kD2}}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

struct ExpansionRow {
  std::string schema;
  std::string expected;
};

TEST(CaseExpansion, EdgeCasesOnTheJsonOutput) {
  const std::vector<ExpansionRow> rows = {
      {R"({"if":{"required":["i"]},"then":{"properties":{"t":{}}}})",
       R"([{"required":["i"]},{"properties":{"t":{}}}] | [{"not":{"required":["i"]}}])"},
      // Two discriminator tests on one property: a case per constant, no match, non-objects.
      {R"({"allOf":[{"if":D1,"then":{"properties":{"A":{}}},"else":{"properties":{"X":{}}}},
                    {"if":D2,"then":{"properties":{"B":{}}},"else":{"properties":{"Y":{}}}}]})",
       R"([{"type":"object"},D1,{"properties":{"A":{}}},{"properties":{"Y":{}}}] |
          [{"type":"object"},{"properties":{"X":{}}},D2,{"properties":{"B":{}}}] |
          [{"not":D1},{"properties":{"X":{}}},{"not":D2},{"properties":{"Y":{}}}] |
          [{"not":{"type":"object"}},{"properties":{"A":{}}},{"properties":{"B":{}}}])"},
      // One constant twice: one case holding both tests and both then-schemas.
      {R"({"allOf":[{"if":D1,"then":{"properties":{"A":{}}}},{"if":D1,"then":{"properties":{"B":{}}}}]})",
       R"([{"type":"object"},D1,{"properties":{"A":{}}},D1,{"properties":{"B":{}}}] |
          [{"not":D1},{"not":D1}] |
          [{"not":{"type":"object"}},{"properties":{"A":{}}},{"properties":{"B":{}}}])"},
      // A conditional on something else stays pending and is split inside every case of the group.
      {R"({"allOf":[{"if":D1,"then":{"properties":{"A":{}}}},{"if":{"properties":{"g":{}}},"then":false}]})",
       R"([{"type":"object"},D1,{"properties":{"A":{}}},{"properties":{"g":{}}},false] |
          [{"type":"object"},D1,{"properties":{"A":{}}},{"not":{"properties":{"g":{}}}}] |
          [{"not":D1},{"properties":{"g":{}}},false] | [{"not":D1},{"not":{"properties":{"g":{}}}}] |
          [{"not":{"type":"object"}},{"properties":{"A":{}}},{"properties":{"g":{}}},false] |
          [{"not":{"type":"object"}},{"properties":{"A":{}}},{"not":{"properties":{"g":{}}}}])"},
      // Near misses of a discriminator test are general conditionals.
      {R"({"if":{"properties":{"kind":{"const":1}},"required":["kind"]}})",
       R"([{"properties":{"kind":{"const":1}},"required":["kind"]}] | [{"not":{"properties":{"kind":{"const":1}},"required":["kind"]}}])"},
      {R"({"dependentSchemas":{"a":{"properties":{"s":{}}}}})",
       R"([{"not":{"required":["a"],"type":"object"}}] | [{"required":["a"],"type":"object"},{"properties":{"s":{}}}])"},
      {R"({"if":{"properties":{"i":{}}},"then":5})", "declined"},
      {R"({"if":{"properties":{"i":{}}},"else":"x"})", "declined"},
      {R"({"if":{"properties":{"i":{}}},"then":false})", R"([{"properties":{"i":{}}},false] | [{"not":{"properties":{"i":{}}}}])"},
      {R"({"if":{"properties":{"i":{}}},"else":true})", R"([{"properties":{"i":{}}}] | [{"not":{"properties":{"i":{}}}},true])"},
      // Conditionals inside a branch are split inside the cases that take the branch.
      {R"({"if":{"properties":{"i":{}}},"then":{"if":{"properties":{"n":{}}},"then":{"properties":{"m":{}}}}})",
       R"([{"properties":{"i":{}}},{"if":{"properties":{"n":{}}},"then":{"properties":{"m":{}}}},{"properties":{"n":{}}},{"properties":{"m":{}}}] |
          [{"properties":{"i":{}}},{"if":{"properties":{"n":{}}},"then":{"properties":{"m":{}}}},{"not":{"properties":{"n":{}}}}] |
          [{"not":{"properties":{"i":{}}}}])"},
      // A branch whose gathering cannot be modelled, or fails, ends the expansion.
      {R"({"if":{"properties":{"i":{}}},"then":{"allOf":[3]}})", "declined"},
      {R"({"if":{"properties":{"i":{}}},"then":{"$ref":"#/$defs/missing"}})",
       "error: Pointer '/$defs/missing' does not exist"},
  };
  for (const ExpansionRow& row : rows) {
    CanonicalDocument doc(with_tests(row.schema));
    ASSERT_TRUE(doc.ok()) << row.schema;
    EXPECT_EQ(expand(doc), compact_cases(with_tests(row.expected))) << row.schema;
  }
}

TEST(CaseExpansion, DiscriminatorTest) {
  const struct {
    std::string_view schema;
    std::string_view expected;  // "property=constant" or "none"
  } rows[] = {
      {kD1, R"(kind="c1")"},
      {R"({"properties":{"k":{"const":null}},"required":["k"]})", "k=null"},
      {R"({"properties":{"k":{"const":false}},"required":["k"]})", "k=false"},
      {R"({"properties":{"k":{"const":"x"}},"required":["k"],"type":"object"})", "none"},
      {R"({"properties":{"k":{"const":1}},"required":["k"]})", "none"},
      {R"({"properties":{"k":{"const":["x"]}},"required":["k"]})", "none"},
      {R"({"properties":{"k":{"const":"x"}},"required":["j"]})", "none"},
      {R"({"properties":{"k":{"const":"x"}},"required":["k","j"]})", "none"},
      {R"({"properties":{"k":{"const":"x","type":"string"}},"required":["k"]})", "none"},
      {R"({"properties":{"k":{"enum":["x"]}},"required":["k"]})", "none"},
      {R"({"properties":{"k":{"const":"x"},"l":{}},"required":["k"]})", "none"},
      {"true", "none"},
  };
  for (const auto& row : rows) {
    const json::Value schema = parse_json(row.schema);
    const std::optional<DiscriminatorTest> test = discriminator_test(schema);
    EXPECT_EQ(test ? std::string(test->property) + "=" + json::to_compact(*test->value) : "none", row.expected)
        << row.schema;
  }
}

// `count` conditionals on different properties, no conditionals inside their branches, and the
// members `more` after them.
std::string general_conditionals(int count, std::string_view more = "") {
  std::string schema = R"({"allOf":[)";
  for (int i = 0; i < count; ++i) {
    schema += (i ? "," : "") + std::string(R"({"if":{"properties":{"p)") + std::to_string(i) + R"(":{}}}})";
  }
  return schema + "]" + std::string(more) + "}";
}

TEST(CaseExpansion, CaseLimit) {
  CanonicalDocument seven(general_conditionals(7));
  ASSERT_TRUE(seven.ok());
  const std::string cases = expand(seven);
  EXPECT_EQ(std::count(cases.begin(), cases.end(), '|') + 1, 128) << cases.substr(0, 200);
  EXPECT_FALSE(seven.context().outgrew_cases);

  CanonicalDocument eight(general_conditionals(8));
  ASSERT_TRUE(eight.ok());
  EXPECT_EQ(expand(eight), "declined outgrew");
}

// A case that has grown past the part limit with conditionals still pending is declined without the
// flag; the limit also bounds how deep the expansion recurses. Each of these conditionals adds one
// part to every case, so with 65 every case ends at 65 parts (and the list outgrows its 128 cases),
// while with 66 the first case meets the limit before any case is made.
TEST(CaseExpansion, PartLimit) {
  for (const auto& [count, expected] : {std::pair{65, "declined outgrew"}, std::pair{66, "declined"}}) {
    CanonicalDocument doc(general_conditionals(count));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(expand(doc), expected) << count;
  }
}

TEST(CaseExpansion, BuildCaseObjects) {
  std::vector<CaseParts> cases(2);
  cases[0].push_back(parse_json(R"({"required":["a"]})"));
  cases[1].push_back(parse_json(R"({"not":{"required":["a"]}})"));
  cases[1].push_back(parse_json("false"));
  const json::Value base = parse_json(R"({"title":"t","allOf":["replaced"],"additionalProperties":false})");
  const json::Value own_all_of = parse_json(R"([{"minProperties":1}])");
  const std::vector<json::Value> independent = {parse_json(R"({"if":{"required":["i"]}})")};
  std::vector<json::Value> objects = build_case_objects(cases, base.as_object(), &own_all_of, independent);
  ASSERT_EQ(objects.size(), 2U);
  EXPECT_EQ(json::to_compact(objects[0]),
            json::to_compact(parse_json(R"({"title":"t","additionalProperties":false,
              "allOf":[{"minProperties":1},{"if":{"required":["i"]}},{"required":["a"]}]})")));
  EXPECT_EQ(json::to_compact(objects[1]),
            json::to_compact(parse_json(R"({"title":"t","additionalProperties":false,
              "allOf":[{"minProperties":1},{"if":{"required":["i"]}},{"not":{"required":["a"]}},false]})")));
  const json::Value not_an_array = parse_json(R"({"minProperties":1})");
  std::vector<json::Value> without = build_case_objects({CaseParts{}}, base.as_object(), &not_an_array, {});
  EXPECT_EQ(json::to_compact(without[0]),
            json::to_compact(parse_json(R"({"title":"t","additionalProperties":false,"allOf":[]})")));
}

// The object that stands for one with an unevaluated keyword: rewritten directly when no
// conditional is pending, else the "anyOf" of its rewritten cases beside its identity members.
std::string stand_in_object(CanonicalDocument& doc) {
  auto answer = rewrite_unevaluated_object(doc.root_object(), doc.context(), doc.resolver());
  if (!answer) return "error: " + answer.error().message();
  if (!*answer) return doc.context().outgrew_cases ? "none outgrew" : "none";
  return json::to_compact(**answer);
}

TEST(CaseExpansion, ObjectsWithUnevaluatedKeywords) {
  const std::string d = R"({"properties":{"kind":{"const":"a"}},"required":["kind"]})";
  const std::string independent = R"({"dependentSchemas":{"n":{"required":["m"]}}})";
  const std::vector<ExpansionRow> rows = {
      // "size" is evaluated exactly where the tag is "a" or the value is no object.
      {R"({"$defs":{"x":{}},"title":"t","properties":{"kind":{"type":"string"}},"unevaluatedProperties":false,
           "if":)" + d + R"(,"then":{"properties":{"size":{}}},"dependentSchemas":{"n":{"required":["m"]}}})",
       R"({"$defs":{"x":{}},"anyOf":[
           {"title":"t","properties":{"kind":{"type":"string"},"size":true},"additionalProperties":false,
            "allOf":[)" + independent + R"(,{"type":"object"},)" + d + R"(,{"properties":{"size":{}}}]},
           {"title":"t","properties":{"kind":{"type":"string"}},"additionalProperties":false,
            "allOf":[)" + independent + R"(,{"not":)" + d + R"(}]},
           {"title":"t","properties":{"kind":{"type":"string"},"size":true},"additionalProperties":false,
            "allOf":[)" + independent + R"(,{"not":{"type":"object"}},{"properties":{"size":{}}}]}]})"},
      {R"({"prefixItems":[{}],"if":{"prefixItems":[{},{}]},"then":{"minItems":2},"unevaluatedItems":false})",
       R"({"anyOf":[{"allOf":[{"prefixItems":[{},{}]},{"minItems":2}],"prefixItems":[{},true],"items":false},
                    {"allOf":[{"not":{"prefixItems":[{},{}]}}],"prefixItems":[{}],"items":false}]})"},
      // Only independent conditionals: the object is rewritten as it stands.
      {R"({"properties":{"a":{}},"if":{"required":["a"]},"then":{"properties":{"a":{"type":"string"}}},
           "unevaluatedProperties":false})",
       R"({"properties":{"a":{}},"if":{"required":["a"]},"then":{"properties":{"a":{"type":"string"}}},
           "additionalProperties":false})"},
      {R"({"if":{"$anchor":"x"},"unevaluatedProperties":false})", "none"},
      {general_conditionals(8, R"(,"unevaluatedProperties":false)"), "none outgrew"},
      {R"({"allOf":[{"$ref":"#/$defs/missing"}],"unevaluatedProperties":false})",
       "error: Pointer '/$defs/missing' does not exist"},
  };
  for (const ExpansionRow& row : rows) {
    CanonicalDocument doc(row.schema);
    ASSERT_TRUE(doc.ok()) << row.schema;
    const std::string expected =
        row.expected.starts_with("{") ? json::to_compact(parse_json(row.expected)) : row.expected;
    EXPECT_EQ(stand_in_object(doc), expected) << row.schema;
  }
}

// The case objects are paid for from the context's case budget; a budget too small for them leaves
// the object unmodelled, sets the flag and keeps what it had.
TEST(CaseExpansion, CaseBudget) {
  const std::string schema = general_conditionals(1, R"(,"unevaluatedProperties":false)");
  for (const auto& [budget, expected, left] :
       {std::tuple{1, "none outgrew", 1}, std::tuple{2, "modelled", 0}}) {
    CanonicalDocument doc(schema);
    ASSERT_TRUE(doc.ok());
    doc.context().case_budget = budget;
    const std::string answer = stand_in_object(doc);
    EXPECT_EQ(answer.starts_with("{") ? "modelled" : answer, expected) << budget;
    EXPECT_EQ(doc.context().case_budget, static_cast<std::uint64_t>(left)) << budget;
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical
