// Shape recognition works on the pattern's bytes with a literal grammar small enough that a
// pattern of that grammar matches exactly what a byte comparison says: ASCII letters, digits,
// "-", "/" and "_", and the escapes \$ \- \. \/ \_. Anything else goes to an engine.
#include "validator/regex/pattern_shape.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "validator/regex/codepoint_set.h"
#include "validator/regex/unicode_tables.h"

namespace kestrova::validator::regex {
namespace {

// Bytes of a multi-byte UTF-8 character fail every comparison here, so a pattern with non-ASCII
// text goes to an engine.
bool is_literal_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '/' || c == '_';
}

bool is_literal_escape(char c) {
  return c == '$' || c == '-' || c == '.' || c == '/' || c == '_';
}

// Decodes a whole piece of the literal grammar; none when any part falls outside it.
std::optional<std::string> decode_literal(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '\\') {
      // A backslash at the end has nothing to escape, and one such as \d stands for a class, so
      // either rejects the whole piece.
      if (i + 1 >= piece.size() || !is_literal_escape(piece[i + 1])) return std::nullopt;
      // The increment consumes the escaped character as well, so a\.b decodes to the three bytes
      // a.b.
      out.push_back(piece[++i]);
    } else if (is_literal_char(c)) {
      out.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

PatternShape PatternShape::prefix(std::string literal) {
  PatternShape shape;
  shape.kind_ = PatternShapeKind::Prefix;
  shape.owned_ = std::move(literal);
  return shape;
}

PatternShape PatternShape::exact(std::string literal) {
  PatternShape shape = prefix(std::move(literal));
  shape.kind_ = PatternShapeKind::Exact;
  return shape;
}

PatternShape PatternShape::borrowed(PatternShapeKind kind, std::string_view literal) {
  PatternShape shape;
  shape.kind_ = kind;
  shape.borrowed_ = literal;
  // literal() picks its source by this flag, so it has to be cleared whenever the view is the one
  // in use.
  shape.owns_literal_ = false;
  return shape;
}

PatternShape PatternShape::alternatives(std::vector<std::string> sorted) {
  PatternShape shape;
  shape.kind_ = PatternShapeKind::Alternatives;
  shape.alternatives_ = std::move(sorted);
  return shape;
}

PatternShape PatternShape::no_whitespace() {
  PatternShape shape;
  shape.kind_ = PatternShapeKind::NoWhitespace;
  return shape;
}

PatternShape PatternShape::into_owned() const {
  // The copy still views the pattern text at this point. When the literal is borrowed, its bytes
  // are copied, the view dropped and the flag set; owned literals and alternatives are already
  // held by value.
  PatternShape copy = *this;
  if (!owns_literal_) {
    copy.owned_ = std::string(borrowed_);
    copy.borrowed_ = {};
    copy.owns_literal_ = true;
  }
  return copy;
}

std::optional<PatternShape> classify_pattern(std::string_view pattern) {
  if (pattern == "^\\S*$") return PatternShape::no_whitespace();
  if (pattern.size() >= 4 && pattern.starts_with("^(") && pattern.ends_with(")$")) {
    // For ^()$ the inner text is empty and gives one empty alternative, which matches only the
    // empty text. If the closing bracket is escaped, the inner text ends in a lone backslash and
    // decode_literal refuses it.
    std::string_view inner = pattern.substr(2, pattern.size() - 4);
    std::vector<std::string> pieces;
    while (true) {
      // Cutting at every bar works because \| is outside the literal grammar: the piece before
      // such a bar ends in a backslash and is refused.
      const std::size_t bar = inner.find('|');
      std::optional<std::string> piece = decode_literal(inner.substr(0, bar));
      if (!piece) return std::nullopt;
      pieces.push_back(std::move(*piece));
      if (bar == std::string_view::npos) break;
      inner.remove_prefix(bar + 1);
    }
    std::sort(pieces.begin(), pieces.end());
    return PatternShape::alternatives(std::move(pieces));
  }
  // Without the leading anchor a match could start anywhere in the text, which no shape expresses.
  if (!pattern.starts_with('^')) return std::nullopt;
  std::string_view rest = pattern.substr(1);
  PatternShapeKind kind = PatternShapeKind::Prefix;
  // A final "$" ends the literal only when it is not itself escaped.
  if (rest.ends_with('$')) {
    std::size_t backslashes = 0;
    for (std::size_t i = rest.size() - 1; i > 0 && rest[i - 1] == '\\'; --i) ++backslashes;
    // An even run of backslashes escapes only itself, an odd one escapes the "$". So ^a$ counts 0
    // and becomes Exact with a, while ^a\$ counts 1 and stays a Prefix whose literal decodes to
    // a$.
    if (backslashes % 2 == 0) {
      kind = PatternShapeKind::Exact;
      rest.remove_suffix(1);
    }
  }
  if (rest.find('\\') == std::string_view::npos) {
    if (!std::all_of(rest.begin(), rest.end(), is_literal_char)) return std::nullopt;
    // An empty rest gets here too: ^ becomes an empty prefix that every text has, and ^$ an exact
    // match of the empty text.
    return PatternShape::borrowed(kind, rest);
  }
  std::optional<std::string> literal = decode_literal(rest);
  if (!literal) return std::nullopt;
  return kind == PatternShapeKind::Exact ? PatternShape::exact(std::move(*literal))
                                         : PatternShape::prefix(std::move(*literal));
}

std::optional<PatternShape> prepare_pattern_shape(std::string_view pattern) {
  std::optional<PatternShape> shape = classify_pattern(pattern);
  if (!shape) return std::nullopt;
  return shape->into_owned();
}

bool shape_matches(const PatternShape& shape, std::string_view text) {
  switch (shape.kind()) {
    case PatternShapeKind::Prefix:
      return text.starts_with(shape.literal());
    case PatternShapeKind::Exact:
      return text == shape.literal();
    case PatternShapeKind::Alternatives:
      return std::any_of(shape.alternatives().begin(), shape.alternatives().end(),
                         [&](const std::string& literal) { return literal == text; });
    case PatternShapeKind::NoWhitespace:
      return !contains_ecma_whitespace(text);
  }
  return false;
}

bool contains_ecma_whitespace(std::string_view text) {
  if (core::all_ascii(text)) {
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return; with the space they
    // are all the ASCII white space of ECMA-262, so ASCII text needs no decoding.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 9 && c <= 13) || c == ' '; });
  }
  const CodePointSet& whitespace = ecma_whitespace_set();
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    // On success decode_utf8 itself moves pos past the character; the loop steps only on failure.
    if (!decode_utf8(text, pos, c)) {
      ++pos;  // the texts are valid UTF-8; a stray byte is passed over rather than trusted
      continue;
    }
    if (whitespace.contains(c)) return true;
  }
  return false;
}

}  // namespace kestrova::validator::regex
