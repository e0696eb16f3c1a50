// Checks canonicalisation against the validator over the JSON-Schema-Test-Suite (drafts 4, 6, 7,
// 2019-09 and 2020-12): every schema of the suite is canonicalised as the coverage analysis does
// it (its registry built, `format` asserting in drafts 4, 6 and 7 alone), the validator compiled to
// read `format` alike, and every schema object the answer calls unsatisfiable is held to the
// validator:
//
// - the root: the validator rejects every instance the suite gives for the schema, and the suite
//   calls none of them valid;
// - any other object: compiled on its own (a "$ref" to its pointer in the document), the validator
//   rejects every instance of the suite's group and every value inside those instances;
// - every location a cause names is a schema in the document, and its keywords are its members;
// - where the parse gives the root a node exactly (not inexact, not out of budget), every sample
//   value of that node (as the union of object leaves samples, depth 6 and 4096 steps) that the node
//   itself admits is valid for the validator. Samples are candidates: one the node rejects or cannot
//   decide (a string for a format, say) is counted but not held to the validator.
//
// No schema may end in an internal failure. A disagreement is printed with the schema, the pointer
// and the instance, and fails the run; so does a run that finds fewer than kMinimumFound
// unsatisfiable objects, so that an analysis answering "satisfiable" everywhere cannot pass.
//
// Usage: canonical_oracle [--suite DIR]. Exit code 77: the suite is missing.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/internal_error.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/suite_remotes.h"
#include "text/percent.h"
#include "validator/canonical/algebra/sample_values.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/canonicalize/canonicalize.h"
#include "validator/canonical/canonicalize/definition_parsing.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/references.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/compiler/driver.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resolver.h"

namespace fs = std::filesystem;
using namespace kestrova;
using validator::Draft;

namespace {

constexpr int kSkipped = 77;
constexpr std::size_t kMinimumFound = 20;
constexpr std::string_view kRootUri = "http://oracle.test/root.json";

using test_support::DraftFolder;
constexpr const auto& kDrafts = test_support::kSuiteDrafts;

// The root schema at kRootUri, the suite's remotes beside it.
class OracleRetriever final : public validator::Retriever {
 public:
  OracleRetriever(const json::Value& root, fs::path remotes) : root_(root), remotes_(std::move(remotes)) {}

  core::Result<json::Value, validator::referencing::SourceError> retrieve(
      const text::UriReference& uri) const override {
    if (uri.text_without_fragment() == kRootUri) return json::Value(root_);
    return remotes_.retrieve(uri);
  }

 private:
  const json::Value& root_;
  test_support::RemotesRetriever remotes_;
};

// Bytes a pointer keeps in a URI fragment.
constexpr text::ByteSet kFragmentBytes =
    text::ByteSet().with_range('0', '9').with_range('A', 'Z').with_range('a', 'z').with("/~-._").complement();

struct Tally {
  std::size_t schemas = 0;
  std::size_t canonical_errors = 0;
  std::size_t found = 0;
  std::size_t checked_instances = 0;
  std::size_t exact_roots = 0;
  std::size_t samples = 0;           // sample values of exactly parsed roots
  std::size_t admitted_samples = 0;  // those their node admits
  std::size_t valid_samples = 0;     // those the validator accepts
  std::size_t disagreements = 0;
};

void report(Tally& tally, const std::string& where, const std::string& what) {
  ++tally.disagreements;
  std::cout << "DISAGREE " << where << ": " << what << "\n";
}

void values_inside(const json::Value& value, std::vector<const json::Value*>& out) {
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    out.push_back(current);
    if (current->is_array()) {
      for (const json::Value& element : current->as_array()) pending.push_back(&element);
    } else if (current->is_object()) {
      for (const json::Member& member : current->as_object()) pending.push_back(&member.value);
    }
  }
}

