/*
 * Turns report data into pieces of an HTML page: escaped text and attribute values, anchors and
 * slugs, coverage card states, decimal numbers and the names of example sources. The escapers
 * share one loop, escape_with, and differ in the entity function they pass and in whether tabs and
 * line breaks are kept. Anchors and slugs instead read a name character by character, keep its
 * letters and digits in lower case and put dashes for the rest. The functions named escape, append
 * or render add to the caller's string and leave what it already holds. Apart from the set of used
 * anchors, which the caller owns, nothing is remembered between calls.
 */
#include "reports/html_markup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "core/ascii.h"
#include "json/writer.h"
#include "text/encoding_utf8.h"
#include "validator/referencing/pointer.h"

namespace kestrova::reports {
namespace {

// What a reader's display would act on instead of showing: the C0 and C1 controls and DEL; the line
// and paragraph separators, which break a line as a line feed does; and the bidirectional marks,
// embeddings, overrides and isolates, which reorder the text around them (a path that reads one way
// and is another). The marks that only set a direction (U+200E, U+200F, U+061C) are in: a right-to-
// left mark between two segments of a path reverses their order on the page.
bool acts_on_display(char32_t c) noexcept {
  // For input from escape_with only the cases from 0x80 up matter, since ASCII bytes are sorted
  // out by kByteClasses before a code point is read.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Decides the fate of tab, line feed and carriage return alone. Running text keeps them; paths and
// code spans replace them, so that a line break inside a path shows up as a character.
enum class WhiteSpace : bool { Keep, Replace };

constexpr std::string_view kReplacement = "\uFFFD";

// What the escapers do with a byte: nothing, ask for its entity (& < > "), replace it (a C0
// control or DEL), replace it or keep it (tab, line feed, carriage return), or read the character it
// starts (any byte past ASCII).
enum class ByteClass : std::uint8_t { Plain, Markup, Control, WhiteSpace, Wide };

// Built at compile time and indexed by the raw byte, so the common plain byte costs one lookup.
constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (std::size_t b = 0; b < 256; ++b) {
    // Must be tested before the control range: these three are below 0x20 too and would otherwise
    // be replaced even where the caller keeps them.
    if (b == '\t' || b == '\n' || b == '\r') {
      classes[b] = ByteClass::WhiteSpace;
    } else if (b < 0x20 || b == 0x7F) {
      classes[b] = ByteClass::Control;
    } else if (b == '&' || b == '<' || b == '>' || b == '"') {
      classes[b] = ByteClass::Markup;
    } else if (b >= 0x80) {
      classes[b] = ByteClass::Wide;
    }
  }
  return classes;
}();

// The code point that starts `text` (not empty), or a negative value for an ill-formed sequence;
// `length` is set to the bytes it takes (an ill-formed sequence's maximal part, as a browser
// decodes it, so that one U+FFFD stands for it).
UChar32 next_code_point(std::string_view text, std::size_t& length) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // No UTF-8 sequence is longer than four bytes, so a window of four is enough, and it keeps the
  // size within the 32-bit index of U8_NEXT however long the text is.
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, at, window, c);
  length = static_cast<std::size_t>(at);
  return c;
}

