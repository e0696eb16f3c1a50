// The recording methods of CoverageMap: record (one exchange described by plain objects),
// record_error (a message attached to a documented operation) and record_dravinquolet_interactions
// (a batch recorded for one operation). Each reads all its Python input first, attached to the
// interpreter; only the call into the core runs detached, under the map's lock, so a bad value
// leaves the map untouched.
#include "python/recording_methods.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/quoted_input.h"
#include "map/map_recording.h"
#include "python/binder.h"
#include "python/boundary.h"
#include "python/coverage_map.h"
#include "python/coverage_map_docs.h"
#include "python/interactions.h"
#include "python/recording_entry.h"

namespace kestrova::python {

namespace {

constexpr std::string_view kOwner = "CoverageMap";
constexpr Signature kRecord = parse_signature(kOwner, docs::kRecord);
constexpr Signature kRecordError = parse_signature(kOwner, docs::kRecordError);
constexpr Signature kRecordBatch = parse_signature(kOwner, docs::kRecordBatchInteractions);

// A str argument (subclasses accepted), else the type-mismatch TypeError noted with its name.
bool require_text_argument(PyObject* value, std::string_view argument) {
  if (PyUnicode_Check(value)) return true;
  raise_type_mismatch(value, "str");
  add_argument_note(argument);
  return false;
}

// record(): method, url, headers, body of `request`, in that order.
bool read_plain_request(PyObject* request, http::RecordedRequest& out) {
  http::Method method = http::Method::None;
  PyHandle url_value;
  std::string_view url;
  if (!read_method_attribute(request, method) || !read_text_attribute(request, "url", url_value, url)) return false;
  http::HeaderMap headers;
  if (!read_headers(request, headers)) return false;
  std::optional<std::string> body;
  if (!read_body_attribute(request, body)) return false;
  return build_request(method, url, std::move(headers), std::move(body), out);
}

// record(): status_code, elapsed, body, headers of `response`, in that order.
bool read_plain_response(PyObject* response, http::RecordedResponse& out) {
  return read_status_code(response, out.status) && read_elapsed_attribute(response, out.elapsed) &&
         read_body_attribute(response, out.body) && read_headers(response, out.headers);
}

// One item of a batch, its attributes in the batch's own order (the request body before its
// headers). False with the exception to report set; `wrap` says whether it is to be wrapped.
bool read_batch_item(PyObject* item, http::Method method, std::size_t index, http::Interaction& out, bool& wrap) {
  wrap = true;
  PyHandle request = PyHandle::steal(PyObject_GetAttrString(item, "request"));
  if (!request) return false;
  PyHandle url_value = PyHandle::steal(PyObject_GetAttrString(request.get(), "url"));
  if (!url_value) return false;
  if (!PyUnicode_CheckExact(url_value.get())) {
    PyHandle name = PyHandle::steal(PyType_GetName(Py_TYPE(url_value.get())));
    std::string type_name = "unknown";
    std::string_view name_text;
    if (name && strict_text(name.get(), name_text)) type_name.assign(core::quoted_input(name_text).view());
    PyErr_Clear();
    raise_with_message(PyExc_TypeError,
                       fmt::format("interactions[{}].request.url must be a str, got {}", index, type_name));
    wrap = false;
    return false;
  }
  std::string url;
  std::optional<std::string> body;
  http::HeaderMap headers;
  if (!lossy_text(url_value.get(), url) || !read_body_attribute(request.get(), body) ||
      !read_headers(request.get(), headers) ||
      !build_request(method, url, std::move(headers), std::move(body), out.request)) {
    return false;
  }
  PyHandle response = PyHandle::steal(PyObject_GetAttrString(item, "response"));
  if (!response) return false;
  if (response.get() != Py_None) {
    http::RecordedResponse& recorded = out.response.emplace();
    if (!read_plain_response(response.get(), recorded)) return false;
  }
  PyHandle timestamp = PyHandle::steal(PyObject_GetAttrString(item, "timestamp"));
  return timestamp && read_float_value(timestamp.get(), out.timestamp);
}

// ValueError "Error parsing interaction at index N: Type: text" in place of the pending exception,
// which is not chained.
void wrap_item_error(std::size_t index) {
  PyObject* raised = PyErr_GetRaisedException();
  PyHandle cause = PyHandle::steal(raised);
  const std::string described = cause ? describe_exception(cause.get()) : std::string("<unknown>");
  raise_with_message(PyExc_ValueError, fmt::format("Error parsing interaction at index {}: {}", index, described));
}

// The items of the list one at a time, each fetched inside the list's critical section: items
// appended meanwhile are not visited, and a list that shrinks ends the walk early.
bool read_batch(PyObject* list, http::Method method, std::vector<http::Interaction>& out) {
  const Py_ssize_t start_length = PyList_GET_SIZE(list);
  out.reserve(static_cast<std::size_t>(start_length));
  for (Py_ssize_t index = 0;; ++index) {
    PyHandle item;
    Py_BEGIN_CRITICAL_SECTION(list);
    if (index < std::min(PyList_GET_SIZE(list), start_length)) item = PyHandle::borrow(PyList_GET_ITEM(list, index));
    Py_END_CRITICAL_SECTION();
    if (!item) return true;
    http::Interaction interaction;
    bool wrap = true;
    if (!read_batch_item(item.get(), method, static_cast<std::size_t>(index), interaction, wrap)) {
      if (wrap) wrap_item_error(static_cast<std::size_t>(index));
      return false;
    }
    out.push_back(std::move(interaction));
  }
}

// A bool or a NumPy boolean scalar.
bool read_events_flag(PyObject* value, bool& out) {
  if (value == nullptr) {
    out = true;
    return true;
  }
  if (read_bool_value(value, out)) return true;
  add_argument_note("events");
  return false;
}

std::string_view outcome_word(validator::TraceOutcome outcome) {
  switch (outcome) {
    case validator::TraceOutcome::Satisfied:
      return "valid";
    case validator::TraceOutcome::Violated:
      return "invalid";
    case validator::TraceOutcome::NotApplicable:
    case validator::TraceOutcome::NotEvaluated:
      return "skipped";
  }
  throw core::InternalError("unknown trace outcome");
}

PyObject* events_to_python(const std::vector<openapi::KeywordEvent>& events) {
  PyHandle list = PyHandle::steal(PyList_New(static_cast<Py_ssize_t>(events.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string_view word = outcome_word(events[i].outcome);
    PyObject* pair = Py_BuildValue("(s#s#)", events[i].text.data(), static_cast<Py_ssize_t>(events[i].text.size()),
                                   word.data(), static_cast<Py_ssize_t>(word.size()));
    if (pair == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return list.release();
}

}  // namespace

PyObject* coverage_map_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecord> slots{};
    if (!bind_arguments(kRecord, args, nargsf, kwnames, slots)) return nullptr;
    PyObject* response = given_or_null(slots[kRecord.index_of("response")]);
    http::Interaction interaction;
    if (!read_plain_request(slots[kRecord.index_of("request")], interaction.request)) return nullptr;
    if (response != nullptr && !read_plain_response(response, interaction.response.emplace())) return nullptr;
    if (!read_timestamp_or_now(given_or_null(slots[kRecord.index_of("timestamp")]), interaction.timestamp)) {
      return nullptr;
    }
    LabelNames labels;
    if (!resolve_label_names(slots[kRecord.index_of("labels")], labels)) return nullptr;
    record_with_labels(self, interaction, labels);
    Py_RETURN_NONE;
  });
}

PyObject* coverage_map_record_error(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecordError> slots{};
    if (!bind_arguments(kRecordError, args, nargsf, kwnames, slots)) return nullptr;
    for (std::string_view name : {"method", "path", "message"}) {
      if (!require_text_argument(slots[kRecordError.index_of(name)], name)) return nullptr;
    }
    std::string method_text;
    http::Method method = http::Method::None;
    if (!lossy_text(slots[0], method_text) || !parse_method_text(method_text, method)) return nullptr;
    std::string path;
    std::string message;
    if (!lossy_text(slots[1], path) || !lossy_text(slots[2], message)) return nullptr;
    map::MapRecord& record = map_record(self);
    detached([&] { map::add_operation_error(record, method, path, std::move(message)); });
    Py_RETURN_NONE;
  });
}

