/*
 * Checks the mapping between method text, the Method enum and numeric codes in both directions.
 * Text or a code that matches no method gives Method::None as an ordinary result, while asking for
 * the name of None throws core::InternalError. The display functions append to a string the caller
 * passes in, so their tests start with text already in it and expect that text to survive.
 */
#include "http/methods.h"

#include <gtest/gtest.h>

#include "core/internal_error.h"

namespace kestrova::http {
namespace {

TEST(ParseMethod, FoldsAsciiCaseOnly) {
  struct Case {
    const char* text;
    Method expected;
  } cases[] = {
      {"get", Method::Get},         {"GET", Method::Get},       {"Get", Method::Get},
      {"gEt", Method::Get},         {"put", Method::Put},       {"query", Method::Query},
      {"QUERY", Method::Query},     {"post", Method::Post},     {"DELETE", Method::Delete},
      {"options", Method::Options}, {"head", Method::Head},     {"PATCH", Method::Patch},
      {"trace", Method::Trace},     {"GETS", Method::None},     {"GE", Method::None},
      {"", Method::None},           {"PROPFIND", Method::None}, {"CONNECT", Method::None},
      {"MKCOL", Method::None},      {" GET", Method::None},     {"GET ", Method::None},
      // Only ASCII letters fold: a dotted capital I or a Kelvin sign never stands for a letter.
      {"\xc4\xb0NFO", Method::None}, {"\xe2\x84\xaa" "ET", Method::None},
      {std::string_view("GE\0", 3).data(), Method::None},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_method(c.text), c.expected) << c.text;
  // The view carries its own length, so the NUL counts as a fourth byte and the match fails.
  // Passed as a plain C string, the text would end after "get" and give Method::Get.
  EXPECT_EQ(parse_method(std::string_view("get\0", 4)), Method::None);
}

TEST(DisplayMethod, UpperCaseNamesOfEveryCode) {
  // Codes are looked up whole, not as sets of bits: 3 is QUERY although 1 is GET and 2 is PUT, and
  // 5, 6 and 7 below give None.
  struct Case {
    std::uint8_t code;
    const char* name;
  } cases[] = {{1, "GET"},      {2, "PUT"},   {3, "QUERY"}, {4, "POST"},   {8, "DELETE"},
               {16, "OPTIONS"}, {32, "HEAD"}, {64, "PATCH"}, {128, "TRACE"}};
  for (const Case& c : cases) {
    const Method method = method_from_code(c.code);
    ASSERT_NE(method, Method::None) << int(c.code);
    std::string out = "> ";
    display_method(method, out);
    EXPECT_EQ(out, std::string("> ") + c.name);
    // Display and parse agree.
    EXPECT_EQ(parse_method(c.name), method);
  }
  for (std::uint8_t code : {0, 5, 6, 7, 255}) EXPECT_EQ(method_from_code(code), Method::None) << int(code);
  EXPECT_THROW((void)method_name(Method::None), core::InternalError);
}

TEST(DisplayInvalidMethod, ShowsTheTextAsGivenAndListsQueryLast) {
  EXPECT_EQ(invalid_method_message("fetch"),
            "Invalid HTTP method: fetch. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, "
            "TRACE, QUERY");
  std::string out = "prefix ";
  // Empty text still takes its place in the message, which leaves a space before the full stop.
  display_invalid_method("", out);
  EXPECT_EQ(out,
            "prefix Invalid HTTP method: . Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, "
            "TRACE, QUERY");
}

}  // namespace
}  // namespace kestrova::http
