// Numbering a map for its labels: the operation index hands every operation, keyword entry and
// documented response of the state's table one id (the order is told in labels.h). Kept apart from
// the label table, which knows no state, so that the state can hold both.
#pragma once

namespace kestrova::openapi {

struct CoverageState;

// Numbers the operations, targets, responses and keyword entries of the state's table and starts
// the label table afresh, the first time it is called for a state; later calls do nothing. A table
// with more than 2^32 - 1 operations or ids is a broken invariant.
void build_operation_index(CoverageState& state);

}  // namespace kestrova::openapi
