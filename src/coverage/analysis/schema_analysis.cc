#include "coverage/analysis/schema_analysis.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/internal_error.h"
#include "core/keyed_hash.h"
#include "core/overloaded.h"
#include "coverage/analysis/plain_satisfiable.h"
#include "coverage/analysis/schema_keys.h"
#include "json/reader.h"
#include "json/shared_value.h"
#include "json/writer.h"
#include "text/percent.h"
#include "validator/canonical/canonicalize/canonicalize.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/canonical/parse/schema_object_rules.h"
#include "validator/meta/meta_check.h"
#include "validator/node/explanations.h"
#include "validator/node/options.h"
#include "validator/referencing/pointer.h"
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

std::string uri_error_text(const text::UriError& error) {
  return std::visit([](const auto& failure) { return failure.uri; }, error.failure);
}

// The pattern an "invalid regular expression" error names: its text is the pattern, or the pattern
// written as a JSON string.
std::string pattern_of(std::string message) {
  if (message.size() >= 2 && message.front() == '"' && message.back() == '"') {
    if (auto read = json::read_json(message); read && read->is_string()) return std::move(read->as_string());
  }
  return message;
}

}  // namespace

AnalysisFailure meta_schema_failure(const validator::ValidationError& error) {
  return AnalysisInvalidSchema{validator::explain_error(error), std::string(error.instance_location().text())};
}

std::string schema_budget_reason() {
  return fmt::format("the bound of one schema's analysis, {} steps and {} MiB of nodes", AnalysisBudget::kSchemaSteps,
                     AnalysisBudget::kSchemaBytes >> 20);
}

std::string load_budget_reason() {
  return fmt::format("the bound that the analyses of one load share, {} steps and {} MiB of nodes",
                     AnalysisBudget::kLoadSteps, AnalysisBudget::kLoadBytes >> 20);
}

std::string nesting_reason() {
  return fmt::format("the nesting limit of {} levels of subschemas and references",
                     canonical::ParseRecords::kMaxNesting);
}

