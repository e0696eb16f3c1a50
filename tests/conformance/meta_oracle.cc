// Checks the generated meta-schema validators against the general validator compiled from the same
// embedded meta-schema, over a corpus of candidate schema documents per draft:
//
// - every JSON-Schema-Test-Suite schema of the draft and each subschema inside it;
// - every test instance of the suite as a document;
// - mutations: for each member the draft's meta-schema lists, each of a fixed set of odd values put
//   in that member of every suite schema that has it, and alone in an object;
// - the schemas of the shared API descriptions of the draft (Swagger 2.0 and OpenAPI 3.0 for draft
//   4, and the same for drafts 6 and 7, which no shared description uses; OpenAPI 3.1 and 3.2 for
//   drafts 2019-09 and 2020-12), each with its subschemas.
//
// For every document both must agree on valid or invalid; the generated first error's instance
// location must be among the general validator's error locations; the boolean form must agree;
// and the every-error form's first error must equal the first-error form's in kind, payload and
// both locations. The run prints how many documents were invalid and fails below 500, so that a
// validator answering "valid" for everything cannot pass.
//
// Usage: meta_oracle [--suite DIR] [--descriptions DIR]. Exit code 77: the data is missing.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "validator/compiler/driver.h"
#include "validator/meta/draft201909_meta.h"
#include "validator/meta/draft202012_meta.h"
#include "validator/meta/draft4_meta.h"
#include "validator/meta/draft6_meta.h"
#include "validator/meta/draft7_meta.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/build_pass.h"
#include "validator/referencing/draft.h"
#include "support/description_corpus.h"
#include "validator/meta/error_description.h"

namespace fs = std::filesystem;
using namespace kestrova;
using validator::BoxedError;
using validator::Draft;
using validator::ErrorList;
using validator::LazyLocation;
using validator::ValidationError;

