// The syntax tree of a pattern in the engine syntax (see parser.h). It is a high-level form:
// classes are sets of code points, case-insensitive literals are already classes of their case
// orbit, non-capturing and flag groups are gone, nested concatenations and alternations are
// flattened. Nodes keep the byte span they were read from. Its depth is bounded by the parser's
// nesting limit, so the walks over it may recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "validator/regex/codepoint_set.h"
#include "validator/regex/unicode_tables.h"

namespace kestrova::validator::regex {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

enum class NodeKind : std::uint8_t {
  Empty,
  Literal,
  Class,
  Assertion,
  Repetition,
  Capture,
  Concat,
  Alternation,
  LookAround,      // backtracking engine only
  BackReference,   // backtracking engine only
};

enum class AssertionKind : std::uint8_t {
  StartText,
  EndText,
  StartLine,
  EndLine,
  WordBoundary,
  NotWordBoundary,
};

enum class LookKind : std::uint8_t { Ahead, NegativeAhead, Behind, NegativeBehind };

struct Node {
  NodeKind kind = NodeKind::Empty;
  Span span;
  // Literal: one scalar value.
  char32_t code_point = 0;
  // Class.
  CodePointSet set;
  // Assertion.
  AssertionKind assertion = AssertionKind::StartText;
  // Repetition; `max` absent means no upper bound.
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
  bool greedy = true;
  // Capture (1-based index, optional name) and BackReference (group index).
  std::uint32_t group = 0;
  std::string name;
  // BackReference, and the word-boundary assertions, under the i flag.
  bool case_insensitive = false;
  // LookAround.
  LookKind look = LookKind::Ahead;
  // Repetition, Capture and LookAround hold one child; Concat and Alternation several.
  std::vector<Node> children;
};

// Where the translation may have to rewrite: every \d \D \s \S \w \W, every stand-alone \a and
// every \k<name> (backtracking mode; `group` is the group it names), in text order.
struct EscapeSite {
  enum class Kind : std::uint8_t { StandalonePerl, ClassItemPerl, StandaloneBell, NamedReference };
  Kind kind = Kind::StandalonePerl;
  Span span;
  PerlClass perl = PerlClass::Digit;
  bool negated = false;
  std::uint32_t group = 0;
};

// A compact printed form, for tests and debugging: lit(a), class[a-z_], ^ $ \A \z (?m:^) (?m:$)
// \b \B, rep{1,}(..), rep{0,1}?(..) for lazy, cap1<name>(..), cat(.., ..), alt(.., ..),
// look=(..), look!(..), look<=(..), look<!(..), ref1. Classes of more than eight ranges print as
// class<N ranges>.
[[nodiscard]] std::string print_tree(const Node& node);

}  // namespace kestrova::validator::regex