void check_location(const json::Value& document, const validator::canonical::CauseLocation& location,
                    Tally& tally, const std::string& where) {
  const json::Value* object = validator::referencing::resolve_pointer(document, location.pointer);
  if (object == nullptr) return report(tally, where, "cause at a missing pointer '" + location.pointer + "'");
  for (const std::string& keyword : location.keywords) {
    if (!object->is_object() || !object->as_object().contains(keyword)) {
      report(tally, where, "cause names '" + keyword + "' absent at '" + location.pointer + "'");
    }
  }
}

// The depth and step budget the union of object leaves samples with.
constexpr std::uint32_t kSampleDepth = 6;
constexpr std::int32_t kSampleSteps = 4096;

// The root's sample values against the validator: a sample the root's node admits must be valid.
void check_samples(const validator::canonical::CanonicalOptions& canonical, const validator::Validator& compiled,
                   Tally& tally, const std::string& where) {
  namespace canon = validator::canonical;
  canon::CanonicalContext context = canon::context_from_options(canonical);
  auto base_uri = validator::referencing::absolute_uri(canonical.base_uri);
  if (!base_uri) return;
  const canon::DocumentParse parsed = canon::parse_all_definitions(
      *canonical.document, context, *canonical.resources,
      validator::referencing::make_shared_uri(std::move(*base_uri)), canon::SharedDocumentRecord{},
      canon::schema_object_parse());
  if (!parsed || !*parsed || !(*parsed)->root || context.inexact || context.outgrew_cases ||
      context.intersection_budget == 0) {
    return;
  }
  ++tally.exact_roots;
  const canon::Schema root = (*parsed)->root;
  canon::replace_context_scope(context, std::make_shared<const canon::Definitions>((*parsed)->definitions), {});
  std::int32_t steps = kSampleSteps;
  const std::vector<json::Value> samples =
      canon::sample_schema_values(root, canon::context_definition_resolver(context), kSampleDepth, steps, context);
  for (const json::Value& sample : samples) {
    ++tally.samples;
    const bool valid = compiled.is_valid(sample);
    if (valid) ++tally.valid_samples;
    if (canon::node_admits_value(root, canon::to_canonical_json(sample), false, context) !=
        canon::Admission::Admitted) {
      continue;
    }
    ++tally.admitted_samples;
    if (!valid) report(tally, where, "the canonical root admits the sample " + json::to_compact(sample));
  }
}

