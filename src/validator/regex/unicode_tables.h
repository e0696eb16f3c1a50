// The Unicode data the pattern code needs, taken from ICU: the engine syntax's Unicode-aware
// \d, \s and \w, property escapes, simple case folding, and the two character tests of the
// ECMA-262 syntax check. Sets are built once per process (function-local statics) and shared.
#pragma once

#include <optional>
#include <string_view>

#include "validator/regex/codepoint_set.h"

namespace kestrova::validator::regex {

enum class PerlClass : std::uint8_t { Digit, Space, Word };

// Unicode-aware: Nd; White_Space; Alphabetic, marks, Nd, Pc and Join_Control.
[[nodiscard]] const CodePointSet& perl_class_set(PerlClass kind);

// ECMA-262 WhiteSpace and LineTerminator.
[[nodiscard]] const CodePointSet& ecma_whitespace_set();

// The characters "." leaves out without the s flag: the ECMA-262 line terminators.
[[nodiscard]] const CodePointSet& line_terminator_set();

// \p{name} or \p{name=value}: general categories, scripts, binary properties, "Any", "ASCII" and
// "Assigned". None for a name ICU does not know.
[[nodiscard]] std::optional<CodePointSet> unicode_property_set(std::string_view name,
                                                               std::string_view value);

// The set with every member's simple case folding orbit added.
[[nodiscard]] CodePointSet case_closure(const CodePointSet& set);
[[nodiscard]] bool has_case_variants(char32_t code_point);

[[nodiscard]] bool is_alphabetic(char32_t code_point);
// General category Nd, Nl or No.
[[nodiscard]] bool is_number_category(char32_t code_point);

}  // namespace kestrova::validator::regex
