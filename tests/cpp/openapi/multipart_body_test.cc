/*
 * Checks the reading of multipart bodies from raw bytes up to the decoded JSON value. The lower
 * tests cover cutting a body into parts, finding the name in a Content-Disposition value and
 * undoing the escapes in that name; the last ones run decode_multipart_body, where a schema
 * decides how the text of a part is read. Bodies are mostly put together with part(), use the
 * boundary "B" and need a closing "--B--" from the caller.
 */
#include "openapi/record/bodies/multipart_body.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using namespace std::string_literals;
using testing::parse;

// A refused body gives "(none)", which cannot be confused with "{}", the result of a readable body
// without named parts. The default schema declares no properties.
std::string decode(std::string_view body, std::string_view schema_text = R"({"type": "object"})",
                   const PropertyDecodings& hints = {}) {
  const json::Value schema = parse(schema_text);
  const auto value = decode_multipart_body(body, "B", schema, hints);
  return value ? json::to_compact(*value) : "(none)";
}

// Extra header lines must each end in CRLF, because the CRLF after them forms the blank line
// before the content. The final CRLF belongs to the delimiter that follows, not to the content.
std::string part(std::string_view disposition, std::string_view content, std::string_view extra = "") {
  return "--B\r\nContent-Disposition: "s + std::string(disposition) + "\r\n" + std::string(extra) + "\r\n" +
         std::string(content) + "\r\n";
}

TEST(ParseMultipartBody, CutsPartsBetweenDelimiters) {
  // Text before the first delimiter and after the close delimiter is ignored, even when the latter
  // contains "--B". The CRLF inside "x\r\ny" is content and must survive, while the one before the
  // next delimiter is cut off.
  const std::string body = "preamble\r\n" + part("form-data; name=\"a\"", "x\r\ny", "Content-Type: text/plain\r\n") +
                           part("form-data", "z") + "--B--\r\nepilogue --B\r\n";
  const auto parts = parse_multipart_body(body, "B");
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "a");
  EXPECT_EQ((*parts)[0].content_type, "text/plain");
  EXPECT_EQ((*parts)[0].body, "x\r\ny");
  EXPECT_FALSE((*parts)[1].name.has_value());
  EXPECT_EQ((*parts)[1].body, "z");
}

// One defect makes the whole body unreadable: the result is empty, and parts already read are not
// handed out.
TEST(ParseMultipartBody, RefusesDefectiveBodiesWhole) {
  std::string fields;
  // The loop adds 31 fields and part() adds Content-Disposition, which makes 32, the largest
  // number accepted. One more field gives 33 and a refusal.
  for (int i = 0; i < 31; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
  const std::string with_32 = part("form-data; name=a", "1", fields) + "--B--";
  const std::string with_33 = part("form-data; name=a", "1", fields + "X-last: v\r\n") + "--B--";
  // A line starting with the boundary counts as a delimiter wherever it stands, so "--Bogus"
  // inside the content is read as "--B" with stray text after it and refused. Blanks and tabs
  // after the boundary are allowed.
  struct Case {
    std::string name;
    std::string body;
    bool reads;
  } cases[] = {
      {"starts with the delimiter", part("form-data; name=a", "1") + "--B--", true},
      {"only a close delimiter", "--B--", true},
      {"blanks after the boundary", "--B \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B--", true},
      {"32 header fields", with_32, true},
      {"33 header fields", with_33, false},
      {"no delimiter", "hello", false},
      {"no close delimiter", part("form-data; name=a", "1"), false},
      {"ends after the boundary", part("form-data; name=a", "1") + "--B", false},
      {"other text after the boundary", "--Bx\r\n\r\n\r\n--B--", false},
      {"boundary inside content", part("form-data; name=a", "1\r\n--Bogus") + "--B--", false},
      {"space before the colon", "--B\r\nContent-Disposition : form-data; name=a\r\n\r\n1\r\n--B--", false},
      {"folded header line", "--B\r\nContent-Disposition: form-data;\r\n name=a\r\n\r\n1\r\n--B--", false},
      {"bare CR in a header", "--B\r\nX: a\rb\r\n\r\n1\r\n--B--", false},
      {"control byte in a value", "--B\r\nX: a\x01" "b\r\n\r\n1\r\n--B--", false},
      {"no blank line", "--B\r\nX: a\r\n--B--", false},
      {"name* alone", part("form-data; name*=utf-8''a", "1") + "--B--", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_multipart_body(c.body, "B").has_value(), c.reads) << c.name;
}

// When the blank line follows the delimiter at once, the part has no header lines of its own. The
// next delimiter does not start a new part then: one nameless part remains, with the content "1"
// of the second.
TEST(ParseMultipartBody, BlankLineRightAfterTheDelimiterMergesParts) {
  const std::string body = "--B\r\n\r\nfirst\r\n" + part("form-data; name=a", "1") + "--B--";
  const auto parts = parse_multipart_body(body, "B");
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_FALSE((*parts)[0].name.has_value());
  EXPECT_EQ((*parts)[0].body, "1");
}

// The result tells three cases apart: a name, no name, and a failure. "name*" alone is a failure,
// but a plain "name" beside it is used. A semicolon inside quotes does not end a parameter, and a
// parameter without "=", such as "flag", ends the search before a later name is seen. Blanks after
// "=" are kept while those at the end are dropped.
TEST(ContentDispositionName, ReadsTheNameParameter) {
  struct Case {
    std::string_view value;
    const char* name;  // nullptr: no name; "!" failure
  } cases[] = {
      {"form-data; name=\"a;b\"", "a;b"},
      {"form-data; filename=\"x; name=y\"; name=z", "z"},
      {"form-data; name=  a  ", "  a"},
      {"form-data; NAME=a", "a"},
      {"form-data; flag; name=a", nullptr},
      {"form-data; name*=utf-8''a", "!"},
      {"form-data; name*=utf-8''a; name=b", "b"},
      {"form-data; name=\"\"", ""},
      {"form-data; name=; x=1", ""},
      {"form-data; name=\"open", "open"},
      {"form-data", nullptr},
      {"form-data; filename=a", nullptr},
  };
  for (const Case& c : cases) {
    const DispositionName name = content_disposition_name(c.value);
    if (c.name == nullptr) {
      EXPECT_TRUE(std::holds_alternative<NoDispositionName>(name)) << c.value;
    } else if (std::string_view(c.name) == "!") {
      EXPECT_TRUE(std::holds_alternative<DispositionNameFailure>(name)) << c.value;
    } else {
      // The type must be settled before std::get, which throws when the variant holds another
      // alternative.
      ASSERT_TRUE(std::holds_alternative<std::string_view>(name)) << c.value;
      EXPECT_EQ(std::get<std::string_view>(name), c.name) << c.value;
    }
  }
}

// Only %0A, %0D and %22 are replaced, with hex digits in either case. Other sequences such as %41
// stay as written, and in "%%0A" the first percent sign is kept without spoiling the escape after
// it.
TEST(UnescapeFormFieldName, ReplacesTheThreeEscapes) {
  EXPECT_EQ(unescape_form_field_name("a%0Ab%0ac%0Dd%0de%22f"), "a\nb\nc\rd\re\"f");
  EXPECT_EQ(unescape_form_field_name("%41%"), "%41%");
  EXPECT_EQ(unescape_form_field_name("%%0A"), "%\n");
  EXPECT_EQ(unescape_form_field_name("plain"), "plain");
}

// One property for each way a part can be read: a number, plain text, a list gathered from
// repeated parts and a JSON object.
constexpr std::string_view kSchema = R"({
  "type": "object",
  "properties": {
    "n": {"type": "integer"},
    "s": {"type": "string"},
    "list": {"type": "array", "items": {"type": "integer"}},
    "doc": {"type": "object"}
  }
})";

