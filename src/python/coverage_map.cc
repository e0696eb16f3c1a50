// The CoverageMap class: its type spec, the object's life, the four plugin properties and the
// queries of the options and the retained document.
#include "python/coverage_map.h"

#include <fmt/format.h>

#include "map/counts_block.h"
#include "python/binder.h"
#include "python/convert.h"
#include "python/coverage_map_docs.h"
#include "python/recording_methods.h"
#include "python/report_options.h"
#include "python/result_methods.h"

namespace kestrova::python {

namespace {

// Passed to parse_signature with each docstring below, and named as the expected type when
// extract_coverage_argument refuses an object.
constexpr std::string_view kOwner = "CoverageMap";

// Frees the record this object owns. A null record is harmless to delete, which covers an object
// whose allocation succeeded but whose record was not yet stored.
void coverage_map_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<CoverageMapObject*>(self)->record;
  reinterpret_cast<CoverageMapObject*>(self)->record = nullptr;
  type->tp_free(self);
  // An instance of a heap type holds a reference to its type, taken by PyType_GenericAlloc. It is
  // given back last, because tp_free is still read from the type one line above and this release
  // could be the final one.
  Py_DECREF(type);
}

// Builds a fresh dict on each call, so a caller may change the result without touching the map.
// Both keys are present even when unset, with None as the value, and they match the keyword names
// of from_dict.
PyObject* get_options(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // options never change after construction: no lock.
    const map::MapOptions& options = map_record(self).options;
    PyHandle dict = PyHandle::steal(PyDict_New());
    // The short circuit stops at the first failure with its exception still set, and the handle
    // then drops the half-filled dict.
    if (!dict || !options_to_dict(dict.get(), "base_path", options.base_path) ||
        !options_to_dict(dict.get(), "location", options.location)) {
      return nullptr;
    }
    return dict.release();
  });
}

PyObject* get_schema(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // The retained document never changes after construction: no lock.
    const std::optional<json::Value>& schema = map_record(self).schema;
    // A map that kept no document answers None rather than an empty dict, so a caller can tell the
    // two apart.
    if (!schema) Py_RETURN_NONE;
    // An empty handle releases as null, so a failed conversion reaches the interpreter as the
    // exception json_to_python set.
    return json_to_python(*schema).release();
  });
}

// A getter for one adapter class. The class is a template argument, so each row of
// coverage_map_properties gets its own function and the closure pointer stays unused. The map
// itself is passed on, for the plugin to be bound to.
template <ClassId Id>
PyObject* plugin_property(PyObject* self, void*) {
  return new_adapter_object(Id, self);
}

// Parses the signature at the head of a docstring into a compile-time constant. The constant has
// the same name as the docstring but lives in this namespace: KESTROVA_SIGNATURE(kMergeCounts,
// docs::kMergeCounts) defines a Signature kMergeCounts beside the text docs::kMergeCounts. Being
// constexpr, it can also serve as a template argument, as BoundArguments<kMergeCounts> needs.
#define KESTROVA_SIGNATURE(name, doc) constexpr Signature name = parse_signature(kOwner, doc)
KESTROVA_SIGNATURE(kLabelOverflow, docs::kLabelOverflow);
KESTROVA_SIGNATURE(kStatistic, docs::kStatistic);
KESTROVA_SIGNATURE(kUncoveredKeywords, docs::kUncoveredKeywords);
KESTROVA_SIGNATURE(kBuildJsonReport, docs::kBuildJsonReport);
KESTROVA_SIGNATURE(kOperationReport, docs::kOperationReport);
KESTROVA_SIGNATURE(kOperationReports, docs::kOperationReports);
KESTROVA_SIGNATURE(kCoverageGaps, docs::kCoverageGaps);
KESTROVA_SIGNATURE(kUnmatchedRequests, docs::kUnmatchedRequests);
KESTROVA_SIGNATURE(kDiagnostics, docs::kDiagnostics);
KESTROVA_SIGNATURE(kUnmatchedOverflow, docs::kUnmatchedOverflow);
KESTROVA_SIGNATURE(kDroppedRequests, docs::kDroppedRequests);
KESTROVA_SIGNATURE(kCheckThresholds, docs::kCheckThresholds);
KESTROVA_SIGNATURE(kGenerateTextReport, docs::kGenerateTextReport);
KESTROVA_SIGNATURE(kGenerateTextSummary, docs::kGenerateTextSummary);
KESTROVA_SIGNATURE(kGenerateMarkdownReport, docs::kGenerateMarkdownReport);
KESTROVA_SIGNATURE(kGenerateReport, docs::kGenerateReport);
KESTROVA_SIGNATURE(kSaveReport, docs::kSaveReport);
KESTROVA_SIGNATURE(kGenerateHtmlReport, docs::kGenerateHtmlReport);
KESTROVA_SIGNATURE(kGenerateJsonReport, docs::kGenerateJsonReport);
KESTROVA_SIGNATURE(kSaveHtmlReport, docs::kSaveHtmlReport);
KESTROVA_SIGNATURE(kSaveJsonReport, docs::kSaveJsonReport);
KESTROVA_SIGNATURE(kExportCounts, docs::kExportCounts);
KESTROVA_SIGNATURE(kMergeCounts, docs::kMergeCounts);
#undef KESTROVA_SIGNATURE

