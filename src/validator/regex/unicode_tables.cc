/*
 * Supplies the character sets and character tests that depend on Unicode data, taking them from
 * ICU except for two ECMA-262 sets written out as ranges. ICU sets are converted to CodePointSet,
 * so callers never handle ICU types. The fixed sets and the case-folding table are function-local
 * statics: the first call builds them, later calls share them unchanged, and references to them
 * stay valid until the program ends. Property lookups and case closures are computed anew on each
 * call.
 */
#include "validator/regex/unicode_tables.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::validator::regex {
namespace {

// ICU range ends are inclusive, as are those of CodePointRange, so the bounds carry over without
// adjustment.
CodePointSet from_icu(const icu::UnicodeSet& set) {
  std::vector<CodePointRange> ranges;
  ranges.reserve(static_cast<std::size_t>(set.getRangeCount()));
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    ranges.push_back({static_cast<char32_t>(set.getRangeStart(i)),
                      static_cast<char32_t>(set.getRangeEnd(i))});
  }
  return CodePointSet(std::move(ranges));
}

// For constant patterns written in this file: US_INV accepts just ICU's invariant characters, and
// -1 means the text ends at its NUL. A pattern ICU rejects gives an empty set, with no error
// reported.
CodePointSet icu_pattern_set(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
  if (U_FAILURE(status)) return {};
  return from_icu(set);
}

// Code points whose simple case folding orbit has more than one member, sorted, each with the
// index of its orbit.
struct CaseOrbits {
  // Parallel to orbit_of_member: the code point at position i belongs to
  // orbits[orbit_of_member[i]], and that orbit lists the code point itself too.
  std::vector<char32_t> members;
  std::vector<std::uint32_t> orbit_of_member;
  std::vector<std::vector<char32_t>> orbits;
};

CaseOrbits build_case_orbits() {
  std::vector<std::pair<char32_t, char32_t>> by_fold;  // (folded, code point)
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    // Surrogates are not scalar values, so they take no part in folding.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto folded = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c),
                                                          U_FOLD_CASE_DEFAULT));
    // A character that folds to itself is skipped here and enters through its partners, which add
    // the folded form as well. K (4B) and the Kelvin sign (212A) both fold to k (6B), giving
    // (6B,4B), (6B,6B), (6B,212A) and a second (6B,6B), which the unique step removes.
    if (folded != c) {
      by_fold.emplace_back(folded, c);
      by_fold.emplace_back(folded, folded);
    }
  }
  std::sort(by_fold.begin(), by_fold.end());
  by_fold.erase(std::unique(by_fold.begin(), by_fold.end()), by_fold.end());
  CaseOrbits out;
  std::vector<std::pair<char32_t, std::uint32_t>> members;
  for (std::size_t i = 0; i < by_fold.size();) {
    std::size_t j = i;
    std::vector<char32_t> orbit;
    // Sorting has put equal folded values next to each other, so one run is one orbit; for k it is
    // {4B, 6B, 212A}.
    while (j < by_fold.size() && by_fold[j].first == by_fold[i].first) {
      orbit.push_back(by_fold[j].second);
      ++j;
    }
    const auto index = static_cast<std::uint32_t>(out.orbits.size());
    for (char32_t c : orbit) members.emplace_back(c, index);
    out.orbits.push_back(std::move(orbit));
    i = j;
  }
  // Orbits were numbered in order of their folded value, so the members need their own sort by
  // code point before they can be binary searched.
  std::sort(members.begin(), members.end());
  for (const auto& [c, index] : members) {
    out.members.push_back(c);
    out.orbit_of_member.push_back(index);
  }
  return out;
}

const CaseOrbits& case_orbits() {
  static const CaseOrbits orbits = build_case_orbits();
  return orbits;
}

bool is_property_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ' ';
  });
}

}  // namespace

// These are the Unicode-aware meanings. They differ from ECMA-262: White_Space contains U+0085 and
// lacks U+FEFF, the reverse of ecma_whitespace_set.
const CodePointSet& perl_class_set(PerlClass kind) {
  static const CodePointSet digit = icu_pattern_set("[\\p{Nd}]");
  static const CodePointSet space = icu_pattern_set("[\\p{White_Space}]");
  static const CodePointSet word =
      icu_pattern_set("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
  switch (kind) {
    case PerlClass::Digit:
      return digit;
    case PerlClass::Space:
      return space;
    case PerlClass::Word:
      return word;
  }
  return digit;
}

const CodePointSet& ecma_whitespace_set() {
  static const CodePointSet set(std::vector<CodePointRange>{
      {0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
      {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}});
  return set;
}

const CodePointSet& line_terminator_set() {
  static const CodePointSet set(
      std::vector<CodePointRange>{{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}});
  return set;
}

// An empty value is allowed and makes ICU read the name alone, as a general category, script or
// binary property, for example "Lu". An unknown property gives nullopt, which callers can tell
// apart from a property with no members.
std::optional<CodePointSet> unicode_property_set(std::string_view name, std::string_view value) {
  // Only plain names reach ICU, so nothing in them can be read as set syntax.
  if (name.empty() || !is_property_text(name) || !is_property_text(value)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  const auto unicode = [](std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  };
  set.applyPropertyAlias(unicode(name), unicode(value), status);
  if (U_FAILURE(status)) return std::nullopt;
  return from_icu(set);
}

CodePointSet case_closure(const CodePointSet& set) {
  const CaseOrbits& orbits = case_orbits();
  CodePointSet out = set;
  std::vector<CodePointRange> added;
  // Walks the orbit table rather than the set, so a huge set costs no more than one lookup per
  // member. Membership is tested on the input, not on the growing result. An orbit is added once
  // for each member found: {K, k} queues the three k forms twice, so the list may hold repeats and
  // be out of order.
  for (std::size_t i = 0; i < orbits.members.size(); ++i) {
    if (!set.contains(orbits.members[i])) continue;
    for (char32_t c : orbits.orbits[orbits.orbit_of_member[i]]) added.push_back({c, c});
  }
  if (!added.empty()) out.add_set(CodePointSet(std::move(added)));
  return out;
}

bool has_case_variants(char32_t code_point) {
  const CaseOrbits& orbits = case_orbits();
  return std::binary_search(orbits.members.begin(), orbits.members.end(), code_point);
}

bool is_alphabetic(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC) != 0;
}

bool is_number_category(char32_t code_point) {
  // Covers Nd, Nl and No, so it is wider than the digit class: U+00BD (one half) passes here but
  // is not in \p{Nd}.
  return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & U_GC_N_MASK) != 0;
}

}  // namespace kestrova::validator::regex
