// What recording does while the thread is detached from the interpreter: take the map's lock, hand
// the work to the recording core, let go (record_into_map reads and traces before it takes it). No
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

// Everything recording an interaction computes is done before the lock is taken: routing, reading
// parameters and bodies, tracing every value through its schema (prepare_interaction). What it
// gives depends on the interaction and on what loading built, never on counts, and nothing
// changes that while the map lives. The lock is then held only to book: the labels, the unmatched
// log, the operation's and response's counters, and the kept events of each value in the order
// tracing reported them, so the counts are those of recording it all under the lock.
inline void record_into_map(MapRecord& record, const http::Interaction& interaction,
                            std::span<const std::string> label_names) {
  const openapi::PreparedInteraction prepared = openapi::prepare_interaction(record.state, interaction);
  MapLockGuard guard(record.lock);
  openapi::record_interaction(record.state, interaction, label_names, &prepared);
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
