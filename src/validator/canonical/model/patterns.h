// Patterns and formats as the canonical algebra reads them: `pattern` texts compiled once per
// context through the validator's pattern cache (and once across the contexts that share the
// options' cache), unanchored matching, and the built-in format checks with a three-way answer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// The compiled pattern under the context's engine, or none when the pattern does not translate or
// compile. Failures are not remembered: the parser keeps no such pattern, so they are not asked
// for again in practice.
[[nodiscard]] PatternSlot compile_pattern(CanonicalContext& context, std::string_view pattern);
// Every pattern compiled, in order. A pattern that does not compile is a broken invariant: patterns
// reach a leaf only after the parser compiled them.
[[nodiscard]] std::vector<CompiledPattern> compile_pattern_list(std::span<const Text> patterns,
                                                                CanonicalContext& context);
// Whether the pattern matches anywhere in `text`; an engine error counts as no match.
[[nodiscard]] bool pattern_matches(const CompiledPattern& pattern, std::string_view text);
// The same for a pattern text that must compile.
[[nodiscard]] bool expect_compiled_pattern(std::string_view pattern, std::string_view text,
                                           CanonicalContext& context);

enum class FormatAnswer : std::uint8_t { Invalid = 0, Valid = 1, CannotTell = 2 };

// A builtin format by the validator's own checker (the e-mail formats with default options, "regex"
// through the context's verdict cache); an unknown format cannot be told.
[[nodiscard]] FormatAnswer check_builtin_format(const StringFormat& format, std::string_view text,
                                                CanonicalContext& context);
// The ECMA-262 syntax check of the "regex" format, remembered per text in the context.
[[nodiscard]] bool check_regex_format(std::string_view text, CanonicalContext& context);

// The string lengths (in code points) a builtin format can have; formats not listed imply nothing.
struct ImpliedLengths {
  std::uint64_t minimum = 0;
  std::uint64_t maximum = UINT64_MAX;
};
[[nodiscard]] std::optional<ImpliedLengths> implied_format_lengths(const StringFormat& format);

}  // namespace kestrova::validator::canonical
