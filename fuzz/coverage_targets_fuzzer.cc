// Reads arbitrary bytes as a schema document and builds its keyword coverage targets: the target
// walk under two drafts, the pre-marking adjustments, the finishing pass, and (for small documents)
// the parameter and body builders. Every schema-position entry of the walk must name a place of the
// document, and the finishing pass may only lift needs from both sides to the valid side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "coverage/map_steps.h"
#include "coverage/target_collection.h"
#include "json/reader.h"
#include "openapi/load/string_targets.h"
#include "openapi/load/target_adjustments.h"
#include "openapi/load/target_builders.h"
#include "validator/referencing/pointer.h"

namespace {

using namespace kestrova;
using coverage::NeededSides;
using coverage::TargetStatus;

void check_walk(const json::Value& schema, coverage::Draft draft) {
  coverage::KeywordCoverageMap map(draft);
  coverage::TargetWalkContext context = coverage::new_builder_scratch();
  context.document_draft = draft;
  coverage::collect_coverage_targets(schema, schema, draft, {}, context, "", map);
  if (map.entry_count() == 0) std::abort();
  std::vector<coverage::CoverageEntry> before;
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    before.push_back(map.entry(i));
    if (map.entry(i).status == TargetStatus::Subschema &&
        validator::referencing::resolve_pointer(schema, map.key(i)) == nullptr) {
      std::abort();
    }
  }
  coverage::lift_valid_only_needs(map);
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    const coverage::CoverageEntry& after = map.entry(i);
    if (after.status != before[i].status) std::abort();
    if (after.needs != before[i].needs && !(before[i].needs == NeededSides::Both && after.needs == NeededSides::ValidOnly)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = json::read_json(text);
  if (!schema) return 0;

  check_walk(*schema, coverage::Draft::Draft7);
  check_walk(*schema, coverage::Draft::Draft202012);

  coverage::KeywordCoverageMap marks;
  openapi::adjust_path_parameter_targets(*schema, marks);
  openapi::adjust_nullable_targets(*schema, marks);
  openapi::adjust_string_type_targets(*schema, marks);
  openapi::adjust_form_object_targets(*schema, marks);
  openapi::adjust_exploded_object_targets(*schema, marks);
  openapi::adjust_type_targets(*schema, "", marks);
  for (std::uint32_t i = 0; i < marks.entry_count(); ++i) {
    if (marks.entry(i).needs != NeededSides::ValidOnly) std::abort();
  }

  // Compiling is the slow part; small documents only.
  if (size > 4096) return 0;
  (void)openapi::build_path_parameter_map("p", openapi::CollectionFormat::Csv, *schema, coverage::Draft::Draft4);
  (void)openapi::build_styled_query_parameter_map("q", openapi::QueryStyle::DeepObject, false,
                                                  openapi::ContentMediaClass::None, *schema,
                                                  coverage::Draft::Draft202012);
  (void)openapi::build_request_body_map(openapi::ParameterLocation::Body, "b", "application/xml", *schema, nullptr,
                                        coverage::Draft::Draft202012);
  (void)openapi::build_swagger_body_map("b", "application/json", *schema, "multipart/form-data",
                                        coverage::Draft::Draft4);
  return 0;
}