// Appends the text with every character that acts on the display, and every ill-formed UTF-8
// sequence, written as U+FFFD; tab, line feed and carriage return are kept where `white_space` says
// so. `entity(c)` gives what & < > " or U+00A0 is written as, or nothing to keep it.
template <class Entity>
void escape_with(std::string& out, std::string_view text, Entity entity, WhiteSpace white_space) {
  // The text must not be a view into out, because appending may move the buffer of out while the
  // text is still being read.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // Start of the bytes read but not yet written. Kept characters just extend this run, and it is
  // copied in one piece when a replacement interrupts it or the text ends.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const ByteClass kind = kByteClasses[bytes[i]];
    if (kind == ByteClass::Plain) {
      ++i;
      continue;
    }
    // Remembers where the character starts, because i moves past it before the run in front of it
    // is written.
    const std::size_t at = i;
    std::string_view replacement;
    switch (kind) {
      case ByteClass::Markup: replacement = entity(static_cast<char32_t>(bytes[i++])); break;
      case ByteClass::WhiteSpace:
        ++i;
        if (white_space == WhiteSpace::Replace) replacement = kReplacement;
        break;
      case ByteClass::Control:
        ++i;
        replacement = kReplacement;
        break;
      case ByteClass::Wide: {
        std::size_t length = 1;
        const UChar32 c = next_code_point(text.substr(i), length);
        i += length;
        // Three bytes such as E2 80 AE decode to U+202E, which reorders text, so the three
        // together become one U+FFFD.
        if (c < 0 || acts_on_display(static_cast<char32_t>(c))) {
          replacement = kReplacement;
        } else if (c == 0xA0) {
          replacement = entity(U'\u00A0');
        }
        break;
      }
      case ByteClass::Plain: break;
    }
    // An empty replacement means the character stays as it is: run is left alone and the bytes go
    // out with the next copy. An entity function therefore cannot delete a character by returning
    // nothing.
    if (replacement.empty()) continue;
    out.append(text.substr(run, at - run));
    out += replacement;
    run = i;
  }
  out.append(text.substr(run));
}

std::string_view text_entity(char32_t c) noexcept {
  switch (c) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    case U'\u00A0': return "&nbsp;";
    default: return {};
  }
}

// Differs from text_entity in two ways: the double quote, which would end a quoted attribute
// value, gets an entity, and U+00A0 is kept as it stands. The single quote has no entity, so the
// value must stand in double quotes.
std::string_view attr_entity(char32_t c) noexcept {
  switch (c) {
    case U'"': return "&quot;";
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    default: return {};
  }
}

bool is_alphanumeric(char32_t c) noexcept {
  if (c < 0x80) return core::is_ascii_alnum(static_cast<char>(c));
  // From 0x80 to 0xA9 there are no letters or digits; the first letter past ASCII is U+00AA. This
  // skips the ICU lookups for that range.
  if (c < 0xAA) return false;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  // Other numbers count too, so a superscript two (U+00B2) stays in an anchor instead of turning
  // into a dash.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The full lower-case mapping of one code point, appended as UTF-8.
void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(core::to_ascii_lower(static_cast<char>(c)));
    return;
  }
  // One code point takes one or two UTF-16 units. Its lower case may be several code points, hence
  // the larger result buffer and the loop that writes them one by one.
  UChar source[2];
  std::int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t lowered_length = u_strToLower(lowered, 8, source, length, "", &status);
  // When the mapping fails the character is written unchanged, so an anchor never loses it.
  if (U_FAILURE(status) || error) {
    text::append_code_point(out, c);
    return;
  }
  for (std::int32_t i = 0; i < lowered_length;) {
    UChar32 unit = 0;
    U16_NEXT(lowered, i, lowered_length, unit);
    text::append_code_point(out, static_cast<char32_t>(unit));
  }
}

// Calls `visit(code point, is valid)` for each character; a byte that starts no valid sequence is
// visited alone as invalid.
template <class Visit>
void for_each_character(std::string_view text, Visit visit) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  while (i < length) {
    UChar32 c = 0;
    // On an ill-formed sequence c is negative but i still moves forward, so the loop ends whatever
    // the input.
    U8_NEXT(bytes, i, length, c);
    visit(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c), c >= 0);
  }
}

