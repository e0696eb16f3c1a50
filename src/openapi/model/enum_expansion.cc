// Expansion of enum-valued path parameters.
//
// A kept template with two parameters in one piece and nothing between them (/files/{name}{ext})
// matches, but cannot tell its parameters' values apart. When one of them is a path parameter
// declared with a closed list of strings, each allowed value is written in place of the parameter,
// which separates its neighbours again; the value is added to the captures of a match as a fixed
// value. The expanded templates take the kept entry's place, followed by a collapsed form in which
// the run of adjacent parameters becomes the listed parameter alone, so that a value outside the
// list is still captured (as a whole) and measured against the list.
//
// Limits: at most kMaxEnumExpansions templates per key (the product of the value counts, worked
// out in 128 bits so it cannot wrap); past it, or when any rewritten text does not parse, the kept
// template stays as it was.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "http/methods.h"
#include "openapi/model/state.h"
#include "openapi/route/path_templates.h"

namespace kestrova::openapi {
namespace {

inline constexpr std::uint64_t kMaxEnumExpansions = 64;

struct EnumParameter {
  std::string name;
  std::vector<std::string> values;  // longest first; equal lengths keep their declared order
};

struct PartialExpansion {
  std::string text;
  std::vector<std::pair<std::string, std::string>> fixed;
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
    out.append(text, at, found - at);
    out += to;
    at = found + from.size();
  }
  out.append(text, at);
  text = std::move(out);
}

// The path template of a text: one final '/' dropped from a text longer than one character.
std::optional<std::vector<TemplateSegment>> template_segments(std::string_view text) {
  if (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
  return parse_path_template(text);
}

// The string values of a schema's "enum", or nothing unless it is a non-empty array of strings.
std::optional<std::vector<std::string>> enum_strings(const json::Value& schema) {
  const json::Value* options = schema.get("enum");
  if (options == nullptr || !options->is_array() || options->as_array().empty()) return std::nullopt;
  std::vector<std::string> values;
  for (const json::Value& option : options->as_array()) {
    if (!option.is_string()) return std::nullopt;
    values.push_back(option.as_string());
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return values;
}

// The enum-valued path parameters whose placeholders stand in `key`, and the key with each of
// them replaced by its longest value.
std::pair<std::vector<EnumParameter>, std::string> find_enum_parameters(const PathItem& item, const std::string& key) {
  std::vector<EnumParameter> found;
  std::string working = key;
  for (std::size_t position = 0; position < item.method_codes.size(); ++position) {
    const std::uint8_t code = item.method_codes[position];
    if (code == 0) break;
    core::check_invariant(http::method_from_code(code) != http::Method::None, "Invalid method index");
    core::check_invariant(position < kPathItemSlots, "Missing operation");
    core::check_invariant(item.slots[position].has_value(), "This operation was inserted");
    for (const RequestPartCoverage& target : item.slots[position]->targets) {
      if (target.location != ParameterLocation::Path || !target.schema) continue;
      std::optional<std::vector<std::string>> values = enum_strings(target.schema->value());
      if (!values) continue;
      const std::string placeholder = "{" + target.name + "}";
      if (working.find(placeholder) == std::string::npos) continue;
      replace_all(working, placeholder, values->front());
      found.push_back({target.name, std::move(*values)});
    }
  }
  return {std::move(found), std::move(working)};
}

// `key` with each run of two or more adjacent brace groups that names exactly one enum parameter
// replaced by that parameter's group alone.
std::string collapse_adjacent_runs(std::string_view key, const std::vector<EnumParameter>& parameters) {
  const auto is_enum_name = [&](std::string_view name) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [&](const EnumParameter& parameter) { return parameter.name == name; });
  };
  std::string out;
  std::size_t at = 0;
  while (at < key.size()) {
    if (key[at] != '{') {
      out += key[at++];
      continue;
    }
    // The run of groups starting here: "{a}{b}...", each closed before the next opens.
    std::vector<std::string_view> names;
    std::size_t end = at;
    while (end < key.size() && key[end] == '{') {
      const std::size_t close = key.find('}', end + 1);
      if (close == std::string_view::npos) break;
      names.push_back(key.substr(end + 1, close - end - 1));
      end = close + 1;
    }
    if (names.empty()) {  // an unclosed brace: copied as it is
      out.append(key.substr(at));
      break;
    }
    const auto listed = std::count_if(names.begin(), names.end(), is_enum_name);
    if (names.size() >= 2 && listed == 1) {
      const std::string_view name = *std::find_if(names.begin(), names.end(), is_enum_name);
      out += '{';
      out += name;
      out += '}';
    } else {
      out.append(key.substr(at, end - at));
    }
    at = end;
  }
  return out;
}

// The templates that replace kept key `key`, or nothing when it stays as it is.
std::optional<std::vector<PathTemplate>> expand_key(const PathItem& item, const std::string& key) {
  auto [parameters, working] = find_enum_parameters(item, key);
  if (parameters.empty() || working.find("}{") != std::string::npos) return std::nullopt;
  unsigned __int128 product = 1;
  for (const EnumParameter& parameter : parameters) {
    product *= parameter.values.size();
    if (product > kMaxEnumExpansions) return std::nullopt;
  }

  std::vector<PartialExpansion> partials{{key, {}}};
  for (const EnumParameter& parameter : parameters) {
    const std::string placeholder = "{" + parameter.name + "}";
    std::vector<PartialExpansion> next;
    next.reserve(partials.size() * parameter.values.size());
    for (const PartialExpansion& partial : partials) {
      for (const std::string& value : parameter.values) {
        PartialExpansion expanded = partial;
        replace_all(expanded.text, placeholder, value);
        expanded.fixed.emplace_back(parameter.name, value);
        next.push_back(std::move(expanded));
      }
    }
    partials = std::move(next);
  }

  std::vector<PathTemplate> templates;
  templates.reserve(partials.size() + 1);
  for (PartialExpansion& partial : partials) {
    std::optional<PathTemplate> built = build_expanded_template(partial.text, std::move(partial.fixed), key);
    if (!built) return std::nullopt;
    templates.push_back(std::move(*built));
  }
  std::optional<std::vector<TemplateSegment>> collapsed = template_segments(collapse_adjacent_runs(key, parameters));
  if (!collapsed) return std::nullopt;
  templates.push_back(PathTemplate{std::move(*collapsed), {}, key});
  return templates;
}

}  // namespace

