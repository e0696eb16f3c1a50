// Recording one interaction: the request is resolved to a documented operation, whose counters,
// parameter and body targets, responses and label bitmaps the interaction updates; a request that
// resolves to nothing goes to the unmatched-request log. The caller holds the map's mutex for the
// whole call; the JSON bodies may be decoded and traced before, without it (PreparedInteraction). Recording never fails towards its caller: every outcome is kept in the state.
//
// Steps, in order: intern the labels; the routing text of the URL; the trailing-slash rule and the
// server base path; the router, then the kept templates; the unmatched log for no route or an
// undocumented method; the touched-entry logs of the operation's targets switched on when the
// interaction has labels; the operation hit; the query map; every target in declaration order; the
// response; the label hits.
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

struct PreparedBodies;

// The JSON bodies of one interaction that its recording will decode and trace (the request body of
// an OpenAPI 3 body target, the response body of the response its status selects), with their
// validators and schemas held, so that the decoding and tracing can run away from the map's lock.
// What they give depends on the bytes, the media type and the validator alone, never on counts.
class PreparedInteraction {
 public:
  PreparedInteraction() noexcept;
  ~PreparedInteraction();
  PreparedInteraction(PreparedInteraction&&) noexcept;
  PreparedInteraction& operator=(PreparedInteraction&&) noexcept;

  [[nodiscard]] bool empty() const noexcept;

 private:
  friend PreparedInteraction select_prepared_bodies(const CoverageState&, const http::Interaction&);
  friend void prepare_bodies(PreparedInteraction&);
  friend void record_interaction(CoverageState&, const http::Interaction&, std::span<const std::string>,
                                 const PreparedInteraction*);
  std::unique_ptr<PreparedBodies> bodies_;
};

// The smallest body worth preparing: below it, a second hold of the lock costs more than reading the
// body under it.
inline constexpr std::size_t kPreparedBodyBytes = 512;

// Whether the request or the response carries a body of at least kPreparedBodyBytes.
[[nodiscard]] bool has_body_worth_preparing(const http::Interaction& interaction) noexcept;

// Under the map's lock (it reads the state, changes nothing): routes the interaction and picks the
// bodies to prepare, those of at least kPreparedBodyBytes. Nothing when there are none or the
// request routes nowhere.
[[nodiscard]] PreparedInteraction select_prepared_bodies(const CoverageState& state,
                                                         const http::Interaction& interaction);

// Without the lock: decodes and traces the picked bodies (the interaction must outlive them).
void prepare_bodies(PreparedInteraction& prepared);

// Records the interaction; a body among `prepared` is booked from its prepared form, which gives
// exactly the counts that decoding and tracing it here would.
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
