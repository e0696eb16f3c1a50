// How it works: one scan reads the type token, '/', the subtype token, then parameter after
// parameter, each introduced by ';' with optional spaces or tabs around it. Names and the essence
// are lowered as they are copied; a quoted value is unescaped into the parameter's own string.
#include "text/media_type.h"
#include "core/ascii.h"
#include "text/encoding_utf8.h"

#include <array>

#include <fmt/format.h>

namespace kestrova::text {
namespace {

// Entries not set stay false, so space, controls, separators such as '/', ';', '=' and '"', and
// bytes from 0x80 up all end a token.
constexpr std::array<bool, 256> make_token_table() {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr std::array<bool, 256> kTokenChars = make_token_table();

bool is_token_char(char c) { return kTokenChars[static_cast<unsigned char>(c)]; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// qdtext and the byte after a backslash: tab, space, visible ASCII, obs-text; not '"' or '\\'
// unescaped (the caller handles those).
bool is_quoted_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7F);
}

// Returns i unchanged when no token character stands there, which is how callers detect an empty
// token. The parser passes the text cut at its end but not at its start, so the results remain
// indexes into the full text.
std::size_t token_end(std::string_view text, std::size_t i) {
  while (i < text.size() && is_token_char(text[i])) ++i;
  return i;
}

using core::ascii_equal_ignore_case;

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) out += core::to_ascii_lower(c);
}

std::unexpected<MediaTypeError> media_type_error(MediaTypeError::Kind kind, std::size_t index) {
  return std::unexpected(MediaTypeError{kind, index});
}

}  // namespace

// Only the part after the last '+' counts: "problem+json" gives "json" and "a+b+c" gives "c". A
// subtype ending in '+' gives an empty suffix, not nullopt.
std::optional<std::string_view> MediaType::suffix() const noexcept {
  const std::string_view sub = subtype();
  const std::size_t plus = sub.rfind('+');
  if (plus == std::string_view::npos) return std::nullopt;
  return sub.substr(plus + 1);
}

// The parser keeps duplicates, and the first one wins here: "charset=a; charset=b" gives "a". The
// view points into this object and lives no longer than it.
std::optional<std::string_view> MediaType::parameter(std::string_view name) const noexcept {
  for (const MediaTypeParameter& parameter : parameters_) {
    if (ascii_equal_ignore_case(parameter.name, name)) return parameter.value;
  }
  return std::nullopt;
}

