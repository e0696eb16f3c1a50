#include "python/convert.h"

#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/quoted_input.h"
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

// Python objects to a JSON value. Open containers wait on an explicit stack of frames, so the
// nesting limit, not the calling thread's stack, bounds how deep a description may go.
//
// A container met a second time (a dict used twice, as yaml.safe_load returns for aliases) is
// converted again, in full: a value is a tree. What reused containers add is bounded the way the
// YAML loader bounds what aliases copy (kMaxReusedValues), so a few lines of Python cannot ask for
// an exponential number of values. Every container converted is held until the end, so no object
// freed meanwhile can pass for an earlier one by its address.
class PythonToJson {
 public:
  std::optional<json::Value> convert(PyObject* root) {
    std::optional<json::Value> converted;
    if (!start(root, converted)) return std::nullopt;
    while (!converted) {
      Frame& top = stack_.back();
      if (top.next == top.size()) {
        json::Value finished = top.mapping ? json::Value(json::Object::from_members(std::move(top.members)))
                                           : json::Value(std::move(top.values));
        if (top.reused) --reused_frames_;
        stack_.pop_back();
        if (stack_.empty()) return finished;
        attach(stack_.back(), std::move(finished));
        continue;
      }
      PyObject* item = nullptr;
      if (top.mapping) {
        const Item& member = top.items[top.next];
        if (!PyUnicode_Check(member.first.get())) {
          raise_type_mismatch(member.first.get(), "str");
          return std::nullopt;
        }
        std::optional<std::string_view> name = utf8_view(member.first.get());
        if (!name) return std::nullopt;
        top.key.assign(*name);
        item = member.second.get();
      } else {
        item = top.elements[top.next].get();
      }
      ++top.next;
      std::optional<json::Value> scalar;
      if (!start(item, scalar)) return std::nullopt;
      if (scalar) attach(stack_.back(), std::move(*scalar));
    }
    return converted;
  }

 private:
  // A container being converted: its snapshot and what it holds so far.
  struct Frame {
    bool mapping = false;
    bool reused = false;  // met before in this conversion
    std::vector<Item> items;
    std::vector<PyHandle> elements;
    std::size_t next = 0;
    std::vector<json::Member> members;
    json::Array values;
    std::string key;  // the key of the member being converted

    [[nodiscard]] std::size_t size() const noexcept { return mapping ? items.size() : elements.size(); }
  };

  static void attach(Frame& parent, json::Value value) {
    if (parent.mapping) {
      parent.members.push_back(json::Member{std::move(parent.key), std::move(value)});
    } else {
      parent.values.push_back(std::move(value));
    }
  }

  // Converts a scalar into `out`, or pushes the frame of a container (leaving `out` empty). False
  // with a Python exception set on failure.
  bool start(PyObject* object, std::optional<json::Value>& out) {
    const bool container = PyDict_Check(object) || PyList_Check(object) || PyTuple_Check(object) ||
                           PyAnySet_Check(object);
    if (!count(object, container)) return false;
    if (object == Py_None) return assign(out, json::Value::null());
    if (PyBool_Check(object)) return assign(out, json::Value::boolean(object == Py_True));
    if (PyLong_Check(object)) return assign(out, integer(object));
    if (PyFloat_Check(object)) return assign(out, floating(object));
    if (PyUnicode_Check(object)) {
      std::optional<std::string_view> text = utf8_view(object);
      if (!text) return false;
      out = json::Value::string(std::string(*text));
      return true;
    }
    if (PyBytes_Check(object) || PyByteArray_Check(object)) return assign(out, unsupported(object));
    if (container) return open(object, out);
    for (const char* abc : {"Mapping", "Sequence"}) {
      const int matches = is_abc_instance(object, abc);
      if (matches < 0) return false;
      if (matches > 0) return open(object, out);
    }
    return assign(out, unsupported(object));
  }