namespace {

constexpr int kSkipped = 77;
constexpr std::size_t kMinimumInvalid = 500;

using testing::collect_subschemas;

struct DraftUnderTest {
  std::string_view folder;
  Draft draft;
  validator::BoxedError (*first_error)(const json::Value&);
  bool (*is_valid)(const json::Value&);
  void (*every_error)(const json::Value&, const LazyLocation&, ErrorList&);
  // Description versions whose schemas are of this draft.
  std::vector<std::string_view> description_versions;
};

void collect_locations(const ValidationError& error, std::set<std::string>& out) {
  out.insert(std::string(error.instance_location().text()));
}

struct Tally {
  std::size_t documents = 0;
  std::size_t invalid = 0;
  std::size_t failures = 0;
};

void compare(const DraftUnderTest& under_test, const validator::Validator& general,
             const json::Value& document, std::string_view origin, Tally& tally) {
  ++tally.documents;
  const BoxedError first = under_test.first_error(document);
  const bool general_valid = general.is_valid(document);
  const auto fail = [&](const std::string& what) {
    if (++tally.failures <= 20) {
      std::cerr << under_test.folder << " " << origin << ": " << what << "\n  document "
                << json::to_compact(document).substr(0, 400) << "\n  generated "
                << validator::testing::describe(first) << "\n";
    }
  };
  if (first) ++tally.invalid;
  if ((first == nullptr) != general_valid) {
    fail(general_valid ? "the general validator accepts it" : "the general validator rejects it");
    return;
  }
  if (under_test.is_valid(document) != (first == nullptr)) fail("the boolean form disagrees");
  ErrorList every;
  const LazyLocation root;
  under_test.every_error(document, root, every);
  if (every.empty() != (first == nullptr)) {
    fail("the every-error form disagrees");
    return;
  }
  if (!first) return;
  if (validator::testing::describe(*every.front()) != validator::testing::describe(first)) {
    fail("the every-error form's first error is " + validator::testing::describe(*every.front()));
  }
  std::set<std::string> locations;
  for (const BoxedError& error : general.iter_errors(document)) collect_locations(*error, locations);
  if (!locations.contains(std::string(first->instance_location().text()))) {
    std::string listed;
    for (const std::string& location : locations) listed += " '" + location + "'";
    fail("the general validator reports no error at that location; it has" + listed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path suite = fs::path(KESTROVA_DATA_DIR) / "json-schema-test-suite";
  fs::path descriptions = fs::path(KESTROVA_DATA_DIR) / "descriptions";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--suite" && i + 1 < argc) suite = argv[++i];
    else if (arg == "--descriptions" && i + 1 < argc) descriptions = argv[++i];
    else {
      std::cerr << "usage: meta_oracle [--suite DIR] [--descriptions DIR]\n";
      return 2;
    }
  }
  if (!fs::is_directory(suite / "tests") || !fs::is_directory(descriptions)) {
    std::cerr << "the suite or the descriptions are missing\n";
    return kSkipped;
  }

  const DraftUnderTest drafts[] = {
      {"draft4", Draft::Draft4, &validator::meta::draft4_meta_validate,
       &validator::meta::draft4_root_is_valid, &validator::meta::draft4_root_iter_errors,
       {"swagger 2.0", "openapi 3.0"}},
      {"draft6", Draft::Draft6, &validator::meta::draft6_meta_validate,
       &validator::meta::draft6_root_is_valid, &validator::meta::draft6_root_iter_errors,
       {"swagger 2.0", "openapi 3.0"}},
      {"draft7", Draft::Draft7, &validator::meta::draft7_meta_validate,
       &validator::meta::draft7_root_is_valid, &validator::meta::draft7_root_iter_errors,
       {"swagger 2.0", "openapi 3.0"}},
      {"draft2019-09", Draft::Draft201909, &validator::meta::draft201909_meta_validate,
       &validator::meta::draft201909_root_is_valid, &validator::meta::draft201909_root_iter_errors,
       {"openapi 3.1", "openapi 3.2"}},
      {"draft2020-12", Draft::Draft202012, &validator::meta::draft202012_meta_validate,
       &validator::meta::draft202012_root_is_valid, &validator::meta::draft202012_root_iter_errors,
       {"openapi 3.1", "openapi 3.2"}},
  };
  // Values put into each member the meta-schema lists.
  std::vector<json::Value> mutations;
  for (const char* text : testing::kMetaMutationTexts) mutations.push_back(*json::read_json(text));

  bool ok = true;
  for (const DraftUnderTest& under_test : drafts) {
    const validator::Validator& general = validator::meta::general_meta_schema_validator(under_test.draft);
    const auto rows = validator::referencing::draft_meta_schema_list(under_test.draft);
    // The members that the draft's meta-schema documents (the root and each vocabulary) list.
    std::set<std::string> members;
    for (const auto& row : rows) {
      if (const json::Value* properties = row.document->value().get("properties")) {
        for (const json::Member& member : properties->as_object()) members.emplace(member.key.view());
      }
    }
    Tally tally;
    std::vector<json::Value> schemas;
    std::vector<json::Value> instances;
    for (const auto& entry : fs::recursive_directory_iterator(suite / "tests" / under_test.folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      const auto groups = testing::read_description(entry.path());
      if (!groups || !groups->is_array()) continue;
      for (const json::Value& group : groups->as_array()) {
        if (const json::Value* schema = group.get("schema")) collect_subschemas(under_test.draft, *schema, schemas);
        if (const json::Value* tests = group.get("tests"); tests && tests->is_array()) {
          for (const json::Value& test : tests->as_array()) {
            if (const json::Value* data = test.get("data")) instances.push_back(*data);
          }
        }
      }
    }
    std::size_t described_count = 0;
    for (const json::Value& schema : schemas) compare(under_test, general, schema, "suite schema", tally);
    for (const json::Value& instance : instances) compare(under_test, general, instance, "suite instance", tally);
    for (const std::string& member : members) {
      for (const json::Value& mutation : mutations) {
        json::Object alone;
        alone.insert_or_assign(member, mutation);
        compare(under_test, general, json::Value(std::move(alone)), "mutation of {} in " + member, tally);
        for (const json::Value& schema : schemas) {
          if (!schema.is_object() || !schema.as_object().contains(member)) continue;
          json::Value mutated = schema;
          mutated.as_object().insert_or_assign(member, mutation);
          compare(under_test, general, mutated, "mutation in " + member, tally);
        }
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(descriptions)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".json") && !name.ends_with(".yaml") && !name.ends_with(".gz")) continue;
      const auto description = testing::read_description(entry.path());
      if (!description || !description->is_object()) continue;
      const std::string version = testing::description_version(*description);
      const bool ours = std::find(under_test.description_versions.begin(),
                                  under_test.description_versions.end(),
                                  version) != under_test.description_versions.end();
      // Files of a multi-file description carry no version; their schemas are checked as well.
      if (!ours && !version.empty()) continue;
      std::vector<json::Value> described;
      for (const json::Value* schema : testing::description_schemas(*description)) collect_subschemas(under_test.draft, *schema, described);
      for (const json::Value& schema : described) compare(under_test, general, schema, name, tally);
      described_count += described.size();
    }
    std::cout << under_test.folder << ": " << schemas.size() << " suite schemas, " << instances.size()
              << " suite instances, " << described_count << " description schemas; "
              << tally.documents << " documents, " << tally.invalid
              << " invalid, " << tally.failures << " disagreements\n";
    if (tally.failures != 0) ok = false;
    if (tally.invalid < kMinimumInvalid) {
      std::cerr << under_test.folder << ": fewer than " << kMinimumInvalid << " invalid documents\n";
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
