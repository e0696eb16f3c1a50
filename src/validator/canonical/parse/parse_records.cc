/*
 * Builds the nodes that stand for values the parse leaves unread, and moves the pending reason for
 * an empty node into the causes table under its location.
 */
#include "validator/canonical/parse/parse_records.h"

#include <string>

#include "core/internal_error.h"

namespace kestrova::validator::canonical {

Schema past_nesting_limit(CanonicalContext& context) {
  // Counting before naming keeps each name distinct, from "?past-nesting-limit/1" up, so interning
  // cannot merge two unknown sets.
  ++context.past_nesting;
  return intern_schema(context.interner, Reference{make_text("?past-nesting-limit/" + std::to_string(context.past_nesting))});
}

Schema unread_number(CanonicalContext& context, std::string_view keyword) {
  if (context.unread_numbers++ == 0) context.unread_number_keyword = std::string(keyword);
  return intern_schema(context.interner, Reference{make_text("?unread-number/" + std::to_string(context.unread_numbers))});
}

void record_parse_cause(ParseRecords& records, ValueId key, const Schema& node) {
  if (!node) return;
  if (const auto* reference = node->as<Reference>()) {
    records.causes.insert_or_assign(key, ParseCause(ReferenceCause{reference->name}));
    return;
  }
  if (!node->is<False>()) return;
  core::check_invariant(records.empty_cause.has_value(), "an empty parse names its reason");
  // The reason is moved out and cleared, so a later empty parse that leaves none trips the check
  // instead of filing this one.
  EmptyCause cause = std::move(*records.empty_cause);
  records.empty_cause.reset();
  records.causes.insert_or_assign(key, ParseCause(EmptyParseCause{std::move(cause)}));
}

}  // namespace kestrova::validator::canonical
