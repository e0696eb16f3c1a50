// Argument binding for every Python-visible callable.
//
// A callable's parameters are read from its registered text signature, the same literal that
// becomes its __text_signature__ ("from_url($cls, url, *, base_path=None)\n--\n\n..."), so the
// binder and the signature Python shows can never disagree. parse_signature runs at compile time;
// a malformed signature is a build error.
//
// Binding fills one borrowed slot per parameter (null when absent) from the positional arguments
// and then from the keywords, and fails with CPython's TypeError wordings for calls that do not fit.
// CPython's own PyArg_Parse* family is not used because its messages differ from ours.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "python/py_handle.h"

namespace kestrova::python {

inline constexpr std::size_t kMaxParameters = 8;

struct Parameter {
  std::string_view name;
  bool required = false;
  bool keyword_only = false;
};

struct Signature {
  std::string_view owner;  // the class name
  std::string_view name;   // the function name
  std::array<Parameter, kMaxParameters> parameters{};
  std::size_t count = 0;
  std::size_t positional = 0;           // positional-or-keyword parameters (they come first)
  std::size_t required_positional = 0;  // the required ones among them

  // The index of the parameter, or count when there is none of that name.
  [[nodiscard]] constexpr std::size_t index_of(std::string_view parameter) const noexcept {
    for (std::size_t i = 0; i < count; ++i) {
      if (parameters[i].name == parameter) return i;
    }
    return count;
  }
};

namespace signature_detail {

constexpr std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// string_view::find by hand: GCC 12 cannot evaluate the library's at compile time when
// UndefinedBehaviorSanitizer instruments it (the sanitized build).
constexpr std::size_t find_char(std::string_view text, char wanted) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == wanted) return i;
  }
  return std::string_view::npos;
}

// Used only in constant evaluation, where throwing stops the build.
constexpr void check_signature(bool well_formed) {
  if (!well_formed) throw "malformed text signature";
}

}  // namespace signature_detail

// Reads "name($self, a, b=None, *, c, d=1)" (the text up to the first ')'; anything after it, such as
// the "\n--\n\n" and the docstring, is ignored). Parameters starting with '$' are the receiver.
consteval Signature parse_signature(std::string_view owner, std::string_view text) {
  using signature_detail::check_signature;
  using signature_detail::find_char;
  using signature_detail::trim;
  Signature signature;
  signature.owner = owner;
  const std::size_t open = find_char(text, '(');
  const std::size_t close = find_char(text, ')');
  check_signature(open != std::string_view::npos && close != std::string_view::npos && open < close);
  signature.name = text.substr(0, open);
  std::string_view rest = text.substr(open + 1, close - open - 1);
  bool keyword_only = false;
  while (!rest.empty()) {
    const std::size_t comma = find_char(rest, ',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    check_signature(!item.empty());
    if (item.front() == '$') continue;
    if (item == "*") {
      keyword_only = true;
      continue;
    }
    const std::size_t equals = find_char(item, '=');
    Parameter parameter;
    parameter.name = trim(item.substr(0, equals));
    parameter.required = equals == std::string_view::npos;
    parameter.keyword_only = keyword_only;
    check_signature(signature.count < kMaxParameters);
    signature.parameters[signature.count++] = parameter;
    if (!keyword_only) {
      // Python forbids a required positional parameter after an optional one.
      check_signature(!parameter.required || signature.required_positional == signature.positional);
      ++signature.positional;
      if (parameter.required) ++signature.required_positional;
    }
  }
  return signature;
}

// One borrowed reference (or null) per parameter of the signature, in its order.
template <const Signature& S>
using BoundArguments = std::array<PyObject*, S.count>;

// Vector call: `nargsf` as CPython passes it, `kwnames` a tuple of str or null.
[[nodiscard]] bool bind_arguments(const Signature& signature, PyObject* const* args,
                                  Py_ssize_t nargsf, PyObject* kwnames, std::span<PyObject*> slots);

// Classic call: a tuple and a dict of keywords (or null), as tp_new and tp_call receive them.
[[nodiscard]] bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                                  std::span<PyObject*> slots);

}  // namespace kestrova::python
