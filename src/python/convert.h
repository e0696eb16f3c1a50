// Conversions between Python objects and JSON values.
//
// Python to JSON (descriptions handed to from_dict): None, bool, int (up to 128 bits), float, str,
// mappings with str keys, sequences, sets. A dict holding exactly one member under the number
// marker key is read as the number whose decimal text is that member's value, so the output of
// json_to_python converts back without losing any number's exact text. Nesting is bounded by
// json::kDefaultMaxDepth, the limit every other producer of values keeps (a cyclic dict reaches it
// and raises RecursionError); the walk keeps its open containers on the heap, so any thread's stack
// will do. A container met again is converted again; all such repeats together may add at most
// kMaxReusedValues values (ValueError past it), the budget the YAML loader gives aliases. Signals
// are checked now and then, so Ctrl-C ends a long conversion.
//
// Containers that another thread may change are copied into a private snapshot inside a per-object
// critical section, and converted from the snapshot; converting an item can run Python code (a
// mapping's items(), an int subclass's __index__), which must not happen while iterating the live
// container.
//
// JSON to Python (get_schema and, later, the reports): objects become dicts in the value's key
// order, arrays lists, every number a one-member dict {marker: decimal text}.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "python/py_handle.h"

namespace kestrova::python {

inline constexpr std::string_view kNumberMarkerKey = "$kestrova_number";

// The most values that containers met more than once in one conversion may add.
inline constexpr std::size_t kMaxReusedValues = 1'000'000;

// The JSON value of a Python object, or nothing with a Python exception set.
[[nodiscard]] std::optional<json::Value> python_to_json(PyObject* object);

// A new Python object for the value, or an empty handle with a Python exception set.
[[nodiscard]] PyHandle json_to_python(const json::Value& value);

// A new str from UTF-8 text, or an empty handle with an exception set.
[[nodiscard]] PyHandle text_to_python(std::string_view text);

// The text of an optional-text argument: absent and None give nothing, a str its UTF-8 text, any
// other value a type-mismatch TypeError noted with the argument's name (false returned).
[[nodiscard]] bool optional_text_argument(PyObject* value, std::string_view argument,
                                          std::optional<std::string>& out);

// The UTF-8 text of a required str argument (false with the TypeError and note set otherwise).
[[nodiscard]] bool text_argument(PyObject* value, std::string_view argument, std::string& out);

// A text that names a file or a URL: false with ValueError "embedded null byte" when it holds a
// NUL, as Python refuses such a path. The operating system and the HTTP client would stop reading
// it at the NUL, and so read or write another file, or fetch another URL, than the one given.
[[nodiscard]] bool refuse_embedded_nul(std::string_view text);

// optional_text_argument for a path (a report's output file, a description's location): a text
// holding a NUL is refused as refuse_embedded_nul says.
[[nodiscard]] bool optional_path_argument(PyObject* value, std::string_view argument,
                                          std::optional<std::string>& out);

// Inserts key: str, or key: None when the text is absent. False with an exception set on failure.
[[nodiscard]] bool options_to_dict(PyObject* dict, const char* key,
                                   const std::optional<std::string>& text);

}  // namespace kestrova::python
