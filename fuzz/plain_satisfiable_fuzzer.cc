// Reads arbitrary bytes as a schema document (the first byte picks the draft: 4, 6, 7, 2019-09 or
// 2020-12) and holds the schema analysis' shortcut to the analysis itself: a document the shortcut
// calls plainly satisfiable, and that passes its meta-schema check, must be analysed with no
// unsatisfiable place at all, read as JSON Schema and as the loader's validator reads it (the
// maps' reading: OpenAPI's null flags and formats, a parameter's and a body's). The same document with each object member of its top-level objects
// held as a shared subtree (as a load holds its copies) is proven alike through a memo, twice (the
// second from what the first remembered).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "coverage/analysis/plain_satisfiable.h"
#include "coverage/analysis/schema_analysis.h"
#include "json/reader.h"
#include "json/shared_value.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/draft.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrova;
  using validator::referencing::Draft;
  if (size == 0) return 0;
  const auto draft = static_cast<Draft>(data[0] % 5);
  auto schema = json::read_json(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!schema) return 0;
  const bool plain = coverage::plainly_satisfiable(*schema, draft);
  if (const json::Object* root = schema->if_object()) {
    // One level down: "components", "$defs", "properties" and the like hold their members shared.
    json::Object twin;
    std::vector<json::ValueRef> owners;
    for (const json::Member& member : *root) {
      const json::Object* inner = member.value.if_object();
      if (inner == nullptr) {
        twin.insert_or_assign(member.key.view(), member.value);
        continue;
      }
      json::Object held;
      for (const json::Member& child : *inner) {
        if (child.value.is_object() || child.value.is_array()) {
          owners.push_back(json::make_shared_value(child.value));
          held.insert_or_assign(child.key.view(), json::Value::share_subtree(*owners.back(), owners.back()->value()));
        } else {
          held.insert_or_assign(child.key.view(), child.value);
        }
      }
      twin.insert_or_assign(member.key.view(), json::Value(std::move(held)));
    }
    const json::Value shared(std::move(twin));
    coverage::PlainProofMemo memo;
    if (coverage::plainly_satisfiable(shared, draft, &memo) != plain) std::abort();
    if (coverage::plainly_satisfiable(shared, draft, &memo) != plain) std::abort();
  }
  if (!plain || validator::meta::validate_against_meta_schema(draft, *schema) != nullptr) return 0;
  for (const coverage::SchemaReading reading : {coverage::SchemaReading::JsonSchema, coverage::SchemaReading::OpenApi,
                                                coverage::SchemaReading::OpenApiParameter}) {
    const coverage::AnalysisAnswer answer =
        coverage::analyse_schema(*schema, draft, coverage::MetaCheck::Run, coverage::AnalysisSettings{reading});
    // Nothing unsatisfiable, or an analysis cut short by one of its bounds before it found anything.
    const auto* map = std::get_if<coverage::UnsatisfiableMap>(&answer);
    if (const auto* partial = std::get_if<coverage::PartialAnswer>(&answer)) map = &partial->found;
    if (const auto* failure = std::get_if<coverage::AnalysisFailure>(&answer)) {
      const auto* bound = std::get_if<coverage::AnalysisUnsupported>(failure);
      if (bound != nullptr && !bound->reason.empty()) continue;
    }
    if (map == nullptr || !map->empty()) std::abort();
  }
  return 0;
}
