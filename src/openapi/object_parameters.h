// Free-form object query parameters: an exploded query parameter whose schema is an object with
// open "additionalProperties" and no "properties" takes every query key that no other parameter
// claims. Recording needs the names the others claim, so the loader hands such a parameter the
// list of them.
//
// Stand-in until the parameter model of path routing exists: the decision applies the minimum rules
// (query location, explode, and a schema that admits objects, has no "properties" object and an
// "additionalProperties" other than false, after local "$ref" chains).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "openapi/coverage_records.h"

namespace kestrova::openapi {

// The target's list of foreign names when it is a free-form object query parameter; nothing
// otherwise. The list belongs to the target; the caller replaces its contents.
[[nodiscard]] std::vector<std::string>* object_parameter_properties(RequestPartCoverage& target);

// For each query parameter, in target order, its index and the names it claims: its own name and,
// for an exploded object parameter whose schema has a "properties" object, those keys in key order.
[[nodiscard]] std::vector<std::pair<std::size_t, std::vector<std::string>>> collect_object_parameter_names(
    const std::vector<RequestPartCoverage>& targets);

}  // namespace kestrova::openapi
