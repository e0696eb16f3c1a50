// Recording one interaction: the request is resolved to a documented operation, whose counters,
// parameter and body targets, responses and label bitmaps the interaction updates; a request that
// resolves to nothing goes to the unmatched-request log. The caller holds the map's mutex for the
// whole call; the routing, the reading of values and their tracing may be done before, without it
// (PreparedInteraction). Recording never fails towards its caller: every outcome is kept in the state.
//
// Steps, in order: intern the labels; the routing text of the URL; the trailing-slash rule and the
// server base path; the router, then the kept templates; the unmatched log for no route or an
// undocumented method; the touched-entry logs of the operation's targets switched on when the
// interaction has labels; the operation hit; the query map; every target in declaration order; the
// reason a sent body could not be read (`RecordedRequest::unread_body`), added to the operation's
// recorded errors when the operation takes a body; the response; the label hits.
//
// An interaction that routes to a literal path without parameters, carries no labels and no query
// allocates nothing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "core/inline_list.h"
#include "core/maybe_owned_text.h"
#include "http/recorded.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {

// The label ids of one interaction, without repeats, in first-seen order.
using LabelIds = core::InlineList<std::uint32_t, 2>;

// The longest unmatched path logged whole, in Unicode scalar values; a longer one is cut to this
// many followed by "...".
inline constexpr std::size_t kUnmatchedPathLimit = 120;

struct PreparedRecording;

// An interaction routed and read ahead of its recording, away from the map's lock: its route, the
// reading of every target of its operation and of its response body, each value traced with the
// events kept. All of it depends on the interaction and on what loading built (the router, the
// path items, the targets' declarations, schemas and validators), never on a count, so booking it
// later gives the counts recording the interaction in place gives. The interaction must outlive it.
class PreparedInteraction {
 public:
  PreparedInteraction() noexcept;
  ~PreparedInteraction();
  PreparedInteraction(PreparedInteraction&&) noexcept;
  PreparedInteraction& operator=(PreparedInteraction&&) noexcept;

  // Prepared to the end (a failure while preparing leaves the interaction to be read in place).
  [[nodiscard]] bool ready() const noexcept;

 private:
  friend PreparedInteraction prepare_interaction(const CoverageState&, const http::Interaction&) noexcept;
  friend void record_interaction(CoverageState&, const http::Interaction&, std::span<const std::string>,
                                 const PreparedInteraction*);
  std::unique_ptr<PreparedRecording> recording_;
};

// Routes the interaction and reads and traces every value its recording will book, touching no
// count: it runs without the map's lock, beside other threads recording into the same state. It
// reads only what loading built, which nothing changes once the state is behind the lock.
[[nodiscard]] PreparedInteraction prepare_interaction(const CoverageState& state,
                                                      const http::Interaction& interaction) noexcept;

// Records the interaction. With a ready `prepared` (from prepare_interaction on this state and
// interaction) it books the prepared route and readings instead of routing and reading again;
// the counts are the same.
void record_interaction(CoverageState& state, const http::Interaction& interaction,
                        std::span<const std::string> label_names, const PreparedInteraction* prepared = nullptr);

// Builds the operation index when needed, then interns each name; refused names are skipped.
[[nodiscard]] LabelIds intern_interaction_labels(CoverageState& state, std::span<const std::string> label_names);

// Appends one label value per touched-log value x: first_entry_id × 2 + x (32-bit arithmetic).
void append_touched_ids(std::vector<std::uint32_t>& buffer, const std::vector<std::uint32_t>& touched,
                        std::uint32_t first_entry_id);

// The response a recorded status selects: the first declared response whose pattern matches, else
// the default response when declared, else nothing.
[[nodiscard]] const ResponseCoverage* matched_response(const OperationCoverage& operation, std::uint16_t status);

// Asks every keyword map of the operation (request targets, declared responses' body targets, the
// default response's body targets) to log the entries the next tracing touches.
void request_touched_logs(OperationCoverage& operation);

// Clears every log request of the operation and appends the label values of each touched log,
// drained from every map its target holds alone (a shared map keeps its log).
void drain_touched_logs(OperationCoverage& operation, std::vector<std::uint32_t>& buffer);

// Adds the collected values (sorted, without repeats) to the bitmap of each label, then gives the
// emptied buffer back to the table.
void add_label_hits(LabelTable& table, const LabelIds& label_ids, std::vector<std::uint32_t> buffer);

// The path as the unmatched log keeps it: at most kUnmatchedPathLimit scalar values of UTF-8 text,
// cut with "..." when longer. A view of the input when it is short enough.
[[nodiscard]] core::MaybeOwnedText unmatched_path_text(std::string_view path);

}  // namespace kestrova::openapi
