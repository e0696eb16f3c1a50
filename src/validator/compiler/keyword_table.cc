/*
 * Maps each built-in keyword to the data and the function a compile uses for it, and looks rows up
 * by kind or by name. The adapters at the top bring keywords whose handling turns on the draft,
 * the options or a different argument list to the one signature a row can hold; the other rows
 * name their compile function directly. Compile-time checks over the rows guard the direct index
 * by kind and the strict priority order by which node_builder.cc sorts a node's entries. Both
 * lookups hand out rows of static storage, so a row's address stays valid.
 */
#include "validator/compiler/keyword_table.h"

#include <unordered_map>

#include "validator/node/false_schema.h"
#include "validator/keywords/format.h"
#include "validator/keywords/combinators.h"
#include "validator/keywords/conditional.h"
#include "validator/keywords/const.h"
#include "validator/keywords/array_fusion.h"
#include "validator/keywords/contains.h"
#include "validator/keywords/items.h"
#include "validator/keywords/unevaluated_items.h"
#include "validator/keywords/content.h"
#include "validator/keywords/registered.h"
#include "validator/keywords/dependencies.h"
#include "validator/keywords/enum.h"
#include "validator/keywords/multiple_of.h"
#include "validator/keywords/not.h"
#include "validator/keywords/numeric_bounds.h"
#include "validator/keywords/pattern.h"
#include "validator/keywords/reference.h"
#include "validator/keywords/size_limits.h"
#include "validator/keywords/type.h"
#include "validator/keywords/unique_items.h"
#include "validator/keywords/value_errors.h"
#include "validator/objects/dependent.h"
#include "validator/objects/fused_object.h"
#include "validator/objects/pattern_properties.h"
#include "validator/objects/properties.h"
#include "validator/objects/property_names.h"
#include "validator/objects/required.h"
#include "validator/objects/unevaluated_properties.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator {

namespace {

using referencing::Vocabulary;
using VocabKind = Vocabulary::Kind;

// Unwraps the string here because compile_ref takes the reference text, not the JSON value. A
// "$ref" such as 5 fails the compile with a type error.
CompileResult compile_ref_row(const CompileContext& context, const json::Value& parent,
                              const json::Value& value) {
  const std::string* text = value.if_string();
  if (text == nullptr) return core::fail(keywords::keyword_type_error(context.location(), "$ref", value));
  return keywords::compile_ref(context, parent, *text, "$ref");
}

// Draft 4 counts only numbers written without a fraction as "integer", while later drafts also
// accept 1.0. Draft::Unknown takes the later reading, in line with draft_bit.
CompileResult compile_type_row(const CompileContext& context, const json::Value& parent,
                               const json::Value& value) {
  return context.draft() == Draft::Draft4 ? keywords::compile_type_draft4(context, parent, value)
                                          : keywords::compile_type(context, parent, value);
}

// Draft 4 writes exclusive bounds as booleans beside "maximum" and "minimum".
CompileResult compile_maximum_row(const CompileContext& context, const json::Value& parent,
                                  const json::Value& value) {
  // The boolean is a sibling of this value, so it can be reached only through `parent`. The rows
  // of the numeric exclusive bounds start at draft 6 and do not claim it.
  return context.draft() == Draft::Draft4 ? keywords::compile_maximum_draft4(context, parent, value)
                                          : keywords::compile_maximum(context, parent, value);
}

// In draft 4, {"minimum": 5, "exclusiveMinimum": true} rejects 5; from draft 6 the same bound is
// written "exclusiveMinimum": 5 and has its own row.
CompileResult compile_minimum_row(const CompileContext& context, const json::Value& parent,
                                  const json::Value& value) {
  return context.draft() == Draft::Draft4 ? keywords::compile_minimum_draft4(context, parent, value)
                                          : keywords::compile_minimum(context, parent, value);
}

// Gathers the draft, the vocabularies and the options into one settings struct and leaves the
// choice between them to compile_format.
CompileResult compile_format_row(const CompileContext& context, const json::Value&,
                                 const json::Value& value) {
  const CompileConfig& config = context.config();
  formats::FormatCompileSettings settings;
  settings.location = context.location();
  settings.draft = context.draft();
  // The "format" row needs no vocabulary, so the state of the two format vocabularies has to
  // travel with the settings instead of gating the keyword.
  settings.format_assertion_vocabulary = context.has_vocabulary(VocabKind::FormatAssertion);
  settings.format_vocabulary = context.has_vocabulary(VocabKind::Format);
  settings.assert_formats = config.validate_formats();
  settings.skip_unknown_formats = config.ignore_unknown_formats();
  // Points at the config's own formats, so the settings must not outlive the config.
  settings.registered_formats = &config.custom_formats();
  settings.email_check_options = config.email_options();
  return formats::compile_format(settings, value);
}

// Hands on the whole value, not a string as compile_ref_row does, so any check of its type falls
// to compile_recursive_ref.
CompileResult compile_recursive_ref_row(const CompileContext& context, const json::Value&,
                                        const json::Value& value) {
  return keywords::compile_recursive_ref(context, value);
}

using K = KeywordKind;

// A row's place does not say when it runs: "$ref" stands first with priority 70, "type"
// twenty-sixth with priority 1. Value assertions hold the lowest priorities, up to 21, and the
// other rows start at 22; a new row must keep that split, because build_schema_node finds the end
// of the value assertions by binary search. "then" and "else" have no rows, so looking them up
// gives null; compile_if receives the parent object that holds them.
constexpr std::array<KeywordRow, kKeywordKindCount> kRows = {{
    {K::Ref, "$ref", 70, false, false, kFrom2019, Needs::Nothing, compile_ref_row},
    {K::AdditionalItems, "additionalItems", 46, false, false, kAll, Needs::Applicator, keywords::compile_additional_items},
    {K::AdditionalProperties, "additionalProperties", 42, false, false, kAll, Needs::Applicator, objects::compile_additional_properties},
    {K::AllOf, "allOf", 50, false, false, kAll, Needs::Applicator, keywords::compile_all_of},
    {K::AnyOf, "anyOf", 51, false, false, kAll, Needs::Applicator, keywords::compile_any_of},
    {K::Dependencies, "dependencies", 48, false, false, kAll, Needs::Applicator, keywords::compile_dependencies},
    {K::Enum, "enum", 6, true, true, kAll, Needs::Validation, keywords::compile_enum},
    {K::Format, "format", 31, false, true, kAll, Needs::Nothing, compile_format_row},
    {K::Items, "items", 44, false, false, kAll, Needs::Applicator, keywords::compile_items},
    {K::MaxItems, "maxItems", 23, false, true, kAll, Needs::Validation, keywords::compile_max_items},
    {K::MaxLength, "maxLength", 21, true, true, kAll, Needs::Validation, keywords::compile_max_length},
    {K::MaxProperties, "maxProperties", 25, false, true, kAll, Needs::Validation, keywords::compile_max_properties},
    {K::MinItems, "minItems", 22, false, true, kAll, Needs::Validation, keywords::compile_min_items},
    {K::MinLength, "minLength", 20, true, true, kAll, Needs::Validation, keywords::compile_min_length},
    {K::MinProperties, "minProperties", 24, false, true, kAll, Needs::Validation, keywords::compile_min_properties},
    {K::MultipleOf, "multipleOf", 14, true, true, kAll, Needs::Validation, keywords::compile_multiple_of},
    {K::Not, "not", 53, false, false, kAll, Needs::Applicator, keywords::compile_not},
    {K::OneOf, "oneOf", 52, false, false, kAll, Needs::Applicator, keywords::compile_one_of_keyword},
    {K::Pattern, "pattern", 30, false, true, kAll, Needs::Validation, keywords::compile_pattern_keyword},
    {K::PatternProperties, "patternProperties", 41, false, false, kAll, Needs::Applicator, objects::compile_pattern_properties},
    {K::Properties, "properties", 40, false, false, kAll, Needs::Applicator, objects::compile_properties},
    {K::Required, "required", 26, false, true, kAll, Needs::Validation, objects::compile_required_keyword},
    {K::UniqueItems, "uniqueItems", 35, false, true, kAll, Needs::Validation, keywords::compile_unique_items},
    {K::Maximum, "maximum", 11, true, true, kAll, Needs::Validation, compile_maximum_row},
    {K::Minimum, "minimum", 10, true, true, kAll, Needs::Validation, compile_minimum_row},
    {K::Type, "type", 1, true, true, kAll, Needs::Validation, compile_type_row},
    {K::Const, "const", 5, true, true, kFrom6, Needs::Validation, keywords::compile_const},
    {K::Contains, "contains", 47, false, false, kFrom6, Needs::Applicator, keywords::compile_contains},
    {K::ExclusiveMaximum, "exclusiveMaximum", 13, true, true, kFrom6, Needs::Validation, keywords::compile_exclusive_maximum},
    {K::ExclusiveMinimum, "exclusiveMinimum", 12, true, true, kFrom6, Needs::Validation, keywords::compile_exclusive_minimum},
    {K::PropertyNames, "propertyNames", 43, false, false, kFrom6, Needs::Applicator, objects::compile_property_names},
    {K::ContentMediaType, "contentMediaType", 33, false, true, kFrom6, Needs::Content, keywords::compile_content_media_type},
    {K::ContentEncoding, "contentEncoding", 32, false, true, kFrom6, Needs::Content, keywords::compile_content_encoding},
    {K::ContentSchema, "contentSchema", 34, false, false, kFrom2019, Needs::Content, keywords::compile_content_schema},
    {K::If, "if", 54, false, false, kFrom7, Needs::Applicator, keywords::compile_if},
    {K::RecursiveRef, "$recursiveRef", 71, false, false, kD2019, Needs::Nothing, compile_recursive_ref_row},
    {K::DependentRequired, "dependentRequired", 27, false, true, kFrom2019, Needs::Validation, objects::compile_dependent_required},
    {K::DependentSchemas, "dependentSchemas", 49, false, false, kFrom2019, Needs::Applicator, objects::compile_dependent_schemas},
    {K::PrefixItems, "prefixItems", 45, false, false, kD2020, Needs::Applicator, keywords::compile_prefix_items},
    {K::UnevaluatedItems, "unevaluatedItems", 61, false, false, kFrom2019, Needs::Unevaluated, keywords::compile_unevaluated_items_keyword},
    {K::UnevaluatedProperties, "unevaluatedProperties", 60, false, false, kFrom2019, Needs::Unevaluated, objects::compile_unevaluated_properties_keyword},
    {K::DynamicRef, "$dynamicRef", 72, false, false, kD2020, Needs::Nothing, keywords::compile_dynamic_ref},
}};

// Also catches a forgotten row: the array's size is fixed, so a missing last row would be
// zero-filled and index 41 would hold kind 0, which is Ref.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order(), "keyword rows must stand in the order of KeywordKind");

// With distinct priorities the order of a node's built-in entries does not depend on the key order
// of the schema object; a tie would let that order through the stable sort.
constexpr bool priorities_distinct() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    // Equality fails too: a built-in at 80 would tie with custom keywords and could run after one.
    if (kRows[i].priority >= kCustomKeywordPriority) return false;
    for (std::size_t j = i + 1; j < kRows.size(); ++j) {
      if (kRows[i].priority == kRows[j].priority) return false;
    }
  }
  return true;
}
static_assert(priorities_distinct(), "keyword priorities must be distinct and below custom ones");

}  // namespace

// Indexes without a bounds check, which rows_in_kind_order makes correct for every enumerator. The
// kind of a custom KeywordKey is the default Ref and would quietly yield the "$ref" row, so test
// `custom` first.
const KeywordRow& keyword_row(KeywordKind kind) noexcept {
  return kRows[static_cast<std::size_t>(kind)];
}

// Ignores the draft: "prefixItems" is found under draft 4 as well, so a caller has to test the
// row's `drafts` and `vocabulary` itself.
const KeywordRow* find_keyword_row(std::string_view name) noexcept {
  // Filled once, on the first call, under the language's thread-safe initialization of local
  // statics, and only read afterwards, so concurrent compiles need no lock. The keys view string
  // literals and cannot dangle.
  static const std::unordered_map<std::string_view, const KeywordRow*> by_name = [] {
    std::unordered_map<std::string_view, const KeywordRow*> made;
    // `row` must stay a reference: the map keeps its address, and a copy would leave pointers to a
    // dead loop variable.
    for (const KeywordRow& row : kRows) made.emplace(row.name, &row);
    return made;
  }();
  const auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

}  // namespace kestrova::validator
