// What the schema analysis leaves in a keyword coverage map: the outcome of the analysis and the
// explanation of the schema's unsatisfiable node. The map only carries them; reports read them.
//
// Stand-in until the schema analysis exists: both records are empty.
#pragma once

namespace kestrova::coverage {

// Stand-in until the schema analysis exists.
struct AnalysisOutcome {
  friend bool operator==(const AnalysisOutcome&, const AnalysisOutcome&) = default;
};

// Stand-in until the explanation of unsatisfiable nodes exists.
struct CauseExplanation {
  friend bool operator==(const CauseExplanation&, const CauseExplanation&) = default;
};

}  // namespace kestrova::coverage
