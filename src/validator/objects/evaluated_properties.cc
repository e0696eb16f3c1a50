#include "validator/objects/evaluated_properties.h"

#include <algorithm>

#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "validator/keywords/applicator.h"
#include "validator/keywords/value_errors.h"
#include "validator/compiler/reference_locations.h"
#include "validator/referencing/vocabulary.h"
#include "validator/regex/pattern_cache.h"

namespace kestrova::validator::objects {

namespace {

using referencing::Vocabulary;

bool reads_applicators(const CompileContext& context) {
  const Draft draft = context.draft();
  if (draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7) return true;
  return context.has_vocabulary(Vocabulary::Kind::Applicator);
}

using OwnedCell = std::shared_ptr<const PropertyCell>;

// Keeps `cell` alive with `record` and answers it for the record's field.
const PropertyCell* own(PropertyValidators& record, OwnedCell cell) {
  const PropertyCell* borrowed = cell.get();
  if (cell) record.owned_cells.push_back(std::move(cell));
  return borrowed;
}

// The record of a subschema under `context` (already its child context), inside its subresource.
core::Result<OwnedCell, BoxedCompileError> nested_record(const CompileContext& context,
                                                           const json::Value& subschema) {
  auto inner = context.subresource(subschema, subschema_draft(context, subschema));
  if (!inner) return core::fail(reference_compile_error(std::move(inner.error())));
  return compile_unevaluated_properties(*inner, subschema);
}

core::Result<std::vector<BranchProperties>, BoxedCompileError> compile_branches(
    const CompileContext& context, const json::Object& schema, std::string_view keyword,
    PropertyValidators& owner) {
  std::vector<BranchProperties> branches;
  const json::Value* value = schema.find(keyword);
  const json::Array* elements = value != nullptr ? value->if_array() : nullptr;
  if (elements == nullptr) return branches;
  const CompileContext keyword_context = context.child(keyword);
  for (std::size_t i = 0; i < elements->size(); ++i) {
    const json::Value& element = (*elements)[i];
    const CompileContext element_context = keyword_context.child(std::uint64_t{i});
    auto node = keywords::compile_child_schema(element_context, element);
    if (!node) return core::fail(std::move(node.error()));
    if (!element.is_object()) continue;
    auto record = nested_record(element_context, element);
    if (!record) return core::fail(std::move(record.error()));
    branches.push_back(BranchProperties{std::move(*node), own(owner, std::move(*record))});
  }
  return branches;
}

core::Result<OwnedCell, BoxedCompileError> compile_branch_properties(
    const CompileContext& context, const json::Object& schema, std::string_view name) {
  const json::Value* value = schema.find(name);
  if (value == nullptr || !value->is_object()) return OwnedCell();
  return nested_record(context.child(name), *value);
}

// The target's cell: borrowed when the target's record is being built (a cycle), else owned.
core::Result<const PropertyCell*, BoxedCompileError> reference_record(PropertyValidators& record,
                                                               const CompileContext& context,
                                                               core::Result<referencing::Resolved,
                                                                            referencing::ReferenceError>
                                                                   resolved) {
  if (!resolved) return core::fail(reference_compile_error(std::move(resolved.error())));
  if (!resolved->contents->is_object()) return static_cast<const PropertyCell*>(nullptr);
  VocabularySet vocabularies = referencing::find_vocabularies(
      resolved->resolver.registry(), *resolved->resolver.base_uri(), resolved->draft,
      *resolved->contents);
  auto target_context = new_target_context(context, resolved->resolver, resolved->draft,
                                           vocabularies, context.location());
  if (!target_context) return core::fail(std::move(target_context.error()));
  if (const PropertyCell* pending = find_pending_properties(context.shared(), *resolved->contents)) {
    return pending;
  }
  auto target = compile_unevaluated_properties(*target_context, *resolved->contents);
  if (!target) return core::fail(std::move(target.error()));
  return own(record, std::move(*target));
}

core::Result<PropertyValidators, BoxedCompileError> build_record(const CompileContext& context,
                                                          const json::Object& schema) {
  PropertyValidators record;
  const bool applicators = reads_applicators(context);
  if (applicators) {
    if (const json::Value* properties = schema.find("properties")) {
      if (const json::Object* declared = properties->if_object()) {
        for (const json::Member& member : *declared) record.names.insert(member.key);
      }
    }
    if (const json::Value* additional = schema.find("additionalProperties")) {
      auto node = keywords::compile_child_schema(context.child("additionalProperties"), *additional);
      if (!node) return core::fail(std::move(node.error()));
      record.additional_node = std::move(*node);
    }
    const json::Value* patterns = schema.find("patternProperties");
    if (const json::Object* keys = patterns != nullptr ? patterns->if_object() : nullptr) {
      const CompileContext keyword_context = context.child("patternProperties");
      const bool automaton =
          regex::engine_of(context.config().pattern_options()) == regex::PatternEngine::Automaton;
      for (const json::Member& member : *keys) {
        const CompileContext key_context = keyword_context.child(std::string_view(member.key));
        if (automaton) {
          auto compiled = compile_pattern_automaton(key_context, member.key);
          if (!compiled) {
            return core::fail(keywords::invalid_pattern_error(key_context.location(), member.key));
          }
          record.automaton_patterns.push_back(std::move(compiled));
        } else {
          auto compiled = compile_pattern_backtracking(key_context, member.key);
          if (!compiled) {
            return core::fail(keywords::invalid_pattern_error(key_context.location(), member.key));
          }
          record.backtracking_patterns.push_back(std::move(compiled));
        }
        auto node = keywords::compile_child_schema(key_context, member.value);
        if (!node) return core::fail(std::move(node.error()));
      }
    }
  }
  if (const json::Value* own = schema.find("unevaluatedProperties")) {
    auto node = keywords::compile_child_schema(context.child("unevaluatedProperties"), *own);
    if (!node) return core::fail(std::move(node.error()));
    record.unevaluated_node = std::move(*node);
  }
  if (applicators) {
    for (auto [keyword, branches] : {std::pair{"allOf", &record.all_of},
                                     std::pair{"anyOf", &record.any_of},
                                     std::pair{"oneOf", &record.one_of}}) {
      auto compiled = compile_branches(context, schema, keyword, record);
      if (!compiled) return core::fail(std::move(compiled.error()));
      *branches = std::move(*compiled);
    }
    const json::Value* condition = schema.find("if");
    if (condition != nullptr && (condition->is_object() || condition->is_bool())) {
      const CompileContext if_context = context.child("if");
      auto if_node = keywords::compile_child_schema(if_context, *condition);
      if (!if_node) return core::fail(std::move(if_node.error()));
      ConditionalProperties conditional{std::move(*if_node), nullptr, nullptr, nullptr};
      if (condition->is_object()) {
        auto if_record = nested_record(if_context, *condition);
        if (!if_record) return core::fail(std::move(if_record.error()));
        conditional.if_properties = own(record, std::move(*if_record));
      }
      auto then_record = compile_branch_properties(context, schema, "then");
      if (!then_record) return core::fail(std::move(then_record.error()));
      auto else_record = compile_branch_properties(context, schema, "else");
      if (!else_record) return core::fail(std::move(else_record.error()));
      conditional.then_properties = own(record, std::move(*then_record));
      conditional.else_properties = own(record, std::move(*else_record));
      record.conditional = std::move(conditional);
    }
  }
  if (const json::Value* reference = schema.find("$ref"); reference && reference->is_string()) {
    auto target = reference_record(
        record, context, referencing::lookup_reference(context.resolver(), reference->as_string()));
    if (!target) return core::fail(std::move(target.error()));
    record.ref_properties = *target;
  }
  if (const json::Value* reference = schema.find("$dynamicRef");
      reference && reference->is_string()) {
    auto target = reference_record(
        record, context, referencing::lookup_dynamic_reference(context.resolver(), reference->as_string()));
    if (!target) return core::fail(std::move(target.error()));
    record.dynamic_ref_properties = *target;
  }
  if (schema.contains("$recursiveRef")) {
    auto target =
        reference_record(record, context, referencing::resolve_recursive_ref(context.resolver()));
    if (!target) return core::fail(std::move(target.error()));
    record.recursive_ref_properties = *target;
  }
  if (applicators) {
    if (const json::Value* dependent = schema.find("dependentSchemas")) {
      if (const json::Object* members = dependent->if_object()) {
        const CompileContext keyword_context = context.child("dependentSchemas");
        for (const json::Member& member : *members) {
          if (!member.value.is_object()) continue;
          auto inner = nested_record(keyword_context.child(std::string_view(member.key)),
                                     member.value);
          if (!inner) return core::fail(std::move(inner.error()));
          record.dependent.push_back(
              DependentProperties{member.key, own(record, std::move(*inner))});
        }
      }
    }
  }
  return record;
}

// Removes the registration when the record's compile ends, however it ends. A compile of the same
// object nested in another (a keyword compiled while its own record is being built) stands in
// for the outer one until it ends, and then the outer registration is back.
class PendingRegistration {
 public:
  PendingRegistration(SharedCompileState& state, const json::Value& schema, std::shared_ptr<PropertyCell> cell)
      : state_(state), schema_(&schema) {
    const auto [slot, added] = state_.pending_properties.try_emplace(schema_, cell);
    if (!added) {
      outer_ = std::move(slot->second);
      slot->second = std::move(cell);
    }
  }
  ~PendingRegistration() {
    if (outer_ != nullptr) {
      state_.pending_properties.insert_or_assign(schema_, std::move(outer_));
    } else {
      state_.pending_properties.erase(schema_);
    }
  }
  PendingRegistration(const PendingRegistration&) = delete;
  PendingRegistration& operator=(const PendingRegistration&) = delete;

