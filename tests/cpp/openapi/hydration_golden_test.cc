// The hydration corpus: every NAME.input.json (or .yaml) under hydration/ holds one description and
// the schemas to hydrate against it; NAME.expected.json holds, per schema, the hydrated schema or the
// failure. Hydrated output fixes the keyword pointers of every later report, so it is compared whole.
//
// Input members:
//   "version"      "2.0", "3.0", "3.1" or "3.2"
//   "location"     where the description came from, relative to hydration/, or a URL (then no
//                  file is read); default: hydration/ itself
//   "description"  the description; when absent it is read from "location"
//   "entered"      a referenced file, relative to hydration/, that the schemas stand in
//   "schemas"      name -> schema; all are hydrated with one load context, in key order
//
// KESTROVA_UPDATE_GOLDEN=1 rewrites the expected files from the current output (review the diff).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/description_text.h"
#include "json/writer.h"
#include "openapi/load/hydration.h"
#include "openapi/load/references.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

namespace fs = std::filesystem;

// The relative paths of the corpus inputs are resolved against this directory.
fs::path corpus_directory() { return fs::path(KESTROVA_TEST_DIR) / "hydration"; }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, with no error raised here.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The path's name decides whether YAML is tried first. A parse failure is recorded without
// stopping the test, and the caller goes on with a default value.
json::Value read_document(const fs::path& path) {
  auto parsed = json::parse_specification_text(read_text(path), json::is_yaml_first(path.string()));
  EXPECT_TRUE(parsed.has_value()) << path;
  return parsed ? std::move(*parsed) : json::Value();
}

DescriptionVersion version_named(std::string_view name) {
  if (name == "2.0") return DescriptionVersion::Swagger20;
  if (name == "3.0") return DescriptionVersion::OpenApi30;
  if (name == "3.1") return DescriptionVersion::OpenApi31;
  if (name == "3.2") return DescriptionVersion::OpenApi32;
  // An unknown name fails the test but still has to return something, so the run continues as 3.1.
  ADD_FAILURE() << "unknown version " << name;
  return DescriptionVersion::OpenApi31;
}

json::Value text_value(std::string_view text) { return json::Value::string(std::string(text)); }

// A failure as the corpus writes it: its kind and its texts; file paths relative to the corpus.
json::Value describe_failure(const DiagnosticDetail& detail) {
  json::Object out;
  std::visit(
      [&](const auto& fields) {
        using T = std::decay_t<decltype(fields)>;
        if constexpr (std::is_same_v<T, InvalidPercentEncoding>) {
          out.insert_or_assign("kind", text_value("InvalidPercentEncoding"));
        } else if constexpr (std::is_same_v<T, UnresolvableSchemaReference>) {
          out.insert_or_assign("kind", text_value("UnresolvableSchemaReference"));
        } else if constexpr (std::is_same_v<T, UnsupportedSchemaReference>) {
          out.insert_or_assign("kind", text_value("UnsupportedSchemaReference"));
        } else if constexpr (std::is_same_v<T, UnreadableReference>) {
          out.insert_or_assign("kind", text_value("UnreadableReference"));
          // Relative paths with forward slashes keep the expected files the same on every machine
          // and platform.
          out.insert_or_assign("path", text_value(fs::path(fields.path).lexically_relative(corpus_directory()).generic_string()));
          out.insert_or_assign("reason", text_value(fields.reason));
          // Only the presence of an error is written, not its content.
          out.insert_or_assign("has_error", json::Value::boolean(fields.error.has_value()));
        } else {
          // Other kinds are written as their position in the variant, so reordering its
          // alternatives changes expected files that hold such a number.
          out.insert_or_assign("kind", json::Value::integer(static_cast<std::int64_t>(detail.index())));
        }
        // Failure types without a "reference" member still compile here, and their output simply
        // lacks the key.
        if constexpr (requires { fields.reference; }) out.insert_or_assign("reference", text_value(fields.reference));
      },
      detail);
  return json::Value(std::move(out));
}

