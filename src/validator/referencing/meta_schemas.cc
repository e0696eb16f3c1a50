// Each document has its own one-time guard, so parsing one never waits for another; the table's guard
// is taken first and then each document's, never the other way round. Nothing is released before
// the process ends: the documents are reached through leaked statics so that no exit-time
// destructor can pull them from under a late user.
#include "validator/referencing/meta_schemas.h"

#include <mutex>

#include "core/internal_error.h"
#include "json/reader.h"

namespace kestrova::validator::referencing {

namespace {

constexpr std::string_view kUris[kMetaSchemaCount] = {
    "http://json-schema.org/draft-04/schema#",
    "http://json-schema.org/draft-06/schema#",
    "http://json-schema.org/draft-07/schema#",
    "https://json-schema.org/draft/2019-09/schema",
    "https://json-schema.org/draft/2019-09/meta/applicator",
    "https://json-schema.org/draft/2019-09/meta/content",
    "https://json-schema.org/draft/2019-09/meta/core",
    "https://json-schema.org/draft/2019-09/meta/format",
    "https://json-schema.org/draft/2019-09/meta/meta-data",
    "https://json-schema.org/draft/2019-09/meta/validation",
    "https://json-schema.org/draft/2020-12/schema",
    "https://json-schema.org/draft/2020-12/meta/core",
    "https://json-schema.org/draft/2020-12/meta/applicator",
    "https://json-schema.org/draft/2020-12/meta/unevaluated",
    "https://json-schema.org/draft/2020-12/meta/validation",
    "https://json-schema.org/draft/2020-12/meta/meta-data",
    "https://json-schema.org/draft/2020-12/meta/format-annotation",
    "https://json-schema.org/draft/2020-12/meta/format-assertion",
    "https://json-schema.org/draft/2020-12/meta/content",
};

struct Documents {
  std::array<std::once_flag, kMetaSchemaCount> once;
  std::array<json::ValueRef, kMetaSchemaCount> values;
};

Documents& documents() {
  static Documents* all = new Documents();
  return *all;
}

}  // namespace

std::span<const std::string_view, kMetaSchemaCount> meta_schema_uris() noexcept { return kUris; }

json::ValueRef parse_embedded_meta_schema(std::size_t row) {
  core::check_invariant(row < kMetaSchemaCount, "meta-schema row out of range");
  Documents& all = documents();
  std::call_once(all.once[row], [&all, row] {
    auto texts = embedded_meta_schemas();
    core::check_invariant(texts.size() == kMetaSchemaCount, "embedded meta-schemas missing");
    auto value = json::read_json(texts[row].text);
    if (!value) core::raise_internal_error("Invalid schema: " + value.error().message());
    all.values[row] = json::make_shared_value(std::move(*value));
  });
  return all.values[row];
}

const MetaSchemaTable& build_meta_schema_table() {
  static const MetaSchemaTable* table = [] {
    auto* built = new MetaSchemaTable();
    for (std::size_t row = 0; row < kMetaSchemaCount; ++row) {
      (*built)[row] = MetaSchemaEntry{kUris[row], parse_embedded_meta_schema(row)};
    }
    return built;
  }();
  return *table;
}

}  // namespace kestrova::validator::referencing
