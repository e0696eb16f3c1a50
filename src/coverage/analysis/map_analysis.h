// The front door of the schema analysis, for the coverage maps: what a map keeps of the analysis of
// its schema, and the per-load memo that shares analyses between the maps of one description.
//
// The life of an analysed schema, behind this door: the meta-schema check of its draft; then either
// the plain proof that every place admits a value (plain_satisfiable.h), or the canonicalisation —
// the description's measured schemas together per draft, or the schema alone (schema_analysis.h);
// the unsatisfiable places it finds, and the explanation of an unsatisfiable root
// (unsatisfiable_causes.h). The map keeps the answer (analysis_records.h), the reports read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/keyed_hash.h"
#include "coverage/analysis/analysis_records.h"
#include "json/value.h"
#include "validator/referencing/draft.h"

namespace kestrova::coverage {

using Draft = validator::referencing::Draft;

// The JSON Pointers of the places of a schema that no value satisfies (looked up by any text,
// without a string made for it).
using UnsatisfiablePointers = std::unordered_set<std::string, core::KeyedTextHash, std::equal_to<>>;

// What a map keeps of the analysis of its schema: the outcome, the pointers of the unsatisfiable
// places and, when the root is one of them, the explanation.
struct SchemaAnalysis {
  AnalysisOutcome outcome;
  UnsatisfiablePointers unsatisfiable;
  std::optional<CauseExplanation> explanation;
};

// How a load analyses its schemas. The modes other than the default are for measurements (the
// benches pass them; nothing a user reaches sets them): `Off` skips the analysis (every schema is
// analysed with nothing unsatisfiable), `Alone` canonicalises each schema on its own, and `check`
// also analyses every schema on its own beside its combined or plain answer and counts (and keeps)
// the schemas whose answers differ.
struct AnalysisOptions {
  enum class Mode : std::uint8_t { Normal, Off, Alone };
  Mode mode = Mode::Normal;
  bool check = false;
};

// What the analyses of one load did, for measurements.
struct AnalysisCounts {
  std::size_t analyses = 0;          // analyses run
  std::size_t reuses = 0;            // answers shared from the memo
  std::size_t plain = 0;             // schemas answered by the plain proof
  std::size_t plain_memo = 0;        // answers the plain proof's memo holds
  std::size_t combined_calls = 0;    // combined canonicalisations run
  std::size_t combined_answers = 0;  // schemas they answered
  double probe_seconds = 0;          // spent explaining unsatisfiable roots
  std::size_t mismatches = 0;        // with `check`: answers that differ from the schema's own analysis
  std::vector<std::string> differing;  // with `check`: those schemas (compact text, cut at 300 bytes)
  std::uint64_t steps = 0;           // of the load's budget spent
  std::uint64_t bytes = 0;
};

// The analysis memo of one load: each (draft, compact schema text) is analysed once and later
// questions share the answer, and the load's analyses share one budget (AnalysisBudget,
// schema_analysis.h). Given the description the load reads, its measured schemas are
// canonicalised together per draft; a schema those calls answer for is analysed without the memo,
// every other one through it. A schema whose every place plainly admits a value is answered before
// all of that, with what the memo's proofs found in the load's shared subtrees. The description
// must outlive the memo. Used by one thread at a time.
class AnalysisMemo {
 public:
  explicit AnalysisMemo(const json::Value* description = nullptr, AnalysisOptions options = {});
  ~AnalysisMemo();
  AnalysisMemo(const AnalysisMemo&) = delete;
  AnalysisMemo& operator=(const AnalysisMemo&) = delete;

  [[nodiscard]] AnalysisCounts counts() const;

  struct State;
  [[nodiscard]] State& state() noexcept { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Whose schema a map measures. The loader's validator of a parameter counts the text "null" as null
// where "nullable" or "x-nullable" is false; a body's refuses JSON null alone.
enum class MeasuredPart : std::uint8_t { Body, Parameter };

// The analysis of `schema` under `draft` and the explanation of its unsatisfiable root. The schema is
// read as the loader's validator of `part` reads it: "nullable" (else "x-nullable") true adds "null"
// to its "type", either flag false refuses null (and a parameter's text "null"). With a memo (a
// load's), the memo's rules hold; without one, the schema is analysed alone with a budget of its
// own. A parameter's schema that holds a flag that is false is never answered by the description's
// combined calls, which read every schema as a body's. A broken invariant met inside the analysis
// (core::InternalError) fails no caller: it is the schema's gap, AnalysisUnsupported naming the
// internal error.
[[nodiscard]] std::shared_ptr<const SchemaAnalysis> analyse_for_map(const json::Value& schema, Draft draft,
                                                                   AnalysisMemo* memo = nullptr,
                                                                   MeasuredPart part = MeasuredPart::Body);

}  // namespace kestrova::coverage
