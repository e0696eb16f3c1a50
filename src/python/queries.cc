// The query methods of CoverageMap. Those that build their Python result while they hold the map's
// lock (diagnostics, operation reports, uncovered keywords) take it by the attached protocol; the
// others copy what they need by the detached protocol and convert it after the lock is free.
#include <optional>
#include <string>

#include "http/methods.h"
#include "python/binder.h"
#include "python/convert.h"
#include "python/coverage_map.h"
#include "python/coverage_map_docs.h"
#include "python/result_methods.h"
#include "python/result_objects.h"
#include "reports/coverage_gaps.h"
#include "reports/operation_reports.h"
#include "reports/report_model.h"
#include "reports/reported_diagnostics.h"
#include "reports/statistics.h"
#include "reports/unmatched_listing.h"

namespace kestrova::python {

namespace {

constexpr Signature kCheckThresholds = parse_signature("CoverageMap", docs::kCheckThresholds);
constexpr Signature kOperationReport = parse_signature("CoverageMap", docs::kOperationReport);

reports::CoverageStatistics measured_statistics(const openapi::CoverageState& state) {
  const reports::UnmeasurableOperations unmeasurable = reports::collect_unmeasurable_operations(state);
  return reports::compute_statistics(state.operations, unmeasurable);
}

// A threshold: absent or None is not given; a float is taken as it is and anything else through
// float(), so int and bool work and str does not.
bool threshold_argument(PyObject* value, std::string_view argument, std::optional<double>& out) {
  if (value == nullptr || value == Py_None) return true;
  const double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_type_mismatch(value, "float");
    }
    add_argument_note(argument);
    return false;
  }
  out = number;
  return true;
}

PyObject* count_result(std::uint64_t count) { return PyLong_FromUnsignedLongLong(count); }

}  // namespace

PyObject* coverage_map_statistic(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const reports::CoverageStatistics statistics = with_state_detached(map_record(self), measured_statistics);
    return statistics_object(statistics).release();
  });
}

PyObject* coverage_map_diagnostics(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    map::MapRecord& record = map_record(self);
    map::MapLockGuard guard = lock_coverage_state(record);
    // The records borrow texts from the state: they are converted before the lock is let go.
    const std::vector<reports::ReportedDiagnostic> diagnostics = reports::collect_diagnostics(record.state);
    return diagnostics_list(diagnostics).release();
  });
}

PyObject* coverage_map_label_overflow(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const std::uint64_t overflow = with_state_detached(
        map_record(self), [](const openapi::CoverageState& state) { return state.labels.label_overflow; });
    return count_result(overflow);
  });
}

PyObject* coverage_map_coverage_gaps(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const std::vector<reports::CoverageGap> gaps = with_state_detached(map_record(self), reports::collect_coverage_gaps);
    return coverage_gaps_list(gaps).release();
  });
}

PyObject* coverage_map_check_thresholds(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kCheckThresholds> slots{};
    if (!bind_arguments(kCheckThresholds, args, nargsf, kwnames, slots)) return nullptr;
    reports::ThresholdMinimums minimums;
    for (std::size_t i = 0; i < minimums.size(); ++i) {
      const std::string_view name = reports::coverage_dimension_name(reports::kCoverageDimensions[i]);
      if (!threshold_argument(slots[kCheckThresholds.index_of(name)], name, minimums[i])) return nullptr;
    }
    const std::vector<reports::ThresholdResult> misses =
        with_state_detached(map_record(self), [&](const openapi::CoverageState& state) {
          return reports::missed_thresholds(measured_statistics(state), minimums);
        });
    return threshold_misses_list(misses).release();
  });
}

PyObject* coverage_map_operation_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kOperationReport> slots{};
    if (!bind_arguments(kOperationReport, args, nargsf, kwnames, slots)) return nullptr;
    std::string method;
    std::string path;
    if (!text_argument(slots[kOperationReport.index_of("method")], "method", method) ||
        !text_argument(slots[kOperationReport.index_of("path")], "path", path)) {
      return nullptr;
    }
    map::MapRecord& record = map_record(self);
    map::MapLockGuard guard = lock_coverage_state(record);
    // The path is a key of the table as it stands: no base path is added and no URL taken apart.
    const std::optional<std::size_t> index = openapi::find_path_item(record.state.operations, path);
    const http::Method code = http::parse_method(method);
    if (!index || code == http::Method::None) Py_RETURN_NONE;
    const openapi::OperationCoverage* operation =
        openapi::operation_for_method(record.state.operations.values_container()[*index].second, code);
    if (operation == nullptr) Py_RETURN_NONE;
    // The report names the operation with the caller's texts, letter case included.
    return operation_report_object(reports::build_operation_report(method, path, *operation)).release();
  });
}

PyObject* coverage_map_operation_reports(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    map::MapRecord& record = map_record(self);
    map::MapLockGuard guard = lock_coverage_state(record);
    const std::vector<reports::OperationReport> reports = reports::build_operation_reports(record.state);
    return operation_reports_list(reports).release();
  });
}

PyObject* coverage_map_build_json_report(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    map::MapRecord& record = map_record(self);
    map::MapLockGuard guard = lock_coverage_state(record);
    // The model borrows texts from the state: it is converted before the lock is let go.
    const reports::CoverageReport model = reports::build_report_model(record.state);
    return report_object(model).release();
  });
}

PyObject* coverage_map_uncovered_keywords(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    map::MapRecord& record = map_record(self);
    map::MapLockGuard guard = lock_coverage_state(record);
    const std::vector<reports::UncoveredKeyword> keywords = reports::collect_uncovered_keywords(record.state);
    return uncovered_keywords_list(keywords).release();
  });
}

PyObject* coverage_map_unmatched_requests(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const std::vector<openapi::UnmatchedRequest> entries = with_state_detached(
        map_record(self),
        [](const openapi::CoverageState& state) { return reports::list_unmatched_requests(state.unmatched); });
    return unmatched_list(entries).release();
  });
}

PyObject* coverage_map_unmatched_overflow(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const std::uint64_t overflow = with_state_detached(
        map_record(self), [](const openapi::CoverageState& state) { return state.unmatched.overflow(); });
    return count_result(overflow);
  });
}

PyObject* coverage_map_dropped_requests(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const std::uint64_t dropped = with_state_detached(
        map_record(self), [](const openapi::CoverageState& state) { return state.dropped_requests; });
    return count_result(dropped);
  });
}

}  // namespace kestrova::python
