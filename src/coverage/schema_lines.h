// A schema printed line by line for the HTML report's schema viewer, each line carrying a copy of
// the coverage entry of the JSON Pointer it stands for.
//
// The line shape is defined here once, for the printer and for the viewer that reads lines back:
// the pretty form of the JSON writer with kSchemaIndentWidth spaces per nesting level, one member
// (`"key": value`, the key quoted and escaped as the writer does) or array element per line, an
// empty array or object as [] or {}, and a closing bracket on a line of its own, followed by ","
// when more members follow. A line's indentation is its leading spaces; nothing else in a line can
// begin with white space.
//
// Which pointer a line stands for: a member's or element's first line stands for that member or
// element, a closing bracket's line for the container it closes, and the first and last line of the
// printed value for its root (the empty pointer). Lines of annotations, vendor extensions and
// example data are left out; a shown line whose pointer has no entry has status kNoEntryStatus.
//
// Bracket-only lines, the most frequent kind, view constant texts instead of owning a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "coverage/keyword_map.h"
#include "json/value.h"

namespace kestrova::coverage {

inline constexpr int kSchemaIndentWidth = 2;
// The status of a line whose pointer has no entry; no map entry carries it.
inline constexpr std::uint8_t kNoEntryStatus = 255;
// Bracket lines indented by at most this many spaces view a constant text.
inline constexpr std::size_t kMaxViewedIndentation = 128;

// The text of one line: a view of a constant bracket text or an owned copy.
class SchemaLineText {
 public:
  SchemaLineText() = default;
  explicit SchemaLineText(std::string owned) : text_(std::move(owned)) {}
  [[nodiscard]] static SchemaLineText constant(std::string_view text) { return SchemaLineText(text); }

  [[nodiscard]] std::string_view view() const noexcept {
    if (const auto* constant = std::get_if<std::string_view>(&text_)) return *constant;
    return std::get<std::string>(text_);
  }
  [[nodiscard]] bool is_constant() const noexcept { return std::holds_alternative<std::string_view>(text_); }

 private:
  explicit SchemaLineText(std::string_view constant) : text_(constant) {}
  std::variant<std::string, std::string_view> text_;
};

struct SchemaLine {
  SchemaLineText text;  // indentation included, no line break
  // Copied from the entry; zero on a line without one.
  std::uint64_t satisfied = 0;
  std::uint64_t violated = 0;
  std::uint64_t not_applicable = 0;
  double first_satisfied_at = 0.0;
  double first_violated_at = 0.0;
  std::uint8_t status = kNoEntryStatus;  // the entry's TargetStatus, or kNoEntryStatus
  std::uint8_t needs = 0;                // the entry's NeededSides

  [[nodiscard]] bool has_entry() const noexcept { return status != kNoEntryStatus; }
};

// The lines of `schema` (the value whose pointers key `map`) in printing order. Never fails.
[[nodiscard]] std::vector<SchemaLine> render_schema_lines(const json::Value& schema, const KeywordCoverageMap& map);

// ---- Reading a line back.

// The number of leading spaces.
[[nodiscard]] std::size_t schema_line_indentation(std::string_view line) noexcept;
// The line without its indentation.
[[nodiscard]] std::string_view schema_line_body(std::string_view line) noexcept;
// Whether the line begins the member `key` (its quoted, escaped key followed by ":").
[[nodiscard]] bool schema_line_begins_member(std::string_view line, std::string_view key);

}  // namespace kestrova::coverage
