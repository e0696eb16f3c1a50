// Readers that turn Python objects into the parts of an Interaction, shared by CoverageMap.record,
// the batch import and the recorders of the HTTP client libraries.
//
// Every reader returns false with a Python exception set when the value will not do; none records
// anything. A conversion calls them in one fixed order (method, URL, headers, body, then the
// response's status, elapsed time, body and headers, then the timestamp), so that of several bad
// values the first in that order is the one reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/recorded.h"
#include "python/py_handle.h"

namespace kestrova::python {

// The UTF-8 text of a str (subclasses accepted); a str holding lone surrogates raises
// UnicodeEncodeError. The view lives as long as the str object. Anything else: the type-mismatch
// TypeError naming "str".
[[nodiscard]] bool strict_text(PyObject* value, std::string_view& out);

// The UTF-8 text of a str object, lone surrogates replaced by U+FFFD. No type check: the caller
// has made sure `value` is a str.
[[nodiscard]] bool lossy_text(PyObject* value, std::string& out);

// A str (subclasses accepted) naming a measured method, in any ASCII case; ValueError
// "Invalid HTTP method: ..." otherwise.
[[nodiscard]] bool read_method(PyObject* value, http::Method& out);
// The same for text already taken from a str.
[[nodiscard]] bool parse_method_text(std::string_view text, http::Method& out);

// The `headers` attribute of `owner`: a dict of exactly str names and values, or anything with an
// `items()` method yielding such pairs (later pairs override earlier ones).
[[nodiscard]] bool read_headers(PyObject* owner, http::HeaderMap& out);

// The headers of a dict that the caller already holds (read as read_headers reads its attribute).
[[nodiscard]] bool read_header_dict(PyObject* dict, http::HeaderMap& out);

// A float or int (exactly those types; bool refused) as a double.
[[nodiscard]] bool read_float_value(PyObject* value, double& out);

// None gives no body; bytes their bytes; a bool "true" or "false"; anything else the UTF-8 of str().
[[nodiscard]] bool body_to_bytes(PyObject* value, std::optional<std::string>& out);

// The `body` attribute of `owner` through body_to_bytes.
[[nodiscard]] bool read_body_attribute(PyObject* owner, std::optional<std::string>& out);

// An integer (anything with __index__) from 0 to 65535; OverflowError outside.
[[nodiscard]] bool status_from_value(PyObject* value, std::uint16_t& out);

// The `status_code` attribute of a response through status_from_value.
[[nodiscard]] bool read_status_code(PyObject* response, std::uint16_t& out);

// Seconds as a number: a float as it is, anything else through float conversion; kept as a 32-bit
// float, a finite number beyond its range as the largest float of its sign. Any number is taken: the
// map leaves out of its times what is not finite or below 0 (openapi/model/coverage_records.h).
[[nodiscard]] bool elapsed_from_value(PyObject* value, float& out);

// The `elapsed` attribute of a response through elapsed_from_value.
[[nodiscard]] bool read_elapsed_attribute(PyObject* response, float& out);

// Assembles the request; a URL that is not absolute raises the ValueError
// "Invalid request URL `...`: ..." (with the hint for a relative URL).
[[nodiscard]] bool build_request(http::Method method, std::string_view url, http::HeaderMap headers,
                                 std::optional<std::string> body, http::RecordedRequest& out);

// Seconds since the Unix epoch from the wall clock, with its sub-second part.
[[nodiscard]] double unix_timestamp_now();

// A given timestamp through read_float_value, or the wall clock when `timestamp` is null.
[[nodiscard]] bool read_timestamp_or_now(PyObject* timestamp, double& out);

// A bool, or NumPy's boolean scalar; anything else the type-mismatch TypeError naming "bool".
[[nodiscard]] bool read_bool_value(PyObject* value, bool& out);

// The `method` attribute of a request through read_method.
[[nodiscard]] bool read_method_attribute(PyObject* request, http::Method& out);

// The attribute `name` of `owner`, a str, as strict UTF-8; the view lives as long as `holder`.
[[nodiscard]] bool read_text_attribute(PyObject* owner, const char* name, PyHandle& holder, std::string_view& out);

// An optional argument: null when absent or None.
[[nodiscard]] inline PyObject* given_or_null(PyObject* argument) noexcept {
  return argument == nullptr || argument == Py_None ? nullptr : argument;
}

}  // namespace kestrova::python

namespace kestrova::python {

// An exception as messages that wrap it show it: its type's qualified name, ": " and its str()
// ("<exception str() failed>" when str() fails).
[[nodiscard]] std::string describe_exception(PyObject* exception);

}  // namespace kestrova::python
