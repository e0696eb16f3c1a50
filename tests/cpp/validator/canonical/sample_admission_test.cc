// Sample values are candidates, not proofs: an object sample that the object leaf it came from
// admits (object_leaf_admits_value answering Admitted) must be valid, for our validator, on the
// schema the leaf was parsed from. Checked over every schema of the JSON-Schema-Test-Suite, and
// every schema object inside one, whose node is an object leaf or a union holding object leaves (a sample such a leaf admits, the union
// admits too).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "canonical_fixtures.h"
#include "json/writer.h"
#include "support/description_corpus.h"
#include "validator/canonical/algebra/sample_values.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/compiler/driver.h"
#include "validator/referencing/subresource.h"

namespace kestrova::validator::canonical {
namespace {

namespace fs = std::filesystem;
using testing::kRootUri;

struct Tally {
  std::size_t schemas = 0;
  std::size_t leaves = 0;
  std::size_t samples = 0;
  std::size_t admitted = 0;
};

// The object leaves whose samples the schema's node admits when the leaf does.
std::vector<Schema> object_branches(const Schema& node) {
  if (node->is<Object>()) return {node};
  std::vector<Schema> out;
  if (const auto* any = node->as<AnyOf>()) {
    for (const Schema& branch : any->branches.elements()) {
      if (branch->is<Object>()) out.push_back(branch);
    }
  }
  return out;
}

// One schema as the root of a registry of its own, or none when its references need documents the
// registry lacks (the suite's remote files, or resources of the document it was taken from).
struct SuiteDocument {
  referencing::testing::RegistryBuilder builder;  // owns the documents the registry points into
  std::optional<referencing::Registry> registry;
  std::optional<referencing::Resolver> resolver;
  const json::Value* root = nullptr;
  CanonicalContext context;

  SuiteDocument(const std::string& text, Draft draft)
      : context(new_canonical_context(regex::BacktrackingSettings{}, false, draft)) {
    auto built = builder.draft(draft).add(kRootUri, text).build();
    if (!built) return;
    registry.emplace(std::move(*built));
    resolver.emplace(*registry, referencing::testing::shared_uri(kRootUri));
    if (auto found = referencing::lookup_reference(*resolver, "#")) root = found->contents;
  }
};

void check_schema(const json::Value& schema, Draft draft, const std::string& where, Tally& tally) {
  const std::string text = json::to_compact(schema);
  SuiteDocument doc(text, draft);
  if (doc.root == nullptr) return;
  SharedDocumentRecord shared;
  ParseRecords records;
  records.root_id = value_id(*doc.root);
  records.root_uri = std::string(kRootUri);
  records.shared = &shared;
  const ParseOutcome outcome =
      parse_schema_object(*doc.root, doc.context, true, *doc.resolver, records);
  if (!outcome || !*outcome) return;
  ++tally.schemas;
  std::optional<Validator> validator;
  for (const Schema& branch : object_branches(*outcome)) {
    ++tally.leaves;
    const ObjectLeaf& leaf = *branch->as<Object>()->leaf;
    std::int32_t steps = 4096;
    const std::vector<json::Value> samples = sample_schema_values(
        branch, context_definition_resolver(doc.context), 6, steps, doc.context);
    for (const json::Value& sample : samples) {
      if (!sample.is_object()) continue;
      ++tally.samples;
      const CanonicalJson value = to_canonical_json(sample);
      if (object_leaf_admits_value(leaf, value->value().as_object(), doc.context) !=
          Admission::Admitted) {
        continue;
      }
      ++tally.admitted;
      if (!validator) {
        ValidationOptions options = new_validation_options();
        options.draft = draft;
        options.validate_formats = false;
        options.retriever = core::make_ref<RefusingRetriever>();
        auto compiled = compile_validator(options, schema);
        if (!compiled) return;  // a schema our validator refuses has no verdict to compare
        validator.emplace(std::move(*compiled));
      }
      EXPECT_TRUE(validator->is_valid(sample))
          << where << "\nschema " << text << "\nsample "
          << json::to_compact(sample);
    }
  }
}

TEST(SampleAdmission, AdmittedObjectSamplesAreValidOnTheirSchema) {
  const fs::path suite = fs::path(KESTROVA_DATA_DIR) / "json-schema-test-suite" / "tests";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "the suite's data is not there";
  const std::pair<const char*, Draft> drafts[] = {
      {"draft4", Draft::Draft4},           {"draft6", Draft::Draft6},
      {"draft7", Draft::Draft7},           {"draft2019-09", Draft::Draft201909},
      {"draft2020-12", Draft::Draft202012},
  };
  Tally tally;
  for (const auto& [folder, draft] : drafts) {
    for (const auto& entry : fs::recursive_directory_iterator(suite / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      const std::optional<json::Value> groups = kestrova::testing::read_description(entry.path());
      if (!groups || !groups->is_array()) continue;
      for (const json::Value& group : groups->as_array()) {
        const json::Value* schema = group.get("schema");
        if (schema == nullptr) continue;
        // The schema and each schema object inside it, each read as a document of its own.
        std::vector<const json::Value*> pending{schema};
        while (!pending.empty()) {
          const json::Value* current = pending.back();
          pending.pop_back();
          check_schema(*current, draft, entry.path().string(), tally);
          referencing::SubresourceIterator children(*current, draft);
          while (const json::Value* child = children.next()) pending.push_back(child);
        }
      }
    }
  }
  std::printf("schemas parsed %zu, object leaves %zu, object samples %zu, admitted %zu\n",
              tally.schemas, tally.leaves, tally.samples, tally.admitted);
  EXPECT_GT(tally.admitted, 100U);
}

}  // namespace
}  // namespace kestrova::validator::canonical