 private:
  SharedCompileState& state_;
  const json::Value* schema_;
  std::shared_ptr<PropertyCell> outer_;
};

void mark_in_walk(const PropertyValidators& record, const json::Value& instance, EvaluatedNames& evaluated,
                  ValidationContext& context, bool consult_own, EvaluatedNames* given_up);

[[gnu::noinline]] void mark_on_deep_stack(const PropertyValidators& record, const json::Value& instance,
                                         EvaluatedNames& evaluated, ValidationContext& context, bool consult_own,
                                         EvaluatedNames* given_up) {
  context.continue_on_deep_stack(
      [&] { mark_in_walk(record, instance, evaluated, context, consult_own, given_up); });
}

enum class NameMatch : std::uint8_t { None, Matched, GivenUp };

// Whether a pattern of the record matches `name`; GivenUp when none did and one was given up.
NameMatch matches_any(const PropertyValidators& record, std::string_view name, regex::MatchBudget* budget) {
  bool given_up = false;
  for (const auto& pattern : record.backtracking_patterns) {
    const regex::MatchOutcome::Kind kind = regex::backtracking_is_match(*pattern, name, budget).kind;
    if (kind == regex::MatchOutcome::Kind::Match) return NameMatch::Matched;
    given_up = given_up || kind == regex::MatchOutcome::Kind::GivenUp;
  }
  for (const auto& pattern : record.automaton_patterns) {
    const regex::MatchOutcome::Kind kind = regex::automaton_is_match(*pattern, name).kind;
    if (kind == regex::MatchOutcome::Kind::Match) return NameMatch::Matched;
    given_up = given_up || kind == regex::MatchOutcome::Kind::GivenUp;
  }
  return given_up ? NameMatch::GivenUp : NameMatch::None;
}

}  // namespace

PropertyCell::~PropertyCell() {
  // A record owns the cells of its subschemas and of the references it follows: dropped by
  // recursion, on a deep stack once the thread's runs low.
  if (!record || !core::stack_space_below(kValidationStackReserve)) return;
  try {
    core::run_on_deep_stack([this] { record.reset(); });
  } catch (...) {
    // No thread to drop it on: it goes here.
  }
}

const PropertyValidators& PropertyCell::filled() const {
  core::check_invariant(record.has_value(), "pending node is initialized before validation");
  return *record;
}

const PropertyCell* find_pending_properties(SharedCompileState& state, const json::Value& schema) {
  const auto found = state.pending_properties.find(&schema);
  if (found == state.pending_properties.end()) return nullptr;
  hold_borrowed_record(state, found->second);
  return found->second.get();
}

core::Result<std::shared_ptr<const PropertyCell>, BoxedCompileError> compile_unevaluated_properties(
    const CompileContext& context, const json::Value& schema) {
  // Records nest as their schemas do and follow references: as deep as the compile goes.
  if (compile_stack_is_low()) [[unlikely]] {
    return core::answer_on_deep_stack([&] { return compile_unevaluated_properties(context, schema); });
  }
  SharedCompileState& state = context.shared();
  const RecordSharingScope sharing(state.shared_property_records);
  RecordKey key = record_key(context, schema);
  auto& finished = state.shared_property_records.finished;
  if (const auto found = finished.find(key); found != finished.end()) {
    return std::static_pointer_cast<const PropertyCell>(found->second);
  }
  auto cell = std::make_shared<PropertyCell>();
  {
    const PendingRegistration registration(state, schema, cell);
    const json::Object* members = schema.if_object();
    if (members == nullptr) {
      cell->record.emplace();
    } else {
      auto record = build_record(context, *members);
      if (!record) return core::fail(std::move(record.error()));
      core::check_invariant(!cell->record.has_value(), "pending node should not be initialized yet");
      cell->record = std::move(*record);
    }
  }
  finished.emplace(std::move(key), cell);
  return OwnedCell(std::move(cell));
}

namespace {

void mark_in_walk(const PropertyValidators& record, const json::Value& instance, EvaluatedNames& evaluated,
                  ValidationContext& context, bool consult_own, EvaluatedNames* given_up) {
  if (context.stack_is_low()) [[unlikely]] {
    mark_on_deep_stack(record, instance, evaluated, context, consult_own, given_up);
    return;
  }
  std::vector<RecursionKey>& stack = context.unevaluated_stack();
  const RecursionKey key{&record, &instance, context.recursions().active_count()};
  const auto walk = stack.begin() + static_cast<std::ptrdiff_t>(context.unevaluated_base());
  if (std::find(walk, stack.end(), key) != stack.end()) return;
  if (const auto outer = std::find(stack.begin(), walk, key); outer != walk) {
    context.note_unevaluated_cycle(*outer);
    return;
  }
  // A record entered is a step of the call's budget, as a reference followed is (reference.cc):
  // walks ask the branches they follow again, which may walk again. Past the budget the walk ends
  // (the call says it gave up).
  if (!context.evaluation_budget().take()) [[unlikely]] return;
  stack.push_back(key);

  for (const PropertyCell* target :
       {record.ref_properties, record.recursive_ref_properties, record.dynamic_ref_properties}) {
    if (target != nullptr) {
      mark_in_walk(target->filled(), instance, evaluated, context, true, given_up);
    }
  }
  if (const json::Object* object = instance.if_object()) {
    if (!record.names.empty()) {
      for (const json::Member& member : *object) {
        if (record.names.contains(member.key.view())) evaluated.insert(member.key);
      }
    }
    if (!record.backtracking_patterns.empty() || !record.automaton_patterns.empty()) {
      for (const json::Member& member : *object) {
        if (evaluated.contains(member.key)) continue;
        switch (matches_any(record, member.key, context.match_budget())) {
          case NameMatch::Matched: evaluated.insert(member.key); break;
          case NameMatch::GivenUp:
            if (given_up != nullptr) given_up->insert(member.key);
            break;
          case NameMatch::None: break;
        }
      }
    }
    if (record.additional_node) {
      for (const json::Member& member : *object) evaluated.insert(member.key);
    }
    if (consult_own && record.unevaluated_node) {
      for (const json::Member& member : *object) {
        if (!evaluated.contains(member.key) &&
            node_is_valid(*record.unevaluated_node, member.value, context)) {
          evaluated.insert(member.key);
        }
      }
    }
    for (const DependentProperties& dependent : record.dependent) {
      if (object->find(dependent.name) != nullptr) {
        mark_in_walk(dependent.properties->filled(), instance, evaluated, context, true, given_up);
      }
    }
  }
  if (record.conditional) {
    const ConditionalProperties& conditional = *record.conditional;
    if (node_is_valid(conditional.if_node, instance, context)) {
      for (const PropertyCell* part : {conditional.if_properties, conditional.then_properties}) {
        if (part != nullptr) {
          mark_in_walk(part->filled(), instance, evaluated, context, true, given_up);
        }
      }
    } else if (conditional.else_properties != nullptr) {
      mark_in_walk(conditional.else_properties->filled(), instance, evaluated, context, true,
                   given_up);
    }
  }
  for (const auto* branches : {&record.all_of, &record.any_of}) {
    for (const BranchProperties& branch : *branches) {
      if (node_is_valid(branch.node, instance, context)) {
        mark_in_walk(branch.properties->filled(), instance, evaluated, context, true, given_up);
      }
    }
  }
  const BranchProperties* only = nullptr;
  for (const BranchProperties& branch : record.one_of) {
    if (!node_is_valid(branch.node, instance, context)) continue;
    if (only != nullptr) {
      only = nullptr;
      break;
    }
    only = &branch;
  }
  if (only != nullptr) {
    mark_in_walk(only->properties->filled(), instance, evaluated, context, true, given_up);
  }
  // Entries above may have pushed and popped their own; this record's is on top again.
  stack.pop_back();
}

}  // namespace

bool mark_evaluated_properties(const PropertyValidators& record, const json::Value& instance,
                               EvaluatedNames& evaluated, ValidationContext& context,
                               bool consult_own, EvaluatedNames* given_up) {
  const UnevaluatedWalk walk(context);
  mark_in_walk(record, instance, evaluated, context, consult_own, given_up);
  return !walk.met_cycle();
}

}  // namespace kestrova::validator::objects