// Gives 1 for zero, as zero is written with one digit.
std::size_t decimal_digits(std::uint64_t n) noexcept {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Turns "3.0" into "3". The bound from marks where the number begins, so a ".0" that was in the
// string earlier, or only partly belongs to the number, is not cut.
void strip_point_zero(std::string& out, std::size_t from) {
  if (out.size() >= from + 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
}

// Works in the value's own type: the float 0.1 needs only "0.1", while the same value widened to
// double would need 0.10000000149011612.
template <class Float>
void append_fixed_shortest(std::string& out, Float value) {
  // Large enough for each finite double in fixed notation: the largest has 309 digits before the
  // point, and the smallest need fewer than 330 characters with sign, zero and point. That is why
  // the result's error code is not read.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

template <class Float>
void append_decimal(std::string& out, Float value) {
  // Infinity and NaN have no decimal form, so they are written as 0.
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  const std::size_t start = out.size();
  json::append_float(out, value);
  // Searches from start only, since text already in out may well contain an "e".
  if (out.find('e', start) != std::string::npos) {
    // Outside plain notation: the same shortest digits, written out in full.
    out.resize(start);
    append_fixed_shortest(out, value);
    return;
  }
  strip_point_zero(out, start);
}

}  // namespace

void escape_text(std::string& out, std::string_view text) {
  escape_with(out, text, [](char32_t c) { return text_entity(c); }, WhiteSpace::Keep);
}

void escape_attr(std::string& out, std::string_view text) {
  escape_with(out, text, [](char32_t c) { return attr_entity(c); }, WhiteSpace::Keep);
}

// Backticks are paired from left to right; a last one without a partner stays in the text as a
// character. What stands between a pair is escaped like a path, so line breaks are replaced there
// but kept outside.
void escape_with_code_spans(std::string& out, std::string_view text) {
  while (true) {
    const std::size_t open = text.find('`');
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    escape_text(out, text.substr(0, open));
    out += "<code>";
    escape_path_text(out, text.substr(open + 1, close - open - 1));
    out += "</code>";
    text.remove_prefix(close + 1);
  }
  escape_text(out, text);
}

void escape_path_text(std::string& out, std::string_view path) {
  escape_with(out, path, [](char32_t c) { return text_entity(c); }, WhiteSpace::Replace);
}

void escape_path_attr(std::string& out, std::string_view path) {
  escape_with(out, path, [](char32_t c) { return attr_entity(c); }, WhiteSpace::Replace);
}

// Replaces only what acts on the display or is ill-formed. The characters & < > " come back
// unchanged, so the result must still be escaped before it goes into markup.
std::string shown_path(std::string_view path) {
  std::string out;
  // A first estimate only: one replaced control byte grows to the three bytes of U+FFFD.
  out.reserve(path.size());
  escape_with(out, path, [](char32_t) { return std::string_view(); }, WhiteSpace::Replace);
  return out;
}

// Wraps each variable, braces included, in a span: in "/users/{id}" the wrapped part is "{id}". A
// brace that is never closed is written as ordinary text.
void render_path_template(std::string& out, std::string_view path_template) {
  while (true) {
    const std::size_t open = path_template.find('{');
    if (open == std::string_view::npos) break;
    const std::size_t close = path_template.find('}', open + 1);
    if (close == std::string_view::npos) break;
    escape_path_text(out, path_template.substr(0, open));
    out += "<span class=\"var\">";
    escape_path_text(out, path_template.substr(open, close - open + 1));
    out += "</span>";
    path_template.remove_prefix(close + 1);
  }
  escape_path_text(out, path_template);
}

// Each character that is not a letter or digit becomes its own dash, without merging: GET and
// "/users/{id}" give "op-get--users--id-". Different paths can meet in one anchor, as "/a-b" and
// "/a/b" do; unique_anchor tells them apart.
std::string operation_anchor(std::string_view method_name, std::string_view path) {
  std::string anchor = "op-";
  auto map = [&](char32_t c, bool valid) {
    if (valid && is_alphanumeric(c)) {
      append_lower(anchor, c);
    } else {
      anchor.push_back('-');
    }
  };
  for_each_character(method_name, map);
  anchor.push_back('-');
  for_each_character(path, map);
  return anchor;
}

// Records the anchor it returns in used. Suffixed names are checked as well: if "a" and "a-2" are
// taken, the next "a" becomes "a-3". The suffix depends on the order of calls, so links match only
// if anchors are made in the same order.
std::string unique_anchor(std::string candidate, std::unordered_set<std::string>& used) {
  if (used.insert(candidate).second) return candidate;
  for (std::uint64_t n = 2;; ++n) {
    std::string next = fmt::format("{}-{}", candidate, n);
    if (used.insert(next).second) return next;
  }
}

std::string group_slug(std::string_view name) {
  if (name.empty()) return "group";
  // A name already made of lower-case ASCII letters and digits is its own slug; the loop below
  // would give the same result.
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); })) {
    return std::string(name);
  }
  std::string slug;
  // A dash is owed but not yet written. It is written only before a further letter or digit, so
  // runs of separators give one dash and none stands at either end: " Pet  Store!" gives
  // "pet-store".
  bool pending = false;
  for_each_character(name, [&](char32_t c, bool valid) {
    if (valid && is_alphanumeric(c)) {
      if (pending && !slug.empty()) slug.push_back('-');
      pending = false;
      append_lower(slug, c);
    } else {
      pending = true;
    }
  });
  // A name without a single letter or digit, such as "***", falls back to the same slug as an
  // empty name.
  return slug.empty() ? std::string("group") : slug;
}

