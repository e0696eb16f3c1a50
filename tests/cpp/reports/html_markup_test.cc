/*
 * Pins the exact strings that the building blocks of an HTML report produce: escaped text, path
 * templates, anchors, slugs, example sources, coverage cards, status classes and decimals. Most
 * tests run a local table through the functions and compare byte for byte, with the input streamed
 * so that a failure names its row. The escapers get a second test that walks the code points,
 * because a table can't prove that nothing else is replaced. Anchor tests pass one set of used
 * names through several calls, so their order matters.
 */
#include "reports/html_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace kestrova::reports {
namespace {

// Lets functions that append to a string be compared by value. The buffer starts empty, so the
// result is what that one call wrote.
template <class F>
std::string appended(F f, std::string_view text) {
  std::string out;
  f(out, text);
  return out;
}

// Every escaper writes what would act on the display instead of showing as U+FFFD: the C0 and C1
// controls, DEL, the line and paragraph separators, the bidirectional marks, embeddings, overrides
// and isolates, and ill-formed UTF-8; prose keeps tab, line feed and carriage return, the path
// escapers write them as U+FFFD too. Letters of either direction stay.
TEST(HtmlMarkup, Escapers) {
  // An empty path column stands for the prose column. Just the white space row fills both, since
  // that is where the two kinds of escaper part.
  struct Case {
    std::string_view input;
    std::string_view text;
    std::string_view attr;
    std::string_view path_text = {};  // empty: as `text`
    std::string_view path_attr = {};  // empty: as `attr`
  };
  // The row that starts with a NUL gives its length, as a plain literal would end at that byte: 1
  // + 1 + 2 + 2 + 2 = 8 bytes for five characters. No valid sequence begins ED A0, so the
  // surrogate row's three bytes are replaced one by one, while E2 80 is a valid start cut short
  // and gives one U+FFFD.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;\"c'", "a&lt;b&gt;&amp;&quot;c'"},
      {"no\u00A0break", "no&nbsp;break", "no\u00A0break"},
      {"\u00E9\u00A0\u00C2", "\u00E9&nbsp;\u00C2", "\u00E9\u00A0\u00C2"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"/txt.\u202Eexe/<x>", "/txt.\uFFFDexe/&lt;x&gt;", "/txt.\uFFFDexe/&lt;x&gt;"},
      {"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"/a\u2028b\u2029\x1b[\xc2\x9b\"", "/a\uFFFDb\uFFFD\uFFFD[\uFFFD\"", "/a\uFFFDb\uFFFD\uFFFD[\uFFFD&quot;"},
      // The marks that set a direction: a right-to-left mark before each of two segments draws
      // them in reverse order.
      {"/users/\u200F1/\u200F2", "/users/\uFFFD1/\uFFFD2", "/users/\uFFFD1/\uFFFD2"},
      {"/\u200E\u200F\u061C/\u05E9\u05DC/", "/\uFFFD\uFFFD\uFFFD/\u05E9\u05DC/", "/\uFFFD\uFFFD\uFFFD/\u05E9\u05DC/"},
      {std::string_view("\0\x7F\u0080\u009F\u00A1", 8), "\uFFFD\uFFFD\uFFFD\uFFFD\u00A1",
       "\uFFFD\uFFFD\uFFFD\uFFFD\u00A1"},
      // One U+FFFD per ill-formed sequence, as a browser decodes the page: a lone byte, a sequence
      // cut short, an encoded surrogate.
      {std::string_view("/a\xFF\u00A0b", 6), "/a\uFFFD&nbsp;b", "/a\uFFFD\u00A0b"},
      {"\xE2\x80<\xF0\x9F\x98", "\uFFFD&lt;\uFFFD", "\uFFFD&lt;\uFFFD"},
      {"\xED\xA0\x80!", "\uFFFD\uFFFD\uFFFD!", "\uFFFD\uFFFD\uFFFD!"},
      {"a\tb\nc\r\nd", "a\tb\nc\r\nd", "a\tb\nc\r\nd", "a\uFFFDb\uFFFDc\uFFFD\uFFFDd", "a\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\u200D\u2027\u202F\u2065\u206A\u061B\u061D\U0001F600", "\u200D\u2027\u202F\u2065\u206A\u061B\u061D\U0001F600",
       "\u200D\u2027\u202F\u2065\u206A\u061B\u061D\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appended(escape_text, c.input), c.text) << c.input;
    EXPECT_EQ(appended(escape_attr, c.input), c.attr) << c.input;
    EXPECT_EQ(appended(escape_path_text, c.input), c.path_text.empty() ? c.text : c.path_text) << c.input;
    EXPECT_EQ(appended(escape_path_attr, c.input), c.path_attr.empty() ? c.attr : c.path_attr) << c.input;
    const std::string path_text(c.path_text.empty() ? c.text : c.path_text);
    // shown_path is the path text before entities.
    std::string shown = shown_path(c.input);
    // U+FFFD passes through the escaper unchanged, so escaping the shown form again adds just the
    // entities.
    std::string escaped;
    escape_path_text(escaped, shown);
    EXPECT_EQ(escaped, path_text) << c.input;
  }
}

// Every code point, one at a time between two letters: exactly those of the set come out as U+FFFD,
// from every escaper; the rest come out as themselves (or their entity).
TEST(HtmlMarkup, EscapersReplaceExactlyTheCharactersThatActOnTheDisplay) {
  // Tab, line feed and carriage return are settled first: they are below 0x20, and the range test
  // would otherwise put them in the set for prose as well.
  const auto in_set = [](char32_t c, bool path) {
    if (c == U'\t' || c == U'\n' || c == U'\r') return path;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  };
  // Does not check for surrogates, which the loop below leaves out. U+202E takes the third branch:
  // 0xE0 | 2, 0x80 | 0 and 0x80 | 0x2E give E2 80 AE.
  const auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  std::size_t replaced = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form; encoded anyway, they would come out as three U+FFFD, like the
    // ED A0 80 row above.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string input = "a" + utf8(c) + "b";
    for (const bool path : {false, true}) {
      const std::string text = appended(path ? escape_path_text : escape_text, input);
      const std::string attr = appended(path ? escape_path_attr : escape_attr, input);
      if (in_set(c, path)) {
        ASSERT_EQ(text, "a\uFFFDb") << static_cast<std::uint32_t>(c);
        ASSERT_EQ(attr, "a\uFFFDb") << static_cast<std::uint32_t>(c);
        ++replaced;
      } else {
        // An entity is recognised by its frame, an ampersand after the a and a semicolon before
        // the b. Which entity belongs to which character is pinned by the table above.
        ASSERT_TRUE(text == input || (text.starts_with("a&") && text.ends_with(";b"))) << static_cast<std::uint32_t>(c);
        ASSERT_TRUE(attr == input || (attr.starts_with("a&") && attr.ends_with(";b"))) << static_cast<std::uint32_t>(c);
      }
    }
  }
  // 29 C0 controls besides the white space, DEL and 32 C1 controls, three marks, two separators,
  // five embeddings and overrides, four isolates; the path escapers add the three white spaces.
  EXPECT_EQ(replaced, 2u * 76u + 3u);
}

TEST(HtmlMarkup, CodeSpansAndPathTemplates) {
  struct Case {
    std::string_view input;
    std::string_view code_spans;
    std::string_view path;
  };
  // A span needs two backticks: the fifth one in the first row has no partner and stays as text,
  // and two in a row give an empty code element. A parameter runs from a brace to the first
  // closing one, so a{b{c}d} marks {b{c} and leaves d} outside.
  const Case cases[] = {
      {"use `a` and `b<` then `c", "use <code>a</code> and <code>b&lt;</code> then `c",
       "use `a` and `b&lt;` then `c"},
      {"``x", "<code></code>x", "``x"},
      {"/pets/{petId}/toys", "/pets/{petId}/toys", "/pets/<span class=\"var\">{petId}</span>/toys"},
      {"/a/{id", "/a/{id", "/a/{id"},
      {"a{b{c}d}", "a{b{c}d}", "a<span class=\"var\">{b{c}</span>d}"},
      {"/x/{<i>}", "/x/{&lt;i&gt;}", "/x/<span class=\"var\">{&lt;i&gt;}</span>"},
      // Bidirectional controls show as U+FFFD everywhere, inside a path's parameter too.
      {"/a\u202E{x\u2069}b", "/a\uFFFD{x\uFFFD}b", "/a\uFFFD<span class=\"var\">{x\uFFFD}</span>b"},
      // A code span quotes one value: its white space shows as the path's does; the prose keeps it.
      {"see `a\tb\n`\nthen", "see <code>a\uFFFDb\uFFFD</code>\nthen", "see `a\uFFFDb\uFFFD`\uFFFDthen"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appended(escape_with_code_spans, c.input), c.code_spans) << c.input;
    EXPECT_EQ(appended(render_path_template, c.input), c.path) << c.input;
  }
}

// The anchor is op-, the method, a hyphen and the path, lower-cased and with a hyphen for what is
// neither letter nor digit. Runs are kept, so /pets/{petId} becomes -pets--petid- with two hyphens
// for the slash and brace.
TEST(HtmlMarkup, OperationAnchorsAreLowerCasedAndMadeUnique) {
  EXPECT_EQ(operation_anchor("get", "/pets/{petId}"), "op-get--pets--petid-");
  EXPECT_EQ(operation_anchor("delete", "/\u00DCber/{x}"), "op-delete--\u00FCber--x-");
  // Full lower-case mapping may lengthen a character; non-letters map to one "-" each.
  EXPECT_EQ(operation_anchor("get", "/\u0130/\u00A0"), "op-get--i\u0307--");
  EXPECT_EQ(operation_anchor("get", "/caf\u00E9s 2"), "op-get--caf\u00E9s-2");
  // A byte that is not UTF-8 is one separator.
  EXPECT_EQ(operation_anchor("put", std::string_view("/a\xFFz", 4)), "op-put--a-z");

  // The set gathers the names handed out, suffixed ones included, so the last call finds
  // op-get--a-2 taken by the second call and gets a suffix of its own.
  std::unordered_set<std::string> used;
  EXPECT_EQ(unique_anchor("op-get--a", used), "op-get--a");
  EXPECT_EQ(unique_anchor("op-get--a", used), "op-get--a-2");
  EXPECT_EQ(unique_anchor("op-get--a", used), "op-get--a-3");
  EXPECT_EQ(unique_anchor("op-get--a-2", used), "op-get--a-2-2");
}

TEST(HtmlMarkup, GroupSlugsAndOrder) {
  struct Case {
    std::string_view name;
    std::string_view slug;
  };
  // Unlike an operation's anchor, a slug folds a run of separators into one hyphen and drops those
  // at the ends. A name with no letter or digit leaves nothing and becomes group.
  const Case cases[] = {
      {"", "group"},          {"pets", "pets"},      {"Pets", "pets"},
      {"Pet Store / Orders", "pet-store-orders"},    {"  --Pets--  ", "pets"},
      {"!!!", "group"},       {"Caf\u00E9", "caf\u00E9"}, {"\u00DCber uns", "\u00FCber-uns"},
      {"v2", "v2"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_slug(c.name), c.slug) << c.name;

  std::unordered_set<std::string> used;
  EXPECT_EQ(unique_anchor(group_slug(""), used), "group");
  EXPECT_EQ(unique_anchor(group_slug("?"), used), "group-2");

  // The arguments are the slug and name of one group, then of the other. The slug other sorts
  // last, equal slugs fall back to the names, where P comes before p by byte value, and a group is
  // not less than itself, as a sort needs.
  EXPECT_TRUE(group_less("zzz", "zzz", "other", "other"));
  EXPECT_FALSE(group_less("other", "other", "zzz", "zzz"));
  EXPECT_TRUE(group_less("a", "a", "b", "b"));
  EXPECT_TRUE(group_less("pets", "Pets", "pets", "pets"));
  EXPECT_FALSE(group_less("pets", "pets", "pets", "Pets"));
  EXPECT_FALSE(group_less("other", "other", "other", "other"));
}

TEST(HtmlMarkup, PropertyPathAndExampleSource) {
  using V = std::vector<std::string_view>;
  // A name under components/schemas opens the path, one under definitions does not. Tokens such as
  // items add nothing, and in a run of properties tokens just the last leads to a name, here x.
  EXPECT_EQ(property_path("/components/schemas/Pet/properties/owner/properties/name"), (V{"Pet", "owner", "name"}));
  EXPECT_EQ(property_path("/definitions/Pet/properties/name"), (V{"name"}));
  EXPECT_EQ(property_path("/properties/properties/properties/x"), (V{"x"}));
  EXPECT_EQ(property_path("/properties/a/items/properties/b"), (V{"a", "b"}));
  EXPECT_EQ(property_path(""), V{});

  struct Case {
    std::string_view pointer;
    std::string_view source;
  };
  // The last token decides: example and default follow the property names after a dot, and an
  // index under examples joins that word, as in examples[1]. A pointer with another ending shows
  // its last token alone, so /properties/a/enum/2 gives 2, and an empty one falls back to example.
  const Case cases[] = {
      {"", "example"},
      {"/", "example"},
      {"/example", "example"},
      {"/default", "default"},
      {"/properties/owner/properties/name/example", "owner.name.example"},
      {"/components/schemas/Pet/properties/tags/examples/1", "Pet.tags.examples[1]"},
      {"/examples/0", "examples[0]"},
      {"/items/default", "default"},
      {"/properties/a/enum/2", "2"},
      // Names are pointer tokens: read back unescaped, never split at a dot.
      {"/properties/a~1b/properties/c~0d/example", "a/b.c~d.example"},
      {"/properties/x~1y", "x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(example_source(c.pointer).text(), c.source) << c.pointer;
  using P = std::vector<std::string>;
  // The parts are checked as well because text() joins them with dots, where v1.2 and a.b would
  // read like four names.
  EXPECT_EQ(example_source("/properties/v1.2/properties/a.b/default").parts, (P{"v1.2", "a.b", "default"}));
  EXPECT_EQ(example_source("/properties/v1.2/examples/0").parts, (P{"v1.2", "examples[0]"}));
}

TEST(HtmlMarkup, CardStates) {
  struct Case {
    std::uint64_t covered;
    std::uint64_t total;
    CardKind kind;
    std::string_view state_class;
    std::string_view percent;
    std::string_view subtitle;
    double ratio;
  };
  // Percentages are cut to one decimal, not rounded: 1234 of 12345 is 9.9959 and shows 9.9, and 1
  // of 3000 shows 0.0 while still partial. A total of zero is a state of its own with ratio 0, as
  // there is no quotient to take.
  const Case cases[] = {
      {0, 0, CardKind::Neutral, "state-neutral", "\u2014", "not declared", 0},
      {0, 5, CardKind::Uncovered, "state-uncovered", "0", "none done", 0},
      {3, 3, CardKind::Covered, "state-covered", "100", "3 of 3 done", 100},
      {3, 12, CardKind::Partial, "state-partial", "25.0", "3 of 12 done", 25},
      {2, 3, CardKind::Partial, "state-partial", "66.6", "2 of 3 done", 200.0 / 3.0},
      {1, 1000, CardKind::Partial, "state-partial", "0.1", "1 of 1000 done", 0.1},
      {1, 3000, CardKind::Partial, "state-partial", "0.0", "1 of 3000 done", 100.0 / 3000.0},
      {999, 99999, CardKind::Partial, "state-partial", "0.9", "999 of 99999 done", 99900.0 / 99999.0},
      {1234, 12345, CardKind::Partial, "state-partial", "9.9", "1234 / 12345 done", 123400.0 / 12345.0},
      {12345, 12345, CardKind::Covered, "state-covered", "100", "12345 / 12345 done", 100},
  };
  for (const Case& c : cases) {
    const CardState card = card_state(c.covered, c.total, "done", "none done");
    EXPECT_EQ(card.kind, c.kind) << c.covered << "/" << c.total;
    EXPECT_EQ(card.state_class, c.state_class);
    EXPECT_EQ(card_percent_text(card), c.percent) << c.covered << "/" << c.total;
    EXPECT_EQ(card_subtitle_text(card), c.subtitle);
    EXPECT_DOUBLE_EQ(card.ratio, c.ratio);
  }
}

TEST(HtmlMarkup, StatusClasses) {
  struct Case {
    std::string_view status;
    std::string_view cls;
  };
  // White space around a status is trimmed, U+00A0 included. The first digit, 1 to 5, picks the
  // class; what fits none of them, such as 6XX, falls to default.
  const Case cases[] = {
      {"101", "info"},      {" 2XX\t", "success"}, {"\u00A0302", "redirect"}, {"404", "client"},
      {"5XX", "server"},    {"DEFAULT", "default"}, {"default", "default"},    {"6XX", "default"},
      {"", "default"},      {"  ", "default"},      {"x", "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_class(c.status), c.cls) << c.status;
}

TEST(HtmlMarkup, ShortestDecimalsAndExampleOrder) {
  // A generic lambda keeps the argument's type, which matters: the digits need to identify a float
  // or a double, so 200 / 3 as a float ends at 66.666664.
  const auto text = [](auto value) {
    std::string out;
    append_shortest_decimal(out, value);
    return out;
  };
  EXPECT_EQ(text(100.0), "100");
  EXPECT_EQ(text(0.0), "0");
  EXPECT_EQ(text(87.5), "87.5");
  EXPECT_EQ(text(100.0 / 3.0), "33.333333333333336");
  EXPECT_EQ(text(200.0f / 3.0f), "66.666664");
  EXPECT_EQ(text(1e-7), "0.0000001");

  std::vector<ExampleEntry> entries{
      {"Query", {{"b"}}}, {"Body: application/json", {{"x"}}}, {"Query", {{"a"}}}, {"Path", {{"p"}}}};
  // Sorts by location alone and keeps the order of equals: the two Query entries stay b before a.
  sort_example_entries(entries);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].location, "Body: application/json");
  EXPECT_EQ(entries[1].location, "Path");
  EXPECT_EQ(entries[2].source.text(), "b");
  EXPECT_EQ(entries[3].source.text(), "a");
}

}  // namespace
}  // namespace kestrova::reports
