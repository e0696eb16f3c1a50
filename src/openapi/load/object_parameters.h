// Free-form object query parameters: an exploded form-style query parameter measured by a schema
// that admits objects, has no "properties" object and an "additionalProperties" other than false
// takes every query key that no other parameter claims. Recording needs the names the others claim,
// so the loader hands such a parameter the list of them once all parameters of an operation are
// read.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "openapi/model/coverage_records.h"

namespace kestrova::openapi {

// The target's list of names claimed by the other query parameters when it is a free-form object
// query parameter; nothing otherwise. The list belongs to the target; the caller replaces it.
[[nodiscard]] std::vector<std::string>* free_form_object_parameter(RequestPartCoverage& target);

// For each query parameter, in target order, its index and the names it claims: its own name and,
// for an exploded form object parameter measured by its schema, the keys of that schema's
// "properties" object (after its "$ref" chain) in key order.
[[nodiscard]] std::vector<std::pair<std::size_t, std::vector<std::string>>> query_parameter_claimed_names(
    const std::vector<RequestPartCoverage>& targets);

// Gives every free-form object query parameter of an operation the names the other query
// parameters claim, in target order.
void fill_claimed_names(std::vector<RequestPartCoverage>& targets);

}  // namespace kestrova::openapi
