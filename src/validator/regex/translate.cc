// ECMA-262 to engine syntax, in three steps.
//
// 1. Class operators: one scan over the pattern that tracks bracketed classes and inserts a
//    backslash before every "[" inside a class, both characters of "&&" and "~~", and every dash
//    that would otherwise form "--" or end a range on a class escape wrongly. The engine syntax
//    reads those as nested classes and set operators; ECMA-262 reads them as characters.
// 2. Parse the working text. "\c" + letter (unknown to the engine syntax) becomes the control
//    character it names. A look-around or back-reference stops the translation: the text goes to
//    the backtracking engine as it is. Any other parse error means no translation.
// 3. Rewrite \d \D \s \S \w \W to explicit ASCII/ECMA classes, because the engine syntax makes
//    them Unicode-aware; a stand-alone \a (bell in the engine syntax, an error in ECMA-262) means
//    no translation. The rewritten text is parsed once more as a check.
//
// Steps 2 and 3 are each one parse plus one pass over the recorded sites, so the whole is linear
// in the pattern apart from that second parse, whatever number of escapes the pattern holds.
#include "validator/regex/translate.h"

#include <vector>

#include "validator/regex/parser.h"

namespace kestrova::validator::regex {
namespace {

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Step 1: the offsets before which a backslash goes, ascending.
std::vector<std::size_t> class_operator_escapes(std::string_view text) {
  enum class RangeState : std::uint8_t { Empty, Atom, Dash };
  std::vector<std::size_t> offsets;
  bool in_class = false;
  bool pending_escape = false;
  bool class_start = false;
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
        range = RangeState::Empty;
        after_class_escape = false;
      }
      i += length;
      continue;
    }
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool has_next = i + 1 < text.size();
    bool keep_after_escape = false;
    bool keep_class_start = false;
    std::size_t advance = length;
    if (pending_escape) {
      pending_escape = false;
      after_class_escape =
          c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
      keep_after_escape = true;
      take_atom();
    } else if (c == '\\') {
      pending_escape = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '^' && class_start) {
      keep_class_start = false;
    } else if (c == '[') {
      offsets.push_back(i);
      take_atom();
    } else if ((c == '&' && next == '&') || (c == '~' && next == '~')) {
      offsets.push_back(i);
      offsets.push_back(i + 1);
      advance = 2;
      range = RangeState::Atom;
    } else if (c == '-' && after_class_escape) {
      keep_after_escape = true;
      if (next == '-') {
        offsets.push_back(i);
        offsets.push_back(i + 1);
        advance = 2;
        take_atom();
      } else if (range == RangeState::Atom) {
        range = RangeState::Dash;
      } else {
        if (i > 0 && text[i - 1] == '-') offsets.push_back(i);
        take_atom();
      }
    } else if (c == '-' && range == RangeState::Atom && has_next && next != ']') {
      range = RangeState::Dash;
    } else if (c == '-') {
      if ((i > 0 && text[i - 1] == '-') || next == '-') offsets.push_back(i);
      take_atom();
    } else {
      take_atom();
    }
    class_start = keep_class_start;
    if (!keep_after_escape) after_class_escape = false;
    i += advance;
  }
  return offsets;
}

std::string insert_backslashes(std::string_view text, const std::vector<std::size_t>& offsets) {
  std::string out;
  out.reserve(text.size() + offsets.size());
  std::size_t from = 0;
  for (std::size_t offset : offsets) {
    out.append(text.substr(from, offset - from));
    out.push_back('\\');
    from = offset;
  }
  out.append(text.substr(from));
  return out;
}

// Replaces each three-byte "\c" + letter escape starting before `limit` by its control character.
std::string repair_control_escapes(std::string_view text, const std::vector<std::size_t>& sites,
                                   std::size_t limit) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t site : sites) {
    if (site >= limit) break;
    out.append(text.substr(from, site - from));
    out.push_back(static_cast<char>(static_cast<unsigned char>(text[site + 2]) % 32));
    from = site + 3;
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
  const std::vector<std::size_t> offsets = class_operator_escapes(pattern);
  std::string working;
  bool owned = false;
  if (!offsets.empty()) {
    working = insert_backslashes(pattern, offsets);
    owned = true;
  }
  const auto current = [&]() -> std::string_view {
    return owned ? std::string_view(working) : pattern;
  };
  const auto result = [&]() {
    return owned ? TranslatedPattern::changed(working) : TranslatedPattern::unchanged(pattern);
  };

  // Step 2.
  ParseOptions options;
  options.control_escapes = true;
  auto parsed = parse_pattern(current(), options);
  if (!parsed) {
    const ParseError& error = parsed.error();
    if (error.kind != ParseErrorKind::UnsupportedBackreference &&
        error.kind != ParseErrorKind::UnsupportedLookAround) {
      return std::nullopt;
    }
    if (!error.control_escapes.empty()) {
      working = repair_control_escapes(current(), error.control_escapes, error.span.start);
      owned = true;
    }
    return result();
  }
  if (!parsed->control_escapes.empty()) {
    working = repair_control_escapes(current(), parsed->control_escapes, current().size());
    owned = true;
    parsed = parse_pattern(current());
    if (!parsed) return std::nullopt;
  }

  // Step 3.
  const std::vector<EscapeSite>& sites = parsed->escape_sites;
  if (sites.empty()) return result();
  std::string rewritten;
  std::string_view text = current();
  std::size_t from = 0;
  for (const EscapeSite& site : sites) {
    if (site.kind == EscapeSite::Kind::StandaloneBell) return std::nullopt;
    rewritten.append(text.substr(from, site.span.start - from));
    rewritten.append(perl_replacement(site.perl, site.negated));
    from = site.span.end;
  }
  rewritten.append(text.substr(from));
  if (!parse_pattern(rewritten)) return std::nullopt;
  return TranslatedPattern::changed(std::move(rewritten));
}

}  // namespace kestrova::validator::regex
