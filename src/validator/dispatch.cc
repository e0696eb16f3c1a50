/*
 * Compiles one schema value into a SchemaNode: a boolean becomes a fixed node, an object is walked
 * member by member, and other values are errors. compile_schema_node is the entry point; it asks
 * the location cache first, bounds the nesting, and then has compile_node_body build the node. The
 * body tries the fused array path, a registered custom keyword and the keyword table in that
 * order, and keeps unknown members as annotations. A node whose build raised touched_incomplete is
 * cached as incomplete, and the targets_taken counter then decides when it may be used again.
 */
#include "validator/dispatch.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/internal_error.h"
#include "validator/false_schema.h"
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
#include "validator/options.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator {

namespace {

using referencing::Vocabulary;
using VocabKind = Vocabulary::Kind;

// Nested schema objects are compiled recursively; this bounds the nesting so that a schema from
// outside input fails cleanly instead of exhausting the stack. Reference chains do not count: they
// go through the driver's queue beyond a small depth.
constexpr std::uint32_t kMaxSchemaNesting = 512;

// One bit per draft, so a table row can name its drafts in one byte and a single "and" with
// draft_bit answers whether the row applies. kFrom2019, for example, is 8 | 16 = 24, which shares
// no bit with kD7 = 4.
enum DraftMask : std::uint8_t {
  kD4 = 1 << 0,
  kD6 = 1 << 1,
  kD7 = 1 << 2,
  kD2019 = 1 << 3,
  kD2020 = 1 << 4,
  kAll = kD4 | kD6 | kD7 | kD2019 | kD2020,
  kFrom6 = kD6 | kD7 | kD2019 | kD2020,
  kFrom7 = kD7 | kD2019 | kD2020,
  kFrom2019 = kD2019 | kD2020,
};

// A "$schema" naming no draft is read like 2020-12.
std::uint8_t draft_bit(Draft draft) noexcept {
  switch (draft) {
    case Draft::Draft4: return kD4;
    case Draft::Draft6: return kD6;
    case Draft::Draft7: return kD7;
    case Draft::Draft201909: return kD2019;
    case Draft::Draft202012:
    case Draft::Unknown: return kD2020;
  }
  // Reached only by a value outside the enumerators; it gets the same reading as an unknown draft.
  return kD2020;
}

using KeywordCompile = CompileResult (*)(const CompileContext& context, const json::Value& parent,
                                         const json::Value& value);

// The vocabulary a keyword depends on. Nothing means that the table applies no vocabulary check;
// vocabulary_enabled maps the others to the vocabulary of the draft in use.
enum class Needs : std::uint8_t { Nothing, Applicator, Unevaluated, Validation, Content };

// What the dispatch needs to know about one keyword. A row applies when both its draft mask and
// its vocabulary admit the context, and only then is `compile` called.
struct KeywordRow {
  KeywordKind kind;
  std::uint8_t drafts;
  Needs vocabulary;
  KeywordCompile compile;
};

// Serves "$ref" from 2019-09 on, where it is a keyword beside others. In drafts 4, 6 and 7
// compile_node_body handles it before the table is consulted, which is why the row's mask is
// kFrom2019.
CompileResult compile_ref_row(const CompileContext& context, const json::Value& parent,
                              const json::Value& value) {
  const std::string* text = value.if_string();
  if (text == nullptr) return core::fail(keywords::keyword_type_error(context.location(), "$ref", value));
  return keywords::compile_ref(context, parent, *text, "$ref");
}

// The table holds one row per keyword name, so a keyword whose meaning differs between drafts
// chooses its compiler inside the row function, not through the mask.
CompileResult compile_type_row(const CompileContext& context, const json::Value& parent,
                               const json::Value& value) {
  return context.draft() == Draft::Draft4 ? keywords::compile_type_draft4(context, parent, value)
                                          : keywords::compile_type(context, parent, value);
}

// Draft 4 writes exclusive bounds as booleans beside "maximum" and "minimum".
CompileResult compile_maximum_row(const CompileContext& context, const json::Value& parent,
                                  const json::Value& value) {
  return context.draft() == Draft::Draft4 ? keywords::compile_maximum_draft4(context, parent, value)
                                          : keywords::compile_maximum(context, parent, value);
}

CompileResult compile_minimum_row(const CompileContext& context, const json::Value& parent,
                                  const json::Value& value) {
  return context.draft() == Draft::Draft4 ? keywords::compile_minimum_draft4(context, parent, value)
                                          : keywords::compile_minimum(context, parent, value);
}

// The row asks for no vocabulary because "format" needs more than a yes or no: both format
// vocabulary flags are handed on in the settings, together with the configured choices. The custom
// formats go by address, so they stay owned by the config.
CompileResult compile_format_row(const CompileContext& context, const json::Value&,
                                 const json::Value& value) {
  const CompileConfig& config = context.config();
  formats::FormatCompileSettings settings;
  settings.location = context.location();
  settings.draft = context.draft();
  settings.format_assertion_vocabulary = context.has_vocabulary(VocabKind::FormatAssertion);
  settings.format_vocabulary = context.has_vocabulary(VocabKind::Format);
  settings.assert_formats = config.validate_formats();
  settings.skip_unknown_formats = config.ignore_unknown_formats();
  settings.registered_formats = &config.custom_formats();
  settings.email_check_options = config.email_options();
  return formats::compile_format(settings, value);
}

// Drops the unused parent so that compile_recursive_ref fits the KeywordCompile signature.
CompileResult compile_recursive_ref_row(const CompileContext& context, const json::Value&,
                                        const json::Value& value) {
  return keywords::compile_recursive_ref(context, value);
}

// Built on the first call and read-only afterwards; the language makes the initialisation of a
// local static safe when threads race for it. The keys are views of what keyword_name returns, so
// those names must live as long as the table.
const std::unordered_map<std::string_view, KeywordRow>& keyword_table() {
  static const std::unordered_map<std::string_view, KeywordRow> table = [] {
    using K = KeywordKind;
    // The array is sized by kKeywordKindCount: a row too many does not compile, but a missing one
    // is silently zero-filled. Such a row has an empty draft mask, so the mask test fails before
    // its null `compile` could be called. Add a row here with each new KeywordKind.
    const std::array<KeywordRow, kKeywordKindCount> rows = {{
        {K::Ref, kFrom2019, Needs::Nothing, compile_ref_row},
        {K::AdditionalItems, kAll, Needs::Applicator, keywords::compile_additional_items},
        {K::AdditionalProperties, kAll, Needs::Applicator, objects::compile_additional_properties},
        {K::AllOf, kAll, Needs::Applicator, keywords::compile_all_of},
        {K::AnyOf, kAll, Needs::Applicator, keywords::compile_any_of},
        {K::Dependencies, kAll, Needs::Applicator, keywords::compile_dependencies},
        {K::Enum, kAll, Needs::Validation, keywords::compile_enum},
        {K::Format, kAll, Needs::Nothing, compile_format_row},
        {K::Items, kAll, Needs::Applicator, keywords::compile_items},
        {K::MaxItems, kAll, Needs::Validation, keywords::compile_max_items},
        {K::MaxLength, kAll, Needs::Validation, keywords::compile_max_length},
        {K::MaxProperties, kAll, Needs::Validation, keywords::compile_max_properties},
        {K::MinItems, kAll, Needs::Validation, keywords::compile_min_items},
        {K::MinLength, kAll, Needs::Validation, keywords::compile_min_length},
        {K::MinProperties, kAll, Needs::Validation, keywords::compile_min_properties},
        {K::MultipleOf, kAll, Needs::Validation, keywords::compile_multiple_of},
        {K::Not, kAll, Needs::Applicator, keywords::compile_not},
        {K::OneOf, kAll, Needs::Applicator, keywords::compile_one_of_keyword},
        {K::Pattern, kAll, Needs::Validation, keywords::compile_pattern_keyword},
        {K::PatternProperties, kAll, Needs::Applicator, objects::compile_pattern_properties},
        {K::Properties, kAll, Needs::Applicator, objects::compile_properties},
        {K::Required, kAll, Needs::Validation, objects::compile_required_keyword},
        {K::UniqueItems, kAll, Needs::Validation, keywords::compile_unique_items},
        {K::Maximum, kAll, Needs::Validation, compile_maximum_row},
        {K::Minimum, kAll, Needs::Validation, compile_minimum_row},
        {K::Type, kAll, Needs::Validation, compile_type_row},
        {K::Const, kFrom6, Needs::Validation, keywords::compile_const},
        {K::Contains, kFrom6, Needs::Applicator, keywords::compile_contains},
        {K::ExclusiveMaximum, kFrom6, Needs::Validation, keywords::compile_exclusive_maximum},
        {K::ExclusiveMinimum, kFrom6, Needs::Validation, keywords::compile_exclusive_minimum},
        {K::PropertyNames, kFrom6, Needs::Applicator, objects::compile_property_names},
        {K::ContentMediaType, kFrom6, Needs::Content, keywords::compile_content_media_type},
        {K::ContentEncoding, kFrom6, Needs::Content, keywords::compile_content_encoding},
        {K::ContentSchema, kFrom2019, Needs::Content, keywords::compile_content_schema},
        {K::If, kFrom7, Needs::Applicator, keywords::compile_if},
        {K::RecursiveRef, kD2019, Needs::Nothing, compile_recursive_ref_row},
        {K::DependentRequired, kFrom2019, Needs::Validation, objects::compile_dependent_required},
        {K::DependentSchemas, kFrom2019, Needs::Applicator, objects::compile_dependent_schemas},
        {K::PrefixItems, kD2020, Needs::Applicator, keywords::compile_prefix_items},
        {K::UnevaluatedItems, kFrom2019, Needs::Unevaluated,
         keywords::compile_unevaluated_items_keyword},
        {K::UnevaluatedProperties, kFrom2019, Needs::Unevaluated, objects::compile_unevaluated_properties_keyword},
        {K::DynamicRef, kD2020, Needs::Nothing, keywords::compile_dynamic_ref},
    }};
    std::unordered_map<std::string_view, KeywordRow> made;
    for (const KeywordRow& row : rows) made.emplace(keyword_name(row.kind), row);
    return made;
  }();
  return table;
}

// Vocabularies came with 2019-09, so in drafts 4, 6 and 7 the draft mask alone decides. An unknown
// draft takes the 2020-12 path here, in line with draft_bit.
bool vocabulary_enabled(const CompileContext& context, Needs needs) {
  const Draft draft = context.draft();
  if (draft != Draft::Draft201909 && draft != Draft::Draft202012 && draft != Draft::Unknown) {
    return true;
  }
  switch (needs) {
    case Needs::Nothing: return true;
    case Needs::Applicator: return context.has_vocabulary(VocabKind::Applicator);
    // 2019-09 keeps the unevaluated keywords in its applicator vocabulary.
    case Needs::Unevaluated:
      return context.has_vocabulary(draft == Draft::Draft201909 ? VocabKind::Applicator
                                                                : VocabKind::Unevaluated);
    case Needs::Validation: return context.has_vocabulary(VocabKind::Validation);
    case Needs::Content: return context.has_vocabulary(VocabKind::Content);
  }
  return true;
}

// Counts the nesting of node compiles for the depth bound.
class NestingGuard {
 public:
  // The counter is shared by the whole build and held by reference. Lowering it in the destructor
  // keeps it right on every return path of the guarded compile, errors included.
  explicit NestingGuard(std::uint32_t& depth) noexcept : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  std::uint32_t& depth_;
};

BoxedError nesting_error(const CompileContext& context) {
  return std::make_unique<ValidationError>(
      ValidationErrorKind::custom("", "Schema nesting exceeds " +
                                          std::to_string(kMaxSchemaNesting) + " levels"),
      json::Value::null(), empty_location(), context.location(), context.location());
}

// The offending value is copied into the error, so the error does not depend on the schema staying
// alive.
BoxedError not_schema_error(const CompileContext& context, const json::Value& value) {
  return std::make_unique<ValidationError>(
      ValidationErrorKind::type(ExpectedTypes::several(
          numbers::JsonTypeSet(numbers::JsonType::Boolean).insert(numbers::JsonType::Object))),
      json::Value(value), empty_location(), context.location(), context.location());
}

// Steps 3 to 9 of the dispatch: the node itself, without cache or target bookkeeping.
core::Result<SchemaNode, BoxedError> compile_node_body(const CompileContext& context,
                                                       const json::Value& schema) {
  if (schema.is_bool()) return node_from_boolean(context, schema.as_bool());
  const json::Object* object = schema.if_object();
  if (object == nullptr) return core::fail(not_schema_error(context, schema));

  const Draft draft = context.draft();
  if (draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7) {
    // In these drafts "$ref" overrides its siblings: the node gets this single entry, and the
    // other members are neither compiled nor kept as annotations. With {"$ref": "#/a",
    // "maxLength": 3} the limit has no effect. The check therefore has to come before the member
    // loop.
    if (const json::Value* reference = object->find("$ref")) {
      const std::string* text = reference->if_string();
      if (text == nullptr) {
        return core::fail(keywords::keyword_type_error(context.location(), "$ref", *reference));
      }
      auto compiled = keywords::compile_ref(context, schema, *text, "$ref");
      if (!compiled) return core::fail(std::move(compiled.error()));
      // Success with a null validator means that the reference has nothing to check, so the node
      // accepts everything.
      if (!*compiled) return node_from_boolean(context, true);
      std::vector<InputEntry> entries;
      entries.push_back(InputEntry{KeywordKind::Ref, std::move(*compiled)});
      return build_schema_node(context, std::move(entries), {}, {});
    }
  }

  // In fusion mode "type", "minItems" and "maxItems" are checked by the fused "items" entry.
  const bool fusion = keywords::array_fusion_applies(context, schema);
  // Stays null unless the fused "items" entry below supplies the checks; build_schema_node takes
  // it either way.
  core::Ref<ArrayChecks> array_checks;

  const CompileConfig& config = context.config();
  const auto& table = keyword_table();
  std::vector<InputEntry> entries;
  // A member adds at most one entry, so the object's size is an upper bound and the vector does
  // not grow in the loop.
  entries.reserve(object->size());
  json::Object annotations;
  for (const json::Member& member : *object) {
    const std::string& name = member.key;
    if (fusion) {
      // These members are skipped wherever they stand in the object, because the fused compiler
      // receives the whole schema and not just the value of "items". The test precedes the custom
      // keyword lookup, so in fusion mode a factory registered under one of these names is not
      // asked.
      if (name == "type" || name == "minItems" || name == "maxItems") continue;
      if (name == "items") {
        auto fused = keywords::compile_fused_array(context, schema, member.value);
        if (!fused) return core::fail(into_owned_error(std::move(fused.error())));
        entries.push_back(InputEntry{KeywordKind::Items, std::move(fused->validator)});
        array_checks = std::move(fused->checks);
        continue;
      }
    }
    // Custom keywords come before the table, so a factory registered under a built-in name
    // replaces the built-in. It also ignores the draft and vocabulary tests, which belong to the
    // table rows.
    if (const KeywordFactory* factory = config.custom_keyword(name)) {
      Location location = join_location(context.location(), name);
      auto made = factory->make(schema, member.value, location, name);
      if (!made) {
        return core::fail(
            custom_keyword_error(std::move(made.error()), member.value, location, name));
      }
      // The location is moved only here, after the factory and the error path have had their use
      // of it.
      entries.push_back(InputEntry{
          KeywordKey(name), std::make_unique<keywords::RegisteredKeywordValidator>(name, std::move(*made),
                                                                   std::move(location))});
      continue;
    }
    if (const auto row = table.find(name); row != table.end()) {
      const KeywordRow& keyword = row->second;
      // A row that does not apply is not an error. For "const" under draft 4 the mask is 30 and
      // the draft bit 1, so 30 & 1 = 0 and the member falls through to the annotation test below.
      if ((keyword.drafts & draft_bit(draft)) != 0 && vocabulary_enabled(context, keyword.vocabulary)) {
        auto compiled = keyword.compile(context, schema, member.value);
        if (!compiled) return core::fail(into_owned_error(std::move(compiled.error())));
        // A null validator is a success with nothing to check. No entry is added, and the member
        // goes on to the annotation test like one that had no row.
        if (*compiled) {
          entries.push_back(InputEntry{keyword.kind, std::move(*compiled)});
          continue;
        }
      }
    }
    // A keyword the draft knows is dropped here when it produced no validator, so that only
    // foreign members become annotations. Unknown is replaced by 2020-12 to agree with the draft
    // the keywords were compiled under.
    if (referencing::is_draft_keyword(draft == Draft::Unknown ? Draft::Draft202012 : draft, name)) {
      continue;
    }
    annotations.insert_or_assign(name, member.value);
  }
  Annotations kept;
  // Without annotations `kept` stays empty, which spares the node an allocated empty object.
  if (!annotations.empty()) kept = json::make_shared_value(json::Value(std::move(annotations)));
  return build_schema_node(context, std::move(entries), std::move(array_checks), std::move(kept));
}

}  // namespace