PyObject* coverage_map_record_batch_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kRecordBatch> slots{};
    if (!bind_arguments(kRecordBatch, args, nargsf, kwnames, slots)) return nullptr;
    PyObject* list = slots[kRecordBatch.index_of("interactions")];
    if (!require_text_argument(slots[kRecordBatch.index_of("method")], "method") ||
        !require_text_argument(slots[kRecordBatch.index_of("path")], "path")) {
      return nullptr;
    }
    if (!PyList_Check(list)) {
      raise_type_mismatch(list, "list");
      add_argument_note("interactions");
      return nullptr;
    }
    bool events = true;
    if (!read_events_flag(slots[kRecordBatch.index_of("events")], events)) return nullptr;

    std::string method_text;
    http::Method method = http::Method::None;
    if (!lossy_text(slots[kRecordBatch.index_of("method")], method_text) || !parse_method_text(method_text, method)) {
      return nullptr;
    }
    std::string path;
    if (!lossy_text(slots[kRecordBatch.index_of("path")], path)) return nullptr;
    std::vector<http::Interaction> interactions;
    if (!read_batch(list, method, interactions)) return nullptr;
    LabelNames labels;
    if (!resolve_label_names(slots[kRecordBatch.index_of("labels")], labels)) return nullptr;

    map::MapRecord& record = map_record(self);
    const std::vector<openapi::KeywordEvent> found =
        detached([&] { return map::import_into_map(record, method, path, interactions, labels.names, events); });
    return events_to_python(found);
  });
}

}  // namespace kestrova::python
