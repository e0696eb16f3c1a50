/*
 * Turns a JSON Schema into a Validator and runs that Validator over instances. compile_validator
 * settles the draft, the base URI and the registry. build_validator then compiles the root schema,
 * and compile_deferred_targets drains the queue of reference targets, which lives in the compile
 * state shared by all contexts. The root must be compiled before the queue is drained, and the
 * registry must exist before either. Afterwards the Validator methods walk from the root node,
 * each call with its own ValidationContext.
 */
#include "validator/driver.h"

#include <string>

#include "core/internal_error.h"
#include "validator/dispatch.h"
#include "validator/reference_locations.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator {

namespace {

// Compile errors leave functions whose contexts, compile state and registry are locals, so they
// are put into owned form before being handed up.
BoxedError own(BoxedError error) { return into_owned_error(std::move(error)); }

}  // namespace

// ---- Validator ----

bool Validator::is_valid(const json::Value& instance) const {
  // A new context for each call, so nothing recorded during one validation carries over to the
  // next. No location is tracked here because only the verdict is returned.
  ValidationContext context;
  return node_is_valid(root_, instance, context);
}

BoxedError Validator::validate(const json::Value& instance) const {
  ValidationContext context;
  const LazyLocation root;
  BoxedError error = node_validate(root_, instance, root, nullptr, context);
  // Null means the instance is valid. An error is converted first because it outlives the context
  // and root location of this call.
  return error ? into_owned_error(std::move(error)) : nullptr;
}

ErrorList Validator::iter_errors(const json::Value& instance) const {
  ValidationContext context;
  const LazyLocation root;
  ErrorList errors;
  node_iter_errors(root_, instance, root, nullptr, context, errors);
  // Each element is replaced in place, so the errors keep the order in which the walk found them.
  for (BoxedError& error : errors) error = into_owned_error(std::move(error));
  return errors;
}

bool Validator::trace(const json::Value& instance, TraceCallback callback) const {
  ValidationContext context;
  const LazyLocation root;
  return node_trace(root_, instance, root, callback, context);
}

// ---- building ----

BoxedError check_vocabularies(const CompileConfig& config, const VocabularySet& vocabularies) {
  // Stops at the first custom vocabulary the configuration does not support; null means that all
  // of them are supported, or that there are none.
  for (const text::OwnedUri& uri : vocabularies.custom()) {
    if (config.supports_vocabulary(uri.text())) continue;
    std::string message = "Unknown vocabulary: '";
    message.append(uri.text());
    message.append("' is required by the meta-schema. Adjust configuration to declare support for it");
    // The failure concerns the meta-schema and no instance, hence the JSON null and the three
    // empty locations.
    return std::make_unique<ValidationError>(ValidationErrorKind::custom("", std::move(message)),
                                             json::Value::null(), empty_location(),
                                             empty_location(), empty_location());
  }
  return nullptr;
}

core::Result<CompileContext, BoxedError> new_target_context(const CompileContext& parent,
                                                            Resolver resolver, Draft draft,
                                                            VocabularySet vocabularies,
                                                            Location location) {
  // Must run before the constructor call below, which moves the vocabularies away.
  if (BoxedError error = check_vocabularies(parent.config(), vocabularies)) {
    return core::fail(std::move(error));
  }
  // The length of the target's own location text: "/$defs/a" gives 8. Config, root location, root
  // document and shared state come from the parent, so references met inside the target join the
  // same queue.
  const std::size_t base = location.text().size();
  return CompileContext(parent.config(), std::move(resolver), std::move(vocabularies), location,
                        parent.root_location(), parent.root_document(), parent.shared(), base,
                        /*absolute_base=*/0, draft);
}

// Counts every JSON object, whether or not it is a schema: {"properties": {"a": {}}} gives 3. The
// explicit stack keeps deeply nested input from exhausting the call stack, and its pointers need
// the document to stay unchanged during the walk.
std::uint64_t count_schema_objects(const json::Value& value) {
  std::uint64_t count = 0;
  std::vector<const json::Value*> stack{&value};
  while (!stack.empty()) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (const json::Object* object = at->if_object()) {
      ++count;
      for (const json::Member& member : *object) stack.push_back(&member.value);
    } else if (const json::Array* items = at->if_array()) {
      for (const json::Value& item : *items) stack.push_back(&item);
    }
  }
  return count;
}

