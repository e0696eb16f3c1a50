#include "validator/compiler/driver.h"

#include <string>

#include "core/internal_error.h"
#include "validator/compiler/compile_context.h"
#include "validator/compiler/reference_locations.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator {

namespace {

// The values of `instance` (each part and each property name), counting stops past `most`.
std::uint64_t count_values(const json::Value& instance, std::uint64_t most) {
  std::uint64_t count = 0;
  std::vector<const json::Value*> pending{&instance};
  while (!pending.empty() && count <= most) {
    const json::Value& value = *pending.back();
    pending.pop_back();
    ++count;
    if (const json::Array* items = value.if_array()) {
      for (const json::Value& item : *items) pending.push_back(&item);
    } else if (const json::Object* members = value.if_object()) {
      count += members->size();
      for (const json::Member& member : *members) pending.push_back(&member.value);
    }
  }
  return count;
}

}  // namespace

std::uint64_t trace_steps_per_value(const json::Value& schema) {
  std::uint64_t steps = 1;
  std::vector<const json::Value*> pending{&schema};
  while (!pending.empty()) {
    const json::Value& value = *pending.back();
    pending.pop_back();
    ++steps;
    if (const json::Array* items = value.if_array()) {
      for (const json::Value& item : *items) pending.push_back(&item);
    } else if (const json::Object* members = value.if_object()) {
      for (const json::Member& member : *members) {
        // References may apply a subschema to one value again; so do the walks of the unevaluated
        // keywords, which ask the branches they follow whether they hold.
        if (member.key == "$ref" || member.key == "$dynamicRef" || member.key == "$recursiveRef" ||
            member.key == "unevaluatedItems" || member.key == "unevaluatedProperties") {
          return 0;
        }
        steps += 2;
        pending.push_back(&member.value);
      }
    }
  }
  return steps;
}

bool Validator::trace_stays_within_budget(const json::Value& instance) const {
  if (steps_per_value_ == 0) return false;
  // The budget grows by kEvaluationStepsPerByte per byte of the instance's text, and each value
  // takes a byte at least: a schema within that per value always fits.
  if (steps_per_value_ <= kEvaluationStepsPerByte) return true;
  const std::uint64_t most = kEvaluationStepsBase / (steps_per_value_ - kEvaluationStepsPerByte);
  return count_values(instance, most) <= most;
}

// ---- Validator ----

namespace {

// The one error of a validate or iter_errors call past its budget of steps.
BoxedError given_up_error(ValidationContext& context, const json::Value& instance) {
  return std::make_unique<ValidationError>(
      ValidationErrorKind::custom("", evaluation_given_up_message(context.evaluation_budget())), json::Value(instance),
      empty_location(), empty_location());
}

}  // namespace

bool Validator::is_valid(const json::Value& instance, bool* given_up) const {
  ValidationContext context;
  context.set_match_subject(instance);
  const bool valid = node_is_valid(root_, instance, context);
  const bool spent = context.evaluation_budget().given_up();
  if (given_up != nullptr) *given_up = spent;
  // Past the budget the answer is open, whatever the part applied decided: it holds.
  return valid || spent;
}

BoxedError Validator::validate(const json::Value& instance, bool* given_up) const {
  ValidationContext context;
  context.set_match_subject(instance);
  const LazyLocation root;
  BoxedError error = node_validate(root_, instance, root, nullptr, context);
  const bool spent = context.evaluation_budget().given_up();
  if (given_up != nullptr) *given_up = spent;
  if (spent) [[unlikely]] return given_up_error(context, instance);
  return error ? into_owned_error(std::move(error)) : nullptr;
}

ErrorList Validator::iter_errors(const json::Value& instance, bool* given_up) const {
  ValidationContext context;
  context.set_match_subject(instance);
  const LazyLocation root;
  ErrorList errors;
  node_iter_errors(root_, instance, root, nullptr, context, errors);
  const bool spent = context.evaluation_budget().given_up();
  if (given_up != nullptr) *given_up = spent;
  if (spent) [[unlikely]] {
    // What was found before the budget ran out rests on parts that held without being applied.
    errors.clear();
    errors.push_back(given_up_error(context, instance));
    return errors;
  }
  for (BoxedError& error : errors) error = into_owned_error(std::move(error));
  return errors;
}

bool Validator::trace(const json::Value& instance, TraceCallback callback) const {
  ValidationContext context;
  context.set_match_subject(instance);
  const LazyLocation root;
  const bool valid = node_trace(root_, instance, root, callback, context);
  // Past the budget the answer is open, whatever the part traced decided: it holds.
  return valid || context.evaluation_budget().given_up();
}

