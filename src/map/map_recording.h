// What recording does while the thread is detached from the interpreter: take the map's lock, hand
// the work to the recording core, let go (record_into_map reads large bodies between two holds). No
// Python object is touched here, so these run (and are tested) without an interpreter. A
// core::InternalError that escapes the core leaves the lock poisoned and free (MapLockGuard) and
// travels on to the caller's boundary.
//
// The poisoned flag is not consulted: a map whose lock was poisoned by an earlier failure records as
// usual.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/recorded.h"
#include "map/map_record.h"
#include "openapi/model/operation_errors.h"
#include "openapi/record/batch_import.h"
#include "openapi/record/recording.h"

namespace kestrova::map {

// The lock is held twice: briefly to pick the JSON bodies recording will read, then for the
// recording itself. In between, without the lock, those bodies are decoded and traced, which is
// most of the work of a large body; what they give depends only on the bytes, the media type and
// the compiled schema, so booking them later gives the counts that reading them under the lock
// would have. An interaction without a body worth it takes the lock once.
inline void record_into_map(MapRecord& record, const http::Interaction& interaction,
                            std::span<const std::string> label_names) {
  openapi::PreparedInteraction prepared;
  if (openapi::has_body_worth_preparing(interaction)) {
    {
      MapLockGuard guard(record.lock);
      prepared = openapi::select_prepared_bodies(record.state, interaction);
    }
    openapi::prepare_bodies(prepared);
  }
  MapLockGuard guard(record.lock);
  openapi::record_interaction(record.state, interaction, label_names, prepared.empty() ? nullptr : &prepared);
}

[[nodiscard]] inline std::vector<openapi::KeywordEvent> import_into_map(
    MapRecord& record, http::Method method, std::string_view path, std::span<const http::Interaction> interactions,
    std::span<const std::string> label_names, bool events) {
  MapLockGuard guard(record.lock);
  return openapi::import_batch_interactions(record.state, method, path, interactions, label_names, events);
}

inline void add_operation_error(MapRecord& record, http::Method method, std::string_view path, std::string message) {
  MapLockGuard guard(record.lock);
  openapi::record_operation_error(record.state, method, path, std::move(message));
}

}  // namespace kestrova::map
