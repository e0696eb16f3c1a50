/*
 * Runs the canonical pipeline for one document and measures it on the way. The public entries end
 * in canonicalize_measured, which resets the stats and picks the stack; canonicalize_here then
 * parses, settles and refolds. Settling draws on two contexts that split the steps the parse left
 * over. Where the definitions allow no settling order, the properties clear of cycles are listed
 * in the stats instead. All stages write to the one stats object as they go, so an early return
 * leaves later fields at their defaults.
 */
#include "validator/canonical/canonicalize/canonicalize.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/deep_stack.h"
#include "validator/canonical/algebra/object_union.h"
#include "validator/canonical/canonicalize/definition_parsing.h"
#include "validator/canonical/canonicalize/refolding.h"
#include "validator/canonical/canonicalize/settling.h"
#include "validator/canonical/model/references.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/canonical/model/reference_graph.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator::canonical {
namespace {

// The stack a call needs left to run on the caller's thread.
constexpr std::size_t kInlineStackBytes = core::kDeepStackBytes / 2;

// An empty text is not an error but the choice of the default base; a text that fails to parse as
// an absolute URI comes back as a ReferenceFailure.
core::Result<referencing::SharedUriRef, CanonicalError> shared_base_uri(std::string_view text) {
  if (text.empty()) return referencing::default_base_uri();
  auto uri = referencing::absolute_uri(text);
  if (!uri) {
    return core::fail(CanonicalError(CanonicalError::ReferenceFailure{referencing::ReferenceError(uri.error())}));
  }
  return referencing::make_shared_uri(std::move(*uri));
}

// The names of the root's "properties" (each a reference to a member of the document) whose
// target's node reaches no definition on a cycle of `parsed`'s reference graph, the definitions the
// root does not reach included: a member the root's node does not reach (its property admits
// nothing, say) is settled by a call of its own all the same.
std::vector<std::string> properties_clear_of_cycles(const json::Value& document, const ParsedDocument& parsed,
                                                    const Interner& interner) {
  std::vector<std::string> out;
  const json::Value* properties = document.is_object() ? document.get("properties") : nullptr;
  if (properties == nullptr || !properties->is_object()) return out;
  Definitions all = parsed.definitions;
  // try_emplace lets the reached definition win where a name occurs in both maps.
  for (const auto& [name, node] : parsed.unreached) all.try_emplace(name, node);
  // The root passed in is plain true, so it brings no references of its own and the graph covers
  // the definitions alone.
  const ReferenceGraph graph = build_reference_graph(shared_true(interner), all);
  const std::vector<ReferenceComponent> components = reference_components(graph);
  const std::unordered_set<std::string_view> reaching =
      names_reaching(components, graph, [](std::string_view) { return false; });
  // part_lookup leads from name to value, but the loop below starts from a value, and one value
  // may have several names. The views point into `parsed`, which outlives this map.
  std::unordered_map<ValueId, std::vector<std::string_view>, ValueIdHash> names_of;
  for (const auto& [name, id] : parsed.part_lookup) names_of[id].push_back(name);
  for (const json::Member& member : properties->as_object()) {
    const json::Value* reference = member.value.is_object() ? member.value.get("$ref") : nullptr;
    // Only pointers into this document count. Dropping the # turns "#/components/a" into the
    // pointer "/components/a".
    if (reference == nullptr || !reference->is_string() || !reference->as_string().starts_with("#/")) continue;
    const json::Value* target = referencing::resolve_pointer(document, reference->as_string().substr(1));
    if (target == nullptr) continue;
    const auto names = names_of.find(value_id(*target));
    // A target the parse has no name for cannot be judged, so it is left out and not called clear.
    if (names == names_of.end()) continue;
    // Every name of the target must pass: one that reaches a cycle, or one without a definition,
    // keeps the property out.
    const bool clear = std::ranges::none_of(names->second, [&](std::string_view name) {
      return reaching.contains(name) || !all.contains(name);
    });
    if (clear) out.emplace_back(member.key.view());
  }
  return out;
}

// Settles the definitions and then the document's objects; the causes of the objects found empty.
// Nothing when the definition pass ran out of budget or answered inexactly.
SettleCauses settle_document(const json::Value& document, ParsedDocument& parsed, const CanonicalOptions& options,
                             const CanonicalContext& parse_context, CanonicalStats& stats) {
  SettleCauses causes;
  if (!settling_applies(parsed)) return causes;
  auto order = settling_order(parsed, parse_context.interner);
  if (!order) {
    stats.properties_clear_of_cycles = properties_clear_of_cycles(document, parsed, parse_context.interner);
    return causes;
  }
  // Runs before the scope of `second` is copied from `parsed.definitions`, so what it adds to
  // `parsed` and to the order is seen by settling.
  static_cast<void>(add_unreached_definitions(parsed, parse_context.interner, *order));
  // Set in advance and replaced by Done at the end, so the exit after a failed definition pass
  // reports Abandoned without further care.
  stats.settling = CanonicalStats::Settling::Abandoned;

  const auto make_context = [&] {
    CanonicalContext context = new_canonical_context(parse_context.pattern_options, parse_context.format_asserts,
                                                     parse_context.draft);
    context.interner = parse_context.interner.share();
    context.pattern_cache = options.pattern_cache;
    return context;
  };
  // Settling spends what the parse left of the call's steps, shared between its two contexts (the
  // second at most its own budget), and builds within the call's bytes.
  const std::uint64_t parse_spent = stats.parse_intersections;
  // UINT64_MAX stands for no limit and is passed through. Otherwise the subtraction stops at 0: a
  // budget of 100 leaves 70 after 30 steps, and 0 after 120 instead of wrapping round to a huge
  // number.
  const std::uint64_t steps_left = options.step_budget == UINT64_MAX ? UINT64_MAX
                                   : options.step_budget > parse_spent ? options.step_budget - parse_spent
                                                                        : 0;
  CanonicalContext main = make_context();
  CanonicalContext second = make_context();
  if (steps_left == UINT64_MAX) {
    second.intersection_budget = kSettlingBudget;
  } else {
    // `second` gets at most half and `main` at most the rest, so together they cannot exceed what
    // is left. From 71 steps `second` gets 35 and `main` 36, unless a budget of their own is
    // smaller.
    second.intersection_budget = std::min(kSettlingBudget, steps_left / 2);
    main.intersection_budget = std::min(main.intersection_budget, steps_left - second.intersection_budget);
  }
  main.byte_limit = second.byte_limit = parse_context.byte_limit;
  // Budgets count down, so the starting values are needed to work out what was spent. They have to
  // be read after the split above.
  const std::uint64_t main_budget = main.intersection_budget;
  const std::uint64_t second_budget = second.intersection_budget;
  const auto count = [&] {
    stats.settling_steps = (main_budget - main.intersection_budget) + (second_budget - second.intersection_budget);
    stats.settling_out_of_steps = main.intersection_budget == 0 || second.intersection_budget == 0;
    stats.settling_out_of_bytes = main.outgrew_bytes || second.outgrew_bytes;
  };
  replace_context_scope(second, std::make_shared<const Definitions>(parsed.definitions), {});

  if (!settle_definitions(*order, second, main)) {
    // Called on this exit as well, so an abandoned run still reports its steps and which limit it
    // hit.
    count();
    return causes;
  }
  parsed.definitions = *second.definitions_handle;
  for (const auto& [name, node] : parsed.definitions) {
    if (node->is<False>()) parsed.cause_by_name.insert_or_assign(name, std::nullopt);
  }
  NodeMap nodes;
  for (const auto& [id, node] : parsed.object_nodes) nodes.insert_or_assign(id, node);
  run_settling(document, nodes, second, main, parsed.sides, parsed.part_lookup, causes);
  stats.settling = CanonicalStats::Settling::Done;
  stats.settling_spent = context_spent(second) || context_spent(main);
  // Counts `second` alone, whereas settling_steps adds up both contexts.
  stats.settling_intersections = second_budget - second.intersection_budget;
  count();
  return causes;
}

CanonicalResult canonicalize_here(const CanonicalOptions& options, const SchemaObjectParse& parse,
                                  CanonicalStats& stats) {
  if (options.resources == nullptr || options.document == nullptr) return CauseMap{};
  auto base_uri = shared_base_uri(options.base_uri);
  if (!base_uri) return core::fail(std::move(base_uri.error()));
  CanonicalContext parse_context = context_from_options(options);
  // Read before the parse draws the budget down; the difference afterwards is the number of steps
  // it took.
  const std::uint64_t parse_budget = parse_context.intersection_budget;
  DocumentParse parsed =
      parse_all_definitions(*options.document, parse_context, *options.resources, *base_uri, SharedDocumentRecord{}, parse);
  // These figures are recorded before the result is examined, so they are there even when the
  // parse failed or gave no document.
  stats.parse_intersections = parse_budget - parse_context.intersection_budget;
  stats.parse_inexact = parse_context.inexact;
  stats.parse_out_of_budget =
      parse_context.intersection_budget == 0 || parse_context.outgrew_cases || parse_context.outgrew_bytes;
  stats.parse_out_of_bytes = parse_context.outgrew_bytes;
  stats.built_bytes = parse_context.interner.built_bytes();
  stats.unparsed = parse_context.unparsed_document;
  stats.past_nesting = parse_context.past_nesting != 0;
  stats.unread_number = parse_context.unread_number_keyword;
  if (!parsed) return core::fail(std::move(parsed.error()));
  if (!*parsed) return CauseMap{};
  stats.analysed = true;
  ParsedDocument document = std::move(**parsed);
  stats.negations_missing = document.negations_missing;
  const SettleCauses causes = settle_document(*options.document, document, options, parse_context, stats);
  // Read a second time because settling builds through shares of this interner.
  stats.built_bytes = parse_context.interner.built_bytes();
  return refold_causes(*options.document, document, causes, options.nullable_types && options.null_text_counts);
}

}  // namespace