std::optional<PathTemplate> build_expanded_template(std::string_view text,
                                                    std::vector<std::pair<std::string, std::string>> fixed,
                                                    std::string_view key) {
  std::optional<std::vector<TemplateSegment>> segments = template_segments(text);
  if (!segments) return std::nullopt;
  return PathTemplate{std::move(*segments), std::move(fixed), std::string(key)};
}

void expand_fallback_templates(CoverageState& state) {
  std::vector<std::string> keys;
  for (const PathTemplate& kept : state.fallback_templates) {
    if (kept.text.find("}{") != std::string::npos) keys.push_back(kept.text);
  }
  for (const std::string& key : keys) {
    const std::optional<std::size_t> index = find_path_item(state.operations, key);
    if (!index) continue;
    std::optional<std::vector<PathTemplate>> templates = expand_key((state.operations.begin() + *index)->second, key);
    if (!templates) continue;
    const auto entry = std::find_if(state.fallback_templates.begin(), state.fallback_templates.end(),
                                    [&](const PathTemplate& kept) { return kept.text == key; });
    if (entry == state.fallback_templates.end()) continue;
    const auto at = state.fallback_templates.erase(entry);
    state.fallback_templates.insert(at, std::make_move_iterator(templates->begin()),
                                    std::make_move_iterator(templates->end()));
  }
}

}  // namespace kestrova::openapi
