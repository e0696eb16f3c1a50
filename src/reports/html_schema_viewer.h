// The HTML report's schema viewer: a target's schema as numbered lines with a valid and an invalid
// cell per line and a class that colours the line by coverage. Components that a prepared schema
// encloses (under "components"/"schemas" or "definitions") are lifted out of the listing into
// blocks of their own, and every "$ref" naming one becomes a link to its block. Ids of a block are
// "acc{block id}-ref-{component name}"; links carry the name percent-encoded, which the browser
// decodes before it looks for the id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <unordered_map>

#include "core/keyed_hash.h"
#include "coverage/schema_lines.h"
#include "json/value.h"

namespace kestrova::reports {

struct ComponentBlock {
  std::string name;
  std::vector<coverage::SchemaLine> lines;
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
};

namespace schema_blocks {
struct Plain {
  std::vector<coverage::SchemaLine> lines;
};
struct SingleRef {
  ComponentBlock component;
};
struct MultiRef {
  ComponentBlock main;
  std::vector<ComponentBlock> others;
};
struct WithComponents {
  std::vector<coverage::SchemaLine> main_lines;
  std::vector<ComponentBlock> components;
};
}  // namespace schema_blocks

using SchemaBlock = std::variant<schema_blocks::Plain, schema_blocks::SingleRef, schema_blocks::MultiRef,
                                 schema_blocks::WithComponents>;

// "#/definitions/{name}..." or "#/components/schemas/{name}...": the component name (percent-decoded,
// pointer-unescaped) and the rest from the next "/" on.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_component_ref(std::string_view reference);

[[nodiscard]] SchemaBlock split_schema_block(std::vector<coverage::SchemaLine> lines, const json::Value& schema);

// The Referenced Components entries already written on a page, by component name and lines (the
// texts and the counts their rows show). Prepared schemas enclose every component they reach, so a
// large description repeats the same component in schema after schema; a later entry equal to a
// written one is written without its rows: its content element names the first entry's id in
// `data-copy`, and the page's script copies the rows from there, their links pointed at the
// entry's own block, when the entry is first opened. What the page shows stays the same.
class WrittenComponents {
 public:
  // The block id of the first entry equal to `component`, or nothing after recording `block_id` as
  // that first entry.
  [[nodiscard]] std::optional<std::uint64_t> first_block(const ComponentBlock& component, std::uint64_t block_id);

 private:
  std::unordered_map<std::string, std::uint64_t, core::KeyedTextHash, std::equal_to<>> first_;
};

// `written`, when given, lets Referenced Components entries refer to equal entries written before.
void render_schema_block(std::string& out, const SchemaBlock& block, bool show_head_row, std::uint64_t block_id,
                         WrittenComponents* written = nullptr);
void render_schema_rows(std::string& out, const std::vector<coverage::SchemaLine>& lines, bool show_head_row,
                        std::uint64_t block_id);
// Opens the component's ic element with its header; the caller closes it.
void render_component_header(std::string& out, std::string_view name, std::uint64_t block_id);
void render_referenced_components(std::string& out, const std::vector<ComponentBlock>& components,
                                  std::uint64_t block_id, WrittenComponents* written = nullptr);

}  // namespace kestrova::reports
