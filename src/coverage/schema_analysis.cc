/*
 * Turns one schema document into either a map of its unsatisfiable places or a typed failure.
 * `analyse_schema` runs its stages in a fixed order and returns at the first that fails, since
 * each stage feeds the next: the draft selects the meta-schema and how the identifier is read, the
 * base URI keys the registry, and the registry and its root go to the canonicalisation. Each stage
 * has its own error type, and the converters above it fold these into `AnalysisFailure`.
 * `canonical_failure` passes nested errors to the same converters the earlier stages use, so a
 * reference or meta-schema error reads the same wherever it surfaces.
 */
#include "coverage/schema_analysis.h"

#include <string>
#include <utility>

#include "core/internal_error.h"
#include "core/overloaded.h"
#include "json/reader.h"
#include "validator/canonical/canonicalize.h"
#include "validator/meta/meta_check.h"
#include "validator/node/explanations.h"
#include "validator/node/options.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resource.h"

namespace kestrova::coverage {
namespace {

namespace canonical = validator::canonical;
namespace referencing = validator::referencing;

constexpr std::string_view kUnknownDraftMessage =
    "Draft::Unknown is internal-only and cannot be explicitly set. Custom meta-schemas are resolved "
    "automatically when registered in the Registry.";

// Works for any alternative of `failure` that has a `uri` member; one without it would not
// compile. The lambda's `auto` return makes a copy, so the text outlives the error.
std::string uri_error_text(const text::UriError& error) {
  return std::visit([](const auto& failure) { return failure.uri; }, error.failure);
}

// The schema is the instance being validated here, so the instance location points into the schema
// itself.
AnalysisFailure meta_schema_failure(const validator::ValidationError& error) {
  return AnalysisInvalidSchema{validator::explain_error(error), std::string(error.instance_location().text())};
}

// The pattern an "invalid regular expression" error names: its text is the pattern, or the pattern
// written as a JSON string.
std::string pattern_of(std::string message) {
  // The size test keeps a lone quote from counting as both its own opening and closing one. A
  // message `"a\\d"` is read as JSON and gives `a\d`.
  if (message.size() >= 2 && message.front() == '"' && message.back() == '"') {
    if (auto read = json::read_json(message); read && read->is_string()) return std::move(read->as_string());
  }
  // Reached by bare patterns and by text that only looks quoted: `"a"|"b"` starts and ends with
  // quotes but is not one JSON string, so it is returned whole.
  return message;
}

// From 2019-09 on, "format" is an annotation by default, so it constrains nothing there.
bool format_asserts(Draft draft) {
  return draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7;
}

}  // namespace

AnalysisFailure reference_failure(const referencing::ReferenceError& error) {
  using E = referencing::ReferenceError;
  // There is no catch-all handler, so a new kind of reference error stops the build until it is
  // mapped. The spelled-out return types are needed because a visit must return one type from all
  // handlers.
  return std::visit(core::Overloaded{
                        [](const E::Unretrievable& e) -> AnalysisFailure { return AnalysisReference{e.uri}; },
                        [](const E::InvalidUri& e) -> AnalysisFailure {
                          return AnalysisReference{uri_error_text(e.error)};
                        },
                        [](const E::PointerToNowhere& e) -> AnalysisFailure { return AnalysisPointer{e.pointer}; },
                        [](const E::InvalidPercentEncoding& e) -> AnalysisFailure {
                          return AnalysisPointer{e.pointer};
                        },
                        [](const E::InvalidArrayIndex& e) -> AnalysisFailure { return AnalysisPointer{e.pointer}; },
                        [](const E::NoSuchAnchor& e) -> AnalysisFailure { return AnalysisAnchor{e.anchor}; },
                        [](const E::InvalidAnchor& e) -> AnalysisFailure { return AnalysisAnchor{e.anchor}; },
                        [](const E::UnknownSpecification&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                        [](const E::CircularMetaschema&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                    },
                    error.kind());
}

AnalysisFailure canonical_failure(canonical::CanonicalError error) {
  using E = canonical::CanonicalError;
  // The message is made before the visit moves the payload out.
  std::string message = std::holds_alternative<E::InvalidSchema>(error.value()) ? error.message() : std::string();
  // The handlers take non-const references, so they need a modifiable variant to visit.
  E::Variant value = error.value();
  return std::visit(core::Overloaded{
                        [&](E::InvalidSchema&) -> AnalysisFailure {
                          return AnalysisInvalidSchema{std::move(message), std::string()};
                        },
                        [](E::MissingPointer&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                        [](E::ReferenceFailure& e) -> AnalysisFailure { return reference_failure(e.error); },
                        [](E::SchemaValidation& e) -> AnalysisFailure {
                          // The nested error may be null, and then there is no explanation or
                          // location to report.
                          if (e.error == nullptr) return AnalysisUnsupported{};
                          return meta_schema_failure(*e.error);
                        },
                        [](E::InvalidPattern& e) -> AnalysisFailure {
                          return AnalysisInvalidPattern{pattern_of(std::move(e.message))};
                        },
                        [](E::Mismatch&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                        [](E::UnsupportedOperand&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                        [](E::UnsupportedResult&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                    },
                    value);
}

AnalysisAnswer analyse_schema(const json::Value& schema, std::optional<Draft> given, MetaCheck meta_check) {
  // Shape.
  if (!schema.is_bool() && !schema.is_object()) {
    return AnalysisFailure(AnalysisInvalidSchema{canonical::CanonicalError::invalid_schema(schema).message(), ""});
  }
  // Draft.
  Draft draft = Draft::Draft202012;
  if (given) {
    // Only an explicit argument is held to this. An Unknown that comes from "$schema" passes on
    // and ends in the empty map below.
    core::check_invariant(*given != Draft::Unknown, kUnknownDraftMessage);
    draft = *given;
  } else if (const json::Value* declared = schema.get("$schema"); declared != nullptr && declared->is_string()) {
    draft = referencing::draft_from_url(declared->as_string());
  }

  // Nothing to check against and nothing to resolve with: without a registry the canonicalisation
  // finds nothing, so it is not called.
  if (draft == Draft::Unknown) return UnsatisfiableMap{};

  // Meta-schema.
  if (meta_check == MetaCheck::Run) {
    if (validator::BoxedError error = validator::meta::validate_against_meta_schema(draft, schema)) {
      return meta_schema_failure(*error);
    }
  }

  // Base URI.
  std::optional<std::string_view> identifier = referencing::resource_id(draft, schema);
  // An identifier `a.json#` gives the base `a.json`; a schema without one leaves the optional
  // empty for `resolve_base_uri`.
  if (identifier) identifier = referencing::trim_trailing_hashes(*identifier);
  auto base = validator::resolve_base_uri(std::nullopt, identifier);
  if (!base) return AnalysisFailure(AnalysisReference{uri_error_text(base.error())});

  // Registry.
  referencing::RegistryOptions settings = referencing::new_registry_options();
  auto prepared = validator::prepare_registry(std::move(settings), base->text(), schema, draft);
  if (!prepared) return AnalysisFailure(AnalysisReference{uri_error_text(prepared.error())});
  // Must be set before the next line moves the prepared options away.
  prepared->draft = draft;
  auto registry = referencing::build_registry(std::move(*prepared));
  if (!registry) return reference_failure(registry.error());
  const referencing::SharedUriRef root = validator::root_uri_lookup(*registry, *base);

  // Algebra.
  canonical::CanonicalOptions options;
  // `document` and `resources` are plain pointers to the caller's schema and the local registry,
  // so both must stay alive until `canonicalize` returns.
  options.document = &schema;
  options.format_asserts = format_asserts(draft);
  options.draft = draft;
  options.resources = &*registry;
  options.base_uri = std::string(root->text());
  auto found = canonical::canonicalize(options);
  if (!found) return canonical_failure(std::move(found.error()));
  return std::move(*found);
}

}  // namespace kestrova::coverage