CanonicalResult canonicalize(const CanonicalOptions& options) { return canonicalize(options, schema_object_parse()); }

// For callers with no use for the figures: the stats are collected and dropped.
CanonicalResult canonicalize(const CanonicalOptions& options, const SchemaObjectParse& parse) {
  CanonicalStats stats;
  return canonicalize_measured(options, parse, stats);
}

CanonicalResult canonicalize_measured(const CanonicalOptions& options, const SchemaObjectParse& parse,
                                      CanonicalStats& stats) {
  // Clears what an earlier call may have left, as some fields are written only on certain paths.
  stats = CanonicalStats{};
  const auto counted = [&] {
    // The counter runs on across calls, so only the difference belongs to this one. Both readings
    // sit inside the lambda and so happen on the thread that does the work.
    const std::uint64_t before = object_leaf_covered_calls();
    CanonicalResult result = canonicalize_here(options, parse, stats);
    stats.object_leaf_covered_calls = object_leaf_covered_calls() - before;
    return result;
  };
  // A caller already on a deep stack (the loaders run there) goes on where it is: a thread per call
  // would cost more than many a small schema's whole canonicalisation.
  if (!core::stack_space_below(kInlineStackBytes)) return counted();
  return core::answer_on_deep_stack(counted);
}

}  // namespace kestrova::validator::canonical
