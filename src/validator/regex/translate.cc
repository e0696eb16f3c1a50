// ECMA-262 to engine syntax, in four steps.
//
// 1. The ECMA-262 grammar (syntax_check.h): a pattern it refuses has no translation, so the
//    engine syntax's own additions (\A, \z, "(?i)", \pL, "(?P<n>...)") never reach the engines.
// 2. Classes: one scan over the pattern that tracks bracketed classes and inserts a backslash
//    before every "[" inside a class, both characters of "&&" and "~~", and every dash that would
//    otherwise form "--" or end a range on a class escape wrongly. The engine syntax reads those as
//    nested classes and set operators; ECMA-262 reads them as characters. An escape counts as one
//    class atom whatever its length (\u{62}, \x69, \cJ, \uD83D\uDE00). The empty class "[]" and
//    its negation "[^]" are written as ranges, since the engine syntax reads a "]" right after
//    "[" or "[^" as a member.
// 3. Parse the working text in the backtracking reading, so that look-around and back-references
//    are read like everything else (without making its tree: only the sites are needed).
// 4. Rewrite the recorded sites, wherever they stand: \d \D \s \S \w \W to explicit ASCII/ECMA
//    classes (the engine syntax makes them Unicode-aware), "\c" + letter to the control character
//    it names, \k<name> to the numbered reference of its group; a stand-alone \a (bell in the engine
//    syntax, an error in ECMA-262) means no translation. The rewritten text is parsed once more as
//    a check.
//
// Each step is one scan or one parse plus one pass over the recorded sites, so the whole is linear
// in the pattern, whatever number of escapes the pattern holds.
#include "validator/regex/translate.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/ascii.h"
#include "validator/regex/parser.h"
#include "validator/regex/syntax_check.h"

namespace kestrova::validator::regex {
namespace {

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// One change of step 2: `erase` bytes at `offset` give way to `insert`.
struct Edit {
  std::size_t offset = 0;
  std::size_t erase = 0;
  std::string_view insert;
};

constexpr std::string_view kBackslash = "\\";
constexpr std::string_view kEveryCharacter = "\\x{0}-\\x{10ffff}";
constexpr std::string_view kNoCharacter = "^\\x{0}-\\x{10ffff}";

bool hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (core::hex_digit_value(text[at + i]) < 0) return false;
  }
  return true;
}

std::uint32_t hex_value(std::string_view text, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value * 16 + static_cast<std::uint32_t>(core::hex_digit_value(text[at + i]));
  }
  return value;
}

// The length of the escape at `at` (a backslash) inside a class: the whole of \u{...}, \uXXXX
// (with its trailing surrogate, if it leads a pair), \xXX, \cX and \p{...}.
std::size_t class_escape_length(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 1;
  const char c = text[at + 1];
  const auto braced = [&]() -> std::size_t {
    const std::size_t close = text.find('}', at + 3);
    return close == std::string_view::npos ? 2 : close + 1 - at;
  };
  switch (c) {
    case 'u':
      if (at + 2 < text.size() && text[at + 2] == '{') return braced();
      if (hex_at(text, at + 2, 4)) {
        const std::uint32_t lead = hex_value(text, at + 2, 4);
        if (lead >= 0xD800 && lead <= 0xDBFF && text.substr(at + 6, 2) == "\\u" &&
            hex_at(text, at + 8, 4)) {
          const std::uint32_t trail = hex_value(text, at + 8, 4);
          if (trail >= 0xDC00 && trail <= 0xDFFF) return 12;
        }
        return 6;
      }
      return 2;
    case 'x':
      return hex_at(text, at + 2, 2) ? 4 : 2;
    case 'c':
      return at + 2 < text.size() && core::is_ascii_alpha(text[at + 2]) ? 3 : 2;
    case 'p':
    case 'P':
      return at + 2 < text.size() && text[at + 2] == '{' ? braced() : 2;
    default:
      return 1 + utf8_length(static_cast<unsigned char>(c));
  }
}

bool is_class_escape_letter(char c) {
  return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W' || c == 'p' ||
         c == 'P';
}

