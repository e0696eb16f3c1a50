#include "python/convert.h"

#include <cstddef>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/reader.h"
#include "python/boundary.h"

namespace kestrova::python {

namespace {

using Item = std::pair<PyHandle, PyHandle>;

// Copies a dict's items while no other thread can change it. Allocation failure is reported, never
// thrown, so the critical section always ends.
bool snapshot_dict(PyObject* dict, std::vector<Item>& items) noexcept {
  bool ok = true;
  Py_BEGIN_CRITICAL_SECTION(dict);
  try {
    items.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value)) {
      items.emplace_back(PyHandle::borrow(key), PyHandle::borrow(value));
    }
  } catch (...) {
    ok = false;
  }
  Py_END_CRITICAL_SECTION();
  if (!ok) PyErr_NoMemory();
  return ok;
}

bool snapshot_list(PyObject* list, std::vector<PyHandle>& items) noexcept {
  bool ok = true;
  Py_BEGIN_CRITICAL_SECTION(list);
  try {
    const Py_ssize_t size = PyList_GET_SIZE(list);
    items.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) items.push_back(PyHandle::borrow(PyList_GET_ITEM(list, i)));
  } catch (...) {
    ok = false;
  }
  Py_END_CRITICAL_SECTION();
  if (!ok) PyErr_NoMemory();
  return ok;
}

// Tuples cannot change, and lists made by this module belong to the calling thread alone.
std::vector<PyHandle> tuple_items(PyObject* tuple) {
  std::vector<PyHandle> items;
  const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
  items.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) items.push_back(PyHandle::borrow(PyTuple_GET_ITEM(tuple, i)));
  return items;
}

