// What the schema analysis leaves in a keyword coverage map: why its analysis is incomplete, and
// the explanation of a schema that no value satisfies. The map only carries them; reports read them.
//
// The schema analysis (schema_analysis.h) and the explanation of an unsatisfiable root
// (unsatisfiable_causes.h) fill them; the builders store them in the map (map_steps.h).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrova::coverage {

// ---- Why the analysis of a schema is incomplete (variants in report order).

struct AnalysisInvalidPattern {
  std::string pattern;
  friend bool operator==(const AnalysisInvalidPattern&, const AnalysisInvalidPattern&) = default;
};
struct AnalysisReference {
  std::string reference;
  friend bool operator==(const AnalysisReference&, const AnalysisReference&) = default;
};
struct AnalysisPointer {
  std::string pointer;
  friend bool operator==(const AnalysisPointer&, const AnalysisPointer&) = default;
};
struct AnalysisAnchor {
  std::string anchor;
  friend bool operator==(const AnalysisAnchor&, const AnalysisAnchor&) = default;
};
struct AnalysisInvalidSchema {
  std::string message;
  std::string schema_location;
  friend bool operator==(const AnalysisInvalidSchema&, const AnalysisInvalidSchema&) = default;
};
// A construct the analysis does not handle, a meta-schema it cannot resolve, or a bound it met (the
// reason names the bound; empty for the others).
struct AnalysisUnsupported {
  std::string reason;
  friend bool operator==(const AnalysisUnsupported&, const AnalysisUnsupported&) = default;
};

using AnalysisFailure = std::variant<AnalysisInvalidPattern, AnalysisReference, AnalysisPointer, AnalysisAnchor,
                                     AnalysisInvalidSchema, AnalysisUnsupported>;

struct AnalysisOutcome {
  std::optional<AnalysisFailure> failure;  // absent: the analysis was complete
  friend bool operator==(const AnalysisOutcome&, const AnalysisOutcome&) = default;
};

// ---- Why no value satisfies a schema.

// One keyword that takes part, with a preview of its value (at most 40 characters).
struct Cause {
  std::string keyword;
  std::string preview;
  friend bool operator==(const Cause&, const Cause&) = default;
};

// The causes found at one schema node (its JSON Pointer, possibly empty).
struct CauseGroup {
  std::string pointer;
  std::vector<Cause> causes;
  friend bool operator==(const CauseGroup&, const CauseGroup&) = default;
};

// One side of a conflict: a single group, or alternative groups of which none can hold.
using CauseSide = std::variant<CauseGroup, std::vector<CauseGroup>>;

struct FalseSchemaCause {
  std::string pointer;  // possibly empty (the root)
  friend bool operator==(const FalseSchemaCause&, const FalseSchemaCause&) = default;
};
struct CauseSides {
  std::vector<CauseSide> sides;
  friend bool operator==(const CauseSides&, const CauseSides&) = default;
};

using UnsatisfiableCauses = std::variant<FalseSchemaCause, CauseGroup, CauseSides>;

struct CauseExplanation {
  UnsatisfiableCauses causes;
  friend bool operator==(const CauseExplanation&, const CauseExplanation&) = default;
};

}  // namespace kestrova::coverage
