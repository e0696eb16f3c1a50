// How it works: one scan copies literal runs, turns "{{" and "}}" into single braces, and reads a
// placeholder from '{' to the next '}' (a '{' met first means the first one was never closed). The
// name is everything in between; a ':' in it starts format options, which this formatter
// does not support, so it is refused rather than ignored.
#include "text/placeholders.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrova::text {
namespace {

// Expands a pattern into a string through a lookup callback, or reports the first error with its
// kind and its place in the pattern. The overload taking a list wraps it in a searching lambda and
// goes through the template in the header to detail::format_placeholders, which does the scanning.
// The output is local to that function, so an error discards what was built so far.
std::unexpected<PlaceholderError> placeholder_error(PlaceholderError::Kind kind, std::size_t index,
                                                    std::string_view name = {}) {
  return std::unexpected(PlaceholderError{kind, index, std::string(name)});
}

}  // namespace

std::string PlaceholderError::message() const {
  switch (kind) {
    case Kind::UnknownName:
      return fmt::format("no value for the placeholder '{}' at index {}", name, index);
    case Kind::EmptyName:
      return fmt::format("empty placeholder at index {}", index);
    case Kind::UnclosedBrace:
      // fmt reads the doubled brace as a literal one, so the message shows a single '{'.
      return fmt::format("unclosed '{{' at index {}", index);
    case Kind::UnopenedBrace:
      return fmt::format("unmatched '}}' at index {}", index);
    case Kind::FormatSpec:
      return fmt::format("unsupported format options in the placeholder '{}' at index {}", name, index);
    case Kind::TooLong:
      return fmt::format("the formatted text grows too long at index {}", index);
  }
  return "invalid placeholder";
}

core::Result<std::string, PlaceholderError> detail::format_placeholders(std::string_view pattern,
                                                                        const void* context,
                                                                        PlaceholderLookup lookup,
                                                                        std::size_t max_size) {
  std::string out;
  // Appends unless the text would pass the limit.
  const auto append = [&](std::string_view part) {
    // Relies on `out` never being longer than `max_size`, so the subtraction cannot wrap, while
    // adding the two sizes could. With a limit of 5 and "abc" written, "de" fits and "def" is
    // refused whole.
    if (part.size() > max_size - out.size()) return false;
    out += part;
    return true;
  };
  out.reserve(std::min(pattern.size(), max_size));
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t brace = pattern.find_first_of("{}", i);
    if (brace == std::string_view::npos) {
      if (!append(pattern.substr(i))) return placeholder_error(PlaceholderError::Kind::TooLong, i);
      break;
    }
    if (!append(pattern.substr(i, brace - i))) return placeholder_error(PlaceholderError::Kind::TooLong, i);
    // Pairs are taken from the left before a placeholder is considered: "{{{a}}}" gives '{', the
    // value of a, then '}'.
    const bool doubled = brace + 1 < pattern.size() && pattern[brace + 1] == pattern[brace];
    if (doubled) {
      if (!append(pattern.substr(brace, 1))) return placeholder_error(PlaceholderError::Kind::TooLong, brace);
      i = brace + 2;
      continue;
    }
    if (pattern[brace] == '}') return placeholder_error(PlaceholderError::Kind::UnopenedBrace, brace);
    // The first brace found decides, and doubling does not count here: "{a}}" ends the placeholder
    // at index 2 and then fails on the lone '}' at index 3.
    const std::size_t close = pattern.find_first_of("{}", brace + 1);
    if (close == std::string_view::npos || pattern[close] == '{') {
      return placeholder_error(PlaceholderError::Kind::UnclosedBrace, brace);
    }
    const std::string_view name = pattern.substr(brace + 1, close - brace - 1);
    if (name.empty()) return placeholder_error(PlaceholderError::Kind::EmptyName, brace);
    // Comes after the empty-name test, so "{:x}" is FormatSpec with an empty name while "{}" is
    // EmptyName.
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
      return placeholder_error(PlaceholderError::Kind::FormatSpec, brace, name.substr(0, colon));
    }
    const std::optional<std::string_view> value = lookup(context, name);
    if (!value) return placeholder_error(PlaceholderError::Kind::UnknownName, brace, name);
    // The value is copied before the next lookup, which may invalidate its view. It is not scanned
    // itself, so braces in it stay as they are.
    if (!append(*value)) return placeholder_error(PlaceholderError::Kind::TooLong, brace);
    i = close + 1;
  }
  return out;
}

core::Result<std::string, PlaceholderError> format_placeholders(std::string_view pattern,
                                                                std::span<const PlaceholderValue> values) {
  return format_placeholders(pattern, [values](std::string_view name) -> std::optional<std::string_view> {
    for (const PlaceholderValue& value : values) {
      if (value.first == name) return value.second;
    }
    return std::nullopt;
  });
}

}  // namespace kestrova::text
