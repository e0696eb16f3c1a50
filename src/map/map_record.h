// What a CoverageMap object owns: the options it was built with and the document it was loaded from
// (both kept only inside a pytest-xdist worker, and never changed once the object exists), and the
// coverage state behind the map's lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "json/value.h"
#include "map/map_lock.h"
#include "openapi/model/state.h"

namespace kestrova::map {

struct MapOptions {
  std::optional<std::string> base_path;  // as given, not normalised
  std::optional<std::string> location;
};

struct MapRecord {
  MapOptions options;
  std::optional<json::Value> schema;
  MapLock lock;
  openapi::CoverageState state;  // read and changed only under `lock`
};

// The record of a finished load. Inside a pytest-xdist worker (_KESTROVA_XDIST exactly "1", read
// afresh on every call) it keeps the options and the document so that the controller can rebuild an
// equivalent map; everywhere else both are dropped.
[[nodiscard]] std::unique_ptr<MapRecord> retain_xdist_state(openapi::CoverageState state,
                                                            MapOptions options, json::Value schema);

}  // namespace kestrova::map
