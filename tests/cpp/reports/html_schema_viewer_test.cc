/*
 * Checks how a schema and its keyword hit counts become HTML for a coverage page. Most tests build
 * a Printed from JSON text and a MapBuilder, pass its lines and the schema value to
 * split_schema_block, then inspect the variant that comes back and the markup rendered from it.
 * The root's own $ref and the number of components decide that variant. The expectations tie links
 * to ids of the form acc{id}-ref-{name}, so the number passed to the renderer keeps the anchors of
 * one schema apart from those of another. Only the last test shares state between renders: a
 * WrittenComponents record, which makes the order of its calls matter.
 */
#include "reports/html_schema_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state_builder.h"

namespace kestrova::reports {
namespace {

using coverage::SchemaLine;
using testing::MapBuilder;

// Copies the text views into strings, so the result can be compared with literals and outlives the
// lines it came from.
std::vector<std::string> texts(const std::vector<SchemaLine>& lines) {
  std::vector<std::string> out;
  for (const SchemaLine& line : lines) out.emplace_back(line.text.view());
  return out;
}

// Keeps the schema next to the counts it is printed with, since the lines need both and
// split_schema_block needs the schema value again. The lines are rendered afresh on each call to
// lines().
struct Printed {
  json::ValueRef schema;
  coverage::KeywordCoverageMap map;
  std::vector<SchemaLine> lines() const { return coverage::render_schema_lines(schema->value(), map); }
};

// With no builder given, the map is built from an empty one and holds no counts for the schema.
Printed printed(std::string_view schema, MapBuilder map = MapBuilder()) {
  return Printed{testing::schema_value(schema), map.build()};
}

// Renders without a WrittenComponents record, so components come out in full. The default id of 3
// is what puts acc3 in expected anchors.
std::string rendered(const SchemaBlock& block, std::uint64_t id = 3) {
  std::string out;
  render_schema_block(out, block, true, id);
  return out;
}

TEST(HtmlSchemaViewer, ComponentReferencesParse) {
  struct Case {
    std::string_view reference;
    bool parses;
    std::string_view name;
    std::string_view remainder;
  };
  // A name ends at the first raw slash, and what follows is the remainder. Escapes are decoded
  // after that cut: in a~1b~0c/properties/x the name becomes a/b~c, its ~1 slash not splitting it.
  // An empty name fails, as does %FF, a byte that cannot occur in UTF-8, and so do references to
  // another section or another document.
  const Case cases[] = {
      {"#/components/schemas/Pet", true, "Pet", ""},
      {"#/definitions/Pet", true, "Pet", ""},
      {"#/components/schemas/Pet%20Store", true, "Pet Store", ""},
      {"#/components/schemas/a~1b~0c/properties/x", true, "a/b~c", "/properties/x"},
      {"#/components/schemas/", false, "", ""},
      {"#/definitions//x", false, "", ""},
      {"#/components/schemas/%FF", false, "", ""},
      {"#/components/responses/Pet", false, "", ""},
      {"other.yaml#/definitions/Pet", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_component_ref(c.reference);
    // An assertion rather than an expectation: a wrong verdict ends the test here, before an empty
    // result could be dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.parses) << c.reference;
    if (!parsed) continue;
    EXPECT_EQ(parsed->first, c.name);
    EXPECT_EQ(parsed->second, c.remainder);
  }
}

TEST(HtmlSchemaViewer, SchemaWithoutComponentsIsPlain) {
  // The source puts type first, but the printed lines follow key order, so minLength is row 2 and
  // type row 3.
  const Printed p = printed(R"({"type":"string","minLength":2})",
                            MapBuilder().keyword("/type", 1, 1).keyword("/minLength", 0, 0));
  const SchemaBlock block = split_schema_block(p.lines(), p.schema->value());
  ASSERT_TRUE(std::holds_alternative<schema_blocks::Plain>(block));
  const std::string html = rendered(block);
  EXPECT_NE(html.find("<div class=\"sv-head\">"), std::string::npos);
  // A brace carries no keyword, so its cells are empty and the row gets no l- class.
  EXPECT_NE(html.find("<div class=\"sv-row\"><span class=\"ln\">1</span><span class=\"cell v empty\"></span>"
                      "<span class=\"cell i empty\"></span><span class=\"cl\">{</span></div>"),
            std::string::npos);
  // Zero hits on both sides mark the row l-n with two miss cells; type, hit once on each side,
  // becomes l-f.
  EXPECT_NE(html.find("<div class=\"sv-row l-n\"><span class=\"ln\">2</span><span class=\"cell v miss\">0</span>"
                      "<span class=\"cell i miss\">0</span><span class=\"cl\">  \"minLength\": 2,</span></div>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"sv-row l-f\"><span class=\"ln\">3</span><span class=\"cell v hit\">1</span>"
                      "<span class=\"cell i hit\">1</span>"),
            std::string::npos);
}

TEST(HtmlSchemaViewer, OnlyRefToItsOneComponentShowsThatComponent) {
  const Printed p = printed(
      R"({"$ref":"#/components/schemas/Pet","components":{"schemas":{"Pet":{"type":"object","properties":{"name":{"type":"string"}}}}}})",
      MapBuilder()
          .keyword("/$ref", 1, 0)
          .keyword("/components/schemas/Pet/type", 1, 1)
          .keyword("/components/schemas/Pet/properties/name/type", 1, 0));
  const SchemaBlock block = split_schema_block(p.lines(), p.schema->value());
  const auto* single = std::get_if<schema_blocks::SingleRef>(&block);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->component.name, "Pet");
  // The component's lines stand alone: the key "Pet" and the outer indentation are gone, so the
  // block opens with a bare brace at column zero.
  EXPECT_EQ(texts(single->component.lines),
            (std::vector<std::string>{"{", "  \"properties\": {", "    \"name\": {", "      \"type\": \"string\"",
                                      "    }", "  },", "  \"type\": \"object\"", "}"}));
  // Two keywords count here, both named type. The outer one was hit on both sides and is covered;
  // the one under name has 1 valid and 0 invalid hits, so it is not. The root's $ref stays out of
  // the total, which would otherwise be 3.
  EXPECT_EQ(single->component.total, 2u);
  EXPECT_EQ(single->component.covered, 1u);
  const std::string html = rendered(block);
  EXPECT_TRUE(html.starts_with("<div class=\"ic\" id=\"acc3-ref-Pet\"><div class=\"ic-h\">"));
  // The root holds nothing but the reference and the components, so the component replaces it and
  // the $ref line is not written.
  EXPECT_EQ(html.find("$ref"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</div></div></div>"));
}

TEST(HtmlSchemaViewer, RefToOneOfThreeComponentsListsTheOthers) {
  const Printed p = printed(
      R"({"$ref":"#/components/schemas/B","components":{"schemas":{"A":{"type":"string"},"B":{"type":"integer"},"C":{"type":"boolean"}}}})",
      MapBuilder()
          .keyword("/components/schemas/A/type", 1, 1)
          .keyword("/components/schemas/B/type", 1, 0)
          .keyword("/components/schemas/C/type", 0, 0));
  const SchemaBlock block = split_schema_block(p.lines(), p.schema->value());
  const auto* multi = std::get_if<schema_blocks::MultiRef>(&block);
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->main.name, "B");
  // B is the target and moves to main; the rest keep their key order.
  ASSERT_EQ(multi->others.size(), 2u);
  EXPECT_EQ(multi->others[0].name, "A");
  EXPECT_EQ(multi->others[1].name, "C");
  // Zero is an ordinary id and still appears in the anchors, as acc0.
  const std::string html = rendered(block, 0);
  EXPECT_TRUE(html.starts_with("<div class=\"multi-ref-schema\"><div class=\"ic\" id=\"acc0-ref-B\">"));
  // The summary counts the listed components without the main one: A's type is covered and C's is
  // not, giving 1 of 2 and 50 percent. Including B would make it 1 of 3.
  EXPECT_NE(html.find("<summary class=\"ref-components-toggle magnitude partial\" style=\"--pct: 50\">"
                      "<span>Referenced Components (2)</span><span class=\"ref-components-summary\">1 of 2 keywords"),
            std::string::npos);
  // At 100 percent the partial class is dropped; C below, at 0 percent, still has it.
  EXPECT_NE(html.find("<details class=\"ref-component\" id=\"acc0-ref-A\"><summary class=\"ref-component-header "
                      "magnitude\" style=\"--pct: 100\">"),
            std::string::npos);
  EXPECT_NE(html.find("<details class=\"ref-component\" id=\"acc0-ref-C\"><summary class=\"ref-component-header "
                      "magnitude partial\" style=\"--pct: 0\">"),
            std::string::npos);
}

TEST(HtmlSchemaViewer, OwnKeywordsWithTwoComponents) {
  const Printed p = printed(
      R"({"definitions":{"Pet Store":{"type":"object"},"Tag":{"type":"string"}},"properties":{"store":{"$ref":"#/definitions/Pet%20Store"},"tag":{"$ref":"#/definitions/Tag/properties/x"}},"type":"object"})",
      MapBuilder().keyword("/type", 1, 0).keyword("/definitions/Pet Store/type", 0, 0));
  const SchemaBlock block = split_schema_block(p.lines(), p.schema->value());
  // The root has keywords of its own and no $ref, so its lines are kept beside the components
  // instead of being replaced by one.
  const auto* with = std::get_if<schema_blocks::WithComponents>(&block);
  ASSERT_NE(with, nullptr);
  for (const std::string& text : texts(with->main_lines)) {
    // The closing quote in the search text matters: it matches the key "definitions" but not the
    // reference values, where a slash follows the word.
    EXPECT_EQ(text.find("definitions\""), std::string::npos) << text;
  }
  // Removing the definitions member must leave the root's own braces in place.
  EXPECT_EQ(texts(with->main_lines).front(), "{");
  EXPECT_EQ(texts(with->main_lines).back(), "}");
  ASSERT_EQ(with->components.size(), 2u);
  EXPECT_EQ(with->components[0].name, "Pet Store");
  EXPECT_EQ(with->components[1].name, "Tag");
  const std::string html = rendered(block, 7);
  EXPECT_TRUE(html.starts_with("<div class=\"with-components-schema\">"));
  // The link holds %20, the id the space.
  EXPECT_NE(html.find("\"$ref\": \"<a class=\"ref-link\" href=\"#acc7-ref-Pet%20Store\">#/definitions/Pet%20Store</a>\""),
            std::string::npos);
  EXPECT_NE(html.find("<details class=\"ref-component\" id=\"acc7-ref-Pet Store\">"), std::string::npos);
  // A reference into a component is text.
  EXPECT_NE(html.find("\"$ref\": \"#/definitions/Tag/properties/x\""), std::string::npos);
}

// Each component's block is found by its quoted key, escapes and all; a name that both sections give
// takes one block each, the components' first (members in key order within each section).
TEST(HtmlSchemaViewer, ComponentsAreFoundByTheirQuotedKeys) {
  // In a raw string the backslashes reach the JSON parser untouched, so these are JSON escapes.
  // Each component has a different type, which shows at once if a block is paired with the wrong
  // name. S occurs three times: null in components, boolean in definitions and object as a
  // property.
  const Printed p = printed(
      R"({"components":{"schemas":{"Q\"uote":{"type":"string"},"back\\slash":{"type":"integer"},"caf\u00e9\u0001":{"type":"array"},"S":{"type":"null"}}},)"
      R"("definitions":{"S":{"type":"boolean"}},"properties":{"S":{"type":"object"}}})");
  const SchemaBlock block = split_schema_block(p.lines(), p.schema->value());
  const auto* with = std::get_if<schema_blocks::WithComponents>(&block);
  ASSERT_NE(with, nullptr);
  // A vector of pairs, not a map, because S must appear twice and the order is part of the check.
  std::vector<std::pair<std::string, std::vector<std::string>>> found;
  for (const ComponentBlock& component : with->components) found.emplace_back(component.name, texts(component.lines));
  // Key order is by character code, so the capitals Q and S come before back and caf. The second S
  // follows them because definitions is a later section.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Q\"uote", {"{", "  \"type\": \"string\"", "}"}},
      {"S", {"{", "  \"type\": \"null\"", "}"}},
      {"back\\slash", {"{", "  \"type\": \"integer\"", "}"}},
      {"caf\u00e9\x01", {"{", "  \"type\": \"array\"", "}"}},
      {"S", {"{", "  \"type\": \"boolean\"", "}"}},
  };
  EXPECT_EQ(found, expected);
  // The property of the same name stays in the schema's own lines.
  const std::vector<std::string> own = texts(with->main_lines);
  // Six spaces mean the line is still nested under properties and S; a component's lines would
  // have only two here.
  EXPECT_NE(std::find(own.begin(), own.end(), "      \"type\": \"object\""), own.end());
}