// The text "5" becomes a number for "n" but stays text for "s". Repeated names overwrite each
// other unless the property is an array; there a JSON array part adds its elements one by one, so
// [1,2] followed by "3" gives [1,2,3]. A JSON content type makes the part parsed, while text/plain
// leaves the same characters as a string.
TEST(DecodeMultipartBody, ReadsPartsByTheirProperties) {
  struct Case {
    std::string name;
    std::string body;
    std::string value;
  } cases[] = {
      {"typed", part("form-data; name=n", "5") + part("form-data; name=s", "5") + "--B--", R"({"n":5,"s":"5"})"},
      {"later part wins", part("form-data; name=s", "a") + part("form-data; name=s", "b") + "--B--", R"({"s":"b"})"},
      {"array gathers", part("form-data; name=list", "1") + part("form-data; name=list", "2") + "--B--",
       R"({"list":[1,2]})"},
      {"json part", part("form-data; name=doc", R"({"k":[1]})", "Content-Type: application/json\r\n") + "--B--",
       R"({"doc":{"k":[1]}})"},
      {"json part as text", part("form-data; name=s", R"({"k":1})", "Content-Type: text/plain\r\n") + "--B--",
       R"({"s":"{\"k\":1}"})"},
      {"json array spliced", part("form-data; name=list", "[1,2]", "Content-Type: application/json\r\n") +
                                 part("form-data; name=list", "3") + "--B--",
       R"({"list":[1,2,3]})"},
      {"unnamed skipped", part("form-data", "1") + "--B--", "{}"},
      {"empty name", part("form-data; name=\"\"", "x") + "--B--", R"({"":"x"})"},
      {"undeclared", part("form-data; name=other", "7") + "--B--", R"({"other":"7"})"},
      {"escaped name", part("form-data; name=\"a%22b\"", "x") + "--B--", R"({"a\"b":"x"})"},
      {"broken body", part("form-data; name=n", "5"), "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.body, kSchema), c.value) << c.name;
}

// The top level of this schema has no "properties", so there is no declared type to go by and
// "true" is read as a boolean. With properties present, an undeclared field such as "other" keeps
// its text "7" instead.
TEST(DecodeMultipartBody, SchemaWithoutPropertiesTakesThePlainRoad) {
  const std::string body = part("form-data; name=n", "true") + part("form-data; name=j", "[1]",
                                                                     "Content-Type: application/json\r\n") +
                           "--B--";
  EXPECT_EQ(decode(body, R"({"$ref": "#/$defs/o", "$defs": {"o": {"type": "object"}}})"), R"({"j":[1],"n":true})");
}

}  // namespace
}  // namespace kestrova::openapi