struct GoldenCase {
  std::string name;
  fs::path input;
  fs::path expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Failures then show the file name instead of raw bytes.
void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.input.filename(); }

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus_directory())) {
    const std::string file = entry.path().filename().string();
    for (std::string_view suffix : {".input.json", ".input.yaml"}) {
      // The strict size comparison skips a file named by the bare suffix, which would leave an
      // empty case name.
      if (file.size() > suffix.size() && file.ends_with(suffix)) {
        const std::string name = file.substr(0, file.size() - suffix.size());
        // "pet.input.yaml" gives the name "pet" and the expected file "pet.expected.json". Both
        // suffixes lead to the same expected file, so a name should be used with only one of them.
        cases.push_back({name, entry.path(), corpus_directory() / (name + ".expected.json")});
      }
    }
  }
  // Directory iteration has no specified order, so sorting keeps the order of the tests stable.
  std::ranges::sort(cases, {}, &GoldenCase::name);
  return cases;
}

// "version" and "schemas" are required, since both are dereferenced without a check. The other
// members are optional.
json::Value hydrate_corpus_input(const json::Value& input) {
  const json::Value* version = input.get("version");
  const json::Value* location = input.get("location");
  std::string where = corpus_directory().string();
  if (location != nullptr) {
    where = location->as_string().find("://") != std::string::npos ? location->as_string()
                                                                   : (corpus_directory() / location->as_string()).string();
  }
  const json::Value* inline_description = input.get("description");
  // An input whose location is a URL has to carry its description, because otherwise the URL would
  // be opened here as a file path. The local value is declared before the context and so outlives
  // it.
  const json::Value description = inline_description != nullptr ? *inline_description : read_document(where);
  LoadContext context = new_load_context(description, version_named(version->as_string()), where);

  // Stays empty without "entered", and the schemas then stand in the description itself. The
  // handle lives through the loop below, which passes its raw pointer to each hydration.
  DocumentHandle entered;
  if (const json::Value* entered_path = input.get("entered")) {
    auto loaded = load_external_document(context, normalize_path(corpus_directory() / entered_path->as_string()),
                                         entered_path->as_string());
    EXPECT_TRUE(loaded.has_value()) << entered_path->as_string();
    if (loaded) entered = std::move(*loaded);
  }

  json::Object results;
  // Because the context is shared, later schemas meet the files, copies and remaining budget that
  // earlier ones left. Adding or renaming a schema can therefore affect those after it.
  for (const json::Member& schema : input.get("schemas")->as_object()) {
    auto hydrated = hydrate_in_document(context, schema.value, entered.get());
    json::Object result;
    if (hydrated) {
      result.insert_or_assign("hydrated", std::move(*hydrated));
    } else {
      // A failure becomes the result of its own schema and does not stop the others, so one input
      // can mix "hydrated" and "error" results.
      result.insert_or_assign("error", describe_failure(hydrated.error()));
    }
    results.insert_or_assign(schema.key, json::Value(std::move(result)));
  }
  return json::Value(std::move(results));
}

class HydrationCorpus : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(HydrationCorpus, MatchesExpected) {
  const GoldenCase& golden = GetParam();
  const json::Value actual = hydrate_corpus_input(read_document(golden.input));

  // Only the exact value "1" switches to writing. The test then returns before any comparison, so
  // an update run says nothing about whether the output is right.
  if (const char* update = std::getenv("KESTROVA_UPDATE_GOLDEN"); update != nullptr && std::string_view(update) == "1") {
    std::ofstream(golden.expected, std::ios::binary) << json::to_pretty(actual) << '\n';
    return;
  }
  ASSERT_TRUE(fs::exists(golden.expected)) << golden.expected;
  const json::Value expected = read_document(golden.expected);
  for (const json::Member& result : actual.as_object()) {
    const json::Value* wanted = expected.get(result.key);
    // This has to be an ASSERT because the next check dereferences the pointer. A missing result
    // therefore ends the test at the first such schema.
    ASSERT_NE(wanted, nullptr) << "no expected result for " << result.key;
    // Parsed values are compared, not text, so the layout of the expected file does not matter.
    EXPECT_EQ(result.value, *wanted) << result.key << "\nactual:\n"
                                     << json::to_pretty(result.value) << "\nexpected:\n"
                                     << json::to_pretty(*wanted);
  }
  // The loop starts from the actual results and cannot notice extra expected ones. Each actual key
  // has been found by now, so equal sizes mean that both sides hold the same keys.
  EXPECT_EQ(actual.as_object().size(), expected.as_object().size()) << "expected results for schemas not in the input";
}

INSTANTIATE_TEST_SUITE_P(Golden, HydrationCorpus, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "a-b" becomes "a_b". Names that differ only in punctuation would
                             // collide, and test names must be unique. The cast is needed because
                             // std::isalnum is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kestrova::openapi