// Step 2: the edits, ascending.
std::vector<Edit> class_edits(std::string_view text) {
  enum class RangeState : std::uint8_t { Empty, Atom, Dash };
  std::vector<Edit> edits;
  const auto escape_at = [&](std::size_t offset) { edits.push_back({offset, 0, kBackslash}); };
  bool in_class = false;
  bool class_start = false;
  std::size_t caret = std::string_view::npos;  // the "^" of "[^", while nothing follows it
  bool after_class_escape = false;
  RangeState range = RangeState::Empty;
  const auto take_atom = [&] {
    range = range == RangeState::Dash ? RangeState::Empty : RangeState::Atom;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t length = utf8_length(static_cast<unsigned char>(c));
    if (!in_class) {
      if (c == '\\') {
        i += 1;
        if (i < text.size()) i += utf8_length(static_cast<unsigned char>(text[i]));
        continue;
      }
      if (c == '[') {
        in_class = true;
        class_start = true;
        caret = std::string_view::npos;
        range = RangeState::Empty;
        after_class_escape = false;
      }
      i += length;
      continue;
    }
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool has_next = i + 1 < text.size();
    bool keep_after_escape = false;
    std::size_t advance = length;
    if (c == ']' && class_start) {
      // "[]" matches nothing; "[^]" matches every character.
      edits.push_back({i, 0, kNoCharacter});
      in_class = false;
    } else if (c == ']' && caret != std::string_view::npos) {
      edits.push_back({caret, 1, kEveryCharacter});
      in_class = false;
    } else if (c == '\\') {
      advance = class_escape_length(text, i);
      after_class_escape = has_next && is_class_escape_letter(next);
      keep_after_escape = true;
      take_atom();
    } else if (c == ']') {
      in_class = false;
    } else if (c == '^' && class_start) {
      caret = i;
      class_start = false;
      i += 1;
      continue;
    } else if (c == '[') {
      escape_at(i);
      take_atom();
    } else if ((c == '&' && next == '&') || (c == '~' && next == '~')) {
      escape_at(i);
      escape_at(i + 1);
      advance = 2;
      range = RangeState::Atom;
    } else if (c == '-' && after_class_escape) {
      keep_after_escape = true;
      if (next == '-') {
        escape_at(i);
        escape_at(i + 1);
        advance = 2;
        take_atom();
      } else if (range == RangeState::Atom) {
        range = RangeState::Dash;
      } else {
        if (i > 0 && text[i - 1] == '-') escape_at(i);
        take_atom();
      }
    } else if (c == '-' && range == RangeState::Atom && has_next && next != ']') {
      range = RangeState::Dash;
    } else if (c == '-') {
      if ((i > 0 && text[i - 1] == '-') || next == '-') escape_at(i);
      take_atom();
    } else {
      take_atom();
    }
    class_start = false;
    caret = std::string_view::npos;
    if (!keep_after_escape) after_class_escape = false;
    i += advance;
  }
  return edits;
}

std::string apply_edits(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(text.size() + edits.size());
  std::size_t from = 0;
  for (const Edit& edit : edits) {
    out.append(text.substr(from, edit.offset - from));
    out.append(edit.insert);
    from = edit.offset + edit.erase;
  }
  out.append(text.substr(from));
  return out;
}

std::string_view perl_replacement(PerlClass kind, bool negated) {
  constexpr std::string_view kSpace =
      "\\x{9}-\\x{d}\\x{20}-\\x{20}\\x{a0}-\\x{a0}\\x{1680}-\\x{1680}\\x{2000}-\\x{200a}"
      "\\x{2028}-\\x{2029}\\x{202f}-\\x{202f}\\x{205f}-\\x{205f}\\x{3000}-\\x{3000}"
      "\\x{feff}-\\x{feff}]";
  static const std::string space = "[" + std::string(kSpace);
  static const std::string not_space = "[^" + std::string(kSpace);
  switch (kind) {
    case PerlClass::Digit:
      return negated ? "[^0-9]" : "[0-9]";
    case PerlClass::Word:
      return negated ? "[^A-Za-z0-9_]" : "[A-Za-z0-9_]";
    case PerlClass::Space:
      return negated ? std::string_view(not_space) : std::string_view(space);
  }
  return {};
}

}  // namespace

std::optional<TranslatedPattern> translate_ecma_pattern(std::string_view pattern) {
  // Step 1.
  if (!check_ecma_grammar(pattern)) return std::nullopt;

  // Step 2.
  const std::vector<Edit> edits = class_edits(pattern);
  std::string working;
  bool owned = false;
  if (!edits.empty()) {
    working = apply_edits(pattern, edits);
    owned = true;
  }
  const std::string_view text = owned ? std::string_view(working) : pattern;

  // Step 3.
  ParseOptions options;
  options.backtracking = true;
  options.control_escapes = true;
  options.tree = false;
  const auto parsed = parse_pattern(text, options);
  if (!parsed) return std::nullopt;

  // Step 4: the escape sites and the control escapes, merged in text order.
  const std::vector<EscapeSite>& sites = parsed->escape_sites;
  const std::vector<std::size_t>& controls = parsed->control_escapes;
  if (sites.empty() && controls.empty()) {
    return owned ? TranslatedPattern::changed(std::move(working))
                 : TranslatedPattern::unchanged(pattern);
  }
  std::string rewritten;
  rewritten.reserve(text.size() + 16);
  std::size_t from = 0;
  std::size_t next_site = 0;
  std::size_t next_control = 0;
  while (next_site < sites.size() || next_control < controls.size()) {
    const bool control =
        next_site == sites.size() ||
        (next_control < controls.size() && controls[next_control] < sites[next_site].span.start);
    if (control) {
      const std::size_t at = controls[next_control++];
      rewritten.append(text.substr(from, at - from));
      rewritten.push_back(static_cast<char>(static_cast<unsigned char>(text[at + 2]) % 32));
      from = at + 3;
      continue;
    }
    const EscapeSite& site = sites[next_site++];
    rewritten.append(text.substr(from, site.span.start - from));
    switch (site.kind) {
      case EscapeSite::Kind::StandaloneBell:
        return std::nullopt;
      case EscapeSite::Kind::NamedReference:
        fmt::format_to(std::back_inserter(rewritten), "(?:\\{})", site.group);
        break;
      case EscapeSite::Kind::StandalonePerl:
      case EscapeSite::Kind::ClassItemPerl:
        rewritten.append(perl_replacement(site.perl, site.negated));
        break;
    }
    from = site.span.end;
  }
  rewritten.append(text.substr(from));
  if (!parse_pattern(rewritten, ParseOptions{.backtracking = true, .tree = false})) return std::nullopt;
  return TranslatedPattern::changed(std::move(rewritten));
}

}  // namespace kestrova::validator::regex