TEST(HtmlSchemaViewer, CellsAndLineClasses) {
  using coverage::NeededSides;
  // The keys are already sorted, so they take rows 2 to 6 as written. No count is given for
  // minimum, which is not the same as pattern, entered as not measured: the first gets empty
  // cells, the second n/a.
  const Printed p = printed(R"({"maxLength":1,"maximum":2,"minLength":3,"minimum":4,"pattern":"x"})",
                            MapBuilder()
                                .keyword("/maxLength", 0, 3, NeededSides::ValidOnly)
                                .keyword("/maximum", 0, 2, NeededSides::InvalidOnly)
                                .keyword("/minLength", 5, 0, NeededSides::Both)
                                .not_measured("/pattern", 0));
  std::string html;
  render_schema_rows(html, p.lines(), false, 0);
  EXPECT_EQ(html.find("sv-head"), std::string::npos);
  // Only valid hits are needed for maxLength, so its 3 invalid hits show as n/a and do not help:
  // with 0 valid hits the row is l-n.
  EXPECT_NE(html.find("<div class=\"sv-row l-n\"><span class=\"ln\">2</span><span class=\"cell v miss\">0</span>"
                      "<span class=\"cell i na\">n/a</span>"),
            std::string::npos);
  // The reverse case: the missing valid hits are not needed, so 2 invalid hits are enough for l-f.
  EXPECT_NE(html.find("<div class=\"sv-row l-f\"><span class=\"ln\">3</span><span class=\"cell v na\">n/a</span>"
                      "<span class=\"cell i hit\">2</span>"),
            std::string::npos);
  // With both sides needed and only one hit, the row is partial, l-p.
  EXPECT_NE(html.find("<div class=\"sv-row l-p\"><span class=\"ln\">4</span><span class=\"cell v hit\">5</span>"
                      "<span class=\"cell i miss\">0</span>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"sv-row\"><span class=\"ln\">5</span><span class=\"cell v empty\"></span>"
                      "<span class=\"cell i empty\"></span>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"sv-row l-na\"><span class=\"ln\">6</span><span class=\"cell v na\">n/a</span>"
                      "<span class=\"cell i na\">n/a</span>"),
            std::string::npos);
}

