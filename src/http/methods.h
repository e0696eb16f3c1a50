// The HTTP methods whose operations are measured, each as a fixed one-byte code. The codes are
// stored in counts blocks and saved state, so they never change; they are not bit flags (QUERY is
// 3), so a set of methods cannot be formed by or-ing codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::http {

enum class Method : std::uint8_t {
  None = 0,  // names no method: an unknown name, or a record that concerns no single method
  Get = 1,
  Put = 2,
  Query = 3,
  Post = 4,
  Delete = 8,
  Options = 16,
  Head = 32,
  Patch = 64,
  Trace = 128,
};

// The measured methods in the order they are listed to people, QUERY last.
inline constexpr std::array<Method, 9> kListedMethods = {
    Method::Get,  Method::Put,   Method::Post,  Method::Delete, Method::Options,
    Method::Head, Method::Patch, Method::Trace, Method::Query,
};

// The method named by `text`, ASCII letters compared without regard to case; Method::None for a
// name that is not measured (CONNECT, PROPFIND, custom names) or holds a non-ASCII letter.
[[nodiscard]] Method parse_method(std::string_view text) noexcept;

// The method of a stored code, or Method::None when the byte is no method code.
[[nodiscard]] Method method_from_code(std::uint8_t code) noexcept;

// The upper-case name ("GET"). Method::None or a byte that is no code is a broken invariant.
[[nodiscard]] std::string_view method_name(Method method);
void display_method(Method method, std::string& out);
// The name reports show for a stored code: method_name for a method code, "TRACE" for every other
// byte (0 included), which is also where such codes sort among names.
[[nodiscard]] std::string_view reported_method_name(std::uint8_t code) noexcept;

// "Invalid HTTP method: <text>. Possible values: GET, PUT, ..., QUERY", the message shown when a
// caller gives a name that parse_method rejects.
void display_invalid_method(std::string_view rejected, std::string& out);
[[nodiscard]] std::string invalid_method_message(std::string_view rejected);

}  // namespace kestrova::http