std::string MediaType::serialize() const {
  std::string out = essence_;
  for (const MediaTypeParameter& parameter : parameters_) {
    out += "; ";
    out += parameter.name;
    out += '=';
    // Only a value that is a token from start to end may stand bare. An empty value needs quotes
    // because parse_media_type rejects a bare empty one.
    const bool token = !parameter.value.empty() && token_end(parameter.value, 0) == parameter.value.size();
    if (token) {
      out += parameter.value;
      continue;
    }
    out += '"';
    for (char c : parameter.value) {
      // Undoes the parser's unescaping, so the value a"b is written as "a\"b" and reads back the
      // same.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string MediaTypeError::message() const {
  std::string_view what;
  switch (kind) {
    case Kind::InvalidType:
      what = "invalid type";
      break;
    case Kind::MissingSlash:
      what = "missing '/'";
      break;
    case Kind::InvalidSubtype:
      what = "invalid subtype";
      break;
    case Kind::InvalidParameter:
      what = "invalid parameter";
      break;
    case Kind::UnterminatedQuotedString:
      what = "unterminated quoted string";
      break;
  }
  return fmt::format("{} at index {}", what, index);
}

// Stops at the first error. Error indexes count from the start of the text as passed, leading
// blanks included; blank or empty text gives InvalidType at its end.
core::Result<MediaType, MediaTypeError> parse_media_type(std::string_view text) {
  using Kind = MediaTypeError::Kind;
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && is_space(text[i])) ++i;
  while (end > i && is_space(text[end - 1])) --end;

  const std::size_t type_begin = i;
  i = token_end(text.substr(0, end), i);
  if (i == type_begin) return media_type_error(Kind::InvalidType, i);
  if (i == end || text[i] != '/') {
    // Text that simply stops after the type, as in "text" or "text; q=1", lacks its slash; any
    // other character, as in "te@xt", makes the type itself invalid.
    return media_type_error(i == end || text[i] == ';' || is_space(text[i]) ? Kind::MissingSlash : Kind::InvalidType, i);
  }
  const std::size_t subtype_begin = ++i;
  i = token_end(text.substr(0, end), i);
  if (i == subtype_begin || (i < end && text[i] != ';' && !is_space(text[i]))) {
    return media_type_error(Kind::InvalidSubtype, i);
  }

  MediaType media_type;
  media_type.source_ = std::string(text);
  // The offset is relative to essence_, which starts at the type. For " text/html" type_begin is 1
  // and subtype_begin is 6, so the slash is at 4.
  media_type.slash_ = subtype_begin - 1 - type_begin;
  media_type.essence_.reserve(i - type_begin);
  append_lower(media_type.essence_, text.substr(type_begin, i - type_begin));

  // Each pass consumes one ';' and at most one parameter, so a second word without a ';', as in
  // "a/b c", is an error at that word.
  while (i < end) {
    while (i < end && is_space(text[i])) ++i;
    if (i == end) break;
    if (text[i] != ';') return media_type_error(Kind::InvalidParameter, i);
    ++i;
    while (i < end && is_space(text[i])) ++i;
    // Leaves i on the next ';' for the following pass to consume, so "a/b;;q=1" and a trailing ';'
    // are both accepted.
    if (i == end || text[i] == ';') continue;  // an empty parameter

    const std::size_t name_begin = i;
    i = token_end(text.substr(0, end), i);
    // The '=' must follow the name directly: "charset =utf-8" fails at the space.
    if (i == name_begin || i == end || text[i] != '=') return media_type_error(Kind::InvalidParameter, i);
    MediaTypeParameter parameter;
    append_lower(parameter.name, text.substr(name_begin, i - name_begin));
    ++i;
    if (i < end && text[i] == '"') {
      // Remembers the opening quote, since an unterminated string is reported there and not at the
      // end of the text.
      const std::size_t quote = i++;
      bool closed = false;
      while (i < end) {
        const char c = text[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\') {
          // A backslash as the last byte has nothing to escape; leaving the loop with closed still
          // false reports the string as unterminated.
          if (i + 1 >= end) break;
          if (!is_quoted_char(text[i + 1])) return media_type_error(Kind::InvalidParameter, i + 1);
          parameter.value += text[i + 1];
          i += 2;
          continue;
        }
        if (!is_quoted_char(c)) return media_type_error(Kind::InvalidParameter, i);
        parameter.value += c;
        ++i;
      }
      if (!closed) return media_type_error(Kind::UnterminatedQuotedString, quote);
    } else {
      const std::size_t value_begin = i;
      i = token_end(text.substr(0, end), i);
      // A bare value may not be empty, so "q=" fails while an empty quoted string is accepted.
      if (i == value_begin) return media_type_error(Kind::InvalidParameter, i);
      parameter.value = std::string(text.substr(value_begin, i - value_begin));
    }
    // Catches text stuck to a value, such as the b in q="a"b, before the parameter is stored.
    if (i < end && text[i] != ';' && !is_space(text[i])) return media_type_error(Kind::InvalidParameter, i);
    media_type.parameters_.push_back(std::move(parameter));
  }
  return media_type;
}

// A '*' is a wildcard only in the range, and parameters on either side play no part.
bool media_range_matches(const MediaType& range, const MediaType& type) noexcept {
  // Both are lower case already, so plain comparison is the case-insensitive one.
  const bool types = range.type() == "*" || range.type() == type.type();
  const bool subtypes = range.subtype() == "*" || range.subtype() == type.subtype();
  return types && subtypes;
}

int media_range_specificity(const MediaType& range) noexcept {
  return (range.type() != "*" ? 1 : 0) + (range.subtype() != "*" ? 1 : 0);
}

// Tries the strict parser first. Only if that fails does it drop Unicode white space before each
// ';' outside quotes and try once more, so "text/html", a line feed, then "; charset=utf-8" is
// accepted. The reason for a failure is not passed on.
std::optional<MediaType> parse_content_type(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (auto parsed = parse_media_type(trimmed)) return std::move(*parsed);
  std::string repaired;
  repaired.reserve(trimmed.size());
  bool in_quotes = false;
  bool escaped = false;
  for (const char c : trimmed) {
    // Quoted text is copied untouched, so a ';' inside it separates nothing, and the escaped flag
    // keeps \" from ending the string early.
    if (in_quotes) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_quotes = false;
      }
      repaired.push_back(c);
      continue;
    }
    if (c == '"') {
      in_quotes = true;
    } else if (c == ';') {
      const std::string_view kept = trim_unicode_white_space(repaired);
      // The new size is where the kept view ends, measured from the start of the buffer, so only
      // the tail is cut: "a/b" plus a space and a line feed shrinks from 5 bytes to 3.
      repaired.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - repaired.data()));
    }
    repaired.push_back(c);
  }
  if (auto parsed = parse_media_type(repaired)) return std::move(*parsed);
  return std::nullopt;
}

// Comparison is exact, so both parts must already be in lower case. "jose+jwe" needs its own test
// because it lacks the "+json" ending.
bool is_json_media_type(std::string_view type, std::string_view subtype) noexcept {
  if (type == "text") return subtype == "json";
  if (type != "application") return false;
  return subtype == "json" || subtype == "jwt" || subtype == "x-json" || subtype == "jose+jwe" ||
         subtype.ends_with("+json");
}

bool is_xml_subtype(std::string_view subtype) noexcept { return subtype == "xml" || subtype.ends_with("+xml"); }

// Works on the raw bytes without parsing, so it expects a lower-case type and subtype with no
// parameters.
bool is_plain_text_media_type(std::string_view text) noexcept {
  if (text.size() < 5 || !text.starts_with("text/")) return false;
  const std::string_view rest = text.substr(5);
  if (rest == "json" || rest == "yaml" || rest == "xml") return false;
  if (rest.size() >= 4 && text.ends_with("+xml")) return false;
  if (rest.size() >= 5 && (text.ends_with("+json") || text.ends_with("+yaml"))) return false;
  return true;
}

// Parsing first takes care of parameters and letter case. Only the subtype decides, so
// "image/svg+xml" counts, and text that does not parse gives false.
bool is_xml_media_type(std::string_view text) {
  auto parsed = parse_media_type(text);
  return parsed && is_xml_subtype(parsed->subtype());
}

}  // namespace kestrova::text
