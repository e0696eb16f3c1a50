// The nineteen meta-schema documents of drafts 4, 6, 7, 2019-09 and 2020-12, carried in the program
// and never fetched. Each is parsed on first use, once per process, and shared from then on.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/embedded.h"
#include "json/shared_value.h"

namespace kestrova::validator::referencing {

inline constexpr std::size_t kMetaSchemaCount = 19;

struct MetaSchemaEntry {
  std::string_view uri;  // the identifier the document declares
  json::ValueRef document;
};

using MetaSchemaTable = std::array<MetaSchemaEntry, kMetaSchemaCount>;

// The URIs of the table, in its order: draft 4, 6, 7, then 2019-09 with its six vocabularies, then
// 2020-12 with its eight.
[[nodiscard]] std::span<const std::string_view, kMetaSchemaCount> meta_schema_uris() noexcept;

// The shared document of one table row (0-based), parsed on the first call.
[[nodiscard]] json::ValueRef parse_embedded_meta_schema(std::size_t row);

// All nineteen entries, made on the first call; never modified afterwards.
[[nodiscard]] const MetaSchemaTable& build_meta_schema_table();

// The embedded texts, in table order (generated at build time).
std::span<const core::EmbeddedFile> embedded_meta_schemas();

}  // namespace kestrova::validator::referencing
