/*
 * Checks how an XML body is turned into a JSON value. The bytes are decoded first, by byte order
 * mark or declared encoding; then elements and attributes become object members, repeated elements
 * become arrays and text becomes scalars. XmlHints, keyed by property name with "" for the root,
 * steer types, attributes, renames and wrapped arrays; without them the text alone decides. Every
 * test but the direct ones of xml_text_to_value goes through read(), which folds results and
 * errors into one string so that tables can hold both.
 */
#include "openapi/record/bodies/xml_body.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "openapi/record/values/value_coercion.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using namespace std::string_literals;
using testing::parse;
using validator::numbers::JsonTypeSet;

using namespace testing::type_bits;

// The value as compact JSON, or "!" and the error kind's number.
std::string read(std::string_view body, const XmlHints& hints = {}) {
  const auto value = parse_xml_body(hints, body);
  // Compact JSON never starts with "!", so an error cannot be mistaken for a value.
  if (!value) return "!" + std::to_string(static_cast<int>(value.error().kind));
  return json::to_compact(*value);
}

// The digits are the numeric values of the error kinds, so reordering that enumeration changes
// what these constants have to say.
const std::string kMalformed = "!0", kUnsupported = "!1", kUndecodable = "!2", kEof = "!3", kUnexpected = "!4",
                  kTooDeep = "!5";

// Sets only the types; tests that need the attribute flag, wrapping or renames add them to the
// node afterwards.
XmlNode typed_node(std::uint8_t types) {
  XmlNode node;
  node.types = JsonTypeSet(types);
  return node;
}

