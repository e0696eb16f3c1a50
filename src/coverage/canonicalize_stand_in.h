// Stand-in until the canonicalisation exists: `canonicalize` with its final signature, answering
// the empty cause map (nothing is known to be unsatisfiable). The schema analysis includes this
// header only; the real header replaces this include.
#pragma once

#include "core/result.h"
#include "validator/canonical/context.h"

namespace kestrova::validator::canonical {

[[nodiscard]] inline core::Result<CauseMap, CanonicalError> canonicalize(const CanonicalOptions&) {
  return CauseMap{};
}

}  // namespace kestrova::validator::canonical
