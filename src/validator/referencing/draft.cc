// Keyword sets grow from draft to draft (with "id" only in draft 4), so each keyword carries the
// first draft that has it; the lookup dispatches on the name's length and compares the few
// candidates of that length.
#include "validator/referencing/draft.h"

#include <array>

namespace kestrova::validator::referencing {

namespace {

// The lookup tests draft4_only before `since`, so for a flagged entry the `since` value plays no
// part in the answer.
struct Keyword {
  std::string_view name;
  Draft since;
  bool draft4_only = false;
};

// The order of entries doesn't affect any answer, but names must stay unique, because the lookup
// decides on the first entry whose name matches. Positions are stored in one byte, so the table
// must not outgrow 256 entries.
constexpr Keyword kKeywords[] = {
    {"$ref", Draft::Draft4}, {"$schema", Draft::Draft4}, {"additionalItems", Draft::Draft4},
    {"additionalProperties", Draft::Draft4}, {"allOf", Draft::Draft4}, {"anyOf", Draft::Draft4},
    {"definitions", Draft::Draft4}, {"dependencies", Draft::Draft4}, {"enum", Draft::Draft4},
    {"exclusiveMaximum", Draft::Draft4}, {"exclusiveMinimum", Draft::Draft4}, {"format", Draft::Draft4},
    {"items", Draft::Draft4}, {"maxItems", Draft::Draft4}, {"maxLength", Draft::Draft4},
    {"maxProperties", Draft::Draft4}, {"maximum", Draft::Draft4}, {"minItems", Draft::Draft4},
    {"minLength", Draft::Draft4}, {"minProperties", Draft::Draft4}, {"minimum", Draft::Draft4},
    {"multipleOf", Draft::Draft4}, {"not", Draft::Draft4}, {"oneOf", Draft::Draft4},
    {"pattern", Draft::Draft4}, {"patternProperties", Draft::Draft4}, {"properties", Draft::Draft4},
    {"required", Draft::Draft4}, {"type", Draft::Draft4}, {"uniqueItems", Draft::Draft4},
    {"id", Draft::Draft4, true},
    {"$id", Draft::Draft6}, {"const", Draft::Draft6}, {"contains", Draft::Draft6},
    {"propertyNames", Draft::Draft6}, {"contentEncoding", Draft::Draft6},
    {"contentMediaType", Draft::Draft6},
    {"if", Draft::Draft7}, {"then", Draft::Draft7}, {"else", Draft::Draft7},
    {"$anchor", Draft::Draft201909}, {"$defs", Draft::Draft201909},
    {"$recursiveAnchor", Draft::Draft201909}, {"$recursiveRef", Draft::Draft201909},
    {"contentSchema", Draft::Draft201909}, {"dependentRequired", Draft::Draft201909},
    {"dependentSchemas", Draft::Draft201909}, {"maxContains", Draft::Draft201909},
    {"minContains", Draft::Draft201909}, {"unevaluatedItems", Draft::Draft201909},
    {"unevaluatedProperties", Draft::Draft201909},
    {"$dynamicAnchor", Draft::Draft202012}, {"$dynamicRef", Draft::Draft202012},
    {"prefixItems", Draft::Draft202012},
};

// The length of "unevaluatedProperties", the longest name in the table. A longer keyword needs a
// higher limit here: it sizes the index and also makes the lookup turn away longer names.
constexpr std::size_t kMaxKeywordLength = 21;

// Keywords grouped by name length: indexes into kKeywords, built once at compile time.
struct LengthIndex {
  // One row per length from 0 to 21, each with room for 16 keywords. A seventeenth keyword of one
  // length would write past its row during constant evaluation, which stops the build.
  std::array<std::array<std::uint8_t, 16>, kMaxKeywordLength + 1> entries{};
  // How many slots of each row are in use. Unused slots hold 0, which is also the valid position
  // of "$ref", so a reader has to stop at the count.
  std::array<std::uint8_t, kMaxKeywordLength + 1> counts{};
};

constexpr LengthIndex build_length_index() {
  LengthIndex index;
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    std::size_t length = kKeywords[i].name.size();
    // The count serves as the next free slot and then grows. For length 4, "$ref" at position 0
    // goes to slot 0 and "enum" at position 8 to slot 1.
    index.entries[length][index.counts[length]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}

constexpr LengthIndex kByLength = build_length_index();

struct DraftUrl {
  std::string_view url;
  Draft draft;
};

// URLs are listed without a trailing "#", since the lookup strips it from the text before
// comparing; an entry that ended in "#" could not match. The URLs without a draft in their path
// read as 2020-12.
constexpr DraftUrl kDraftUrls[] = {
    {"http://json-schema.org/draft-04/schema", Draft::Draft4},
    {"https://json-schema.org/draft-04/schema", Draft::Draft4},
    {"http://json-schema.org/draft-06/schema", Draft::Draft6},
    {"https://json-schema.org/draft-06/schema", Draft::Draft6},
    {"http://json-schema.org/draft-07/schema", Draft::Draft7},
    {"https://json-schema.org/draft-07/schema", Draft::Draft7},
    {"http://json-schema.org/draft/2019-09/schema", Draft::Draft201909},
    {"https://json-schema.org/draft/2019-09/schema", Draft::Draft201909},
    {"http://json-schema.org/draft/2020-12/schema", Draft::Draft202012},
    {"https://json-schema.org/draft/2020-12/schema", Draft::Draft202012},
    {"http://json-schema.org/schema", Draft::Draft202012},
    {"https://json-schema.org/schema", Draft::Draft202012},
};

}  // namespace

std::string_view draft_name(Draft draft) noexcept {
  switch (draft) {
    case Draft::Draft4: return "Draft4";
    case Draft::Draft6: return "Draft6";
    case Draft::Draft7: return "Draft7";
    case Draft::Draft201909: return "Draft201909";
    case Draft::Draft202012: return "Draft202012";
    case Draft::Unknown: return "Unknown";
  }
  // Reached only by a value outside the enumerators, such as one cast from a larger integer.
  return "Unknown";
}

// Text that is empty or consists only of "#" is stripped to nothing and ends as Unknown, as does a
// known URL with an added slash or different letter case.
Draft draft_from_url(std::string_view url) noexcept {
  while (!url.empty() && url.back() == '#') url.remove_suffix(1);
  for (const DraftUrl& known : kDraftUrls) {
    if (known.url.size() == url.size() && known.url == url) return known.draft;
  }
  return Draft::Unknown;
}

Draft draft_for_dialect_uri(std::string_view text) noexcept {
  // The dialects the OpenAPI 3.1 and 3.2 specifications publish; all of them are 2020-12.
  static constexpr std::array<std::string_view, 5> kOpenApiDialects = {
      "https://spec.openapis.org/oas/3.1/dialect/base",
      "https://spec.openapis.org/oas/3.1/dialect/2024-10-25",
      "https://spec.openapis.org/oas/3.1/dialect/2024-11-10",
      "https://spec.openapis.org/oas/3.2/dialect/2025-09-17",
      "https://spec.openapis.org/oas/3.2/dialect/2026-02-26",
  };
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  for (const std::string_view dialect : kOpenApiDialects) {
    if (text == dialect) return Draft::Draft202012;
  }
  // The text is already stripped here, so the second stripping in draft_from_url finds nothing to
  // remove.
  return draft_from_url(text);
}

// A "$schema" that is not a string counts as absent. One that names no known draft replaces the
// default: under Draft7 it gives Unknown, not Draft7. OpenAPI dialects are not consulted here, so
// they also give Unknown.
Draft draft_of_schema(Draft default_draft, const json::Value& schema) noexcept {
  const json::Value* declared = schema.get("$schema");
  if (declared == nullptr || !declared->is_string()) return default_draft;
  return draft_from_url(declared->as_string());
}

bool is_draft_keyword(Draft draft, std::string_view name) noexcept {
  // Has to come before the index is read, because the name's length selects the row. An empty name
  // passes and finds row 0 with a count of 0.
  if (name.size() > kMaxKeywordLength) return false;
  const std::size_t length = name.size();
  for (std::uint8_t i = 0; i < kByLength.counts[length]; ++i) {
    const Keyword& keyword = kKeywords[kByLength.entries[length][i]];
    if (keyword.name != name) continue;
    // An equality test, because "id" stops being a keyword after Draft4 while the other entries
    // stay valid in later drafts.
    if (keyword.draft4_only) return draft == Draft::Draft4;
    // "$defs" starts at code 3, so Draft7 (2) refuses it and Draft202012 (4) accepts it. Unknown
    // (5) is above every `since`, so it accepts whatever 2020-12 does.
    return draft >= keyword.since;
  }
  return false;
}

}  // namespace kestrova::validator::referencing
