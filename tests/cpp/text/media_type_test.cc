/*
 * Tests the media type parser, the MediaType value it returns, the matching of media ranges, and
 * the classifiers for plain text, XML and JSON. The two parser tests go through describe, which
 * flattens a parse or its error into one line. Later tests check that the value survives being
 * copied and moved and that its serialized form parses back equal. The classifiers are tested on
 * bare strings, without a parse.
 */
#include "text/media_type.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::text {
namespace {

// The parse as one line: essence, then each parameter as name=[value].
std::string describe(std::string_view text) {
  auto parsed = parse_media_type(text);
  if (!parsed) return "error: " + parsed.error().message();
  std::string out(parsed->essence());
  // Parameters are printed in the order they are stored, duplicates included. The brackets make an
  // empty value visible as [] and show where a value with spaces ends.
  for (const MediaTypeParameter& parameter : parsed->parameters()) {
    out += " " + parameter.name + "=[" + parameter.value + "]";
  }
  return out;
}

// Type, subtype and parameter names are lowered, but values keep their case, so "CHARSET=UTF-8"
// would read charset=[UTF-8]. Empty places between semicolons are skipped, while an empty value is
// accepted if quoted. Wildcards parse like other names, which the range tests below rely on.
TEST(ParseMediaType, ReadsTypeSubtypeAndParameters) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON", "application/json"},
      {"text/plain; charset=UTF-8", "text/plain charset=[UTF-8]"},
      {"text/plain;CHARSET=utf-8;format=flowed", "text/plain charset=[utf-8] format=[flowed]"},
      {"  multipart/form-data ;\tboundary=----x  ", "multipart/form-data boundary=[----x]"},
      {"text/plain; title=\"a \\\"b\\\" \\\\ c;d\"", "text/plain title=[a \"b\" \\ c;d]"},
      {"text/plain; empty=\"\"", "text/plain empty=[]"},
      {"text/plain; a=1; a=2", "text/plain a=[1] a=[2]"},
      {"text/plain;", "text/plain"},
      {"text/plain;;a=b;", "text/plain a=[b]"},
      {"*/*", "*/*"},
      {"application/*", "application/*"},
      {"application/vnd.api+json;ext=\"https://x/y\"", "application/vnd.api+json ext=[https://x/y]"},
      {"text/plain; q=\"\xc3\xa9\"", "text/plain q=[\xc3\xa9]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), c.expected) << c.text;
}

// The index tells where reading stopped, which may be the end of the text: "json" reports the
// missing slash at 4. An unterminated string is the exception and points back to its opening
// quote, at 14 in both rows. Spaces around '=' are refused, and so is an empty value without
// quotes. CR and LF are not trimmed as space and tab are, so "text/plain\r\n" fails at index 10.
TEST(ParseMediaType, RefusesTextsThatAreNoMediaType) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", "invalid type at index 0"},
      {"   ", "invalid type at index 3"},
      {"json", "missing '/' at index 4"},
      {"text; charset=x", "missing '/' at index 4"},
      {"/json", "invalid type at index 0"},
      {"te xt/plain", "missing '/' at index 2"},
      {"text/", "invalid subtype at index 5"},
      {"text/plain/x", "invalid subtype at index 10"},
      {"text/pl@in", "invalid subtype at index 7"},
      {"text/plain x", "invalid parameter at index 11"},
      {"text/plain; charset", "invalid parameter at index 19"},
      {"text/plain; =x", "invalid parameter at index 12"},
      {"text/plain; a=", "invalid parameter at index 14"},
      {"text/plain; a = b", "invalid parameter at index 13"},
      {"text/plain; a=b c", "invalid parameter at index 16"},
      {"text/plain; a=\"b\"c", "invalid parameter at index 17"},
      {"text/plain; a=\"b", "unterminated quoted string at index 14"},
      {"text/plain; a=\"b\\", "unterminated quoted string at index 14"},
      {"text/plain; a=\"\x01\"", "invalid parameter at index 15"},
      {"text/plain\r\n", "invalid subtype at index 10"},
      {"\xc3\xa9/plain", "invalid type at index 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), "error: " + std::string(c.expected)) << c.text;
}

TEST(MediaType, KeepsSourceAndSplitsTheEssence) {
  auto parsed = parse_media_type(" Application/Problem+JSON; Charset=utf-8");
  ASSERT_TRUE(parsed);
  // The source is kept exactly as given, with its leading space and capitals, while the essence is
  // lowered.
  EXPECT_EQ(parsed->source(), " Application/Problem+JSON; Charset=utf-8");
  EXPECT_EQ(parsed->essence(), "application/problem+json");
  EXPECT_EQ(parsed->type(), "application");
  EXPECT_EQ(parsed->subtype(), "problem+json");
  EXPECT_EQ(parsed->suffix(), "json");
  EXPECT_EQ(parsed->parameter("CHARSET"), "utf-8");
  EXPECT_EQ(parsed->parameter("boundary"), std::nullopt);

  // The suffix is what follows the last '+': "a+b+xml" gives "xml", and "+json" gives "json"
  // although nothing stands before the sign.
  EXPECT_EQ(parse_media_type("application/xml")->suffix(), std::nullopt);
  EXPECT_EQ(parse_media_type("application/a+b+xml")->suffix(), "xml");
  EXPECT_EQ(parse_media_type("application/+json")->suffix(), "json");
  // The first of two parameters of one name answers.
  EXPECT_EQ(parse_media_type("text/plain; a=1; A=2")->parameter("a"), "1");
}

// The essence may be read from the stored source or from a lowered copy, at differing offsets, so
// copying and moving must keep it tied to the object's own storage.
TEST(MediaType, TheEssenceReadsAlikeWhereverItStandsInTheSource) {
  // Lower case (read from the source) and capitals (lowered into a copy), at offset 0 and later.
  for (const std::string_view text : {"application/json", " \tapplication/json ; x=1", "Application/JSON",
                                      "  APPLICATION/json;x=1"}) {
    std::optional<MediaType> kept;
    {
      auto parsed = parse_media_type(text);
      ASSERT_TRUE(parsed) << text;
      // The parse result is destroyed at the end of this block. An essence still pointing into it
      // would dangle in the checks that follow.
      kept = *parsed;  // a copy that outlives the parse
    }
    EXPECT_EQ(kept->essence(), "application/json") << text;
    EXPECT_EQ(kept->type(), "application") << text;
    EXPECT_EQ(kept->subtype(), "json") << text;
    // Short strings usually live inside the string object, so a move can give the characters a new
    // address. A pointer kept from the old object would then be wrong.
    const MediaType moved = std::move(*kept);
    EXPECT_EQ(moved.essence(), "application/json") << text;
    // "application/json" is 16 characters long, so this compares the essence alone and leaves out
    // parameters.
    EXPECT_EQ(moved.serialize().substr(0, 16), "application/json") << text;
    // Equality does not depend on the source text: the serialized form is spelled differently from
    // some of these inputs and must still compare equal.
    EXPECT_EQ(moved, *parse_media_type(std::string(moved.serialize()))) << text;
  }
  EXPECT_EQ(*parse_media_type("Text/Plain"), *parse_media_type(" text/plain"));
}

// Serializing writes "; " before each parameter and quotes a value only if it needs quotes. So
// "token" loses its quotes, while "x y", the empty value and one holding a quote or backslash keep
// them. Empty parameters disappear.
TEST(MediaType, SerializesToATextThatParsesBackEqual) {
  struct Case {
    const char* text;
    const char* serialized;
  } cases[] = {
      {"TEXT/Plain;Charset=UTF-8", "text/plain; charset=UTF-8"},
      {"text/plain; a=\"x y\"; b=\"\"; c=\"q\\\"\\\\\"", "text/plain; a=\"x y\"; b=\"\"; c=\"q\\\"\\\\\""},
      {"text/plain; a=\"token\"", "text/plain; a=token"},
      {"*/*;;", "*/*"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_media_type(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->serialize(), c.serialized);
    auto again = parse_media_type(parsed->serialize());
    ASSERT_TRUE(again) << c.serialized;
    EXPECT_EQ(*again, *parsed) << c.text;
  }
}

TEST(MediaRange, MatchesAndSpecificity) {
  // Dereferences without a check, so the texts passed here must be valid media types.
  const auto media = [](const char* text) { return *parse_media_type(text); };
  struct Case {
    const char* range;
    const char* type;
    bool matches;
  } cases[] = {
      {"*/json", "text/json", true},
      {"application/*", "application/xml", true},
      {"*/*", "image/png", true},
      {"Application/JSON", "application/json", true},
      {"application/*", "text/plain", false},
      {"application/json", "application/*", false},
      {"text/*", "text/*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(media_range_matches(media(c.range), media(c.type)), c.matches) << c.range << " " << c.type;
  }
  // Specificity is the number of halves that are not wildcards, from 0 to 2, whichever half is
  // concrete.
  EXPECT_EQ(media_range_specificity(media("*/*")), 0);
  EXPECT_EQ(media_range_specificity(media("text/*")), 1);
  EXPECT_EQ(media_range_specificity(media("*/json")), 1);
  EXPECT_EQ(media_range_specificity(media("text/plain")), 2);
}

// The raw text is judged as it stands. "text/" counts as plain although parse_media_type refuses
// it for its empty subtype, and "Text/plain" does not because capitals are not folded. The two
// classes can overlap, as the row with a charset parameter expects.
TEST(MediaTypeClasses, PlainTextAndXml) {
  struct Case {
    std::string_view text;
    bool plain;
    bool xml;
  };
  const Case cases[] = {
      {"text/plain", true, false},          {"text/", true, false},
      {"text/json", false, false},          {"text/yaml", false, false},
      {"text/xml", false, true},            {"text/xml; charset=utf-8", true, true},
      {"text/vnd.a+xml", false, true},      {"text/+xml", false, true},
      {"text/a+json", false, false},        {"text/+json", false, false},
      {"Text/plain", false, false},         {"application/atom+xml", false, true},
      {"application/xml", false, true},     {"not a media type", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_plain_text_media_type(c.text), c.plain) << c.text;
    EXPECT_EQ(is_xml_media_type(c.text), c.xml) << c.text;
  }
}

// Here "json" must be the whole subtype or its + suffix, so "json-patch" is refused. The subtype
// "x-json" counts under application but not under text, and "jose" needs its "+jwe" ending.
TEST(MediaTypeClasses, JsonLike) {
  struct Case {
    std::string_view type;
    std::string_view subtype;
    bool expected;
  };
  const Case cases[] = {
      {"application", "json", true},       {"application", "vnd.api+json", true}, {"application", "+json", true},
      {"application", "jwt", true},        {"application", "x-json", true},       {"application", "jose+jwe", true},
      {"text", "json", true},              {"application", "json-patch", false},  {"application", "xml", false},
      {"text", "x-json", false},           {"application", "jose", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_json_media_type(c.type, c.subtype), c.expected) << c.subtype;
}

}  // namespace
}  // namespace kestrova::text
