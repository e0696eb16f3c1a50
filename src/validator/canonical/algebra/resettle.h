// Resettling: rebuilding a node bottom-up once the definitions have settled. A Reference to a
// definition that settled to False becomes False, and every combinator, array or object node whose
// children changed (or that holds a reference the lookup context can now resolve) is built again
// through the algebra. A node with nothing to change comes back as the very same node, so a caller
// repeating the step sees its fixed point by identity.
//
// Two contexts take part: the lookup context resolves references and serves the intersections,
// the array and object builders and the oneOf steps; the union context serves the union of anyOf
// operands and the negation of changed not bodies. Neither budget nor inexact flag is read or reset
// here; the called operations spend and raise them as they always do.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

[[nodiscard]] Schema resettle_schema(const Schema& node, const Definitions& definitions,
                                     CanonicalContext& lookup, CanonicalContext& unions);
// Every node resettled, in order.
[[nodiscard]] std::vector<Schema> resettle_list(std::span<const Schema> nodes,
                                                const Definitions& definitions,
                                                CanonicalContext& lookup, CanonicalContext& unions);
// Every entry's node resettled, the names shared, in order; none when every node came back as
// itself (the list is then only built once a node changes).
[[nodiscard]] std::optional<std::vector<PropertyEntry>> resettle_entries(std::span<const PropertyEntry> entries,
                                                                         const Definitions& definitions,
                                                                         CanonicalContext& lookup,
                                                                         CanonicalContext& unions);

}  // namespace kestrova::validator::canonical