SchemaNode node_from_boolean(const CompileContext& context, bool value) {
  return boolean_schema_node(value, context.location(),
                             context.absolute_keyword_location(context.location()));
}

// Looks the schema up, compiles it if needed and records the result. `target_uri` is non-null when
// the schema is compiled as the target of a reference; only then is the node listed as in progress
// and stored in target_cache. The second member of the returned CompiledNode is true only for a
// target answered with an incomplete node from an earlier round.
NodeCompileResult compile_schema_node(const CompileContext& context, const json::Value& schema,
                                      const SharedUriRef* target_uri) {
  SharedCompileState& state = context.shared();
  // The dynamic scopes are part of the key because a dynamic reference may resolve differently
  // under other scopes, so one location can need several nodes. The schema's address keeps
  // different schema values at equal locations apart.
  LocationKey key{context.resolver().base_uri(), context.location(), context.resolver().scopes(),
                  &schema};
  if (const auto found = state.location_cache.find(key); found != state.location_cache.end()) {
    const CachedNode& cached = found->second;
    if (cached.complete) return CompiledNode{cached.node, false};
    // An incomplete node can answer a target request in any round. Using it makes the caller's own
    // node incomplete too, hence the flag. If the node was cached at round 3 and targets_taken is
    // now 4, the result carries true.
    if (target_uri != nullptr) {
      state.touched_incomplete = true;
      return CompiledNode{cached.node, cached.round != state.targets_taken};
    }
    // A plain subschema reuses an incomplete node only within the round that made it. In a later
    // round it falls through, is compiled again, and the new node replaces the cached one at the
    // end.
    if (cached.round == state.targets_taken) {
      state.touched_incomplete = true;
      return CompiledNode{cached.node, false};
    }
  }

  // Cached nodes have returned by now, so only real compiles count towards the bound. Depths 0 to
  // 511 pass and enter the guard; the 513th nested compile finds 512 and fails.
  if (state.node_depth >= kMaxSchemaNesting) return core::fail(nesting_error(context));
  const NestingGuard nesting(state.node_depth);

  // The flag is cleared so that after the body it tells about this node's own subtree alone.
  // Without that, an incomplete sibling compiled earlier would mark this node incomplete as well.
  const bool saved = state.touched_incomplete;
  state.touched_incomplete = false;
  core::Ref<PendingNodeCell> cell;
  if (target_uri != nullptr) {
    cell = core::make_ref<PendingNodeCell>();
    // Registered before the body is compiled, so the target is already listed while its own
    // subschemas, which may refer back to it, are built.
    state.in_progress_targets.insert_or_assign(std::string((*target_uri)->text()), cell);
  }

  auto compiled = compile_node_body(context, schema);

  const bool complete = !state.touched_incomplete;
  // What the caller had seen is merged back in, so incompleteness spreads to the enclosing node
  // but not to siblings: with `saved` true and a clean subtree, this node is complete while its
  // parent is not.
  state.touched_incomplete = saved || state.touched_incomplete;
  if (target_uri != nullptr) {
    // Runs on failure as well, before the error return below, so that no cell is left behind that
    // would never be filled.
    state.in_progress_targets.erase(std::string((*target_uri)->text()));
    if (compiled) {
      // The cell is filled weakly: a node that reaches itself through its cell would otherwise own
      // itself and never be released.
      fill_pending_node(*cell, *compiled, /*weak=*/true);
      state.target_cache.insert_or_assign(TargetKey{*target_uri, context.resolver().scopes()},
                                          CachedNode{*compiled, state.targets_taken, complete});
    }
  }
  // Errors are not cached, so asking again for the same schema compiles it again.
  if (!compiled) return core::fail(std::move(compiled.error()));
  // The node is copied into the cache first and moved into the result last; swapping the two would
  // cache a moved-from node. insert_or_assign is needed because an incomplete entry from an
  // earlier round may still be there.
  state.location_cache.insert_or_assign(std::move(key),
                                        CachedNode{*compiled, state.targets_taken, complete});
  return CompiledNode{std::move(*compiled), false};
}

}  // namespace kestrova::validator
