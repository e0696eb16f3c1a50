/*
 * Turns one JSON schema value into a validation node. The entry point answers from a location
 * cache when it can; otherwise it checks stack and depth, has the body compiler turn the members
 * into validator entries and annotations, and then records the result. What outlives a single call
 * sits in the shared compile state: both caches, the table of targets in progress, the nesting
 * counters and the flag that marks nodes as incomplete. That state must be updated around the body
 * in a fixed order, because compiling the body can re-enter this code for nested schemas.
 */
#include "validator/compiler/dispatch.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/internal_error.h"
#include "validator/node/false_schema.h"
#include "validator/compiler/keyword_table.h"
#include "validator/keywords/array_fusion.h"
#include "validator/keywords/fused_array.h"
#include "validator/keywords/reference.h"
#include "validator/keywords/registered.h"
#include "validator/keywords/value_errors.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator {

namespace {

using referencing::Vocabulary;
using VocabKind = Vocabulary::Kind;

// Only 2019-09, 2020-12 and Unknown are gated by vocabularies; under any other draft a keyword
// passes whatever the context holds.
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
  // Holds a reference to the shared counter, so the destructor undoes the increment on every way
  // out of the scope, error returns included.
  explicit NestingGuard(std::uint32_t& depth) noexcept : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  std::uint32_t& depth_;
};

BoxedCompileError nesting_error(const CompileContext& context) {
  return make_compile_error(ValidationErrorKind::custom("", "Schema nesting exceeds " +
                                                               std::to_string(kMaxSchemaNesting) +
                                                               " levels"),
                            json::Value::null(), context.location());
}

BoxedCompileError not_schema_error(const CompileContext& context, const json::Value& value) {
  return make_compile_error(ValidationErrorKind::type(ExpectedTypes::several(numbers::JsonTypeSet(
                                numbers::JsonType::Boolean).insert(numbers::JsonType::Object))),
                            value, context.location());
}

// Steps 3 to 9 of the dispatch: the node itself, without cache or target bookkeeping.
core::Result<SchemaNode, BoxedCompileError> compile_node_body(const CompileContext& context,
                                                       const json::Value& schema) {
  if (schema.is_bool()) return node_from_boolean(context, schema.as_bool());
  const json::Object* object = schema.if_object();
  if (object == nullptr) return core::fail(not_schema_error(context, schema));

  const Draft draft = context.draft();
  if (draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7) {
    if (const json::Value* reference = object->find("$ref")) {
      const std::string* text = reference->if_string();
      if (text == nullptr) {
        return core::fail(keywords::keyword_type_error(context.location(), "$ref", *reference));
      }
      auto compiled = keywords::compile_ref(context, schema, *text, "$ref");
      if (!compiled) return core::fail(std::move(compiled.error()));
      // Success with a null validator means the reference adds nothing to check, so the node
      // becomes the one for `true`.
      if (!*compiled) return node_from_boolean(context, true);
      std::vector<InputEntry> entries;
      entries.push_back(InputEntry{KeywordKind::Ref, std::move(*compiled)});
      return build_schema_node(context, std::move(entries), {}, {});
    }
  }

  // In fusion mode "type", "minItems" and "maxItems" are checked by the fused "items" entry.
  const bool fusion = keywords::array_fusion_applies(context, schema);
  // Stays null unless the fused "items" branch below fills it.
  core::Ref<ArrayChecks> array_checks;

  const CompileConfig& config = context.config();
  std::vector<InputEntry> entries;
  entries.reserve(object->size());
  json::Object annotations;
  for (const json::Member& member : *object) {
    const std::string& name = member.key;
    if (fusion) {
      if (name == "type" || name == "minItems" || name == "maxItems") continue;
      if (name == "items") {
        auto fused = keywords::compile_fused_array(context, schema, member.value);
        if (!fused) return core::fail(std::move(fused.error()));
        entries.push_back(InputEntry{KeywordKind::Items, std::move(fused->validator)});
        array_checks = std::move(fused->checks);
        continue;
      }
    }
    // This lookup precedes the keyword table and tests neither draft nor vocabulary, so a custom
    // keyword replaces a built-in one of the same name.
    if (const KeywordFactory* factory = config.custom_keyword(name)) {
      Location location = join_location(context.location(), name);
      auto made = factory->make(schema, member.value, location, name);
      if (!made) {
        return core::fail(
            custom_keyword_error(std::move(made.error()), member.value, location, name));
      }
      // `location` is moved only here, after the failure path that still needs it for the error.
      entries.push_back(InputEntry{
          KeywordKey(name), std::make_unique<keywords::RegisteredKeywordValidator>(name, std::move(*made),
                                                                   std::move(location))});
      continue;
    }
    if (const KeywordRow* row = find_keyword_row(name)) {
      const KeywordRow& keyword = *row;
      if ((keyword.drafts & draft_bit(draft)) != 0 && vocabulary_enabled(context, keyword.vocabulary)) {
        auto compiled = keyword.compile(context, schema, member.value);
        if (!compiled) return core::fail(std::move(compiled.error()));
        // A null result without an error adds no entry; the name then goes through the test below
        // like one that was not compiled.
        if (*compiled) {
          entries.push_back(InputEntry{keyword.kind, std::move(*compiled)});
          continue;
        }
      }
    }
    // A draft keyword that gave no entry, for example because its vocabulary is off, is dropped
    // here rather than reported as an annotation. Unknown is read as 2020-12 for this test.
    if (referencing::is_draft_keyword(draft == Draft::Unknown ? Draft::Draft202012 : draft, name)) {
      continue;
    }
    annotations.insert_or_assign(name, member.value);
  }
  Annotations kept;
  if (!annotations.empty()) kept = json::make_shared_value(json::Value(std::move(annotations)));
  return build_schema_node(context, std::move(entries), std::move(array_checks), std::move(kept));
}

}  // namespace

