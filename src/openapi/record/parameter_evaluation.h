// Measuring one OpenAPI 3 path, query, header or cookie parameter of a recorded request: its raw
// value is found in the request (a route capture, the parsed query, a header, a cookie), read into
// one or more JSON values by its schema and serialisation style, and each value is traced through
// the parameter's compiled schema. The target is then booked once: its traced count grows by one,
// and the interaction's time is stamped when its keyword map turned saturated.
//
// A value absent from the request leaves the target untouched: nothing is traced and no counter
// moves. A value is never rejected; one that violates the schema is traced, so its violations are
// counted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "http/recorded.h"
#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/request_routing.h"
#include "openapi/record/target_reading.h"
#include "openapi/record/values/styled_values.h"
#include "openapi/record/values/value_coercion.h"
#include "openapi/route/query_map.h"

namespace kestrova::openapi {

// Declared path-parameter name -> the name under which the route captured its value.
using PathNameRenames = std::vector<std::pair<std::string, std::string>>;

// The reading options a target stores: its digit-strings hint, explode flag, style, admitted types,
// and the mode its "content" media type (if any) calls for.
[[nodiscard]] CoercionOptions target_coercion_options(const RequestPartCoverage& target);

// Reads a path, query, header or cookie target of the OpenAPI 3 family: nothing for any other
// target or a value absent from the request. `renames` may be null.
[[nodiscard]] std::optional<TargetReading> read_parameter_value(const RequestPartCoverage& target,
                                                                const RouteParameters& route,
                                                                const http::Interaction& interaction,
                                                                const QueryMap& query, const PathNameRenames* renames);

// The candidates of a path capture, its percent-escapes decoded (ill-formed UTF-8 repaired).
void path_value_candidates(std::string_view capture, const RequestPartCoverage& target, ValueCandidates& candidates);

// The candidates of a header value.
void header_value_candidates(std::string_view value, const RequestPartCoverage& target, ValueCandidates& candidates);

// The value of the cookie named `name` in a Cookie header: the first piece whose name, trimmed of
// white space, equals `name` exactly; its value trimmed the same way.
[[nodiscard]] std::optional<std::string_view> find_cookie(std::string_view header, std::string_view name);

// The candidates of a query target, or false when its value is missing from the query.
[[nodiscard]] bool query_value_candidates(const QueryMap& query, const RequestPartCoverage& target,
                                          ValueCandidates& candidates);

}  // namespace kestrova::openapi