AnalysisFailure reference_failure(const referencing::ReferenceError& error) {
  using E = referencing::ReferenceError;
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
  E::Variant value = error.value();
  return std::visit(core::Overloaded{
                        [&](E::InvalidSchema&) -> AnalysisFailure {
                          return AnalysisInvalidSchema{std::move(message), std::string()};
                        },
                        [](E::MissingPointer&) -> AnalysisFailure { return AnalysisUnsupported{}; },
                        [](E::ReferenceFailure& e) -> AnalysisFailure { return reference_failure(e.error); },
                        [](E::SchemaValidation& e) -> AnalysisFailure {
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

struct DocumentRegistry::Parts {
  const json::Value& document;
  Draft draft;
  std::optional<AnalysisFailure> failure;
  std::optional<referencing::Registry> registry;
  std::string base_uri;
};

DocumentRegistry::DocumentRegistry(const json::Value& document, Draft draft)
    : parts_(std::make_unique<Parts>(Parts{document, draft, std::nullopt, std::nullopt, std::string()})) {
  Parts& parts = *parts_;
  // Base URI.
  std::optional<std::string_view> identifier = referencing::resource_id(draft, document);
  if (identifier) identifier = referencing::trim_trailing_hashes(*identifier);
  auto base = validator::resolve_base_uri(std::nullopt, identifier);
  if (!base) {
    parts.failure = AnalysisReference{uri_error_text(base.error())};
    return;
  }
  // Registry.
  referencing::RegistryOptions settings = referencing::new_registry_options();
  auto prepared = validator::prepare_registry(std::move(settings), base->text(), document, draft);
  if (!prepared) {
    parts.failure = AnalysisReference{uri_error_text(prepared.error())};
    return;
  }
  prepared->draft = draft;
  auto registry = referencing::build_registry(std::move(*prepared));
  if (!registry) {
    parts.failure = reference_failure(registry.error());
    return;
  }
  parts.registry.emplace(std::move(*registry));
  parts.base_uri = std::string(validator::root_uri_lookup(*parts.registry, *base)->text());
}

DocumentRegistry::~DocumentRegistry() = default;

AnalysisAnswer DocumentRegistry::canonicalize(canonical::CanonicalStats* stats, const AnalysisSettings& settings,
                                              Call call) const {
  const Parts& parts = *parts_;
  if (parts.failure) return *parts.failure;
  AnalysisBudget own;
  AnalysisBudget* budget = settings.budget != nullptr ? settings.budget : &own;
  const bool combined = call == Call::Combined;
  canonical::CanonicalOptions options;
  options.document = &parts.document;
  // The OpenAPI reading is the loader's validator's: every format asserts, OpenAPI's own first.
  const bool openapi = openapi_reading(settings.reading);
  options.format_asserts = openapi || format_asserts(parts.draft);
  options.openapi_formats = openapi;
  options.nullable_types = openapi;
  options.null_text_counts = settings.reading == SchemaReading::OpenApiParameter;
  options.draft = parts.draft;
  options.resources = &*parts.registry;
  options.base_uri = parts.base_uri;
  // Whether the load's budget, rather than the call's own bounds, limits the call.
  bool load_steps = true;
  bool load_bytes = true;
  if (combined) {
    // At most half of what the load has left, and of what the combined calls have left.
    if (budget->spent() || budget->combined_steps == 0 || budget->combined_bytes == 0) {
      return AnalysisUnsupported{load_budget_reason()};
    }
    options.step_budget = std::min(budget->steps / 2, budget->combined_steps);
    options.byte_budget = std::min(budget->bytes / 2, budget->combined_bytes);
  } else {
    // The slice, then what the load's budget pays up to the bound of one schema.
    constexpr std::uint64_t kMoreSteps = AnalysisBudget::kSchemaSteps - AnalysisBudget::kSliceSteps;
    constexpr std::uint64_t kMoreBytes = AnalysisBudget::kSchemaBytes - AnalysisBudget::kSliceBytes;
    options.step_budget = AnalysisBudget::kSliceSteps + std::min(budget->steps, kMoreSteps);
    options.byte_budget = AnalysisBudget::kSliceBytes + std::min(budget->bytes, kMoreBytes);
    load_steps = budget->steps < kMoreSteps;
    load_bytes = budget->bytes < kMoreBytes;
  }
  canonical::CanonicalStats ignored;
  canonical::CanonicalStats& spent = stats != nullptr ? *stats : ignored;
  auto found = canonical::canonicalize_measured(options, canonical::schema_object_parse(), spent);
  const auto charge = [](std::uint64_t& left, std::uint64_t amount) { left -= std::min(left, amount); };
  const std::uint64_t steps = spent.parse_intersections + spent.settling_steps;
  if (combined) {
    charge(budget->steps, steps);
    charge(budget->bytes, spent.built_bytes);
    charge(budget->combined_steps, steps);
    charge(budget->combined_bytes, spent.built_bytes);
  } else {
    charge(budget->steps, steps - std::min(steps, AnalysisBudget::kSliceSteps));
    charge(budget->bytes, spent.built_bytes - std::min(spent.built_bytes, AnalysisBudget::kSliceBytes));
  }
  if (!found) return canonical_failure(std::move(found.error()));
  // A parse stopped by a bound answers nothing it found; settling stopped by a bound leaves what
  // the parse found standing, beside the bound it met.
  if (!spent.analysed && spent.parse_out_of_budget) {
    const bool out_of_steps = spent.parse_intersections >= options.step_budget;
    const bool by_load = out_of_steps ? load_steps : spent.parse_out_of_bytes && load_bytes;
    return AnalysisUnsupported{by_load ? load_budget_reason() : schema_budget_reason()};
  }
  if (spent.analysed) {
    // Settling spends what the parse left, in two shares: either running out stops it short of the
    // call's whole budget, and what it would have found after that is lost just the same.
    const bool out_of_steps = steps >= options.step_budget || spent.settling_out_of_steps;
    if (out_of_steps || spent.settling_out_of_bytes) {
      const bool by_load = out_of_steps ? load_steps : load_bytes;
      return PartialAnswer{std::move(*found),
                           AnalysisUnsupported{by_load ? load_budget_reason() : schema_budget_reason()}};
    }
  }
  if (spent.past_nesting) return PartialAnswer{std::move(*found), AnalysisUnsupported{nesting_reason()}};
  if (!spent.unread_number.empty()) {
    return PartialAnswer{std::move(*found), AnalysisUnsupported{fmt::format(
                                                "the number of \"{}\", past what the analysis reads exactly",
                                                spent.unread_number)}};
  }
  return std::move(*found);
}

namespace {

// The in-place applicators whose subschemas only narrow the values of the object holding them: a
// schema without them admits every value the schema with them admits, so a place that nothing
// satisfies without them is unsatisfiable with them as well.
bool narrowing_applicator(std::string_view key) {
  for (const std::string_view name : {"allOf", "anyOf", "oneOf", "not", "if", "then", "else"}) {
    if (key == name) return true;
  }
  return false;
}

// Those of them whose work can grow without bound: the branches of "anyOf" and "oneOf" multiply
// through everything beside them, and "not" and "if" negate. An "allOf" only intersects its members
// (each read without these in turn), so it stays: what it holds beside the others is found.
bool branching_applicator(std::string_view key) { return narrowing_applicator(key) && key != "allOf"; }

// Whether a reference is local and its way runs through no applicator that is left out.
bool reference_outside_applicators(const json::Value& reference) {
  if (!reference.is_string()) return false;
  const std::string_view text = reference.as_string();
  if (text == "#") return true;
  if (!text.starts_with("#/")) return false;
  for (std::size_t at = 1; at != std::string_view::npos;) {
    const std::size_t next = text.find('/', at + 1);
    const std::string_view token = text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    if (branching_applicator(token)) return false;
    at = next;
  }
  return true;
}

// The JSON types a schema admits at most, as bits (null, boolean, object, array, string, integers,
// other numbers), read from its "type" and its in-place applicators alone: every value it admits
// has one of them. Deeper than `depth` levels of applicators, every type.
constexpr unsigned kEveryType = 0x7F;

unsigned type_bits(std::string_view name) {
  static constexpr std::pair<std::string_view, unsigned> kTypes[] = {
      {"null", 0x01}, {"boolean", 0x02}, {"object", 0x04}, {"array", 0x08},
      {"string", 0x10}, {"integer", 0x20}, {"number", 0x60}};
  for (const auto& [type, bits] : kTypes) {
    if (name == type) return bits;
  }
  return kEveryType;
}

unsigned admitted_types(const json::Value& schema, SchemaReading reading, int depth) {
  if (schema.is_bool()) return schema.as_bool() ? kEveryType : 0;
  const json::Object* object = schema.if_object();
  if (object == nullptr || depth == 0) return kEveryType;
  unsigned bits = kEveryType;
  if (const json::Value* type = object->find("type")) {
    unsigned named = 0;
    if (type->is_string()) named = type_bits(type->as_string());
    if (const json::Array* types = type->if_array()) {
      for (const json::Value& each : *types) named |= each.is_string() ? type_bits(each.as_string()) : kEveryType;
    }
    if (openapi_reading(reading) && type->is_string()) {
      for (const std::string_view flag : {"nullable", "x-nullable"}) {
        const json::Value* nullable = object->find(flag);
        if (nullable != nullptr) {
          if (nullable->is_bool() && nullable->as_bool()) named |= 0x01;
          break;
        }
      }
    }
    bits &= named;
  }
  if (const json::Array* all = object->contains("allOf") ? object->find("allOf")->if_array() : nullptr) {
    for (const json::Value& member : *all) bits &= admitted_types(member, reading, depth - 1);
  }
  for (const std::string_view key : {"anyOf", "oneOf"}) {
    const json::Value* branches = object->find(key);
    if (branches == nullptr || !branches->is_array()) continue;
    unsigned any = 0;
    for (const json::Value& branch : branches->as_array()) any |= admitted_types(branch, reading, depth - 1);
    bits &= any;
  }
  return bits;
}

// A "type" member naming exactly the types of `bits` (neither none nor all).
json::Value type_member(unsigned bits) {
  json::Array names;
  static constexpr std::pair<std::string_view, unsigned> kNames[] = {
      {"null", 0x01}, {"boolean", 0x02}, {"object", 0x04}, {"array", 0x08}, {"string", 0x10}};
  for (const auto& [name, bit] : kNames) {
    if ((bits & bit) != 0) names.push_back(json::Value::string(std::string(name)));
  }
  if ((bits & 0x40) != 0) {
    names.push_back(json::Value::string("number"));
  } else if ((bits & 0x20) != 0) {
    names.push_back(json::Value::string("integer"));
  }
  return json::Value(std::move(names));
}

// `schema` without the branching applicators of every schema object in it (the types they admit kept
// as its "type"), or nothing when it has none, or when leaving them out could narrow some place (a
// keyword reads what they evaluate) or change what a reference finds (a reference could lead into
// them).
std::optional<json::Value> without_applicators(const json::Value& schema, Draft draft, SchemaReading reading) {
  // Each value, and whether its members are names of subschemas rather than keywords; listed values,
  // examples and extensions are left as they are.
  bool found = false;
  std::vector<std::pair<const json::Value*, bool>> pending{{&schema, false}};
  while (!pending.empty()) {
    const auto [value, names] = pending.back();
    pending.pop_back();
    if (const json::Array* array = value->if_array()) {
      for (const json::Value& element : *array) pending.emplace_back(&element, false);
    } else if (const json::Object* object = value->if_object()) {
      for (const json::Member& member : *object) {
        const std::string_view key = member.key.view();
        if (!names) {
          if (key == "unevaluatedProperties" || key == "unevaluatedItems" || key == "$dynamicRef" ||
              key == "$recursiveRef" || is_identifying(key, draft, member.value) ||
              (key == "$ref" && !reference_outside_applicators(member.value))) {
            return std::nullopt;
          }
          if (holds_no_measured_schema(key)) continue;
          found = found || branching_applicator(key);
        }
        pending.emplace_back(&member.value, !names && names_subschemas(key));
      }
    }
  }
  if (!found) return std::nullopt;
  json::Value out = schema;
  json::own_subtrees(out);
  std::vector<std::pair<json::Value*, bool>> edit{{&out, false}};
  while (!edit.empty()) {
    const auto [value, names] = edit.back();
    edit.pop_back();
    if (json::Array* array = value->if_array()) {
      for (json::Value& element : *array) edit.emplace_back(&element, false);
    } else if (json::Object* object = value->if_object()) {
      if (!names) {
        // What the applicators allow of the types stays: an object that only some of the types
        // satisfy is no wider without them than it must be.
        constexpr int kTypeDepth = 64;
        const unsigned bits = admitted_types(*value, reading, kTypeDepth);
        std::vector<std::string> dropped;
        for (const json::Member& member : *object) {
          if (branching_applicator(member.key.view())) dropped.emplace_back(member.key.view());
        }
        for (const std::string& key : dropped) object->erase(key);
        if (!dropped.empty() && bits != 0 && bits != kEveryType) object->insert_or_assign("type", type_member(bits));
      }
      for (json::Member& member : *object) {
        const std::string_view key = member.key.view();
        if (!names && holds_no_measured_schema(key)) continue;
        edit.emplace_back(&member.value, !names && names_subschemas(key));
      }
    }
  }
  return out;
}

// The bound an answer says it stopped at (the whole answer, or beside what was found), if any.
const AnalysisFailure* budget_stop(const AnalysisAnswer& answer) {
  const AnalysisFailure* failure = std::get_if<AnalysisFailure>(&answer);
  if (const auto* partial = std::get_if<PartialAnswer>(&answer)) failure = &partial->unanalysed;
  const auto* unsupported = failure != nullptr ? std::get_if<AnalysisUnsupported>(failure) : nullptr;
  if (unsupported == nullptr) return nullptr;
  return unsupported->reason == schema_budget_reason() || unsupported->reason == load_budget_reason() ? failure
                                                                                                      : nullptr;
}

// Base URI, registry and canonicalisation of `document`. A call stopped by a bound (in its parse or
// in settling) keeps what the parts of the document that do not need the stopped work find: the
// document without its branching applicators (where that leaves every place admitting at least
// what it admitted) is analysed within a slice of its own, and its unsatisfiable places stand beside
// whatever the stopped call found, and the bound.
AnalysisAnswer canonical_answer(const json::Value& document, Draft draft, const AnalysisSettings& settings) {
  AnalysisAnswer answer = DocumentRegistry(document, draft).canonicalize(nullptr, settings);
  const AnalysisFailure* stop = budget_stop(answer);
  if (stop == nullptr) return answer;
  const std::optional<json::Value> lighter = without_applicators(document, draft, settings.reading);
  if (!lighter) return answer;
  AnalysisBudget slice_only{0, 0, 0, 0};
  AnalysisAnswer parts =
      DocumentRegistry(*lighter, draft).canonicalize(nullptr, AnalysisSettings{settings.reading, &slice_only});
  UnsatisfiableMap* found = std::get_if<UnsatisfiableMap>(&parts);
  if (auto* partial = std::get_if<PartialAnswer>(&parts)) found = &partial->found;
  if (found == nullptr || found->empty()) return answer;
  if (auto* partial = std::get_if<PartialAnswer>(&answer)) {
    // Both sets are sound; a place both found keeps the stopped call's causes.
    for (auto& [pointer, causes] : *found) partial->found.try_emplace(pointer, std::move(causes));
    return answer;
  }
  return PartialAnswer{std::move(*found), *stop};
}

}  // namespace

AnalysisAnswer analyse_schema(const json::Value& schema, std::optional<Draft> given, MetaCheck meta_check,
                              AnalysisSettings settings) {
  // Shape.
  if (!schema.is_bool() && !schema.is_object()) {
    return AnalysisFailure(AnalysisInvalidSchema{canonical::CanonicalError::invalid_schema(schema).message(), ""});
  }
  // Draft.
  Draft draft = Draft::Draft202012;
  if (given) {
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
  return canonical_answer(schema, draft, settings);
}

bool pointer_at_or_below(std::string_view pointer, std::string_view prefix) noexcept {
  return pointer.starts_with(prefix) && (pointer.size() == prefix.size() || pointer[prefix.size()] == '/');
}

}  // namespace kestrova::coverage
