/*
 * Tests a concrete string or number against a canonical leaf and its constraints. The string test
 * takes patterns compiled beforehand by compile_string_patterns and has a third answer, Undecided,
 * for checks that can't be carried out. The number test always decides.
 */
#include "validator/canonical/value_tests.h"

#include <string>

#include "core/code_points.h"
#include "validator/canonical/builders.h"
#include "validator/node/content_tables.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/multiple_of.h"

namespace kestrova::validator::canonical {
namespace {

bool any_matches(const std::vector<CompiledPattern>& patterns, std::string_view text) {
  for (const CompiledPattern& pattern : patterns) {
    if (pattern_matches(pattern, text)) return true;
  }
  return false;
}

}  // namespace

CompiledStringPatterns compile_string_patterns(const StringLeaf& leaf, CanonicalContext& context) {
  return {compile_pattern_list(leaf.patterns, context),
          compile_pattern_list(leaf.excluded_patterns, context)};
}

// `patterns` must have been compiled from this same `leaf`, as the remaining constraints are read
// from the leaf itself. A definite failure wins over an undecided check, so the loops go on after
// a CannotTell and may still reject.
Admission value_fits_string_leaf(const StringLeaf& leaf, const CompiledStringPatterns& patterns,
                                 std::string_view text, bool strict, CanonicalContext& context) {
  // Lengths count code points, not bytes: "é" stored as two UTF-8 bytes has length 1.
  if (!bounds_admit_count(leaf.lengths, numbers::BigInteger::from_u64(core::code_point_count(text)))) {
    return Admission::Rejected;
  }
  for (const CompiledPattern& pattern : patterns.required) {
    if (!pattern_matches(pattern, text)) return Admission::Rejected;
  }
  if (any_matches(patterns.excluded, text)) return Admission::Rejected;
  for (const Text& excluded : leaf.excluded) {
    if (excluded->view() == text) return Admission::Rejected;
  }
  bool undecided = false;
  for (const StringFormat& format : leaf.formats) {
    switch (check_builtin_format(format, text, context)) {
      case FormatAnswer::Invalid: return Admission::Rejected;
      case FormatAnswer::Valid: break;
      // A required format that can't be checked is let through in the lenient mode and makes the
      // answer Undecided in the strict one.
      case FormatAnswer::CannotTell: undecided = undecided || strict; break;
    }
  }
  for (const StringFormat& format : leaf.excluded_formats) {
    switch (check_builtin_format(format, text, context)) {
      case FormatAnswer::Valid: return Admission::Rejected;
      case FormatAnswer::Invalid: break;
      case FormatAnswer::CannotTell:
        // For an excluded format the lenient mode treats an unknown answer as a match and rejects.
        // Letting it through could admit a text the leaf excludes.
        if (!strict) return Admission::Rejected;
        undecided = true;
        break;
    }
  }
  const ContentMediaTypeTable& media_types = default_content_media_types();
  for (const Text& name : leaf.content_media_types) {
    const auto found = media_types.find(std::string(name->view()));
    // A media type missing from the table has no check to run, so it is handled like a format that
    // can't be told. The encodings below follow the same rule.
    if (found == media_types.end()) {
      undecided = undecided || strict;
    } else if (!found->second(text)) {
      return Admission::Rejected;
    }
  }
  const ContentEncodingTable& encodings = default_content_encodings();
  for (const Text& name : leaf.content_encodings) {
    const auto found = encodings.find(std::string(name->view()));
    if (found == encodings.end()) {
      undecided = undecided || strict;
    } else if (!found->second.check(text)) {
      return Admission::Rejected;
    }
  }
  return undecided ? Admission::Undecided : Admission::Admitted;
}

// A value that isn't a number never fits. The tests work on the number's text, without a
// conversion to floating point here.
bool value_fits_number_leaf(const NumberLeaf& leaf, const CanonicalJson& value) {
  const json::Number* number = value->value().if_number();
  if (number == nullptr) return false;
  const std::string_view text = number->text();
  if (leaf.minimum && !compare_number_with_bound(*leaf.minimum, text, BoundSide::Minimum)) {
    return false;
  }
  if (leaf.maximum && !compare_number_with_bound(*leaf.maximum, text, BoundSide::Maximum)) {
    return false;
  }
  // The value must be a multiple of every divisor in the first list and of none in the second.
  // With 2 required and 3 excluded, 4 fits but 6 does not.
  for (const BoundRational& divisor : leaf.multiple_of.members) {
    if (!numbers::number_text_is_multiple_of(divisor.limit.text(), text)) return false;
  }
  for (const BoundRational& divisor : leaf.not_multiple_of.members) {
    if (numbers::number_text_is_multiple_of(divisor.limit.text(), text)) return false;
  }
  // The check is on the value's text being integral and applies only when the leaf excludes
  // integers.
  return !(leaf.excludes_integers && numbers::number_text_is_integral(text));
}

}  // namespace kestrova::validator::canonical
