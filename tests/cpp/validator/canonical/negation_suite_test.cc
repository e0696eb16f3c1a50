// The law of negation over the JSON-Schema-Test-Suite: for every schema of the suite that parses
// into a canonical node and whose negation is exact, each instance of its tests that the negated
// node decides is admitted by it exactly when the compiled validator rejects the instance. Where
// the parsed node itself already disagrees with the validator the parse is at fault, not the
// negation: those instances are counted apart (and the negation must still be the parsed node's
// exact complement there).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "support/suite_remotes.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/parse/schema_object_parser.h"
#include "validator/compiler/driver.h"
#include "validator/referencing/registry_fixtures.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {
namespace {

namespace fs = std::filesystem;

// Each suite schema is registered under this URI and the resolver starts from it, so the reference
// "#" looked up in check_case leads to the root of that schema.
constexpr std::string_view kRootUri = "http://x.test/root.json";

using test_support::DraftFolder;

// An unreadable file and one that is not JSON both give nullopt, and the caller passes over either
// without failing the test.
std::optional<json::Value> read_document(const fs::path& path) {
  const std::optional<std::string> text = kestrova::testing::read_text_file(path);
  if (!text) return std::nullopt;
  auto value = json::read_json(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The first three counts narrow step by step: every exact schema was parsed, and every parsed one
// was counted in schemas. The next two count instances; parse_disagreements is a subset of
// decided. broken gathers one line per violation and stays empty while the law holds.
struct Tally {
  std::size_t schemas = 0;
  std::size_t parsed = 0;
  std::size_t exact = 0;
  std::size_t decided = 0;
  std::size_t undecided = 0;
  std::size_t parse_disagreements = 0;
  std::string broken;
};

// The negation of one schema, checked on its test instances.
void check_case(const json::Value& schema, const json::Value& tests, Draft draft,
                const std::string& name, Tally& tally) {
  ++tally.schemas;
  referencing::testing::RegistryBuilder builder;
  builder.draft(draft).add(kRootUri, json::to_compact(schema));
  auto registry = builder.build();
  if (!registry) return;
  const referencing::Resolver resolver(*registry, referencing::testing::shared_uri(kRootUri));
  auto root = referencing::lookup_reference(resolver, "#");
  if (!root) return;

  // A new context for each schema keeps the inexact flag of one case from leaking into the next.
  // Parse, negation and value tests all share it.
  CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, draft);
  SharedDocumentRecord shared;
  ParseRecords records;
  records.root_id = value_id(*root->contents);
  records.root_uri = std::string(kRootUri);
  // records keeps a pointer to shared, which is therefore declared first and outlives it.
  records.shared = &shared;
  const ParseOutcome parsed = parse_schema_object(*root->contents, context, true, resolver, records);
  // Inexactness is tested before negating as well as after, so that an approximate parse is never
  // counted as parsed or held against the negation.
  if (!parsed || !*parsed || context.inexact) return;
  ++tally.parsed;
  const std::optional<Schema> negated = negate_with_definitions(*parsed, records.definitions, context);
  if (!negated || context.inexact) return;
  ++tally.exact;

  // The validator is compiled from the JSON schema itself rather than the parsed node, which makes
  // it an independent judge. A schema that fails to compile here still counts as exact but adds no
  // instances.
  ValidationOptions options;
  options.draft = draft;
  auto compiled = compile_validator(options, schema);
  if (!compiled) return;
  for (const json::Value& test : tests.as_array()) {
    const json::Value* data = test.get("data");
    if (data == nullptr) continue;
    const CanonicalJson value = to_canonical_json(*data);
    const Admission admission = node_admits_value(*negated, value, true, context);
    if (admission == Admission::Undecided) {
      ++tally.undecided;
      continue;
    }
    ++tally.decided;
    const bool admitted = admission == Admission::Admitted;
    const Admission original = node_admits_value(*parsed, value, true, context);
    const bool valid = compiled->is_valid(*data);
    // If the parsed node admits 3 and the validator rejects it, the negated node is measured
    // against the parsed node instead: it must not admit 3 too. An undecided parsed node falls
    // through to the validator's verdict.
    if (original != Admission::Undecided && (original == Admission::Admitted) != valid) {
      ++tally.parse_disagreements;
      if (admitted == (original == Admission::Admitted)) {
        tally.broken += name + " | " + json::to_compact(*data) + " (against the parsed node)\n";
      }
      continue;
    }
    // Equal answers are the violation: for a schema of strings, "x" is valid and must not be
    // admitted by the negation, while 5 is invalid and must be.
    if (admitted == valid) tally.broken += name + " | " + json::to_compact(*data) + "\n";
  }
}

TEST(NegationLaw, HoldsOnTheSuite) {
  const fs::path suite = fs::path(KESTROVA_DATA_DIR) / "json-schema-test-suite" / "tests";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "no JSON-Schema-Test-Suite at " << suite;
  Tally tally;
  for (const DraftFolder& folder : test_support::kSuiteDrafts) {
    for (const fs::path& file : test_support::suite_files(suite / std::string(folder.name))) {
      const std::optional<json::Value> cases = read_document(file);
      if (!cases || !cases->is_array()) continue;
      for (const json::Value& test_case : cases->as_array()) {
        const json::Value* schema = test_case.get("schema");
        const json::Value* tests = test_case.get("tests");
        const json::Value* description = test_case.get("description");
        if (!schema || !tests || !tests->is_array()) continue;
        Draft draft = folder.draft;
        // A string $schema overrides the folder's draft. The is_object test comes first because a
        // schema may also be a plain boolean.
        if (const json::Value* dialect = schema->is_object() ? schema->get("$schema") : nullptr;
            dialect && dialect->is_string()) {
          draft = referencing::draft_for_dialect_uri(dialect->as_string());
        }
        const std::string name = std::string(folder.name) + "/" + file.filename().string() + " | " +
                                 (description ? json::to_compact(*description) : "");
        check_case(*schema, *tests, draft, name, tally);
      }
    }
  }
  EXPECT_EQ(tally.broken, "");
  std::cout << "suite schemas " << tally.schemas << ", parsed exactly " << tally.parsed
            << ", negated exactly " << tally.exact << "; instances decided " << tally.decided
            << ", undecided " << tally.undecided << "; the parsed node disagrees with the validator on "
            << tally.parse_disagreements << "\n";
  // check_case returns silently at each failed step, so a parser that gave up on everything would
  // leave broken empty. These floors make such a run fail.
  EXPECT_GT(tally.exact, 500U);
  EXPECT_GT(tally.decided, 2000U);
}

}  // namespace
}  // namespace kestrova::validator::canonical
