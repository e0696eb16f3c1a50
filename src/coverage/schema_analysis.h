// The schema analysis: which places of a schema no JSON value can satisfy, found once per schema
// before any traffic, and why the analysis could not tell when it could not.
//
// `analyse_schema` checks the shape, picks the draft, checks the document against its draft's
// meta-schema, builds the document's registry and hands it to the canonicalisation, whose cause map
// is the answer. Every other way it can end is one of the six failures of `AnalysisFailure`
// (analysis_records.h); nothing is thrown to the caller apart from the broken invariants (an
// explicitly given Unknown draft, a registry that lacks its own root).
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "coverage/analysis_records.h"
#include "json/value.h"
#include "validator/canonical/context.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"

namespace kestrova::coverage {

using Draft = validator::referencing::Draft;
// JSON Pointer of each unsatisfiable place -> the schema objects and keywords that cause it.
using UnsatisfiableMap = validator::canonical::CauseMap;
using CauseSite = validator::canonical::CauseLocation;
using CauseList = validator::canonical::UnsatisfiableCause;

// What one analysis answers: the unsatisfiable places, or why there are none to tell.
using AnalysisAnswer = std::variant<UnsatisfiableMap, AnalysisFailure>;

enum class MetaCheck : std::uint8_t {
  Run,   // every document the loader measures
  Skip,  // a document made of members of one that has just passed the check
};

// The analysis of `schema` under `draft` (none: its "$schema", else 2020-12). An explicitly given
// Unknown is a broken invariant.
[[nodiscard]] AnalysisAnswer analyse_schema(const json::Value& schema, std::optional<Draft> draft,
                                            MetaCheck meta_check = MetaCheck::Run);

// The failure a reference error stands for.
[[nodiscard]] AnalysisFailure reference_failure(const validator::referencing::ReferenceError& error);
// The failure a canonicalisation error stands for.
[[nodiscard]] AnalysisFailure canonical_failure(validator::canonical::CanonicalError error);

}  // namespace kestrova::coverage