TraceAnswer Validator::trace_answer(const json::Value& instance, TraceCallback callback, bool* given_up) const {
  ValidationContext context;
  context.set_match_subject(instance);
  const LazyLocation root;
  const TraceAnswer answer = node_trace_answer(root_, instance, root, callback, context);
  const bool spent = context.evaluation_budget().given_up();
  if (given_up != nullptr) *given_up = spent;
  // Past the budget the answer is open, whatever the part traced decided (a branch that held before
  // the budget ran out decides an "anyOf" by three-valued logic, but the value was not evaluated).
  return spent ? TraceAnswer::open() : answer;
}

// ---- building ----

core::Result<Validator, BoxedCompileError> build_validator(const ValidationOptions& options,
                                                    const json::Value& schema, Draft draft,
                                                    const referencing::Registry& registry) {
  // A build that starts on a small stack goes there whole, rather than once for every target of
  // its queue that compiles below the reserve.
  if (core::stack_space_below(kShallowBuildStack)) [[unlikely]] {
    return core::answer_on_deep_stack([&] { return build_validator(options, schema, draft, registry); });
  }
  std::optional<std::string_view> identifier = referencing::resource_id(draft, schema);
  if (identifier) identifier = referencing::trim_trailing_hashes(*identifier);
  auto base = resolve_base_uri(options.base_uri, identifier);
  if (!base) {
    return core::fail(reference_compile_error(std::move(base.error())));
  }
  SharedUriRef root_uri = root_uri_lookup(registry, *base);

  const CompileConfig config(options);
  VocabularySet vocabularies = referencing::detect_vocabularies(registry, draft, schema);
  if (BoxedCompileError error = check_vocabularies(config, vocabularies)) {
    return core::fail(std::move(error));
  }

  std::uint64_t objects = 0;
  BuildNodeSharing::Document sharing = BuildNodeSharing::Document::Unchecked;
  if (options.node_cache != nullptr) {
    // The cache knows its shared subtrees: the walk for the count covers only the rest.
    const DocumentFacts facts = options.node_cache->document_facts(schema);
    objects = facts.objects;
    sharing = facts.shareable(draft) ? BuildNodeSharing::Document::Shareable : BuildNodeSharing::Document::Closed;
  } else {
    objects = count_schema_objects(schema);
  }
  SharedCompileState state(objects);
  state.sharing.cache = options.node_cache.get();
  state.sharing.fill = options.fill_node_cache;
  state.sharing.document = sharing;
  const CompileContext root(config, Resolver(registry, std::move(root_uri)),
                            std::move(vocabularies), empty_location(), empty_location(), schema,
                            state, 0, draft);
  auto compiled = compile_subschema(root, schema, draft);
  if (!compiled) return core::fail(std::move(compiled.error()));
  auto deferred = compile_deferred_targets(root);
  if (!deferred) return core::fail(std::move(deferred.error()));
  deferred->insert(deferred->end(), state.weakly_held.begin(), state.weakly_held.end());
  if (!state.borrowed_records.empty()) deferred->push_back(holder_node(std::move(state.borrowed_records)));
  finish_node_sharing(root, *compiled, *deferred);
  return Validator(std::move(*deferred), std::move(*compiled), draft, trace_steps_per_value(schema));
}

core::Result<Validator, BoxedCompileError> compile_validator(const ValidationOptions& options,
                                                      const json::Value& schema) {
  Draft draft = options.draft.value_or(Draft::Draft202012);
  if (!options.draft) {
    if (const json::Value* dialect = schema.get("$schema"); dialect && dialect->is_string()) {
      draft = referencing::draft_for_dialect_uri(dialect->as_string());
    }
  }
  std::optional<std::string_view> identifier = referencing::resource_id(draft, schema);
  if (identifier) identifier = referencing::trim_trailing_hashes(*identifier);
  auto base = resolve_base_uri(options.base_uri, identifier);
  if (!base) return core::fail(reference_compile_error(std::move(base.error())));

  referencing::RegistryOptions settings = options.registry != nullptr
                                              ? referencing::new_registry_options_with(*options.registry)
                                              : referencing::new_registry_options();
  settings.retriever = options.retriever;
  // Documents met through references (remote ones, the meta-schemas) are read under the root's
  // draft unless they name their own.
  if (draft != Draft::Unknown) settings.draft = draft;
  settings.self_contained = options.node_cache != nullptr && options.node_cache->document_facts(schema).self_contained();
  auto prepared = prepare_registry(std::move(settings), base->text(), schema, draft);
  if (!prepared) {
    return core::fail(reference_compile_error(std::move(prepared.error())));
  }
  auto registry = referencing::build_registry(std::move(*prepared));
  if (!registry) return core::fail(reference_compile_error(std::move(registry.error())));
  // A "$schema" naming a custom meta-schema reads as Unknown in the registry; the keywords of such
  // a schema compile as 2020-12 ones, under the vocabularies that meta-schema declares.
  return build_validator(options, schema, draft, *registry);
}

}  // namespace kestrova::validator