// Puts the group named exactly "other" last, whatever its slug. The name settles equal slugs, so
// that "Pet Store" and "pet-store" still have a fixed order.
bool group_less(std::string_view slug_a, std::string_view name_a, std::string_view slug_b,
                std::string_view name_b) noexcept {
  const bool other_a = name_a == "other";
  const bool other_b = name_b == "other";
  // Exactly one of the two is "other" here, and a comes first when that one is b.
  if (other_a != other_b) return other_b;
  if (slug_a != slug_b) return slug_a < slug_b;
  return name_a < name_b;
}

// Collects the token after each "schemas" and "properties":
// "/components/schemas/Pet/properties/name" gives Pet and name. The results are views into the
// pointer, still in their escaped form, so the pointer must outlive them.
std::vector<std::string_view> property_path(std::string_view pointer) {
  std::vector<std::string_view> names;
  bool after_schemas = false;
  bool after_properties = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = pointer.find('/', start);
    const std::string_view piece =
        pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "schemas") {
      // Tested ahead of "properties" below, the flag set here lets a schema that is itself named
      // "properties" be taken as a name.
      after_schemas = true;
    } else if (after_schemas) {
      names.push_back(piece);
      after_schemas = false;
    } else if (piece == "properties") {
      after_properties = true;
    } else if (after_properties) {
      names.push_back(piece);
      after_properties = false;
    } else {
      after_properties = false;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

CardState card_state(std::uint64_t covered, std::uint64_t total, std::string_view done_text,
                     std::string_view empty_text) {
  CardState card;
  // Handled first, so the division for the ratio further down never has a zero total.
  if (total == 0) {
    card.label = "not declared";
    card.state_class = "state-neutral";
    return card;
  }
  if (covered == 0) {
    card.kind = CardKind::Uncovered;
    card.label = empty_text;
    card.state_class = "state-uncovered";
    return card;
  }
  card.has_fraction = true;
  card.covered = covered;
  card.total = total;
  card.label = done_text;
  // Nine digits in both numbers together make the card wide: 1234 of 12345 has 4 + 5.
  // card_subtitle_text then uses a slash instead of "of".
  card.wide = decimal_digits(covered) + decimal_digits(total) >= 9;
  if (covered == total) {
    card.kind = CardKind::Covered;
    card.state_class = "state-covered";
    card.ratio = 100.0;
    return card;
  }
  card.kind = CardKind::Partial;
  card.state_class = "state-partial";
  card.ratio = static_cast<double>(covered) * 100.0 / static_cast<double>(total);
  // Rounded down, not to nearest, so a partial card never reads as complete: 1999 of 2000 is 99.95
  // and gives 99.9. At the other end 1 of 2000 gives 0.0, while ratio keeps 0.05.
  card.percent = std::floor(card.ratio * 10.0) / 10.0;
  return card;
}

std::string card_percent_text(const CardState& card) {
  switch (card.kind) {
    case CardKind::Neutral: return "\u2014";
    case CardKind::Uncovered: return "0";
    case CardKind::Covered: return "100";
    case CardKind::Partial: break;
  }
  // The value was already cut to one decimal in card_state, so formatting does not round it up to
  // 100.0.
  return fmt::format("{:.1f}", card.percent);
}

std::string card_subtitle_text(const CardState& card) {
  // Cards with nothing declared or nothing covered carry no numbers, only their label.
  if (!card.has_fraction) return std::string(card.label);
  // The format is chosen at run time, hence fmt::runtime; both forms must take the same three
  // arguments in the same order.
  return fmt::format(fmt::runtime(card.wide ? "{} / {} {}" : "{} of {} {}"), card.covered, card.total, card.label);
}

std::string_view status_class(std::string_view status) {
  status = text::trim_unicode_white_space(status);
  // The empty case must leave here, because front() below needs at least one character.
  if (core::ascii_equal_ignore_case(status, "default") || status.empty()) return "default";
  // Only the first character counts, so "404" and "4XX" get the same class.
  switch (status.front()) {
    case '1': return "info";
    case '2': return "success";
    case '3': return "redirect";
    case '4': return "client";
    case '5': return "server";
    default: return "default";
  }
}

void append_shortest_decimal(std::string& out, double value) { append_decimal(out, value); }
// A separate overload, so that a float is not widened to double and shown with digits it does not
// need.
void append_shortest_decimal(std::string& out, float value) { append_decimal(out, value); }

// The sort is stable: entries with the same location keep the order in which they were given.
void sort_example_entries(std::vector<ExampleEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ExampleEntry& a, const ExampleEntry& b) { return a.location < b.location; });
}