TEST(HtmlSchemaViewer, DocumentNamedComponentsShowTheirNameAndNamesAreEscaped) {
  const Printed p = printed(
      R"({"definitions":{"pet.yaml":{"type":"object"},"<b>":{}},"properties":{"p":{"$ref":"#/definitions/pet.yaml"},"q":{"$ref":"#/definitions/%3Cb%3E"}}})");
  const std::string html = rendered(split_schema_block(p.lines(), p.schema->value()), 1);
  // The link text is the bare name for pet.yaml, while the next reference keeps its full text.
  EXPECT_NE(html.find("<a class=\"ref-link\" href=\"#acc1-ref-pet.yaml\">pet.yaml</a>"), std::string::npos);
  EXPECT_NE(html.find("<a class=\"ref-link\" href=\"#acc1-ref-%3Cb%3E\">#/definitions/%3Cb%3E</a>"), std::string::npos);
  // The same name is encoded in two ways: percent-encoded in the href, HTML-escaped in the id. A
  // browser decodes both to <b>, so the link still finds its target.
  EXPECT_NE(html.find("id=\"acc1-ref-&lt;b&gt;\""), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" occurs
// once in "aaa". The part must not be empty, or the search would stay at the same position.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A component already written on the page with the same lines and counts is written without its
// rows, naming the first entry's id for the page's script; any other count writes it in full. The
// name stays escaped in that attribute.
TEST(HtmlSchemaViewer, RepeatedComponentsReferToTheirFirstEntry) {
  const std::string_view schema =
      R"({"definitions":{"<q\">":{"type":"object"},"Tag":{"type":"string"}},"properties":{"a":{"$ref":"#/definitions/Tag"}}})";
  // The first two are separate objects with equal content, so a match between them must come from
  // lines and counts, not identity. The third differs in a single number, 2 valid hits for Tag
  // instead of 1.
  const Printed first = printed(schema, MapBuilder().keyword("/definitions/Tag/type", 1, 0));
  const Printed same = printed(schema, MapBuilder().keyword("/definitions/Tag/type", 1, 0));
  const Printed other = printed(schema, MapBuilder().keyword("/definitions/Tag/type", 2, 0));
  WrittenComponents written;
  // The renders share the record, so the one called first supplies the ids that later copies name.
  const auto render = [&](const Printed& p, std::uint64_t id) {
    std::string out;
    render_schema_block(out, split_schema_block(p.lines(), p.schema->value()), false, id, &written);
    return out;
  };
  const std::string one = render(first, 1);
  const std::string two = render(same, 2);
  const std::string three = render(other, 3);
  EXPECT_EQ(one.find("data-copy"), std::string::npos);
  // The closing quote in the search text keeps classes such as sv-row out of the count.
  EXPECT_EQ(count_of(one, "<div class=\"sv\">"), 3u);  // the main lines and both components
  // The second schema carries its main lines only; both entries point at the first schema's.
  EXPECT_EQ(count_of(two, "<div class=\"sv\">"), 1u);
  // A copy keeps an id of its own, so links within the second schema still land on its own entry.
  EXPECT_NE(two.find("<details class=\"ref-component\" id=\"acc2-ref-Tag\">"), std::string::npos);
  EXPECT_NE(two.find("<div class=\"ref-component-content\" data-copy=\"acc1-ref-Tag\"></div></details>"),
            std::string::npos);
  EXPECT_NE(two.find("data-copy=\"acc1-ref-&lt;q&quot;&gt;\""), std::string::npos);
  EXPECT_NE(two.find("ref-component-stats\">0 of 1 keywords"), std::string::npos);  // its own summary
  // Other counts: Tag in full, the unchanged component still a copy.
  EXPECT_EQ(count_of(three, "<div class=\"sv\">"), 2u);
  // The copy names acc1, where the rows were written, and not acc2, which was itself a copy.
  EXPECT_NE(three.find("data-copy=\"acc1-ref-&lt;q&quot;&gt;\""), std::string::npos);
  EXPECT_EQ(three.find("data-copy=\"acc1-ref-Tag\""), std::string::npos);
  // Without the page's record every entry is written in full.
  EXPECT_EQ(rendered(split_schema_block(same.lines(), same.schema->value()), 4).find("data-copy"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::reports
