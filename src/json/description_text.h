// Description text as JSON or YAML: a description read from a file or a URL, and every file it
// references, may be either. The name's extension decides which reader goes first; the other is the
// fallback, and when neither reads the text both errors are reported.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/yaml.h"

namespace kestrova::json {

// The largest description text read from a file or fetched from a URL. The largest real
// descriptions are tens of megabytes; past this a file or a body is refused before it is parsed.
inline constexpr std::size_t kMaxDescriptionMiB = 256;
inline constexpr std::size_t kMaxDescriptionBytes = kMaxDescriptionMiB << 20;

struct SpecificationParseError {
  ReadError json_error;
  YamlError yaml_error;

  // "Parse error:\n  JSON: {json error}\n  YAML: {yaml error}"
  [[nodiscard]] std::string message() const;
};

// True when the extension of the path's last component is exactly "yaml" or "yml". The extension
// is the text after the last "." of that component; a component without ".", or whose only "." is
// its first character, has none.
[[nodiscard]] bool is_yaml_first(std::string_view path) noexcept;

[[nodiscard]] core::Result<Value, SpecificationParseError> parse_specification_text(
    std::string_view text, bool yaml_first);

// YAML with merge keys ("<<") applied.
[[nodiscard]] core::Result<Value, YamlError> parse_yaml_specification(std::string_view text);

// Applies YAML merge keys everywhere in the value, innermost first; returns whether any applied.
// A "<<" member whose value is an object, or an array of objects only, is removed and its sources'
// members added where the object has no member of that key yet (the object's own members and
// those of earlier sources win). Any other "<<" member stays an ordinary member.
bool apply_yaml_merge_keys(Value& value);

}  // namespace kestrova::json
