/*
 * Turns the attributes and arguments of Python request and response objects into the C++ values
 * that a recorded interaction is made of. The attribute readers fetch one attribute and hand it to
 * a converter for its value, and build_request joins the method, URL, headers and body into one
 * request. The converters report failure by returning false with a Python exception set, and their
 * output must then not be used. They need the thread state attached, since they call into the
 * interpreter and may run Python code. The attribute names are interned on first use and kept for
 * the life of the process.
 */
#include "python/interactions.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/quoted_input.h"
#include "python/boundary.h"
#include "text/encoding_utf8.h"

namespace kestrova::python {

namespace {

// Starts with a semicolon because build_request appends it straight after the URL parser's
// message, and only for a URL without a scheme and host, such as /users.
constexpr std::string_view kRelativeUrlHint = "; pass an absolute URL such as http://localhost/users";

// NumPy's boolean scalar type, recognised by name so that NumPy need not be imported.
bool is_numpy_bool(PyObject* value) {
  // NumPy has used both spellings for this type. The whole name is compared, so a type that merely
  // ends in "bool" does not match.
  const char* name = Py_TYPE(value)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

// An interned str of `text` made once for a reader's attribute name, or null (no error left set) when
// it cannot be made: the readers run once per recorded interaction, and making the name's str anew
// on every lookup costs about as much as the lookup itself.
PyObject* interned_name(const char* text) noexcept {
  // The error is cleared because a null name is no failure: attribute() then looks the attribute
  // up by its C text.
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) PyErr_Clear();
  return name;
}

// The attribute of `owner` named `text` (a new reference, or null with the error set), through its
// interned `name` when there is one.
PyObject* attribute(PyObject* owner, PyObject* name, const char* text) {
  return name != nullptr ? PyObject_GetAttr(owner, name) : PyObject_GetAttrString(owner, text);
}

// Takes exact str only, so a str subclass is refused along with bytes. The conversion is the lossy
// one, so a lone surrogate in a header does not fail the whole recording.
bool header_text(PyObject* value, std::string& out) {
  if (!PyUnicode_CheckExact(value)) {
    raise_type_mismatch(value, "str");
    return false;
  }
  return lossy_text(value, out);
}

}  // namespace

// The view points into UTF-8 text cached inside the str, so it is valid only while the caller
// keeps that object alive. A lone surrogate fails with UnicodeEncodeError; use lossy_text where
// that must not happen.
bool strict_text(PyObject* value, std::string_view& out) {
  if (!PyUnicode_Check(value)) {
    raise_type_mismatch(value, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) return false;
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

bool lossy_text(PyObject* value, std::string& out) {
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(value, &size)) {
    out.assign(data, static_cast<std::size_t>(size));
    return true;
  }
  // Other failures, such as running out of memory or a value that is not a str, keep their
  // exception and are passed on.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
  PyErr_Clear();
  // Only lone surrogates stop the interpreter's encoder: spell the text out by hand.
  const Py_ssize_t length = PyUnicode_GET_LENGTH(value);
  const int kind = PyUnicode_KIND(value);
  const void* data = PyUnicode_DATA(value);
  out.clear();
  // The length counts code points, so this is a lower bound on the bytes needed; the string grows
  // if the text is not ASCII.
  out.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    // Each surrogate is replaced by itself, so "a", U+D800, "b" becomes five bytes: 61, EF BF BD,
    // 62.
    text::append_code_point(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(c));
  }
  return true;
}

// The enumerator None means that the text is no known method. It is stored in out even on failure.
bool parse_method_text(std::string_view text, http::Method& out) {
  out = http::parse_method(text);
  if (out != http::Method::None) return true;
  raise_with_message(PyExc_ValueError, http::invalid_method_message(text));
  return false;
}

bool read_method(PyObject* value, http::Method& out) {
  std::string_view text;
  return strict_text(value, text) && parse_method_text(text, out);
}

// Copies one entry per round, taking strong references inside the critical section and converting
// them after it. Entries are added to what out already holds, and those read before a failure stay
// in it.
bool read_header_dict(PyObject* dict, http::HeaderMap& out) {
  const Py_ssize_t expected = PyDict_GET_SIZE(dict);
  out.reserve(out.size() + static_cast<std::size_t>(expected));
  Py_ssize_t position = 0;
  Py_ssize_t seen = 0;
  std::string name;
  std::string value;
  while (true) {
    PyHandle key;
    PyHandle item;
    // The outcome leaves the critical section through these flags, because returning from between
    // its macros would skip the unlock. The handles are declared outside it too, so their
    // references are dropped after the section ends.
    bool changed = false;
    bool more = false;
    Py_BEGIN_CRITICAL_SECTION(dict);
    // The saved position means nothing once the dict has been resized, so the size is checked
    // before each step.
    if (PyDict_GET_SIZE(dict) != expected) {
      changed = true;
    } else {
      PyObject* borrowed_key = nullptr;
      PyObject* borrowed_value = nullptr;
      more = PyDict_Next(dict, &position, &borrowed_key, &borrowed_value) != 0;
      if (more) {
        key = PyHandle::borrow(borrowed_key);
        item = PyHandle::borrow(borrowed_value);
      }
    }
    Py_END_CRITICAL_SECTION();
    // Another thread changing the dict is outside input, not a broken invariant: the interpreter's
    // own error for it.
    if (changed) {
      raise_with_message(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
    if (!more) return true;
    // Catches a change that keeps the size, such as one key removed and another added between
    // rounds. In a dict of 2 entries, a third one yielded raises the error and also bounds the
    // loop.
    if (++seen > expected) {
      raise_with_message(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return false;
    }
    if (!header_text(key.get(), name) || !header_text(item.get(), value)) return false;
    out.insert(std::move(name), std::move(value));
  }
}

// An exact dict is read directly. Anything else, dict subclasses included, goes through its own
// items(), which may be overridden.
bool read_headers(PyObject* owner, http::HeaderMap& out) {
  static PyObject* const name = interned_name("headers");
  PyHandle headers = PyHandle::steal(attribute(owner, name, "headers"));
  if (!headers) return false;
  if (PyDict_CheckExact(headers.get())) return read_header_dict(headers.get(), out);
  // A negative result is an error other than a missing attribute, raised by the object's own
  // lookup code, and is passed on unchanged.
  const int has_items = PyObject_HasAttrStringWithError(headers.get(), "items");
  if (has_items < 0) return false;
  if (has_items == 0) {
    raise_with_message(PyExc_TypeError, "Expected a dictionary for `headers` attribute");
    return false;
  }
  PyHandle pairs = PyHandle::steal(PyObject_CallMethod(headers.get(), "items", nullptr));
  if (!pairs) return false;
  PyHandle dict = PyHandle::steal(PyDict_New());
  // The pairs go through a private dict, so for an equal key the last pair wins: ("A", "1") then
  // ("A", "2") leaves "2". Keys differing in case stay separate at this step. An item that is not
  // a pair raises here.
  if (!dict || PyDict_MergeFromSeq2(dict.get(), pairs.get(), 1) < 0) return false;
  return read_header_dict(dict.get(), out);
}

// Exact types only, which keeps out bool, a subclass of int.
bool read_float_value(PyObject* value, double& out) {
  if (PyFloat_CheckExact(value)) {
    out = PyFloat_AS_DOUBLE(value);
    return true;
  }
  if (PyLong_CheckExact(value)) {
    out = PyFloat_AsDouble(value);
    // -1.0 is both the error value and the proper result for -1, so the error indicator decides.
    // An int too large for a double fails here with OverflowError.
    return !(out == -1.0 && PyErr_Occurred());
  }
  raise_type_mismatch(value, "int");
  return false;
}

// None gives no body, while b"" gives a body of length zero.
bool body_to_bytes(PyObject* value, std::optional<std::string>& out) {
  if (value == Py_None) {
    out.reset();
    return true;
  }
  if (PyBytes_Check(value)) {
    out.emplace(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
    return true;
  }
  // Tested before the str() fallback, which would give Python's "True" instead of JSON's "true".
  if (PyBool_Check(value) || is_numpy_bool(value)) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return false;
    out.emplace(truth ? "true" : "false");
    return true;
  }
  PyHandle text = PyHandle::steal(PyObject_Str(value));
  if (!text) return false;
  std::string_view view;
  // The text must be encodable as UTF-8, and it is copied into out before the temporary str is
  // released.
  if (!strict_text(text.get(), view)) return false;
  out.emplace(view);
  return true;
}

// A missing attribute is an error, unlike one that is present and None.
bool read_body_attribute(PyObject* owner, std::optional<std::string>& out) {
  static PyObject* const name = interned_name("body");
  PyHandle body = PyHandle::steal(attribute(owner, name, "body"));
  return body && body_to_bytes(body.get(), out);
}

// Accepts whatever fits 16 bits, 0 to 65535, without asking whether it is a real HTTP status.
// 70000 is refused here, and a number beyond long already fails in PyLong_AsLong.
bool status_from_value(PyObject* value, std::uint16_t& out) {
  const long status = PyLong_AsLong(value);
  if (status == -1 && PyErr_Occurred()) return false;
  if (status < 0) {
    raise_with_message(PyExc_OverflowError, "number too small to fit in target type");
    return false;
  }
  if (status > 65535) {
    raise_with_message(PyExc_OverflowError, "number too large to fit in target type");
    return false;
  }
  out = static_cast<std::uint16_t>(status);
  return true;
}

bool read_status_code(PyObject* response, std::uint16_t& out) {
  static PyObject* const name = interned_name("status_code");
  PyHandle status = PyHandle::steal(attribute(response, name, "status_code"));
  return status && status_from_value(status.get(), out);
}

// Looser than read_float_value: objects with __float__ or __index__ are accepted too, and others
// raise TypeError.
bool elapsed_from_value(PyObject* value, float& out) {
  double seconds = 0.0;
  if (PyFloat_CheckExact(value)) {
    seconds = PyFloat_AS_DOUBLE(value);
  } else {
    seconds = PyFloat_AsDouble(value);
    if (seconds == -1.0 && PyErr_Occurred()) return false;
  }
  // A finite time beyond the float range is kept as the largest float of its sign (a sum saturates
  // there anyway); NaN and the infinities stay what they are, for the map to leave out.
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Converting a finite double outside the float range is undefined in C++, so 1e39 becomes about
  // 3.4e38 and -1e39 the same with a minus sign. The comparison is false for NaN, which passes
  // through.
  if (std::fabs(seconds) > kLargest && std::isfinite(seconds)) seconds = std::copysign(kLargest, seconds);
  out = static_cast<float>(seconds);
  return true;
}

bool read_elapsed_attribute(PyObject* response, float& out) {
  static PyObject* const name = interned_name("elapsed");
  PyHandle elapsed = PyHandle::steal(attribute(response, name, "elapsed"));
  return elapsed && elapsed_from_value(elapsed.get(), out);
}

// Takes the headers and body by value and moves them on. The URL is quoted in the error through
// quoted_input, and out is assigned only when the URL was accepted.
bool build_request(http::Method method, std::string_view url, http::HeaderMap headers,
                   std::optional<std::string> body, http::RecordedRequest& out) {
  auto request = http::new_recorded_request(method, url, std::move(headers), std::move(body));
  if (!request) {
    const bool relative = request.error().kind == text::UrlErrorKind::RelativeUrlWithoutBase;
    raise_with_message(PyExc_ValueError, fmt::format("Invalid request URL `{}`: {}{}", core::quoted_input(url), request.error().message(),
                                                     relative ? kRelativeUrlHint : std::string_view()));
    return false;
  }
  out = std::move(*request);
  return true;
}

// Absent means a null pointer here. None is not absent and would be refused by read_float_value,
// so a caller that allows it must pass null instead.
bool read_timestamp_or_now(PyObject* timestamp, double& out) {
  if (timestamp != nullptr) return read_float_value(timestamp, out);
  out = unix_timestamp_now();
  return true;
}

// Integers are refused, even 0 and 1; NumPy's boolean scalar is accepted as well as bool.
bool read_bool_value(PyObject* value, bool& out) {
  if (!PyBool_Check(value) && !is_numpy_bool(value)) {
    raise_type_mismatch(value, "bool");
    return false;
  }
  const int truth = PyObject_IsTrue(value);
  if (truth < 0) return false;
  out = truth != 0;
  return true;
}

bool read_method_attribute(PyObject* request, http::Method& out) {
  static PyObject* const name = interned_name("method");
  PyHandle method = PyHandle::steal(attribute(request, name, "method"));
  return method && read_method(method.get(), out);
}

// holder owns the str that out points into, so the caller must keep it for as long as it uses the
// view.
bool read_text_attribute(PyObject* owner, const char* name, PyHandle& holder, std::string_view& out) {
  // The names the recorders read (others are made on each call).
  static PyObject* const url = interned_name("url");
  static PyObject* const path = interned_name("path");
  // A name other than "url" or "path" gets null and is looked up by its C text.
  PyObject* const interned = std::strcmp(name, "url") == 0 ? url : std::strcmp(name, "path") == 0 ? path : nullptr;
  holder = PyHandle::steal(attribute(owner, interned, name));
  return holder && strict_text(holder.get(), out);
}

// Whole seconds and the remainder are converted separately and then added: 1700000000 s and
// 500000000 ns give 1700000000.5. A clock set before 1970 throws InternalError, a C++ exception
// with no Python error set, so callers must run inside a boundary that turns it into one.
double unix_timestamp_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) throw core::InternalError("SystemTime before UNIX EPOCH");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return static_cast<double>(seconds.count()) + static_cast<double>(nanoseconds.count()) / 1e9;
}

}  // namespace kestrova::python

namespace kestrova::python {

// Gives "ValueError: bad" for ValueError("bad"). It swallows errors raised while describing, so
// the exception must already be taken out of the error indicator; one still pending there could be
// cleared.
std::string describe_exception(PyObject* exception) {
  std::string out;
  PyHandle name = PyHandle::steal(PyType_GetQualName(Py_TYPE(exception)));
  std::string_view name_text;
  if (name && PyUnicode_Check(name.get()) && strict_text(name.get(), name_text)) {
    out.assign(name_text);
  } else {
    PyErr_Clear();
    out = type_name_of(exception);
  }
  out += ": ";
  PyHandle text = PyHandle::steal(PyObject_Str(exception));
  std::string described;
  // The object's __str__ is arbitrary code that may raise, and its text may hold lone surrogates.
  // The first case falls to the fixed text below, the second is handled by the lossy conversion.
  if (text && lossy_text(text.get(), described)) {
    // Our own messages quote their input clipped already; this bounds another exception's text.
    out += core::clip_text(described, 4 * core::kQuotedInputLimit).view();
  } else {
    PyErr_Clear();
    out += "<exception str() failed>";
  }
  return out;
}

}  // namespace kestrova::python