SchemaNode node_from_boolean(const CompileContext& context, bool value) {
  return boolean_schema_node(value, context.location(),
                             context.absolute_keyword_location(context.location()));
}

NodeCompileResult compile_schema_node(const CompileContext& context, const json::Value& schema,
                                      const SharedUriRef* target_uri) {
  SharedCompileState& state = context.shared();
  // The key includes the address of the schema value, so equal schemas stored in two places get
  // separate entries.
  LocationKey key{context.resolver().base_uri(), context.location(), context.resolver().scopes(),
                  &schema};
  if (const auto found = state.location_cache.find(key); found != state.location_cache.end()) {
    const CachedNode& cached = found->second;
    if (cached.complete) return CompiledNode{cached.node, false};
    // A target takes an incomplete node from any round, and the second field tells the caller
    // whether it came from another one. Setting the flag makes the node now being compiled
    // incomplete as well.
    if (target_uri != nullptr) {
      state.touched_incomplete = true;
      return CompiledNode{cached.node, cached.round != state.targets_taken, cached.reentrant};
    }
    // Outside a target the round must match: a node stored when the count was 3 is reused while it
    // is 3, but compiled again once it is 4.
    if (cached.round == state.targets_taken) {
      state.touched_incomplete = true;
      return CompiledNode{cached.node, false};
    }
  }

  // The whole call starts over on the deep stack. This has to come before the guard and the flag
  // changes, or the level would be counted twice.
  if (compile_stack_is_low()) [[unlikely]] {
    return core::answer_on_deep_stack([&] { return compile_schema_node(context, schema, target_uri); });
  }
  if (state.node_depth >= kMaxSchemaNesting) return core::fail(nesting_error(context));
  const NestingGuard nesting(state.node_depth);
  std::uint32_t& peak = state.sharing.nesting_peak;
  const std::uint32_t peak_before = std::max(peak, state.node_depth);
  // Restarting the peak at the target's own depth makes it measure this target's subtree alone.
  if (target_uri != nullptr) peak = state.node_depth;
  peak = std::max(peak, state.node_depth);

  // The flag is cleared so that after the body it speaks for this node only; the saved value is
  // merged back below, so an enclosing node stays incomplete if any part was.
  const bool saved = state.touched_incomplete;
  state.touched_incomplete = false;
  core::Ref<PendingNodeCell> cell;
  if (target_uri != nullptr) {
    // The cell must be registered before the body is compiled, since a reference back to this
    // target can be met inside it.
    cell = core::make_ref<PendingNodeCell>();
    state.in_progress_targets.insert_or_assign(*target_uri, cell);
  }

  auto compiled = compile_node_body(context, schema);

  const bool complete = !state.touched_incomplete;
  state.touched_incomplete = saved || state.touched_incomplete;
  // The erase both asks whether the cell was reached while in progress and clears that record.
  const bool reentrant = cell && state.reached_in_progress.erase(cell.get()) != 0;
  if (target_uri != nullptr) {
    // With the target at depth 4 and its deepest node at 6, this gives 6 - 4 + 1 = 3 levels. The
    // next line then restores an earlier peak of, say, 9.
    const std::uint32_t target_nesting = peak - state.node_depth + 1;
    peak = std::max(peak, peak_before);
    state.in_progress_targets.erase(*target_uri);
    if (compiled) {
      if (!complete) hold_weak_target(state, *compiled);
      fill_pending_node(*cell, *compiled, /*weak=*/true);
      state.target_cache.insert_or_assign(TargetKey{*target_uri, context.resolver().scopes()},
                                          CachedNode{*compiled, state.targets_taken, complete, reentrant});
      if (complete) {
        share_target(context, schema, *target_uri, *compiled, target_nesting);
      } else {
        hold_cyclic_target(context, schema, *target_uri, *compiled);
      }
    }
  }
  // Failure is returned only now, after the peak, the flag and the in-progress entry have been
  // restored.
  if (!compiled) return core::fail(std::move(compiled.error()));
  // Overwrites an incomplete entry left by an earlier round. Failed compiles are never stored.
  state.location_cache.insert_or_assign(std::move(key),
                                        CachedNode{*compiled, state.targets_taken, complete, reentrant});
  return CompiledNode{std::move(*compiled), false, reentrant};
}

}  // namespace kestrova::validator