std::string ExampleSource::text() const {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '.';
    joined += part;
  }
  return joined;
}

// Names where an example came from. "/components/schemas/Pet/properties/name/examples/0" gives the
// parts Pet, name and examples[0], joined by text() as "Pet.name.examples[0]". A pointer that ends
// in neither an example index nor "example" or "default" gives just its last token, unescaped.
ExampleSource example_source(std::string_view pointer) {
  if (pointer.empty() || pointer == "/") return {{"example"}};
  const std::string_view rest = pointer.front() == '/' ? pointer.substr(1) : pointer;
  if (rest == "example" || rest == "default") return {{std::string(rest)}};
  const auto names_then = [](std::string_view before, std::string last) {
    ExampleSource source;
    for (std::string_view name : property_path(before)) {
      // Unescaping has to follow the split: a name holding "~1" turns into one with a slash, which
      // would be cut in two if it were unescaped first.
      source.parts.emplace_back(validator::referencing::unescape_pointer_token(name).view());
    }
    source.parts.push_back(std::move(last));
    return source;
  };
  const std::size_t last_slash = pointer.rfind('/');
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so last is the whole pointer.
  const std::string_view last = pointer.substr(last_slash + 1);
  const std::string_view before_last = pointer.substr(0, last_slash);
  // The test for empty is needed because all_of is true for no characters, which would let a
  // pointer ending in a slash pass as an index.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return core::is_ascii_digit(c); })) {
    const std::size_t previous_slash = before_last.rfind('/');
    if (previous_slash != std::string_view::npos && before_last.substr(previous_slash + 1) == "examples") {
      return names_then(before_last.substr(0, previous_slash), fmt::format("examples[{}]", last));
    }
  }
  if (last == "example" || last == "default") return names_then(before_last, std::string(last));
  return {{std::string(validator::referencing::unescape_pointer_token(last).view())}};
}

}  // namespace kestrova::reports
