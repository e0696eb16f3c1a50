// The small pieces every part of the HTML report is built from: the escapers (element content and
// double-quoted attribute values, each for prose and for paths and names), prose with back-quoted
// code spans, path templates with their parameters marked, operation anchors and group slugs (made
// unique per page), the group order, the property names along a schema pointer, the figures of a
// summary card, the class of a response status, the order of example entries and the decimal texts
// the page writes for its numbers.
// Everything here is a pure function: it appends to the buffer it is given or returns a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/value.h"

namespace kestrova::reports {

// Every escaper here writes what a reader's display would act on instead of showing as U+FFFD: the
// C0 controls, DEL, the C1 controls (U+0080 to U+009F), the line and paragraph separators (U+2028,
// U+2029), the bidirectional marks (U+200E, U+200F, U+061C), embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069), and every ill-formed UTF-8 sequence; so that any text from
// the description or from recorded traffic is drawn as it is written, whichever escaper writes it.
// Text and attribute values keep tab, line feed and carriage return, the white space of HTML, which
// prose may hold (a response description over several lines, a pretty-printed value); the path
// escapers write them as U+FFFD too.
//
// Element content: & < > and U+00A0 become entities; quotes stay.
void escape_text(std::string& out, std::string_view text);
// Double-quoted attribute values: " & < > become entities; apostrophes and U+00A0 stay.
void escape_attr(std::string& out, std::string_view text);
// Prose in which each pair of back-quotes encloses a <code> element, whose content is escaped as a
// path is; a lone back-quote stays text.
void escape_with_code_spans(std::string& out, std::string_view text);
// A path, or anything else the page shows as one name or one value on its line (a host, a group,
// parameter, property or component name, a media type, the page's title, a value quoted in a
// problem): as escape_text and escape_attr, with tab, line feed and carriage return as U+FFFD too.
void escape_path_text(std::string& out, std::string_view path);
void escape_path_attr(std::string& out, std::string_view path);
// The path as escape_path_text shows it, before entities (for a link that must name what an
// attribute written by escape_path_attr holds).
[[nodiscard]] std::string shown_path(std::string_view path);
// A path template with each "{...}" run in a <span class="var">, its characters as escape_path_text
// writes them.
void render_path_template(std::string& out, std::string_view path_template);

// "op-" + method + "-" + path, alphanumerics lower-cased and every other character as "-".
[[nodiscard]] std::string operation_anchor(std::string_view method_name, std::string_view path);
// The candidate, or the candidate with "-2", "-3", ... when it is taken; the result is recorded.
[[nodiscard]] std::string unique_anchor(std::string candidate, std::unordered_set<std::string>& used);
// Lower-case alphanumeric runs of the name joined by single "-"; "group" when nothing is left.
[[nodiscard]] std::string group_slug(std::string_view name);
// The group order: a group named exactly "other" last, then by slug bytes, then by name bytes.
[[nodiscard]] bool group_less(std::string_view slug_a, std::string_view name_a, std::string_view slug_b,
                              std::string_view name_b) noexcept;

// The schema component and property names along a schema pointer, as pieces of the pointer text.
[[nodiscard]] std::vector<std::string_view> property_path(std::string_view pointer);

enum class CardKind : std::uint8_t { Neutral = 0, Uncovered = 1, Covered = 2, Partial = 3 };

struct CardState {
  CardKind kind = CardKind::Neutral;
  double percent = 0.0;  // Partial only: covered * 100 / total taken down to one decimal
  bool has_fraction = false;
  bool wide = false;  // the digits of covered and total number 9 or more
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  std::string_view label;
  std::string_view state_class;
  double ratio = 0.0;
};

[[nodiscard]] CardState card_state(std::uint64_t covered, std::uint64_t total, std::string_view done_text,
                                   std::string_view empty_text);
// "—", "0", "100", or the partial percent with one decimal ("66.6").
[[nodiscard]] std::string card_percent_text(const CardState& card);
// "3 of 12 called", "1234 / 12345 covered", or the label alone.
[[nodiscard]] std::string card_subtitle_text(const CardState& card);

// "info", "success", "redirect", "client", "server" by the first character of the trimmed status;
// "default" for "default" (any case) and anything else.
[[nodiscard]] std::string_view status_class(std::string_view status);

// The shortest decimal text that reads back as the same number, without exponent and without a
// trailing ".0" (100, 0, 87.5, 33.333333333333336; 66.666664 for a float).
void append_shortest_decimal(std::string& out, double value);
void append_shortest_decimal(std::string& out, float value);

// Where an example value sits in its schema: the property names along its pointer (reference
// tokens unescaped, so a name may hold "." or "/") and then the last word ("example", "default",
// "examples[1]") or, for any other pointer, its last token alone.
struct ExampleSource {
  std::vector<std::string> parts;
  // The parts joined with "." ("owner.name.example", "Pet.tags.examples[1]", "default").
  [[nodiscard]] std::string text() const;
  friend bool operator==(const ExampleSource&, const ExampleSource&) = default;
};

// One value of an operation's Examples section.
struct ExampleEntry {
  std::string location;  // "Path", "Query", ..., "Body: {media type}"
  ExampleSource source;
  const json::Value* value = nullptr;  // borrowed from the target's schema
  bool used = false;
};

// Stable, by location bytes.
void sort_example_entries(std::vector<ExampleEntry>& entries);

// Where an example value sits in its schema, from its pointer.
[[nodiscard]] ExampleSource example_source(std::string_view pointer);

}  // namespace kestrova::reports
