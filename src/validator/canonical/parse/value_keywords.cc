// The type and value keywords ("type", "enum", "const"), the string keywords and the numeric
// keywords of a schema object, and the parts they assemble into.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/model/references.h"
#include "validator/canonical/parse/object_keywords.h"
#include "validator/canonical/parse/parse_steps.h"
#include "validator/canonical/parse/schema_object_rules.h"
#include "validator/canonical/parse/schema_parts.h"

namespace kestrova::validator::canonical {
namespace {

StepOutcome read_bound(std::optional<BoundNumber>& bound, const json::Value& value, bool inclusive,
                       BoundSide side) {
  bound = tighten_numeric_bound(bound, value.number_text(), inclusive, side);
  return true;
}

// "contentEncoding" or "contentMediaType" in drafts 6 and 7: read only when the other is absent.
StepOutcome read_content_keyword(ObjectParse& parse, std::string_view other, std::vector<Text>& into,
                                 const json::Value& value) {
  if (parse.object.contains(other)) return false;
  into.push_back(make_text(value.as_string()));
  return true;
}

// Whether "nullable" is true, else (when it is absent) "x-nullable": the flag that adds "null" to
// the object's "type" where the schema is read as the OpenAPI loader's validator reads it.
bool nullable_flag(const json::Object& object) {
  const json::Value* flag = object.find("nullable");
  if (flag == nullptr) flag = object.find("x-nullable");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

// Every value but numbers: what the numeric keywords leave alone.
constexpr std::uint8_t kNonNumbers = kAllTypes & ~(kIntegerBit | kNumberBit);

// A numeric keyword whose number the model cannot read exactly: every non-number, and an unknown
// set of numbers (unread_number).
Schema unread_numeric_part(ObjectParse& parse, std::string_view keyword) {
  CanonicalContext& context = parse.context;
  std::vector<Schema> branches;
  branches.push_back(make_multi_type(context.interner, kNonNumbers));
  branches.push_back(unread_number(context, keyword));
  return unite_all(std::move(branches), context);
}

// The first bound keyword of the object whose number has no integer bound (past the plain digit
// limit): the one the number leaf cannot hold.
std::string_view unread_bound_keyword(const json::Object& object) {
  constexpr std::pair<std::string_view, BoundSide> kBounds[] = {{"minimum", BoundSide::Minimum},
                                                                {"exclusiveMinimum", BoundSide::Minimum},
                                                                {"maximum", BoundSide::Maximum},
                                                                {"exclusiveMaximum", BoundSide::Maximum}};
  for (const auto& [key, side] : kBounds) {
    const json::Value* value = object.find(key);
    if (value == nullptr || !value->is_number()) continue;
    if (!integer_bound_of_number_bound(BoundNumber{parse_canonical_number(value->number_text()), true}, side)) {
      return key;
    }
  }
  return "minimum";
}

// Bounds that the number leaf cannot hold (each leaf keeps ends with integer forms): a range no
// number lies in is still decided from the texts, exactly, whatever their exponents; any other
// such range is read as an unknown set of numbers.
Schema unrepresentable_bounds_part(ObjectParse& parse, const std::optional<BoundNumber>& lower,
                                   const std::optional<BoundNumber>& upper) {
  if (lower && upper &&
      (!compare_number_with_bound(*lower, upper->limit.text(), BoundSide::Minimum) ||
       !compare_number_with_bound(*upper, lower->limit.text(), BoundSide::Maximum))) {
    return make_multi_type(parse.context.interner, kNonNumbers);
  }
  return unread_numeric_part(parse, unread_bound_keyword(parse.object));
}

// The values one of OpenAPI's number formats admits. Integers within a range the check is sure of
// (plain integer texts within the format's range; beyond 2^53 only a plain text is valid, the same
// integer written with an exponent is not), beside numbers that the analysis cannot judge by value:
// the check reads a text with a fraction or an exponent as a binary64, so a non-integer close
// enough to an integer passes "int32", and a number past the binary64 range fails "double". Those
// stand for an unknown set of numbers, one per check ("float" and "double" are one check), which
// is never taken to admit or refuse anything it does not have to.
Schema number_format_node(CanonicalContext& context, OpenApiFormat format) {
  // The unknown set of a check, among the numbers strictly between `low` and `high` (none: no bound).
  const auto unknown_numbers = [&](std::string_view name, std::string_view low, std::string_view high) {
    Schema marker = intern_schema(context.interner, Reference{make_text(name)});
    NumberLeaf leaf;
    if (!low.empty()) leaf.minimum = tighten_numeric_bound(std::nullopt, low, false, BoundSide::Minimum);
    if (!high.empty()) leaf.maximum = tighten_numeric_bound(std::nullopt, high, false, BoundSide::Maximum);
    Schema numbers = low.empty() && high.empty() ? make_multi_type(context.interner, kNumberBit)
                                                 : make_number_schema(std::move(leaf), context);
    return intersect(std::move(numbers), std::move(marker), context);
  };
  const auto integers = [&](std::int64_t low, std::int64_t high) {
    IntegerLeaf leaf;
    leaf.bounds.minimum = numbers::BigInteger::from_i64(low);
    leaf.bounds.maximum = numbers::BigInteger::from_i64(high);
    return make_integer_schema(std::move(leaf), context);
  };
  constexpr std::int64_t kExactDoubleIntegers = std::int64_t{1} << 53;
  std::vector<Schema> branches;
  switch (format) {
    case OpenApiFormat::Int32:
      branches.push_back(integers(INT32_MIN, INT32_MAX));
      branches.push_back(unknown_numbers(kOpenApiInt32Numbers, "-2147483649", "2147483648"));
      break;
    case OpenApiFormat::Int64:
      branches.push_back(integers(-kExactDoubleIntegers, kExactDoubleIntegers));
      branches.push_back(unknown_numbers(kOpenApiInt64Numbers, "-9223372036854775809", "9223372036854775808"));
      break;
    default: branches.push_back(unknown_numbers(kOpenApiDoubleNumbers, {}, {})); break;
  }
  return unite_all(std::move(branches), context);
}

template <class T>
void sort_unique(std::vector<T>& list, auto sort, auto equal) {
  sort(list);
  const auto [first, last] = std::ranges::unique(list, equal);
  list.erase(first, last);
}

}  // namespace

// Called only for members the dispatch rules read in this value kind and draft.
std::optional<StepOutcome> read_value_keyword(ObjectParse& parse, std::string_view key, const json::Value& value) {
  ObjectKeywords& keywords = parse.keywords;
  CanonicalContext& context = parse.context;
  if (key == "type") {
    keywords.type_mask = type_keyword_mask(value);
    if (keywords.type_mask && context.nullable_types && nullable_flag(parse.object)) *keywords.type_mask |= kNullBit;
    return StepOutcome(keywords.type_mask.has_value());
  }
  // A value holding a number past the plain digit limit is not compared: the keyword goes unread.
  if (key == "enum") {
    for (const json::Value& element : value.as_array()) {
      if (!numbers_without_exponent(element)) {
        push_part(keywords.parts, KeywordGroup::TypeAndValues, unread_number(context, key));
        return StepOutcome(true);
      }
    }
    keywords.enum_values = &value.as_array();
    return StepOutcome(true);
  }
  if (key == "const") {
    if (!numbers_without_exponent(value)) {
      push_part(keywords.parts, KeywordGroup::TypeAndValues, unread_number(context, key));
      return StepOutcome(true);
    }
    keywords.const_value = &value;
    return StepOutcome(true);
  }
  if (key == "minLength") return read_count(keywords.min_length, value);
  if (key == "maxLength") return read_count(keywords.max_length, value);
  if (key == "pattern") {
    const std::string& text = value.as_string();
    if (!compile_pattern(context, text)) {
      return StepOutcome(core::fail(CanonicalError(CanonicalError::InvalidPattern{text})));
    }
    if (!text.empty()) keywords.patterns.push_back(make_text(text));
    return StepOutcome(true);
  }
  if (key == "format") {
    if (context.openapi_formats) {
      const OpenApiFormatReading reading = openapi_format_reading(context.draft, value.as_string());
      switch (reading.kind) {
        case OpenApiFormat::Nothing: break;
        case OpenApiFormat::Builtin: keywords.formats.push_back(reading.builtin); break;
        case OpenApiFormat::Int32:
        case OpenApiFormat::Int64:
        case OpenApiFormat::Double:
          push_part(keywords.parts, KeywordGroup::NumberFormat, number_format_node(context, reading.kind));
          break;
      }
      return StepOutcome(true);
    }
    if (context.format_asserts) keywords.formats.push_back(string_format_of(context.draft, value.as_string()));
    return StepOutcome(true);
  }
  if (key == "contentEncoding") return read_content_keyword(parse, "contentMediaType", keywords.encodings, value);
  if (key == "contentMediaType") return read_content_keyword(parse, "contentEncoding", keywords.media_types, value);
  if (key == "minimum") return read_bound(keywords.lower, value, true, BoundSide::Minimum);
  if (key == "maximum") return read_bound(keywords.upper, value, true, BoundSide::Maximum);
  if (key == "exclusiveMinimum") {
    if (value.is_bool()) {
      keywords.draft4_exclusive_lower = value.as_bool();
      return StepOutcome(true);
    }
    return read_bound(keywords.lower, value, false, BoundSide::Minimum);
  }
  if (key == "exclusiveMaximum") {
    if (value.is_bool()) {
      keywords.draft4_exclusive_upper = value.as_bool();
      return StepOutcome(true);
    }
    return read_bound(keywords.upper, value, false, BoundSide::Maximum);
  }
  if (key == "multipleOf") {
    auto divisor = parse_canonical_number_value(value.number_text());
    if (!divisor) {
      push_part(keywords.parts, KeywordGroup::Numeric, unread_numeric_part(parse, key));
      return StepOutcome(true);
    }
    keywords.divisors = divisors_of_multiple_of(std::move(*divisor), context);
    return StepOutcome(true);
  }
  return std::nullopt;
}

void apply_draft4_exclusive_flags(ObjectKeywords& keywords) {
  if (keywords.draft4_exclusive_lower && keywords.lower) keywords.lower->inclusive = false;
  if (keywords.draft4_exclusive_upper && keywords.upper) keywords.upper->inclusive = false;
}

void assemble_string_part(ObjectParse& parse) {
  ObjectKeywords& keywords = parse.keywords;
  if (keywords.min_length && keywords.min_length->is_zero()) keywords.min_length.reset();
  if (!keywords.min_length && !keywords.max_length && keywords.patterns.empty() && keywords.formats.empty() &&
      keywords.media_types.empty() && keywords.encodings.empty()) {
    return;
  }
  const auto same_text = [](const Text& a, const Text& b) { return a->view() == b->view(); };
  sort_unique(keywords.patterns, sort_names, same_text);
  sort_unique(keywords.media_types, sort_names, same_text);
  sort_unique(keywords.encodings, sort_names, same_text);
  sort_unique(keywords.formats, sort_string_formats,
              [](const StringFormat& a, const StringFormat& b) { return compare_formats(a, b) == 0; });
  StringLeaf leaf;
  leaf.lengths = {std::move(keywords.min_length), std::move(keywords.max_length)};
  leaf.patterns = std::move(keywords.patterns);
  leaf.formats = std::move(keywords.formats);
  leaf.content_media_types = std::move(keywords.media_types);
  leaf.content_encodings = std::move(keywords.encodings);
  push_part(keywords.parts, KeywordGroup::String, make_string_keywords_node(std::move(leaf), parse.context));
}

bool assemble_number_part(ObjectParse& parse) {
  ObjectKeywords& keywords = parse.keywords;
  if (!keywords.lower && !keywords.upper && !keywords.divisors) return true;
  NumberLeaf leaf;
  leaf.minimum = std::move(keywords.lower);
  leaf.maximum = std::move(keywords.upper);
  if (keywords.divisors) leaf.multiple_of = std::move(*keywords.divisors);
  auto integer_bounds = number_bounds_to_integer_bounds(leaf.minimum, leaf.maximum);
  if (!integer_bounds) {
    push_part(keywords.parts, KeywordGroup::Numeric, unrepresentable_bounds_part(parse, leaf.minimum, leaf.maximum));
    return true;
  }
  Schema part;
  if (keywords.type_mask == kIntegerBit) {
    IntegerLeaf integer;
    integer.bounds = std::move(*integer_bounds);
    integer.multiple_of = std::move(leaf.multiple_of);
    part = make_integer_schema(std::move(integer), parse.context);
  } else {
    part = make_number_keywords_node(std::move(leaf), parse.context);
  }
  push_part(keywords.parts, KeywordGroup::Numeric, std::move(part));
  return true;
}

namespace {

Schema types_and_values(ObjectParse& parse, std::optional<std::uint8_t> mask) {
  const ObjectKeywords& keywords = parse.keywords;
  auto values = allowed_values(keywords.enum_values, keywords.const_value);
  if (!mask) {
    if (!values) return shared_true(parse.context.interner);
    return make_value_set_schema(parse.context.interner, std::move(*values));
  }
  if (!values) return make_multi_type(parse.context.interner, *mask);
  return filter_values_by_type_mask(std::move(*values), numbers::JsonTypeSet(*mask), parse.context);
}

}  // namespace

Schema type_and_values_node(ObjectParse& parse) {
  std::optional<std::uint8_t> mask = parse.keywords.type_mask;
  if (!parse.context.nullable_types || !nullable_refuses_null(parse.object)) return types_and_values(parse, mask);
  mask = static_cast<std::uint8_t>(mask.value_or(kAllTypes) & ~kNullBit);
  if (*mask == 0) return shared_false(parse.context.interner);
  Schema node = types_and_values(parse, mask);
  if (!parse.context.null_text_counts || (*mask & kStringBit) == 0) return node;
  // A parameter's validator counts the text "null" as null too: every value but that string.
  const CanonicalJson null_text = to_canonical_json(json::Value::string("null"));
  std::optional<Schema> but_null_text = negate_value_set(std::span<const CanonicalJson>(&null_text, 1), parse.context);
  core::check_invariant(but_null_text.has_value(), "a string's negation is exact");
  return intersect(std::move(node), std::move(*but_null_text), parse.context);
}

}  // namespace kestrova::validator::canonical
