/*
 * Converts HTTP methods between text, the enum and stored one-byte codes. Text is folded to lower
 * case and looked up in a table, while codes are matched against kListedMethods. Both lookups give
 * Method::None on a miss, which method_name refuses, so callers must handle it before asking for a
 * name.
 */
#include "http/methods.h"

#include "core/ascii.h"
#include "core/quoted_input.h"
#include "core/internal_error.h"

namespace kestrova::http {

Method parse_method(std::string_view text) noexcept {
  // The names are 3 to 7 bytes long; folding into a fixed buffer keeps the parse allocation-free.
  if (text.size() < 3 || text.size() > 7) return Method::None;
  // Only the first text.size() bytes are ever set or read; the length check above keeps the loop
  // inside the array.
  char folded[7];
  for (std::size_t i = 0; i < text.size(); ++i) {
    folded[i] = core::to_ascii_lower(text[i]);
  }
  const std::string_view name(folded, text.size());
  // Spellings here must be lower case, since they are compared with the folded text.
  static constexpr std::pair<std::string_view, Method> kNames[] = {
      {"get", Method::Get},         {"put", Method::Put},       {"query", Method::Query},
      {"post", Method::Post},       {"delete", Method::Delete}, {"options", Method::Options},
      {"head", Method::Head},       {"patch", Method::Patch},   {"trace", Method::Trace},
  };
  for (const auto& [candidate, method] : kNames) {
    if (candidate == name) return method;
  }
  return Method::None;
}

Method method_from_code(std::uint8_t code) noexcept {
  // Comparing with the listed methods, rather than casting the byte, turns unlisted values into
  // None: 3 gives Query, 5 and 0 give None.
  for (Method method : kListedMethods) {
    if (static_cast<std::uint8_t>(method) == code) return method;
  }
  return Method::None;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Put:
      return "PUT";
    case Method::Query:
      return "QUERY";
    case Method::Post:
      return "POST";
    case Method::Delete:
      return "DELETE";
    case Method::Options:
      return "OPTIONS";
    case Method::Head:
      return "HEAD";
    case Method::Patch:
      return "PATCH";
    case Method::Trace:
      return "TRACE";
    case Method::None:
      break;
  }
  // Reached for None and for a value cast from a byte that is no code.
  core::raise_internal_error("a method code names a measured method");
}

void display_method(Method method, std::string& out) { out += method_name(method); }

std::string_view reported_method_name(std::uint8_t code) noexcept {
  const Method method = method_from_code(code);
  // None is answered here because method_name would raise on it, which a noexcept function cannot
  // let out.
  return method == Method::None ? std::string_view("TRACE") : method_name(method);
}

void display_invalid_method(std::string_view rejected, std::string& out) {
  out += "Invalid HTTP method: ";
  out += core::quoted_input(rejected).view();
  out += ". Possible values: ";
  // Text is appended, so what the caller already put in `out` stays in front.
  for (std::size_t i = 0; i < kListedMethods.size(); ++i) {
    if (i > 0) out += ", ";
    out += method_name(kListedMethods[i]);
  }
}

std::string invalid_method_message(std::string_view rejected) {
  std::string out;
  display_invalid_method(rejected, out);
  return out;
}

}  // namespace kestrova::http