core::Result<std::vector<SchemaNode>, BoxedError> compile_deferred_targets(
    const CompileContext& context) {
  SharedCompileState& state = context.shared();
  std::vector<SchemaNode> compiled;
  // Tested again after each target, so targets queued while another one compiles are handled in
  // the same run.
  while (!state.deferred_queue.empty()) {
    DeferredTarget entry = std::move(state.deferred_queue.front());
    state.deferred_queue.pop_front();
    // From here on the target is no longer listed as pending. The key needs the URI and scope, so
    // both must still be intact in the entry.
    state.pending_targets.erase(TargetKey{entry.target_uri, entry.scope});
    ++state.targets_taken;
    // Restores the in-progress set saved with this target, so that it compiles under its own set
    // and not the previous target's; the set is cleared again at the end of the round.
    state.in_progress_targets = std::move(entry.in_progress);

    // Looked up with the target's own base URI and draft, since a referenced document may declare
    // other vocabularies than the root.
    VocabularySet vocabularies = referencing::find_vocabularies(
        entry.resolver.registry(), *entry.resolver.base_uri(), entry.draft, *entry.contents);
    auto target_context = new_target_context(context, entry.resolver, entry.draft,
                                             std::move(vocabularies), entry.location);
    if (!target_context) return core::fail(own(std::move(target_context.error())));

    auto node = compile_schema_node(*target_context, *entry.contents, &entry.target_uri);
    if (!node) return core::fail(own(std::move(node.error())));
    // A stale_incomplete node fills its slot weakly and is left out of the returned list. Any
    // other node fills its slot with weak off and is also kept for the Validator; the slot is
    // filled first because push_back moves the node away.
    if (node->stale_incomplete) {
      fill_pending_node(*entry.pending, node->node, /*weak=*/true);
    } else {
      fill_pending_node(*entry.pending, node->node, /*weak=*/false);
      compiled.push_back(std::move(node->node));
    }
    state.in_progress_targets = InProgressTargets();
  }
  return compiled;
}

core::Result<Validator, BoxedError> build_validator(const ValidationOptions& options,
                                                    const json::Value& schema, Draft draft,
                                                    const referencing::Registry& registry) {
  // Repeats the base computation of compile_validator. Both must give the same URI, because the
  // registry was prepared under that one and is searched with this one.
  std::optional<std::string_view> identifier = referencing::resource_id(draft, schema);
  if (identifier) identifier = referencing::trim_trailing_hashes(*identifier);
  auto base = resolve_base_uri(options.base_uri, identifier);
  if (!base) {
    return core::fail(referencing_error_to_validation_error(std::move(base.error())));
  }
  SharedUriRef root_uri = root_uri_lookup(registry, *base);

  const CompileConfig config(options);
  VocabularySet vocabularies = referencing::detect_vocabularies(registry, draft, schema);
  if (BoxedError error = check_vocabularies(config, vocabularies)) {
    return core::fail(std::move(error));
  }

  // Has to outlive the root context and the draining of the queue, as both work on this one
  // object.
  SharedCompileState state(count_schema_objects(schema));
  const CompileContext root(config, Resolver(registry, std::move(root_uri)),
                            std::move(vocabularies), empty_location(), empty_location(), schema,
                            state, 0, draft);
  auto compiled = compile_subschema(root, schema, draft);
  if (!compiled) return core::fail(own(std::move(compiled.error())));
  auto deferred = compile_deferred_targets(root);
  // Passed on without own(), since compile_deferred_targets has already converted its errors.
  if (!deferred) return core::fail(std::move(deferred.error()));
  return Validator(std::move(*deferred), std::move(*compiled), draft);
}

core::Result<Validator, BoxedError> compile_validator(const ValidationOptions& options,
                                                      const json::Value& schema) {
  // An explicit draft option wins and "$schema" is then not read. Without the option, a missing or
  // non-string "$schema" leaves 2020-12 in force.
  Draft draft = options.draft.value_or(Draft::Draft202012);
  if (!options.draft) {
    if (const json::Value* dialect = schema.get("$schema"); dialect && dialect->is_string()) {
      draft = referencing::draft_for_dialect_uri(dialect->as_string());
    }
  }
  std::optional<std::string_view> identifier = referencing::resource_id(draft, schema);
  if (identifier) identifier = referencing::trim_trailing_hashes(*identifier);
  auto base = resolve_base_uri(options.base_uri, identifier);
  if (!base) return core::fail(referencing_error_to_validation_error(std::move(base.error())));

  // Settings start from the caller's registry when one is given; the retriever is then set from
  // the options in both cases.
  referencing::RegistryOptions settings = options.registry != nullptr
                                              ? referencing::new_registry_options_with(*options.registry)
                                              : referencing::new_registry_options();
  settings.retriever = options.retriever;
  // Documents met through references (remote ones, the meta-schemas) are read under the root's
  // draft unless they name their own.
  if (draft != Draft::Unknown) settings.draft = draft;
  auto prepared = prepare_registry(std::move(settings), base->text(), schema, draft);
  if (!prepared) {
    return core::fail(referencing_error_to_validation_error(std::move(prepared.error())));
  }
  // This registry is a local, while the Validator is returned to the caller, so nothing the
  // Validator keeps may borrow from it.
  auto registry = referencing::build_registry(std::move(*prepared));
  if (!registry) return core::fail(referencing_error_to_validation_error(std::move(registry.error())));
  // A "$schema" naming a custom meta-schema reads as Unknown in the registry; the keywords of such
  // a schema compile as 2020-12 ones, under the vocabularies that meta-schema declares.
  return build_validator(options, schema, draft, *registry);
}

}  // namespace kestrova::validator
