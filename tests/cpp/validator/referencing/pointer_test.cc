/*
 * Covers reading and writing JSON Pointers: walking a pointer through a value, decoding a single
 * token, and appending a key in escaped form. Results are often compared by address, because
 * resolving yields a pointer into the given document and not a copy. The final test joins both
 * directions by escaping keys and resolving them again.
 */
#include "validator/referencing/pointer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/reader.h"

namespace kestrova::validator::referencing {
namespace {

json::Value parse(std::string_view text) {
  // Bad test input is recorded as a failure and replaced by a default value, so the caller never
  // dereferences an empty result.
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// Resolves `pointer` and renders what it finds as the string or number it is, "<absent>" otherwise.
std::string found(const json::Value& root, std::string_view pointer) {
  const json::Value* target = resolve_pointer(root, pointer);
  if (target == nullptr) return "<absent>";
  if (const std::string* text = target->if_string()) return *text;
  if (target->is_number()) return std::string(target->number_text());
  return "<other>";
}

TEST(ResolvePointer, EmptyPointerIsTheValueAndTextWithoutSlashIsNothing) {
  const json::Value doc = parse(R"({"a":1})");
  EXPECT_EQ(resolve_pointer(doc, ""), &doc);
  EXPECT_EQ(resolve_pointer(doc, "a"), nullptr);
  EXPECT_EQ(found(doc, "/a"), "1");
}

TEST(ResolvePointer, ObjectMembersIncludingEmptyAndEscapedKeys) {
  const json::Value doc = parse(R"({"":"empty","a/b":"slash","~1":"tilde-one","~x":"tilde-x",
      "a~":"tilde-end","a":{"":{"b":"deep"}},"~":"tilde","/":"bare-slash"})");
  // `/a//b` reads the tokens `a`, the empty key and `b`, while `/a/b` misses because `b` sits one
  // level deeper. `/~01` must find the key `~1`: decoding its result a second time would look for
  // `/` instead.
  const struct {
    std::string_view pointer;
    std::string_view expected;
  } cases[] = {
      {"/", "empty"},         {"/a~1b", "slash"},      {"/~01", "tilde-one"},
      {"/~x", "tilde-x"},     {"/a~", "tilde-end"},    {"/a//b", "deep"},
      {"/~0", "tilde"},       {"/~1", "bare-slash"},   {"/a/", "<other>"},
      {"/missing", "<absent>"}, {"/a/b", "<absent>"},  {"/a~1b/", "<absent>"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(doc, c.pointer), c.expected) << c.pointer;
}

TEST(ResolvePointer, ArrayIndicesMustBeCanonicalAndInRange) {
  const json::Value doc = parse(R"(["zero","one","two"])");
  EXPECT_EQ(found(doc, "/0"), "zero");
  EXPECT_EQ(found(doc, "/2"), "two");
  // An index is plain digits without sign, space or leading zero. 18446744073709551616 is 2 to the
  // 64th, which would wrap to 0 in 64 bits and wrongly find `zero`, so overflow has to count as
  // absent.
  for (std::string_view pointer :
       {"/3", "/-", "/00", "/01", "/+1", "/-1", "/1e0", "/ 1", "/1 ", "/", "/18446744073709551615",
        "/18446744073709551616", "/99999999999999999999999"}) {
    EXPECT_EQ(resolve_pointer(doc, pointer), nullptr) << pointer;
  }
}

TEST(ResolvePointer, NestedArraysAndObjects) {
  const json::Value doc = parse(R"({"items":[{"x":[10,20]},{"y":"why"}]})");
  EXPECT_EQ(found(doc, "/items/0/x/1"), "20");
  EXPECT_EQ(found(doc, "/items/1/y"), "why");
  EXPECT_EQ(found(doc, "/items/1/x"), "<absent>");
}

// A scalar has no children, so even the empty token after a lone slash misses; only the empty
// pointer reaches the scalar itself.
TEST(ResolvePointer, AnyTokenOnAScalarIsNothing) {
  for (std::string_view text : {R"("abc")", "12", "true", "null"}) {
    const json::Value scalar = parse(text);
    EXPECT_EQ(resolve_pointer(scalar, "/0"), nullptr) << text;
    EXPECT_EQ(resolve_pointer(scalar, "/"), nullptr) << text;
    EXPECT_EQ(resolve_pointer(scalar, ""), &scalar) << text;
  }
}

TEST(UnescapePointerToken, ReplacementsAreReadOnceLeftToRight) {
  // Decoding consumes pairs from the left. In `~10` the pair `~1` becomes a slash and the 0 stays.
  // In `~~0` the pair `~~` is no escape and is kept whole, so the 0 after it is literal too.
  const struct {
    std::string_view token;
    std::string_view key;
  } cases[] = {
      {"~0~1", "~/"}, {"~01", "~1"}, {"~10", "/0"}, {"a~b", "a~b"}, {"a~", "a~"},
      {"~", "~"},     {"~~0", "~~0"}, {"x~0y~1z", "x~y/z"}, {"", ""}, {"é~1ü", "é/ü"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_pointer_token(c.token).view(), c.key) << c.token;
}

TEST(UnescapePointerToken, TokenWithoutTildeIsBorrowed) {
  const std::string token = "plain/name";
  const UnescapedToken key = unescape_pointer_token(token);
  EXPECT_TRUE(key.is_borrowed());
  // The view points into `token` itself, so a borrowed key is valid only as long as the text it
  // came from.
  EXPECT_EQ(key.view().data(), token.data());
  EXPECT_FALSE(unescape_pointer_token("a~0").is_borrowed());
}

TEST(PushPointerToken, EscapesAndRoundTripsThroughResolve) {
  std::string buffer = "/x/";
  push_pointer_token(buffer, "a/b~c");
  EXPECT_EQ(buffer, "/x/a~1b~0c");
  // Only the escaped key is appended, never a slash, so an empty key leaves the buffer unchanged
  // and the caller has to write the separator.
  push_pointer_token(buffer, "");
  EXPECT_EQ(buffer, "/x/a~1b~0c");

  // Every key pushed reads back as itself, whatever it holds.
  const json::Value doc = parse(R"({"~01":1,"a/b~c":2,"//":3,"~~":4,"ünï/cödé":5,"x~1y":6})");
  for (const json::Member& member : doc.as_object()) {
    std::string pointer = "/";
    push_pointer_token(pointer, member.key);
    // The 1 taken off is the leading slash written by the loop. For `a/b~c` the escaped size is 7,
    // as two of its five characters double.
    EXPECT_EQ(escaped_token_size(member.key), pointer.size() - 1) << member.key;
    EXPECT_EQ(resolve_pointer(doc, pointer), &member.value) << pointer;
  }
}

}  // namespace
}  // namespace kestrova::validator::referencing