  static bool assign(std::optional<json::Value>& out, std::optional<json::Value> value) {
    out = std::move(value);
    return out.has_value();
  }

  // Counts one value against the budget of reused containers, and lets signals (Ctrl-C) through
  // now and then, since a long conversion holds the interpreter.
  bool count(PyObject* object, bool container) {
    if ((++converted_ & 0xFFFF) == 0 && PyErr_CheckSignals() < 0) return false;
    bool reused = reused_frames_ > 0;
    if (container && !reused) reused = seen_.contains(object);
    if (reused && ++reused_values_ > kMaxReusedValues) {
      raise_with_message(PyExc_ValueError,
                         fmt::format("reused objects expand to more than {} values while converting to a "
                                     "JSON value", kMaxReusedValues));
      return false;
    }
    return true;
  }

  // Pushes the frame of a container, or converts a number-marker dict into `out`.
  bool open(PyObject* object, std::optional<json::Value>& out) {
    if (stack_.size() == json::kDefaultMaxDepth) {
      raise_with_message(PyExc_RecursionError,
                         fmt::format("maximum nesting depth of {} exceeded while converting to a JSON value",
                                     json::kDefaultMaxDepth));
      return false;
    }
    Frame frame;
    if (!snapshot(object, frame)) return false;
    // Only a dict with nothing but the marker is a number: reading the marker from a larger dict
    // would silently drop its other members.
    if (frame.mapping && frame.items.size() == 1 && PyUnicode_Check(frame.items[0].first.get())) {
      std::optional<std::string_view> name = utf8_view(frame.items[0].first.get());
      if (!name) return false;
      if (*name == kNumberMarkerKey) return assign(out, marked_number(frame.items[0].second.get()));
    }
    if (seen_.insert(object).second) {
      held_.push_back(PyHandle::borrow(object));
    } else {
      frame.reused = true;
      ++reused_frames_;
    }
    if (frame.mapping) {
      frame.members.reserve(frame.items.size());
    } else {
      frame.values.reserve(frame.elements.size());
    }
    stack_.push_back(std::move(frame));
    return true;
  }

  static bool snapshot(PyObject* object, Frame& frame) {
    if (PyDict_Check(object)) {
      frame.mapping = true;
      return snapshot_dict(object, frame.items);
    }
    if (PyList_Check(object)) return snapshot_list(object, frame.elements);
    if (PyTuple_Check(object)) {
      frame.elements = tuple_items(object);
      return true;
    }
    if (!PyAnySet_Check(object)) {
      const int is_mapping = is_abc_instance(object, "Mapping");
      if (is_mapping < 0) return false;
      if (is_mapping > 0) {
        frame.mapping = true;
        return mapping_items(object, frame.items);
      }
    }
    // Sets and other sequences: list() copies them under the container's own lock.
    PyHandle copy = PyHandle::steal(PySequence_List(object));
    if (!copy) return false;
    return snapshot_list(copy.get(), frame.elements);
  }

  static bool mapping_items(PyObject* object, std::vector<Item>& items) {
    PyHandle pairs = PyHandle::steal(PyMapping_Items(object));
    if (!pairs) return false;
    std::vector<PyHandle> entries;
    if (!snapshot_list(pairs.get(), entries)) return false;
    items.reserve(entries.size());
    for (const PyHandle& entry : entries) {
      if (!PyTuple_Check(entry.get()) || PyTuple_GET_SIZE(entry.get()) != 2) {
        raise_with_message(PyExc_TypeError, "items() of a mapping must give (key, value) pairs");
        return false;
      }
      items.emplace_back(PyHandle::borrow(PyTuple_GET_ITEM(entry.get(), 0)),
                         PyHandle::borrow(PyTuple_GET_ITEM(entry.get(), 1)));
    }
    return true;
  }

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
                                   kNumberMarkerKey, core::quoted_input(*repr)));
    return std::nullopt;
  }

  std::vector<Frame> stack_;
  std::unordered_set<PyObject*> seen_;
  std::vector<PyHandle> held_;
  std::size_t reused_frames_ = 0;
  std::size_t reused_values_ = 0;
  std::size_t converted_ = 0;
};