std::optional<std::string_view> utf8_view(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

// Whether the object is an instance of collections.abc.<name>; -1 with an exception set on failure.
int is_abc_instance(PyObject* object, const char* name) {
  PyHandle module = PyHandle::steal(PyImport_ImportModule("collections.abc"));
  if (!module) return -1;
  PyHandle abc = PyHandle::steal(PyObject_GetAttrString(module.get(), name));
  if (!abc) return -1;
  return PyObject_IsInstance(object, abc.get());
}

class PythonToJson {
 public:
  std::optional<json::Value> convert(PyObject* object) {
    if (object == Py_None) return json::Value::null();
    if (PyBool_Check(object)) return json::Value::boolean(object == Py_True);
    if (PyLong_Check(object)) return integer(object);
    if (PyFloat_Check(object)) return floating(object);
    if (PyUnicode_Check(object)) {
      std::optional<std::string_view> text = utf8_view(object);
      if (!text) return std::nullopt;
      return json::Value::string(std::string(*text));
    }
    if (PyBytes_Check(object) || PyByteArray_Check(object)) return unsupported(object);
    if (PyDict_Check(object) || PyList_Check(object) || PyTuple_Check(object) ||
        PyAnySet_Check(object)) {
      return container(object);
    }
    for (const char* abc : {"Mapping", "Sequence"}) {
      const int matches = is_abc_instance(object, abc);
      if (matches < 0) return std::nullopt;
      if (matches > 0) return container(object);
    }
    return unsupported(object);
  }

 private:
  static std::optional<json::Value> unsupported(PyObject* object) {
    raise_with_message(PyExc_TypeError, fmt::format("unsupported type {}", type_name_of(object)));
    return std::nullopt;
  }

  static std::optional<json::Value> integer(PyObject* object) {
    // Any value from -2**127 to 2**128 - 1 fits: the signed and the unsigned 128-bit ranges.
    unsigned char buffer[16];
    const Py_ssize_t needed = PyLong_AsNativeBytes(
        object, buffer, sizeof buffer, Py_ASNATIVEBYTES_NATIVE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER);
    if (needed < 0) return std::nullopt;
    if (static_cast<std::size_t>(needed) > sizeof buffer) {
      raise_with_message(PyExc_OverflowError, "Python int larger than 128 bits");
      return std::nullopt;
    }
    PyHandle digits = PyHandle::steal(PyNumber_ToBase(object, 10));
    if (!digits) return std::nullopt;
    std::optional<std::string_view> text = utf8_view(digits.get());
    if (!text) return std::nullopt;
    return json::Value::number(*text);
  }

  static std::optional<json::Value> floating(PyObject* object) {
    // The shortest text that reads back as the same double, as repr() writes it.
    char* text = PyOS_double_to_string(PyFloat_AS_DOUBLE(object), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (text == nullptr) return std::nullopt;
    const std::string copy(text);
    PyMem_Free(text);
    std::optional<json::Value> number = json::Value::number(copy);
    if (!number) {
      raise_with_message(PyExc_ValueError, fmt::format("float value {} has no JSON form", copy));
    }
    return number;
  }

  // Containers go through here: the nesting bound and the interpreter's recursion guard.
  std::optional<json::Value> container(PyObject* object) {
    if (depth_ == json::kDefaultMaxDepth) {
      raise_with_message(PyExc_RecursionError,
                         fmt::format("maximum nesting depth of {} exceeded while converting to a JSON value",
                                     json::kDefaultMaxDepth));
      return std::nullopt;
    }
    if (Py_EnterRecursiveCall(" while converting to a JSON value") != 0) return std::nullopt;
    ++depth_;
    std::optional<json::Value> result = container_items(object);
    --depth_;
    Py_LeaveRecursiveCall();
    return result;
  }

  std::optional<json::Value> container_items(PyObject* object) {
    if (PyDict_Check(object)) {
      std::vector<Item> items;
      if (!snapshot_dict(object, items)) return std::nullopt;
      return mapping(items);
    }
    std::vector<PyHandle> elements;
    if (PyList_Check(object)) {
      if (!snapshot_list(object, elements)) return std::nullopt;
      return array(elements);
    }
    if (PyTuple_Check(object)) return array(tuple_items(object));
    if (!PyAnySet_Check(object)) {
      const int is_mapping = is_abc_instance(object, "Mapping");
      if (is_mapping < 0) return std::nullopt;
      if (is_mapping > 0) return generic_mapping(object);
    }
    // Sets and other sequences: list() copies them under the container's own lock.
    PyHandle copy = PyHandle::steal(PySequence_List(object));
    if (!copy) return std::nullopt;
    if (!snapshot_list(copy.get(), elements)) return std::nullopt;
    return array(elements);
  }

  std::optional<json::Value> generic_mapping(PyObject* object) {
    PyHandle pairs = PyHandle::steal(PyMapping_Items(object));
    if (!pairs) return std::nullopt;
    std::vector<PyHandle> entries;
    if (!snapshot_list(pairs.get(), entries)) return std::nullopt;
    std::vector<Item> items;
    items.reserve(entries.size());
    for (const PyHandle& entry : entries) {
      if (!PyTuple_Check(entry.get()) || PyTuple_GET_SIZE(entry.get()) != 2) {
        raise_with_message(PyExc_TypeError, "items() of a mapping must give (key, value) pairs");
        return std::nullopt;
      }
      items.emplace_back(PyHandle::borrow(PyTuple_GET_ITEM(entry.get(), 0)),
                         PyHandle::borrow(PyTuple_GET_ITEM(entry.get(), 1)));
    }
    return mapping(items);
  }

  std::optional<json::Value> mapping(const std::vector<Item>& items) {
    std::vector<json::Member> members;
    members.reserve(items.size());
    for (const auto& [key, value] : items) {
      if (!PyUnicode_Check(key.get())) {
        raise_type_mismatch(key.get(), "str");
        return std::nullopt;
      }
      std::optional<std::string_view> name = utf8_view(key.get());
      if (!name) return std::nullopt;
      // Only a dict with nothing but the marker is a number: reading the marker from a larger dict
      // would silently drop its other members.
      if (items.size() == 1 && *name == kNumberMarkerKey) return marked_number(value.get());
      std::optional<json::Value> converted = convert(value.get());
      if (!converted) return std::nullopt;
      members.push_back(json::Member{std::string(*name), std::move(*converted)});
    }
    return json::Value(json::Object::from_members(std::move(members)));
  }

  static std::optional<json::Value> marked_number(PyObject* text) {
    if (PyUnicode_Check(text)) {
      std::optional<std::string_view> digits = utf8_view(text);
      if (!digits) return std::nullopt;
      if (std::optional<json::Value> number = json::Value::number(*digits)) return number;
    }
    PyHandle shown = PyHandle::steal(PyObject_Repr(text));
    if (!shown) return std::nullopt;
    std::optional<std::string_view> repr = utf8_view(shown.get());
    if (!repr) return std::nullopt;
    raise_with_message(PyExc_ValueError,
                       fmt::format("the value under `{}` must be the text of a JSON number, got {}",
                                   kNumberMarkerKey, *repr));
    return std::nullopt;
  }

  std::optional<json::Value> array(const std::vector<PyHandle>& elements) {
    json::Array values;
    values.reserve(elements.size());
    for (const PyHandle& element : elements) {
      std::optional<json::Value> converted = convert(element.get());
      if (!converted) return std::nullopt;
      values.push_back(std::move(*converted));
    }
    return json::Value(std::move(values));
  }

  std::size_t depth_ = 0;
};

class JsonToPython {
 public:
  PyHandle convert(const json::Value& value) {
    switch (value.kind()) {
      case json::Kind::Null:
        return PyHandle::borrow(Py_None);
      case json::Kind::Bool:
        return PyHandle::borrow(value.as_bool() ? Py_True : Py_False);
      case json::Kind::String:
        return text_to_python(value.as_string());
      case json::Kind::Number:
        return number(value.number_text());
      case json::Kind::Array:
        return array(value.as_array());
      case json::Kind::Object:
        return object(value.as_object());
    }
    core::raise_internal_error("a JSON value of an unknown kind");
  }

 private:
  PyHandle number(const std::string& text) {
    if (!marker_) {
      marker_ = text_to_python(kNumberMarkerKey);
      if (!marker_) return {};
    }
    PyHandle digits = text_to_python(text);
    if (!digits) return {};
    PyHandle dict = PyHandle::steal(PyDict_New());
    if (!dict || PyDict_SetItem(dict.get(), marker_.get(), digits.get()) < 0) return {};
    return dict;
  }

  PyHandle array(const json::Array& values) {
    std::vector<PyHandle> items;
    items.reserve(values.size());
    for (const json::Value& value : values) {
      items.push_back(convert(value));
      if (!items.back()) return {};
    }
    PyHandle list = PyHandle::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < items.size(); ++i) {
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
    }
    return list;
  }

  PyHandle object(const json::Object& members) {
    PyHandle dict = PyHandle::steal(PyDict_New());
    if (!dict) return {};
    for (const json::Member& member : members) {
      PyHandle key = text_to_python(member.key);
      if (!key) return {};
      PyHandle value = convert(member.value);
      if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return {};
    }
    return dict;
  }

  PyHandle marker_;
};

}  // namespace

std::optional<json::Value> python_to_json(PyObject* object) { return PythonToJson().convert(object); }

PyHandle json_to_python(const json::Value& value) { return JsonToPython().convert(value); }

PyHandle text_to_python(std::string_view text) {
  return PyHandle::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

bool text_argument(PyObject* value, std::string_view argument, std::string& out) {
  if (!PyUnicode_Check(value)) {
    raise_type_mismatch(value, "str");
    add_argument_note(argument);
    return false;
  }
  std::optional<std::string_view> text = utf8_view(value);
  if (!text) {
    add_argument_note(argument);
    return false;
  }
  out.assign(*text);
  return true;
}

bool optional_text_argument(PyObject* value, std::string_view argument,
                            std::optional<std::string>& out) {
  out.reset();
  if (value == nullptr || value == Py_None) return true;
  std::string text;
  if (!text_argument(value, argument, text)) return false;
  out = std::move(text);
  return true;
}

bool options_to_dict(PyObject* dict, const char* key, const std::optional<std::string>& text) {
  PyHandle value = text ? text_to_python(*text) : PyHandle::borrow(Py_None);
  if (!value) return false;
  return PyDict_SetItemString(dict, key, value.get()) == 0;
}

}  // namespace kestrova::python