void check_schema(const json::Value& schema, Draft draft, const json::Value& tests, const fs::path& remotes,
                  Tally& tally, const std::string& where) {
  ++tally.schemas;
  const auto retriever = core::make_ref<OracleRetriever>(schema, remotes);
  // Both sides read "format" alike: asserted in drafts 4, 6 and 7 (as the analysis reads JSON
  // Schema), an annotation from 2019-09 on whatever vocabulary a meta-schema names.
  const bool formats_assert = draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7;
  validator::ValidationOptions options;
  options.retriever = retriever;
  options.draft = draft;
  options.validate_formats = formats_assert;
  auto compiled = validator::compile_validator(options, schema);
  if (!compiled) return;

  auto uri = validator::referencing::absolute_uri(kRootUri);
  if (!uri) std::abort();
  validator::referencing::RegistryOptions registry_options = validator::referencing::new_registry_options();
  registry_options.retriever = retriever;
  validator::referencing::insert_resource(registry_options.resources, *uri, schema, draft);
  auto registry = validator::referencing::build_registry(std::move(registry_options));
  if (!registry) return;
  const validator::referencing::Resolver resolver(*registry, validator::referencing::make_shared_uri(std::move(*uri)));
  auto found = validator::referencing::lookup_reference(resolver, "#");
  if (!found) return;
  const json::Value& document = *found->contents;

  validator::canonical::CanonicalOptions canonical;
  canonical.resources = &*registry;
  canonical.base_uri = std::string(kRootUri);
  canonical.document = &document;
  canonical.draft = draft;
  canonical.format_asserts = formats_assert;
  validator::canonical::CanonicalResult result = validator::canonical::CauseMap{};
  try {
    result = validator::canonical::canonicalize(canonical);
  } catch (const std::exception& failure) {
    return report(tally, where, std::string("internal failure: ") + failure.what());
  }
  if (!result) {
    ++tally.canonical_errors;
    std::cout << "error " << where << ": " << result.error().message() << "\n";
    return;
  }
  try {
    check_samples(canonical, *compiled, tally, where);
  } catch (const std::exception& failure) {
    return report(tally, where, std::string("internal failure while sampling: ") + failure.what());
  }

  std::vector<const json::Value*> instances;
  for (const json::Value& test : tests.as_array()) {
    if (const json::Value* data = test.get("data")) instances.push_back(data);
  }
  for (const auto& [pointer, cause] : *result) {
    ++tally.found;
    const std::string at = where + " at '" + pointer + "'";
    if (const auto* one = std::get_if<validator::canonical::CauseLocation>(&cause)) {
      check_location(document, *one, tally, at);
    } else if (const auto* several = std::get_if<std::vector<validator::canonical::CauseLocation>>(&cause)) {
      for (const auto& location : *several) check_location(document, location, tally, at);
    }
    if (pointer.empty()) {
      for (const json::Value& test : tests.as_array()) {
        const json::Value* data = test.get("data");
        const json::Value* valid = test.get("valid");
        if (data == nullptr) continue;
        ++tally.checked_instances;
        if ((valid && valid->is_bool() && valid->as_bool()) || compiled->is_valid(*data)) {
          report(tally, at, "the root admits " + json::to_compact(*data));
        }
      }
      continue;
    }
    json::Object wrapper;
    std::string target(kRootUri);
    target += '#';
    text::append_percent_encoded(target, pointer, kFragmentBytes);
    wrapper.insert_or_assign("$ref", json::Value::string(target));
    auto subschema = validator::compile_validator(options, json::Value(std::move(wrapper)));
    if (!subschema) continue;
    std::vector<const json::Value*> values;
    for (const json::Value* instance : instances) values_inside(*instance, values);
    for (const json::Value* value : values) {
      ++tally.checked_instances;
      if (subschema->is_valid(*value)) report(tally, at, "the object admits " + json::to_compact(*value));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path suite = fs::path(KESTROVA_DATA_DIR) / "json-schema-test-suite";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--suite" && i + 1 < argc) {
      suite = argv[++i];
    } else {
      std::cerr << "usage: canonical_oracle [--suite DIR]\n";
      return 2;
    }
  }
  if (!fs::is_directory(suite / "tests")) {
    std::cerr << "the suite is missing: " << suite << "\n";
    return kSkipped;
  }
  Tally tally;
  for (const DraftFolder& folder : kDrafts) {
    for (const fs::path& file : test_support::suite_files(suite / "tests" / folder.name)) {
      const auto text = kestrova::testing::read_text_file(file);
      if (!text) continue;
      auto groups = json::read_json(*text);
      if (!groups || !groups->is_array()) continue;
      for (const json::Value& group : groups->as_array()) {
        const json::Value* schema = group.get("schema");
        const json::Value* tests = group.get("tests");
        const json::Value* description = group.get("description");
        if (schema == nullptr || tests == nullptr || !tests->is_array()) continue;
        const std::string where = std::string(folder.name) + "/" + file.filename().string() + " | " +
                                  (description && description->is_string() ? description->as_string() : "?");
        check_schema(*schema, folder.draft, *tests, suite / "remotes", tally, where);
      }
    }
  }
  std::cout << "schemas " << tally.schemas << ", canonical errors " << tally.canonical_errors
            << ", unsatisfiable objects " << tally.found << ", instances checked " << tally.checked_instances
            << ", roots parsed exactly " << tally.exact_roots << ", samples checked " << tally.samples
            << " (admitted " << tally.admitted_samples << ", valid " << tally.valid_samples << ")"
            << ", disagreements " << tally.disagreements << "\n";
  if (tally.disagreements != 0) return 1;
  if (tally.found < kMinimumFound) {
    std::cout << "fewer than " << kMinimumFound << " unsatisfiable objects found\n";
    return 1;
  }
  return 0;
}
