// Writing a syntax tree in each engine's own syntax. Both writers spell every class as explicit
// code-point ranges (surrogates left out) and every anchor explicitly (\A, \z, (?m:^), (?m:$)), so
// the engines need no flags beyond UTF-8 and their meaning is the tree's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "validator/regex/syntax_tree.h"

namespace kestrova::validator::regex {

// The refusal of a pattern whose repeats written out for their empty iterations (emit.cc,
// IterationCheckRewrite) make it too large: past the writer's own limits, or past the size of a
// program PCRE2 compiles.
inline constexpr std::string_view kTooManyCopies =
    "pattern too large for the engine: a repeat whose body may match the empty text and holds a "
    "group that a back-reference reads is written out once per iteration of its least count";

// None when the written text would pass 16 MiB, or when a repeat whose empty iterations a
// back-reference could tell apart is written out past the engine's groups (`refusal` then says so,
// kTooManyCopies). `written_out`: whether such a repeat was written out.
[[nodiscard]] std::optional<std::string> emit_pcre2(const Node& root, std::string* refusal = nullptr,
                                                    bool* written_out = nullptr);

// The tree with every back-reference that can only read the empty text written as the empty text
// (one that comes before its group closes, within the repeat around both, which ECMA-262 clears at
// each iteration); none where a back-reference that may read text stays.
[[nodiscard]] std::optional<Node> without_empty_references(const Node& root);

// None as well when the tree holds what the automaton engine cannot run: look-around,
// back-references, (?m:^) or (?m:$) other than first (last) on every path, \b or \B under the i flag.
[[nodiscard]] std::optional<std::string> emit_re2(const Node& root);

}  // namespace kestrova::validator::regex