// A type set of 0 means that no hint is given. Then "1" is read as a number and "null" stays a
// string, whereas with types admitted null and boolean come before integer, so "0" with boolean
// and integer gives false.
TEST(XmlTextToValue, ReadsByTypes) {
  // Integers end at 9223372036854775807 here, below the limit for parameter text. One more stays a
  // string when only integer is admitted and becomes a double when there is no hint.
  struct Case {
    std::string_view text;
    std::uint8_t types;
    std::string_view value;
  } cases[] = {
      {"5", 0, "5"},           {"5", kStr, "\"5\""},       {"5", kNum, "5.0"},
      {"5", kInt, "5"},        {"5", kBool, "\"5\""},      {" 5 ", 0, "\" 5 \""},
      {"TRUE", 0, "true"},     {"1", 0, "1"},              {"null", 0, "\"null\""},
      {"null", kNull | kStr, "null"}, {"1", kBool, "true"}, {"0", kBool | kInt, "false"},
      {"-0", kInt, "0"},       {"+007", kInt, "7"},        {"1.50", kNum, "1.5"},
      {"1.5", kInt | kStr, "\"1.5\""}, {"9223372036854775808", kInt, "\"9223372036854775808\""},
      {"9223372036854775808", 0, "9.223372036854776e+18"}, {"1e400", kNum, "\"1e400\""},
      {"inf", kNum, "\"inf\""}, {"NaN", 0, "\"NaN\""},     {"+", kInt, "\"+\""},
      {"", 0, "\"\""},         {"", kInt, "\"\""},         {".5", kNum, "0.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_compact(xml_text_to_value(c.text, JsonTypeSet(c.types))), c.value)
        << c.text << " " << int(c.types);
  }
}

// XML text and parameter text read numbers with the one reader: the same finite texts give the
// same numbers; a magnitude beyond the double range is never read as 0.0 (XML keeps the text as a
// string, parameter text reads it as null like "Infinity"), while one below it reads as zero.
TEST(XmlTextToValue, ReadsNumbersAsParameterTextDoes) {
  // A 1 with 400 zeros is 1e400, beyond the largest double of about 1.8e308. With "e-500" appended
  // it is 1e-100, which fits, so the range can only be judged after the exponent has been applied.
  const std::string huge = "1" + std::string(400, '0');
  // This is 1e-401, too small for a double, and it is expected to read as zero.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string quoted_huge = "\"" + huge + "\"";
  struct Case {
    std::string text;
    std::string xml;
    std::string parameter;
  } cases[] = {
      {"1.50", "1.5", "1.5"},
      {"-.5e1", "-5.0", "-5.0"},
      {"+7.", "7.0", "7.0"},
      {"1e400", "\"1e400\"", "null"},
      {"-1e400", "\"-1e400\"", "null"},
      {huge, quoted_huge, "null"},
      {"-" + huge, "\"-" + huge + "\"", "null"},
      {huge + "e-500", "1e-100", "1e-100"},
      {"1e-400", "0.0", "0.0"},
      {tiny, "0.0", "0.0"},
      {"-1e-400", "-0.0", "-0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_compact(xml_text_to_value(c.text, JsonTypeSet(kNum))), c.xml) << c.text;
    const json::Value& any = new_empty_object();
    EXPECT_EQ(json::to_compact(coerce_scalar_text(c.text, testing::typed(kNum), NestedStyle{}, any, any)), c.parameter)
        << c.text;
  }
  // Without hints an element's text and an attribute read the same way.
  EXPECT_EQ(read("<a>" + huge + "</a>"), quoted_huge);
  EXPECT_EQ(read("<a n=\"" + huge + "\"/>"), "{\"n\":" + quoted_huge + "}");
  EXPECT_EQ(read("<a n=\"" + huge + "e-500\"/>"), R"({"n":1e-100})");
}

// A body with no root element gives null, even if it holds a comment or declaration. After the
// root only whitespace and comments may follow; a second root, text or a DOCTYPE is unexpected
// content. A no-break space is not XML whitespace, so before the root it makes the body malformed.
TEST(ParseXmlBody, TopLevelContent) {
  struct Case {
    std::string body;
    std::string value;
  } cases[] = {
      {"", "null"},
      {" \r\n\t", "null"},
      {"<!-- only -->", "null"},
      {"<?xml version=\"1.0\"?>", "null"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<a>1</a>\n<!-- after -->", "1"},
      {"<a>1</a><b/>", kUnexpected},
      {"<a>1</a>x", kUnexpected},
      {"<a>1</a> \r\n ", "1"},
      {"<a>1</a><!DOCTYPE a>", kUnexpected},
      {"\u00A0<a/>", kMalformed},
      {"<a>1", kEof},
      {"<a>1</b>", kMalformed},
      {"<a>&</a>", kMalformed},
      {"<a x='1' x='2'/>", kMalformed},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.body), c.value) << c.body;
}

TEST(ParseXmlBody, EncodingFromMarkOrDeclaration) {
  // FF FE is the little-endian UTF-16 mark, which is why the loop below writes each character's
  // low byte first and a zero byte after it.
  std::string utf16 = "\xFF\xFE"s;
  // The s suffix matters: looping over a plain literal would also visit its terminating null
  // character and append it to the body.
  for (const char c : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>"s) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  // The bytes C3 A9 are two characters in the UTF-16 text: the mark wins over the declaration.
  EXPECT_EQ(read(utf16), "\"\u00C3\u00A9\"");
  // An unknown label and an undecodable text are different errors. "klingon" is no encoding at
  // all, while "iso-2022-kr" is a recognized label whose content is refused. Without a declaration
  // the bytes are taken as UTF-8, so a lone FF fails.
  struct Case {
    std::string body;
    std::string value;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "\"\u00E9\""},
      {"<?xml version='1.0' encoding='Latin1'?><a>\xE9</a>", "\"\u00E9\""},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>", "\"x\""},
      {"<?xml version=\"1.0\" encoding=\"klingon\"?><a/>", kUnsupported},
      {"<?xml version=\"1.0\" encoding=\"iso-2022-kr\"?><a/>", kUndecodable},
      {"<a>\xFF</a>", kUndecodable},
      {"\xEF\xBB\xBF<a>1</a>", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.body), c.value) << c.body;
}

// Labels are trimmed as the encoding standard trims them, and a label the standard knows is read
// even where an XML declaration could not write it. Two attributes whose prefixes are bound to one
// namespace are one attribute written twice.
TEST(ParseXmlBody, PaddedLabelsAndNamespacedDuplicates) {
  // Duplicates are judged by namespace and local name, but result keys carry only the local name.
  // Two attributes "k" from different namespaces are therefore well formed, yet land on one key,
  // where the later one wins.
  struct Case {
    std::string body;
    std::string value;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\" UTF-8 \"?><a>1</a>", "1"},
      {"<?xml version='1.0' encoding='\tlatin1 \n'?><a>\xE9</a>", "\"\u00E9\""},
      {"<?xml version=\"1.0\" encoding=\"iso_8859-1:1987\"?><a>\xE9</a>", "\"\u00E9\""},
      {"<?xml version=\"1.0\" encoding=\" klingon \"?><a/>", kUnsupported},
      {"<?xml version=\"1.0\" encoding=\" UTF-8 \"?><a>\xFF</a>", kUndecodable},
      {"<a xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:k=\"1\" q:k=\"2\"/>", kMalformed},
      {"<a xmlns:p=\"urn:x\"><b xmlns:q=\"urn:x\" q:k=\"1\" p:k=\"2\"/></a>", kMalformed},
      {"<a xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:k=\"1\" q:j=\"2\"/>", R"({"j":2,"k":1})"},
      {"<a xmlns:p=\"urn:x\" xmlns:q=\"urn:y\" p:k=\"1\" q:k=\"2\"/>", R"({"k":2})"},
      {"<a xmlns:p=\"urn:x\" p:k=\"1\" k=\"2\"/>", R"({"k":2})"},
      {"<a k=\"1\" k=\"2\"/>", kMalformed},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.body), c.value) << c.body;
}