// JSON values to Python objects, with the open containers on an explicit stack as above.
class JsonToPython {
 public:
  PyHandle convert(const json::Value& root) {
    PyHandle converted = start(root);
    if (!converted || stack_.empty()) return converted;
    while (true) {
      Frame& top = stack_.back();
      const std::size_t size = top.array != nullptr ? top.array->size() : top.object->size();
      if (top.next == size) {
        PyHandle finished = std::move(top.container);
        stack_.pop_back();
        if (stack_.empty()) return finished;
        if (!attach(stack_.back(), std::move(finished))) return {};
        continue;
      }
      const json::Value& child = top.array != nullptr ? (*top.array)[top.next]
                                                      : top.object->members()[top.next].value;
      ++top.next;
      const std::size_t depth = stack_.size();
      PyHandle item = start(child);
      if (!item) return {};
      if (stack_.size() == depth && !attach(stack_.back(), std::move(item))) return {};
    }
  }

 private:
  // A list or dict being filled: the value it comes from and the next element or member.
  struct Frame {
    const json::Array* array = nullptr;
    const json::Object* object = nullptr;
    std::size_t next = 0;
    PyHandle container;
  };

  // Sets the element or member just converted (the one before `next`) in the parent.
  static bool attach(Frame& parent, PyHandle item) {
    const std::size_t at = parent.next - 1;
    if (parent.array != nullptr) {
      PyList_SET_ITEM(parent.container.get(), static_cast<Py_ssize_t>(at), item.release());
      return true;
    }
    PyHandle key = text_to_python(parent.object->members()[at].key);
    return key && PyDict_SetItem(parent.container.get(), key.get(), item.get()) == 0;
  }

  // The Python object of a scalar, or of an empty list or dict whose frame is then pushed. The
  // list is made at its full size with empty slots; filled ones are set as they are converted, and
  // a list dropped half filled releases only what it holds.
  PyHandle start(const json::Value& value) {
    switch (value.kind()) {
      case json::Kind::Null:
        return PyHandle::borrow(Py_None);
      case json::Kind::Bool:
        return PyHandle::borrow(value.as_bool() ? Py_True : Py_False);
      case json::Kind::String:
        return text_to_python(value.as_string());
      case json::Kind::Number:
        return number(value.number_text());
      case json::Kind::Array: {
        PyHandle list = PyHandle::steal(PyList_New(static_cast<Py_ssize_t>(value.as_array().size())));
        if (!list) return {};
        stack_.push_back(Frame{&value.as_array(), nullptr, 0, PyHandle::borrow(list.get())});
        return list;
      }
      case json::Kind::Object: {
        PyHandle dict = PyHandle::steal(PyDict_New());
        if (!dict) return {};
        stack_.push_back(Frame{nullptr, &value.as_object(), 0, PyHandle::borrow(dict.get())});
        return dict;
      }
    }
    core::raise_internal_error("a JSON value of an unknown kind");
  }

  PyHandle number(std::string_view text) {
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

  std::vector<Frame> stack_;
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

bool refuse_embedded_nul(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return true;
  raise_with_message(PyExc_ValueError, "embedded null byte");
  return false;
}

bool optional_path_argument(PyObject* value, std::string_view argument, std::optional<std::string>& out) {
  if (!optional_text_argument(value, argument, out)) return false;
  if (!out || refuse_embedded_nul(*out)) return true;
  out.reset();
  return false;
}

bool options_to_dict(PyObject* dict, const char* key, const std::optional<std::string>& text) {
  PyHandle value = text ? text_to_python(*text) : PyHandle::borrow(Py_None);
  if (!value) return false;
  return PyDict_SetItemString(dict, key, value.get()) == 0;
}

}  // namespace kestrova::python
