// The parser of the engine syntax, the one dialect that both pattern engines are fed. It is
// ECMA-262 pattern syntax (Unicode mode) with these differences, which the translation works
// around:
//   - inside a class, "[" opens a nested class whose members join the enclosing one, and "&&",
//     "--" and "~~" are intersection, difference and symmetric difference;
//   - \d, \s and \w (and their negations) are Unicode-aware;
//   - \a is the bell character, \x{...} writes a code point, \A and \z anchor at the text's ends;
//   - a "]" right after "[" or "[^" is a member of the class;
//   - "(?flags)" and "(?flags:...)" with the flags i, m and s; group names are letters, digits and
//     "_", not starting with a digit, and unique;
//   - look-around and back-references (\1, \k<name>) are read only for the backtracking engine;
//     otherwise they are typed errors. "\0" is the character U+0000 in either reading.
// Like ECMA-262 in Unicode mode it refuses a dangling "{", a quantifier without an atom, an
// unknown escape of a letter or digit, a class escape as a range end and a reversed range.
//
// Recursive descent; groups and classes together may nest at most `nest_limit` deep, which also
// bounds the depth of the tree and of every walk over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "validator/regex/syntax_tree.h"

namespace kestrova::validator::regex {

struct ParseOptions {
  // Look-around and back-references become nodes instead of typed errors.
  bool backtracking = false;
  // "\c" followed by an ASCII letter reads as the control character; the offsets of such escapes
  // are recorded (see ParseResult). Otherwise "\c" is an unrecognised escape.
  bool control_escapes = false;
  std::size_t nest_limit = 250;
  // False: the parse only reads the text and leaves ParsedPattern::root empty; everything else it
  // answers (the error, the escape sites and control escapes, the groups) is as with the tree. A
  // check of a pattern of a mebibyte of literals then makes no tree of a million nodes.
  bool tree = true;
};

enum class ParseErrorKind : std::uint8_t {
  UnrecognizedEscape,        // span: the backslash and the escaped character
  UnsupportedBackreference,  // a backslash followed by a digit other than a lone 0, or \k
  UnsupportedLookAround,     // (?= (?! (?<= (?<!
  NestLimitExceeded,
  Other,
};

struct ParseError {
  ParseErrorKind kind = ParseErrorKind::Other;
  Span span;
  std::string message;
  // Offsets of the control escapes read before the error (control_escapes mode).
  std::vector<std::size_t> control_escapes;
};

struct ParsedPattern {
  Node root;
  std::vector<EscapeSite> escape_sites;
  std::vector<std::size_t> control_escapes;
  std::uint32_t capture_count = 0;
  // The named groups: name (escapes decoded) and index.
  std::vector<std::pair<std::string, std::uint32_t>> group_names;
};

[[nodiscard]] core::Result<ParsedPattern, ParseError> parse_pattern(
    std::string_view text, const ParseOptions& options = {});

}  // namespace kestrova::validator::regex