// Attributes and child elements share one object, and a child replaces an attribute of the same
// name: id="7" with <id>8</id> gives 8. A child that occurs once is a plain value and becomes an
// array only when repeated. Text beside children goes under "#text".
TEST(ParseXmlBody, ConvertsElementsWithoutHints) {
  // Whitespace between elements is dropped, but a space written as a character reference or in
  // CDATA is kept. In attributes a raw line break becomes a space while &#9; stays a tab. Entities
  // declared in a DOCTYPE are accepted as declarations, but any reference to them is malformed,
  // and attribute defaults from the DOCTYPE are not applied.
  struct Case {
    std::string body;
    std::string value;
  } cases[] = {
      {"<a id=\"7\"><b>x</b>tail</a>", R"({"#text":"tail","b":"x","id":7})"},
      {"<a id=\"7\"><id>8</id></a>", R"({"id":8})"},
      {"<a code=\"007\"/>", R"({"code":7})"},
      {"<a code=\"\"/>", R"({"code":""})"},
      {"<a><b>1</b><b>2</b><b>3</b></a>", R"({"b":[1,2,3]})"},
      {"<a><b>1</b></a>", R"({"b":1})"},
      {"<a>\n  <b>1</b>\n  <c/>\n</a>", R"({"b":1,"c":null})"},
      {"<a>x<!-- c -->y</a>", "\"xy\""},
      {"<a>&#32;</a>", "\" \""},
      {"<a><![CDATA[ ]]></a>", "\" \""},
      {"<a>x\r\ny</a>", "\"x\\r\\ny\""},
      {"<a>&lt;&amp;&gt;&apos;&quot;</a>", "\"<&>'\\\"\""},
      {"<a t=\"x&#9;y\ny\"/>", R"({"t":"x\ty y"})"},
      {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", kMalformed},
      {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a t=\"&e;\"/>", kMalformed},
      {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>1</a>", "1"},
      {"<!DOCTYPE a SYSTEM \"http://example.com/a.dtd\"><a>&e;</a>", kMalformed},
      {"<!DOCTYPE a [<!ATTLIST a d CDATA \"1\">]><a/>", "null"},
      {"<a>&undeclared;</a>", kMalformed},
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", kMalformed},
      {"<a b=\"1\" c=\"2\"><b>3</b><d/><d>4</d></a>", R"({"b":3,"c":2,"d":[null,4]})"},
      {"<a xml:lang=\"en\"/>", "null"},
      {"<a xmlns:p=\"urn:p\" p:k=\"v\"/>", R"({"k":"v"})"},
      {"<a xsi:nil=\"true\"/>", R"({"nil":true})"},
      {"<a xmlns:xml=\"urn:other\"/>", kMalformed},
      {"<a xmlns:xmlns=\"urn:x\"/>", kMalformed},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.body), c.value) << c.body;
}

TEST(ParseXmlBody, RefusesEntityExpansionAttacks) {
  std::string doc = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
  // Each entity refers ten times to the one before it, so l9 would stand for 10^9 copies of "lol",
  // about 3 GB of text. The reference is refused without being expanded.
  for (int i = 1; i < 10; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&l" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]>";
  EXPECT_EQ(read(doc + "<a>&l9;</a>"), kMalformed);
  EXPECT_EQ(read(doc + "<a t=\"&l9;\"/>"), kMalformed);
  // The declarations alone do no harm to the result; only a reference to them fails.
  EXPECT_EQ(read(doc + "<a/>"), "null");
}

TEST(ParseXmlBody, TypesFromHints) {
  XmlHints hints;
  hints[""] = typed_node(kStr);
  EXPECT_EQ(read("<a>5</a>", hints), "\"5\"");
  // A true nil wins over the string type and gives null. The prefix is bound after its use in the
  // same tag, so the bindings of a tag must be gathered before its attributes are interpreted.
  EXPECT_EQ(read("<a xsi:nil=\"true\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>", hints), "null");
  EXPECT_EQ(read("<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\" 1 \"></a>", hints), "null");
  // The element has content, so nil is ignored and the text is returned.
  EXPECT_EQ(read("<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\">t</a>", hints),
            "\"t\"");
  // A false nil leaves the normal reading, and neither nil nor xsi:type appears as a member.
  EXPECT_EQ(read("<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"false\" xsi:type=\"x\"/>", hints),
            "\"\"");
  // With a string hint an empty element is an empty string, where it would be null without one.
  EXPECT_EQ(read("<a></a>", hints), "\"\"");
  hints[""] = typed_node(kObj);
  EXPECT_EQ(read("<a/>", hints), "{}");

  XmlHints attributes;
  XmlNode code = typed_node(kStr);
  // The attribute flag makes the hint apply to the attribute "code". Its string type keeps "007",
  // which would be read as 7 without a hint.
  code.attribute = true;
  attributes["code"] = code;
  EXPECT_EQ(read("<a code=\"007\"/>", attributes), R"({"code":"007"})");

  XmlHints arrays;
  // A type of array alone wraps even a single element, and its item stays the string "1". Once a
  // scalar type is admitted as well, as in the cases below, the single element is read as that
  // scalar and not wrapped.
  arrays["b"] = typed_node(kArr);
  EXPECT_EQ(read("<a><b>1</b></a>", arrays), R"({"b":["1"]})");
  arrays["b"] = typed_node(kArr | kInt);
  EXPECT_EQ(read("<a><b>1</b></a>", arrays), R"({"b":1})");
  arrays["b"] = typed_node(kArr | kNum);
  EXPECT_EQ(read("<a><b>1</b></a>", arrays), R"({"b":1.0})");
}

TEST(ParseXmlBody, WrappedArraysAndRenames) {
  XmlHints hints;
  XmlNode root;
  root.wrapped = true;
  root.types = JsonTypeSet(kArr);
  hints[""] = root;
  // The key "[]" holds the hint for the items of the wrapped array. The root's attributes and
  // direct text are dropped, and so are the item element names.
  hints["[]"] = typed_node(kStr);
  EXPECT_EQ(read("<tags a=\"1\">text<t>x</t><t>1</t></tags>", hints), R"(["x","1"])");
  EXPECT_EQ(read("<tags></tags>", hints), "[]");
  EXPECT_EQ(read("<tags/>", hints), "[]");

  XmlHints renamed;
  XmlNode parent;
  // Names are compared without their prefix, so "ns:pet" matches "pet". Further hints are then
  // looked up under the new name, which is why they are filed under "animal" and "owner".
  parent.element_renames = {{"pet", "animal"}};
  parent.attribute_renames = {{"keeper", "owner"}};
  renamed[""] = parent;
  renamed["animal"] = typed_node(kStr);
  renamed["owner"] = typed_node(kStr);
  renamed["owner"].attribute = true;
  EXPECT_EQ(read("<zoo keeper=\"12\"><ns:pet xmlns:ns=\"urn:n\">7</ns:pet></zoo>", renamed),
            R"({"animal":"7","owner":"12"})");
}

TEST(ParseXmlBody, NestingLimit) {
  // Wraps the inner text in the given number of open elements.
  const auto nested = [](int depth, std::string_view inner) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<e>";
    doc += inner;
    for (int i = 0; i < depth; ++i) doc += "</e>";
    return doc;
  };
  // A self-closing leaf inside 128 open elements is still accepted, whereas 129 open elements are
  // too many even when empty.
  EXPECT_NE(read(nested(128, "<leaf/>")).front(), '!');
  EXPECT_EQ(read(nested(129, "")), kTooDeep);
  std::string unclosed;
  for (int i = 0; i < 200000; ++i) unclosed += "<e>";
  // The depth error is expected and not the end-of-input error, so the limit has to be applied
  // while reading, long before the missing end tags are noticed.
  EXPECT_EQ(read(unclosed), kTooDeep);
}

}  // namespace
}  // namespace kestrova::openapi
