// Reads arbitrary bytes as a schema document and runs the coverage map's questions over it: the
// accept and reject tests, reference lookups, the schema lines and a trace of the document through
// its own compiled schema. With an entry for every pointer of the document, every line is shown,
// so the lines must join to the writer's pretty text; and no trace may find an element entry
// missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coverage/keyword_map.h"
#include "coverage/schema_classifiers.h"
#include "coverage/schema_lines.h"
#include "coverage/tracer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "validator/compiler/driver.h"
#include "validator/node/options.h"

namespace {

using namespace kestrova;

// Every pointer of the document, parents after their children, and every "$ref" text.
void walk(const json::Value& root, coverage::KeywordCoverageMap& map, std::vector<std::string>& references) {
  std::vector<std::pair<const json::Value*, std::string>> stack = {{&root, ""}};
  std::vector<std::string> order;
  while (!stack.empty()) {
    auto [value, pointer] = std::move(stack.back());
    stack.pop_back();
    if (const json::Object* object = value->if_object()) {
      for (const json::Member& member : *object) {
        if (member.key == "$ref" && member.value.is_string()) references.push_back(member.value.as_string());
        stack.emplace_back(&member.value, coverage::child_pointer(pointer, member.key));
      }
    } else if (const json::Array* array = value->if_array()) {
      for (std::size_t i = 0; i < array->size(); ++i) {
        stack.emplace_back(&(*array)[i], pointer + "/" + std::to_string(i));
      }
    }
    order.push_back(std::move(pointer));
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    map.insert_entry(*it, coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = json::read_json(text);
  if (!schema) return 0;

  (void)coverage::accepts_every_instance(*schema);
  // The draft decides whether "const" is read (draft 4 has none).
  (void)coverage::rejects_every_instance(*schema, coverage::Draft::Draft4);
  (void)coverage::rejects_every_instance(*schema, coverage::Draft::Draft202012);
  coverage::VisitedSchemas visited;
  (void)coverage::accepts_every_instance_resolved(*schema, *schema, visited);
  if (!visited.empty()) std::abort();

  coverage::KeywordCoverageMap map;
  std::vector<std::string> references;
  walk(*schema, map, references);
  for (const std::string& reference : references) {
    for (const auto draft : {coverage::Draft::Draft7, coverage::Draft::Draft202012}) {
      const auto target = coverage::locate_reference_target(*schema, reference, draft);
      if (target && target->value == nullptr) std::abort();
    }
  }

  std::string joined;
  for (const coverage::SchemaLine& line : coverage::render_schema_lines(*schema, map)) {
    if (!line.has_entry()) std::abort();
    joined.append(line.text.view()).push_back('\n');
  }
  if (!joined.empty()) joined.pop_back();
  if (joined != json::to_pretty(*schema, coverage::kSchemaIndentWidth)) std::abort();

  // Compiling and tracing is the slow part; small documents only.
  if (size > 4096) return 0;
  const validator::ValidationOptions options = validator::new_validation_options();
  auto compiled = validator::compile_validator(options, *schema);
  if (!compiled) return 0;
  coverage::KeywordMapHandle handle;
  handle.map = coverage::SharedKeywordMap(std::move(map));
  handle.log_requested = 1;
  coverage::trace_value(handle, *schema, *schema, *compiled, 1.0);
  const coverage::KeywordCoverageMap& traced = *handle.map;
  for (std::uint32_t value : traced.touched_log) {
    if (value / 2 >= traced.entry_count()) std::abort();
  }
  return 0;
}
