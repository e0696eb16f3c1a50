/*
 * Builds the heap record of a loaded map by moving the state in, and the options and schema too
 * when the environment marks an xdist worker.
 */
#include "map/map_record.h"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace kestrova::map {

namespace {

bool inside_xdist_worker() {
  const char* value = std::getenv("_KESTROVA_XDIST");
  // Null, for an unset variable, must be ruled out before the string_view reads it; "01" or "true"
  // gives false.
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

std::unique_ptr<MapRecord> retain_xdist_state(openapi::CoverageState state, MapOptions options,
                                              json::Value schema) {
  // MapLock can be neither copied nor moved, so the record is made in place and filled afterwards,
  // without locking since no other thread can reach it yet.
  auto record = std::make_unique<MapRecord>();
  if (inside_xdist_worker()) {
    record->options = std::move(options);
    record->schema = std::move(schema);
  }
  record->state = std::move(state);
  return record;
}

}  // namespace kestrova::map
