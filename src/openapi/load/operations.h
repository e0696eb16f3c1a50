// Path items and their operations: every operation of a path item becomes an operation slot of its
// PathItem with its identity, its parameter and request-body targets, its documented responses and
// a diagnostic for everything it leaves out. The parameter steps here serve Swagger 2.0 operations
// too (swagger_operations.h); path_items.h walks a path item into both.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {

// Parameter Objects (or their "$ref" objects) of a path item, borrowed from the document that
// declares them; the load context keeps every such document alive for the load.
using ParameterList = std::vector<const json::Value*>;

// The elements of the object's "parameters" array; empty when "parameters" is present but no
// array; `fallback` when the object has no "parameters".
[[nodiscard]] ParameterList path_item_parameters(const json::Value& path_item, const ParameterList& fallback);

// Adds one OpenAPI 3 operation when `key` names a measured method.
void parse_operation(PathItem& item, std::string_view key, std::string_view path, LoadContext& context,
                     const json::Value& operation, const ParameterList& path_parameters);

// The methods of "additionalOperations" that the item does not have yet; a key naming no measured
// method, or one the item already has, is a diagnostic of the path item.
void parse_additional_operations(PathItem& item, std::string_view path, const json::Value& path_item,
                                 LoadContext& context, const ParameterList& path_parameters);

// The steps every operation starts with, in both document families: the method, a fresh slot, the
// operation id, the deprecated flag and the tags. Nothing when the key names no measured method or
// the item has no slot left.
[[nodiscard]] OperationCoverage* start_operation(PathItem& item, http::Method method, const json::Value& operation,
                                                 std::vector<Diagnostic>& diagnostics);

// The Parameter subject of a Parameter Object whose "name" is a string and "in" a known location.
[[nodiscard]] std::optional<DiagnosticSubject> parameter_subject(const json::Value& parameter);

// Adds a target; a target of the same location and name is replaced in its position.
void add_parameter_target(OperationCoverage& slot, RequestPartCoverage target);

// One element of a "parameters" list: its "$ref" followed, parsed, added or turned into a diagnostic.
void parse_parameter_element(LoadContext& context, OperationCoverage& slot, const json::Value& element,
                             std::vector<Diagnostic>& diagnostics);

// The operation's own "parameters", in order.
void parse_operation_parameters(LoadContext& context, OperationCoverage& slot, const json::Value& operation,
                                std::vector<Diagnostic>& diagnostics);

// A path target, measured as a plain string, for every template variable that no path parameter
// declares: neither a target of the slot nor one that failed to build (a diagnostic of `diagnostics`,
// the operation's so far, names it).
void add_undeclared_path_parameters(LoadContext& context, OperationCoverage& slot, std::string_view path,
                                    const std::vector<Diagnostic>& diagnostics);

}  // namespace kestrova::openapi
