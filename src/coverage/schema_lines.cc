// The lines come from the JSON writer's pretty form, handed over one at a time with the path of
// the value each line belongs to. Each line's pointer is built from that path into one reused
// buffer and looked up in the map; then the rules below decide whether the line is shown:
//
// - with an entry: example data, and everything at or below example data, is left out;
// - without one: "title", "examples", "deprecated" and "description" members, "discriminator"
//   and "x-" members (other than "x-nullable") unless they name a property or definition, the
//   elements of an "examples" array, and everything at or below example data are left out; the
//   rest is shown without entry data.
#include "coverage/schema_lines.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>

#include "json/writer.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/subresource.h"

namespace kestrova::coverage {
namespace {

using json::PrettyPathStep;

// 128 spaces followed by one bracket text; a bracket line views the tail of one of these.
template <std::size_t N>
constexpr std::array<char, kMaxViewedIndentation + N> padded_bracket(const char (&bracket)[N + 1]) {
  std::array<char, kMaxViewedIndentation + N> text{};
  for (std::size_t i = 0; i < kMaxViewedIndentation; ++i) text[i] = ' ';
  for (std::size_t i = 0; i < N; ++i) text[kMaxViewedIndentation + i] = bracket[i];
  return text;
}

constexpr auto kOpenArray = padded_bracket<1>("[");
constexpr auto kCloseArray = padded_bracket<1>("]");
constexpr auto kOpenObject = padded_bracket<1>("{");
constexpr auto kCloseObject = padded_bracket<1>("}");
constexpr auto kCloseArrayComma = padded_bracket<2>("],");
constexpr auto kCloseObjectComma = padded_bracket<2>("},");

template <std::size_t N>
constexpr std::string_view tail(const std::array<char, N>& text, std::size_t length) {
  return std::string_view(text.data() + (N - length), length);
}

// The constant a bracket-only line can view, or nothing.
std::optional<std::string_view> bracket_view(std::string_view line) {
  const std::size_t indentation = schema_line_indentation(line);
  if (indentation > kMaxViewedIndentation) return std::nullopt;
  const std::string_view body = line.substr(indentation);
  const std::size_t length = line.size();
  if (body == "},") return tail(kCloseObjectComma, length);
  if (body == "],") return tail(kCloseArrayComma, length);
  if (body == "[") return tail(kOpenArray, length);
  if (body == "]") return tail(kCloseArray, length);
  if (body == "{") return tail(kOpenObject, length);
  if (body == "}") return tail(kCloseObject, length);
  return std::nullopt;
}

bool is_key(const PrettyPathStep& step, std::string_view key) { return !step.is_index && step.key == key; }

bool names_property_or_definition(std::span<const PrettyPathStep> path, std::size_t position) {
  if (position == 0) return false;
  const PrettyPathStep& below = path[position - 1];
  if (below.is_index) return false;
  // A map whose every member value is a schema, by name ("dependencies" may also list names).
  return validator::referencing::subschema_shape_in_any_draft(below.key) == validator::referencing::SubschemaShape::Object;
}

bool is_annotation_member(std::span<const PrettyPathStep> path) {
  if (path.empty()) return false;
  const PrettyPathStep& last = path.back();
  if (last.is_index) return false;
  for (std::string_view key : {"title", "examples", "deprecated", "description"}) {
    if (last.key == key) return true;
  }
  return false;
}

bool lies_in_extension(std::span<const PrettyPathStep> path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i].is_index) continue;
    const std::string_view key = path[i].key;
    const bool extension = key == "discriminator" || (key.size() >= 2 && key.starts_with("x-") && key != "x-nullable");
    if (extension && !names_property_or_definition(path, i)) return true;
  }
  return false;
}

bool lies_in_examples_array(std::span<const PrettyPathStep> path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (is_key(path[i], "examples") && path[i + 1].is_index) return true;
  }
  return false;
}

class LinePrinter final : public json::PrettyLineSink {
 public:
  LinePrinter(const KeywordCoverageMap& map, std::vector<SchemaLine>& lines) : map_(map), lines_(lines) {
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      if (map.entry(i).status == TargetStatus::ExampleData) {
        has_example_data_ = true;
        break;
      }
    }
  }

  void line(std::string& text, std::span<const PrettyPathStep> path) override {
    build_pointer(path);
    const std::optional<std::uint32_t> found = map_.find_entry(pointer_);
    if (found) {
      const CoverageEntry& entry = map_.entry(*found);
      if (entry.status == TargetStatus::ExampleData || lies_in_example_data()) return;
      keep(text, &entry);
      return;
    }
    if (is_annotation_member(path) || lies_in_extension(path) || lies_in_examples_array(path) ||
        lies_in_example_data()) {
      return;
    }
    keep(text, nullptr);
  }

 private:
  void build_pointer(std::span<const PrettyPathStep> path) {
    pointer_.clear();
    for (const PrettyPathStep& step : path) {
      pointer_.push_back('/');
      if (step.is_index) {
        std::array<char, 20> digits{};
        const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), step.index).ptr;
        pointer_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
      } else {
        validator::referencing::push_pointer_token(pointer_, step.key);
      }
    }
  }

  // The pointer equals the key of an example-data entry or lies below one (the empty key covers
  // everything).
  [[nodiscard]] bool lies_in_example_data() const {
    if (!has_example_data_) return false;
    const std::string_view pointer = pointer_;
    auto is_example = [this](std::string_view key) {
      const std::optional<std::uint32_t> found = map_.find_entry(key);
      return found && map_.entry(*found).status == TargetStatus::ExampleData;
    };
    if (is_example(pointer)) return true;
    for (std::size_t slash = pointer.find('/'); slash != std::string_view::npos; slash = pointer.find('/', slash + 1)) {
      if (is_example(pointer.substr(0, slash))) return true;
    }
    return false;
  }

  void keep(std::string& text, const CoverageEntry* entry) {
    SchemaLine& line = lines_.emplace_back();
    if (const std::optional<std::string_view> constant = bracket_view(text)) {
      line.text = SchemaLineText::constant(*constant);
    } else {
      line.text = SchemaLineText(text);
    }
    if (entry == nullptr) return;
    line.satisfied = entry->satisfied;
    line.violated = entry->violated;
    line.not_applicable = entry->not_applicable;
    line.first_satisfied_at = entry->first_satisfied_at;
    line.first_violated_at = entry->first_violated_at;
    line.status = static_cast<std::uint8_t>(entry->status);
    line.needs = static_cast<std::uint8_t>(entry->needs);
  }

  const KeywordCoverageMap& map_;
  std::vector<SchemaLine>& lines_;
  std::string pointer_;
  bool has_example_data_ = false;
};

}  // namespace

std::vector<SchemaLine> render_schema_lines(const json::Value& schema, const KeywordCoverageMap& map) {
  std::vector<SchemaLine> lines;
  lines.reserve(32);
  LinePrinter printer(map, lines);
  json::write_pretty_lines(schema, printer, kSchemaIndentWidth);
  return lines;
}

std::size_t schema_line_indentation(std::string_view line) noexcept {
  std::size_t count = 0;
  while (count < line.size() && line[count] == ' ') ++count;
  return count;
}

std::string_view schema_line_body(std::string_view line) noexcept {
  return line.substr(schema_line_indentation(line));
}

bool schema_line_begins_member(std::string_view line, std::string_view key) {
  std::string prefix;
  json::append_quoted(prefix, key);
  prefix.push_back(':');
  return schema_line_body(line).starts_with(prefix);
}

}  // namespace kestrova::coverage
