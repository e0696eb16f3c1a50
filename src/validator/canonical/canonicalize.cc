/*
 * Finds the schema objects of one document that no value can satisfy, with the keywords to blame.
 * The public entry moves the work to a deep stack, where the base URI is resolved, the definitions
 * are parsed and settled, and the causes are refolded onto the document. Settling may yield
 * nothing without failing the call; refolding then works from the parse alone.
 */
#include "validator/canonical/canonicalize.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/deep_stack.h"
#include "validator/canonical/definition_parsing.h"
#include "validator/canonical/references.h"
#include "validator/canonical/refolding.h"
#include "validator/canonical/schema_object_parser.h"
#include "validator/canonical/settling.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator::canonical {
namespace {

// Empty text selects the default base. Any other text must be an absolute URI, or the call fails
// before parsing starts.
core::Result<referencing::SharedUriRef, CanonicalError> shared_base_uri(std::string_view text) {
  if (text.empty()) return referencing::default_base_uri();
  auto uri = referencing::absolute_uri(text);
  if (!uri) {
    return core::fail(CanonicalError(CanonicalError::ReferenceFailure{referencing::ReferenceError(uri.error())}));
  }
  return referencing::make_shared_uri(std::move(*uri));
}

// Settles the definitions and then the document's objects; the causes of the objects found empty.
// Nothing when the definition pass ran out of budget or answered inexactly.
SettleCauses settle_document(const json::Value& document, ParsedDocument& parsed, const CanonicalOptions& options,
                             const CanonicalContext& parse_context) {
  SettleCauses causes;
  if (!settling_applies(parsed)) return causes;
  const auto order = settling_order(parsed, parse_context.interner);
  if (!order) return causes;

  // Both contexts share the parse's interner, so they work on the parsed nodes, yet each has a
  // budget and flags of its own.
  const auto make_context = [&] {
    CanonicalContext context = new_canonical_context(parse_context.pattern_options, parse_context.format_asserts,
                                                     parse_context.draft);
    context.interner = parse_context.interner.share();
    context.pattern_cache = options.pattern_cache;
    return context;
  };
  CanonicalContext main = make_context();
  CanonicalContext second = make_context();
  second.intersection_budget = kSettlingBudget;
  replace_context_scope(second, std::make_shared<const Definitions>(parsed.definitions), {});

  // Leaving here keeps `parsed.definitions` as the parse made them; settled ones replace them only
  // after the whole pass succeeded.
  if (!settle_definitions(*order, second, main)) return causes;
  parsed.definitions = *second.definitions_handle;
  for (const auto& [name, node] : parsed.definitions) {
    // A definition settled to False gets an entry without a cause, which overwrites any cause held
    // under that name.
    if (node->is<False>()) parsed.cause_by_name.insert_or_assign(name, std::nullopt);
  }
  NodeMap nodes;
  for (const auto& [id, node] : parsed.object_nodes) nodes.insert_or_assign(id, node);
  run_settling(document, nodes, second, main, parsed.sides, parsed.part_lookup, causes);
  return causes;
}

CanonicalResult canonicalize_here(const CanonicalOptions& options, const SchemaObjectParse& parse) {
  if (options.resources == nullptr || options.document == nullptr) return CauseMap{};
  auto base_uri = shared_base_uri(options.base_uri);
  if (!base_uri) return core::fail(std::move(base_uri.error()));
  CanonicalContext parse_context = context_from_options(options);
  DocumentParse parsed =
      parse_all_definitions(*options.document, parse_context, *options.resources, *base_uri, SharedDocumentRecord{}, parse);
  // Two layers: an error fails the call, while a successful parse that holds no document gives the
  // empty map.
  if (!parsed) return core::fail(std::move(parsed.error()));
  if (!*parsed) return CauseMap{};
  ParsedDocument document = std::move(**parsed);
  const SettleCauses causes = settle_document(*options.document, document, options, parse_context);
  return refold_causes(*options.document, document, causes);
}

}  // namespace

CanonicalResult canonicalize(const CanonicalOptions& options) { return canonicalize(options, schema_object_parse()); }

CanonicalResult canonicalize(const CanonicalOptions& options, const SchemaObjectParse& parse) {
  // The callback fills this by reference, so it must have finished before the result is moved out.
  std::optional<CanonicalResult> result;
  core::run_on_deep_stack([&] { result.emplace(canonicalize_here(options, parse)); });
  return std::move(*result);
}

}  // namespace kestrova::validator::canonical
