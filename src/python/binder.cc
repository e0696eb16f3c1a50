/*
 * Matches the arguments of a Python call to the parameters of a Signature, leaving one borrowed
 * pointer per parameter in the caller's slots. The two bind_arguments overloads differ only in
 * where arguments come from: a vector call's array or a classic call's tuple and dict. Both clear
 * the slots, check the positional count, store the positionals, add the keywords and finally look
 * for missing required parameters. That order matters, since a filled slot is how a duplicate is
 * noticed and an empty one how an omission is. The first problem sets a Python exception and
 * returns false.
 */
#include "python/binder.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/quoted_input.h"
#include "python/boundary.h"

namespace kestrova::python {

namespace {

// Gives the name used in the error messages, for example "RequestsPlugin.record()".
std::string function_display(const Signature& signature) {
  return fmt::format("{}.{}()", signature.owner, signature.name);
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (i + 1 < names.size()) {
        out += ", ";
      } else {
        // The last name is joined by " and " in a pair and by ", and " in longer lists; a single
        // name never gets here.
        out += names.size() > 2 ? ", and " : " and ";
      }
    }
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

void raise_type_error(const std::string& message) { raise_with_message(PyExc_TypeError, message); }

bool check_positional_count(const Signature& signature, std::size_t given) {
  // Passing this check is what keeps the callers' copy loops within the positional slots.
  // Keyword-only parameters are not counted, so a surplus positional can never land in one.
  if (given <= signature.positional) return true;
  // given exceeds positional here, so "was" occurs only for a signature that takes no positional
  // arguments.
  const char* verb = given == 1 ? "was" : "were";
  if (signature.required_positional == signature.positional) {
    raise_type_error(fmt::format("{} takes {} positional arguments but {} {} given",
                                 function_display(signature), signature.positional, given, verb));
  } else {
    // With record, which has one required and two optional parameters, four arguments give "takes
    // from 1 to 3 positional arguments but 4 were given".
    raise_type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given",
                                 function_display(signature), signature.required_positional,
                                 signature.positional, given, verb));
  }
  return false;
}

bool bind_keyword(const Signature& signature, PyObject* name, PyObject* value,
                  std::span<PyObject*> slots) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
  if (text == nullptr) {
    // A key that is not a str arrives here with no exception set and gets this message. A str that
    // cannot be encoded as UTF-8, such as a lone surrogate, has already raised its own error,
    // which is kept.
    if (!PyErr_Occurred()) raise_type_error("keywords must be strings");
    return false;
  }
  const std::string_view keyword(text, static_cast<std::size_t>(size));
  const std::size_t index = signature.index_of(keyword);
  if (index == signature.count) {
    raise_type_error(fmt::format("{} got an unexpected keyword argument '{}'",
                                 function_display(signature), core::quoted_input(keyword)));
    return false;
  }
  // The slot may have been filled by position: record(a, request=b) stores a in slot 0, then finds
  // it taken when request resolves to index 0.
  if (slots[index] != nullptr) {
    raise_type_error(fmt::format("{} got multiple values for argument '{}'",
                                 function_display(signature), keyword));
    return false;
  }
  slots[index] = value;
  return true;
}

bool check_missing(const Signature& signature, std::span<PyObject*> slots) {
  // Positional parameters are checked first, and keyword-only ones are reported only when no
  // positional is missing. For f(a, b, *, c) called with nothing, the error names 'a' and 'b' but
  // not 'c'.
  for (const bool keyword_only : {false, true}) {
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < signature.count; ++i) {
      const Parameter& parameter = signature.parameters[i];
      if (parameter.keyword_only == keyword_only && parameter.required && slots[i] == nullptr) {
        missing.push_back(parameter.name);
      }
    }
    if (missing.empty()) continue;
    raise_type_error(fmt::format("{} missing {} required {} {}: {}", function_display(signature),
                                 missing.size(), keyword_only ? "keyword" : "positional",
                                 missing.size() == 1 ? "argument" : "arguments",
                                 quoted_list(missing)));
    return false;
  }
  return true;
}

}  // namespace

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                    PyObject* kwnames, std::span<PyObject*> slots) {
  for (PyObject*& slot : slots) slot = nullptr;
  // PyVectorcall_NARGS strips the flag bit that CPython may set in nargsf, so the raw value must
  // not be used as a count.
  const auto given = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
  if (!check_positional_count(signature, given)) return false;
  for (std::size_t i = 0; i < given; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    // kwnames is an immutable tuple and the values follow the positional arguments.
    const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
      // For record(r, timestamp=5), given is 1 and k is 0, so the value is args[1], and it goes to
      // slot 2.
      if (!bind_keyword(signature, PyTuple_GET_ITEM(kwnames, k), args[given + static_cast<std::size_t>(k)],
                        slots)) {
        return false;
      }
    }
  }
  // This runs last because a keyword may supply a required positional parameter.
  return check_missing(signature, slots);
}

bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                    std::span<PyObject*> slots) {
  for (PyObject*& slot : slots) slot = nullptr;
  const auto given = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  if (!check_positional_count(signature, given)) return false;
  for (std::size_t i = 0; i < given; ++i) slots[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
  if (kwargs != nullptr) {
    // CPython hands tp_new and tp_call a keyword dict of their own, but the critical section keeps
    // this safe should one ever be shared. The pairs are copied inside it and bound outside, so no
    // failure (and no exception) can leave the section open.
    std::vector<std::pair<PyHandle, PyHandle>> keywords;
    bool copied = true;
    // The macros open and close a block of their own, so keywords and copied are declared before
    // it to be usable afterwards.
    Py_BEGIN_CRITICAL_SECTION(kwargs);
    try {
      keywords.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(kwargs)));
      Py_ssize_t position = 0;
      PyObject* name = nullptr;
      PyObject* value = nullptr;
      while (PyDict_Next(kwargs, &position, &name, &value)) {
        keywords.emplace_back(PyHandle::borrow(name), PyHandle::borrow(value));
      }
    } catch (...) {
      copied = false;
    }
    Py_END_CRITICAL_SECTION();
    // The failure is only noted inside the section and becomes a MemoryError here, once the
    // section is closed.
    if (!copied) {
      PyErr_NoMemory();
      return false;
    }
    for (const auto& [name, value] : keywords) {
      // The dict belongs to this call and outlives it, so the borrowed value stays valid.
      if (!bind_keyword(signature, name.get(), value.get(), slots)) return false;
    }
  }
  return check_missing(signature, slots);
}

}  // namespace kestrova::python