PyObject* export_counts(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // The blob is a plain std::string made under the lock with the thread state released. The
    // bytes object has to wait until the call returns, when Python may be used again.
    const std::string block = with_state_detached(
        map_record(self), [](const openapi::CoverageState& state) { return map::export_counts_blob(state); });
    return PyBytes_FromStringAndSize(block.data(), static_cast<Py_ssize_t>(block.size()));
  });
}

// Binds the one argument, checks its type, then merges under the map's lock without the thread
// state. Python errors are raised before or after that detached stretch and not inside it.
PyObject* merge_counts(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kMergeCounts> slots{};
    if (!bind_arguments(kMergeCounts, args, nargsf, kwnames, slots)) return nullptr;
    // The slot is looked up by parameter name, so renaming the parameter in docs::kMergeCounts
    // means changing this text as well.
    PyObject* counts = slots[kMergeCounts.index_of("counts")];
    // Subclasses of bytes pass too. A bytearray or memoryview does not, since its buffer could
    // change while the merge reads it with the thread state released.
    if (!PyBytes_Check(counts)) {
      raise_type_mismatch(counts, "bytes");
      add_argument_note("counts");
      return nullptr;
    }
    // Bytes objects are immutable and the call holds a reference: the buffer is read in place.
    const std::string_view block(PyBytes_AS_STRING(counts), static_cast<std::size_t>(PyBytes_GET_SIZE(counts)));
    // The lambda touches the state and the view but no Python object, as with_state_detached
    // demands. A refusal comes back as a value because no exception can be set while detached.
    const std::optional<map::CountsRefusal> refusal = with_state_detached(
        map_record(self), [&](openapi::CoverageState& state) { return map::merge_counts_blob(state, block); });
    if (refusal) {
      raise_with_message(PyExc_ValueError, map::counts_refusal_message(*refusal));
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

// METH_CLASS makes the interpreter pass the class as the first argument, where the other methods
// get the instance.
constexpr int kClassMethod = METH_FASTCALL | METH_KEYWORDS | METH_CLASS;
// The calling form with an argument array, a count and a tuple of keyword names, which
// merge_counts hands to bind_arguments unchanged.
constexpr int kWithArguments = METH_FASTCALL | METH_KEYWORDS;

// Turns a function of either calling form into the pointer type the method table holds. The cast
// hides the real parameter list from the compiler, so the flags in the table must agree with it:
// METH_NOARGS for two parameters, kWithArguments or kClassMethod for four.
template <auto Function>
PyCFunction as_cfunction() noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

// Each name here must equal the name that opens its docstring, or CPython finds no text signature
// for the method. The row of nulls ends the table.
PyMethodDef coverage_map_methods[] = {
    {"from_dict", as_cfunction<&coverage_map_from_dict>(), kClassMethod, docs::kFromDict},
    {"from_path", as_cfunction<&coverage_map_from_path>(), kClassMethod, docs::kFromPath},
    {"from_url", as_cfunction<&coverage_map_from_url>(), kClassMethod, docs::kFromUrl},
    {"record_error", as_cfunction<&coverage_map_record_error>(), kWithArguments, docs::kRecordError},
    {"record_dravinquolet_interactions", as_cfunction<&coverage_map_record_batch_interactions>(),
     kWithArguments, docs::kRecordBatchInteractions},
    {"record", as_cfunction<&coverage_map_record>(), kWithArguments, docs::kRecord},
    {"label_overflow", as_cfunction<&coverage_map_label_overflow>(), METH_NOARGS,
     docs::kLabelOverflow},
    {"statistic", as_cfunction<&coverage_map_statistic>(), METH_NOARGS,
     docs::kStatistic},
    {"uncovered_keywords", as_cfunction<&coverage_map_uncovered_keywords>(), METH_NOARGS, docs::kUncoveredKeywords},
    {"build_json_report", as_cfunction<&coverage_map_build_json_report>(), METH_NOARGS, docs::kBuildJsonReport},
    {"operation_report", as_cfunction<&coverage_map_operation_report>(), kWithArguments,
     docs::kOperationReport},
    {"operation_reports", as_cfunction<&coverage_map_operation_reports>(), METH_NOARGS, docs::kOperationReports},
    {"coverage_gaps", as_cfunction<&coverage_map_coverage_gaps>(), METH_NOARGS,
     docs::kCoverageGaps},
    {"unmatched_requests", as_cfunction<&coverage_map_unmatched_requests>(), METH_NOARGS, docs::kUnmatchedRequests},
    {"diagnostics", as_cfunction<&coverage_map_diagnostics>(), METH_NOARGS,
     docs::kDiagnostics},
    {"unmatched_overflow", as_cfunction<&coverage_map_unmatched_overflow>(), METH_NOARGS, docs::kUnmatchedOverflow},
    {"dropped_requests", as_cfunction<&coverage_map_dropped_requests>(), METH_NOARGS, docs::kDroppedRequests},
    {"check_thresholds", as_cfunction<&coverage_map_check_thresholds>(), kWithArguments,
     docs::kCheckThresholds},
    {"generate_text_report", as_cfunction<&generate_text_report>(), kWithArguments,
     docs::kGenerateTextReport},
    {"generate_text_summary", as_cfunction<&generate_text_summary>(), kWithArguments,
     docs::kGenerateTextSummary},
    {"generate_markdown_report", as_cfunction<&generate_markdown_report>(),
     kWithArguments, docs::kGenerateMarkdownReport},
    {"generate_report", as_cfunction<&coverage_map_generate_report>(), kWithArguments,
     docs::kGenerateReport},
    {"save_report", as_cfunction<&coverage_map_save_report>(), kWithArguments, docs::kSaveReport},
    {"generate_html_report", as_cfunction<&coverage_map_generate_html_report>(), kWithArguments,
     docs::kGenerateHtmlReport},
    {"generate_json_report", as_cfunction<&coverage_map_generate_json_report>(), METH_NOARGS, docs::kGenerateJsonReport},
    {"save_html_report", as_cfunction<&coverage_map_save_html_report>(), kWithArguments,
     docs::kSaveHtmlReport},
    {"save_json_report", as_cfunction<&coverage_map_save_json_report>(), kWithArguments,
     docs::kSaveJsonReport},
    {"save_markdown_report", as_cfunction<&save_markdown_report>(), kWithArguments,
     docs::kSaveMarkdownReport},
    {"export_counts", as_cfunction<&export_counts>(), METH_NOARGS,
     docs::kExportCounts},
    {"merge_counts", as_cfunction<&merge_counts>(), kWithArguments, docs::kMergeCounts},
    {"get_options", as_cfunction<&get_options>(), METH_NOARGS, docs::kGetOptions},
    {"get_schema", as_cfunction<&get_schema>(), METH_NOARGS, docs::kGetSchema},
    {nullptr, nullptr, 0, nullptr},
};

// The setter is null in these rows, so assigning to one of the properties raises AttributeError.
PyGetSetDef coverage_map_properties[] = {
    {"requests", &plugin_property<ClassId::RequestsPlugin>, nullptr, nullptr, nullptr},
    {"httpx", &plugin_property<ClassId::HttpxPlugin>, nullptr, nullptr, nullptr},
    {"django", &plugin_property<ClassId::DjangoPlugin>, nullptr, nullptr, nullptr},
    {"flask", &plugin_property<ClassId::FlaskPlugin>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The slot values are untyped pointers, hence the casts; the docstring loses its const only to
// fit. The zero slot ends the list.
PyType_Slot coverage_map_slots[] = {
    {Py_tp_doc, const_cast<char*>(docs::kCoverageMap)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&coverage_map_dealloc)},
    {Py_tp_methods, coverage_map_methods},
    {Py_tp_getset, coverage_map_properties},
    {0, nullptr},
};

// The record holds no Python object, so the type needs no garbage-collector support.
PyType_Spec coverage_map_type_spec = {
    "builtins.CoverageMap",
    sizeof(CoverageMapObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    coverage_map_slots,
};

}  // namespace

// Gives other source files access to the spec, which itself stays in the unnamed namespace.
PyType_Spec& coverage_map_spec() noexcept { return coverage_map_type_spec; }

// The type disallows instantiation from Python, so the object is allocated directly here. The
// memory comes back zeroed, with the record pointer null until it is set below.
PyObject* create_coverage_map_object(std::unique_ptr<map::MapRecord> record) {
  PyTypeObject* type = class_type(ClassId::CoverageMap);
  if (type == nullptr) return nullptr;
  PyObject* self = PyType_GenericAlloc(type, 0);
  if (self == nullptr) return nullptr;  // the record goes with the unique_ptr
  // Ownership moves only once the allocation has succeeded; from here the dealloc function deletes
  // the record.
  reinterpret_cast<CoverageMapObject*>(self)->record = record.release();
  return self;
}

// On success the handle holds its own reference, so the map and its record outlive the call's
// argument for as long as the handle is kept. On a wrong type, out is left as it was.
bool extract_coverage_argument(PyObject* object, PyHandle& out) {
  PyTypeObject* type = class_type(ClassId::CoverageMap);
  if (type == nullptr) return false;
  if (!PyObject_TypeCheck(object, type)) {
    raise_type_mismatch(object, kOwner);
    add_argument_note("coverage");
    return false;
  }
  out = PyHandle::borrow(object);
  return true;
}

}  // namespace kestrova::python
