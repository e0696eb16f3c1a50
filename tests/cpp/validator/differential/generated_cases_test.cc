// Generated schemas of the five drafts, each with its instances and python `jsonschema`'s verdict
// on them (generated_cases.json, written by write_cases.py from the generator the schema
// differential runs, tests/python/schema_pairs.py), through every entry point of the validator in
// every configuration: is_valid, validate, iter_errors, trace, trace_answer and the structured
// evaluation, both pattern engines, keyword fusion on and off. Every entry point must give the
// verdict; where `jsonschema` has none (it recurses without end, or fails), they must still give
// one answer. This binary runs under AddressSanitizer and UndefinedBehaviorSanitizer in CI, so the
// generated reference shapes do too.
//
// known_faults.json lists the pairs this validator is known to answer wrongly; they are not run
// here (some read freed memory) and the differential test checks that each still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "support/entry_points.h"
#include "support/suite_remotes.h"
#include "validator/compiler/driver.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::testing {
namespace {

using test_support::kConfigurations;

std::string read_file(const std::string& name) {
  const auto text =
      kestrova::testing::read_text_file(std::string(KESTROVA_TEST_DIR) + "/differential/" + name);
  return text ? *text : std::string();
}

json::Value read_json_file(const std::string& name) {
  auto value = json::read_json(read_file(name));
  return value ? std::move(*value) : json::Value::null();
}

// A value's JSON text with every object's members in key order: how a pair is named.
void write_sorted(const json::Value& value, std::string& out) {
  if (value.is_object()) {
    std::vector<std::pair<std::string, const json::Value*>> members;
    for (const auto& member : value.as_object()) {
      members.emplace_back(std::string(member.key.view()), &member.value);
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      out += json::to_compact(json::Value::string(members[i].first));
      out += ':';
      write_sorted(*members[i].second, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const json::Value& item : value.as_array()) {
      if (!first) out += ',';
      first = false;
      write_sorted(item, out);
    }
    out += ']';
  } else {
    out += json::to_compact(value);
  }
}

std::string sorted_text(const json::Value& value) {
  std::string out;
  write_sorted(value, out);
  return out;
}

using PairKey = std::tuple<std::string, std::string, std::string>;

std::set<PairKey> known_faults() {
  std::set<PairKey> keys;
  const json::Value faults = read_json_file("known_faults.json");
  const json::Value* list = faults.get("faults");
  if (list == nullptr || !list->is_array()) return keys;
  for (const json::Value& fault : list->as_array()) {
    keys.emplace(fault.get("draft")->as_string(), sorted_text(*fault.get("schema")),
                 sorted_text(*fault.get("instance")));
  }
  return keys;
}

Draft draft_named(const std::string& name) {
  for (const auto& folder : test_support::kSuiteDrafts) {
    if (folder.name == name) return folder.draft;
  }
  ADD_FAILURE() << "unknown draft " << name;
  return Draft::Draft202012;
}

TEST(GeneratedCases, EveryEntryPointInEveryConfigurationGivesJsonschemasVerdict) {
  const json::Value fixture = read_json_file("generated_cases.json");
  const json::Value* cases = fixture.get("cases");
  ASSERT_TRUE(cases != nullptr && cases->is_array()) << "generated_cases.json is missing or unreadable";
  const std::set<PairKey> skipped = known_faults();
  std::size_t pairs = 0;
  std::size_t without_verdict = 0;
  std::size_t known = 0;
  std::size_t failures = 0;
  for (const json::Value& entry : cases->as_array()) {
    const std::string draft = entry.get("draft")->as_string();
    const json::Value& schema = *entry.get("schema");
    const std::string schema_text = sorted_text(schema);
    ValidationOptions options;
    options.draft = draft_named(draft);
    std::vector<std::optional<Validator>> compiled;
    for (const auto& configuration : kConfigurations) {
      auto built = compile_validator(test_support::configured(options, configuration), schema);
      if (!built) {
        ADD_FAILURE() << draft << " " << json::to_compact(schema) << "\n" << configuration.name
                      << ": " << built.error()->message();
        compiled.emplace_back(std::nullopt);
      } else {
        compiled.emplace_back(std::move(*built));
      }
    }
    for (const json::Value& test : entry.get("tests")->as_array()) {
      const json::Value& instance = *test.get("data");
      if (skipped.contains(PairKey(draft, schema_text, sorted_text(instance)))) {
        ++known;
        continue;
      }
      ++pairs;
      const json::Value& verdict = *test.get("valid");
      if (!verdict.is_bool()) ++without_verdict;
      std::ostringstream found;
      std::string first;
      for (std::size_t at = 0; at < kConfigurations.size(); ++at) {
        if (!compiled[at]) continue;
        const test_support::EntryAnswers answers =
            test_support::answer_every_entry_point(*compiled[at], instance);
        if (first.empty()) first = answers.letters;
        const bool right = verdict.is_bool()
                               ? answers.agreed() == std::optional<bool>(verdict.as_bool())
                               : answers.agreed().has_value() && answers.letters == first;
        if (!right) {
          found << "  " << kConfigurations[at].name << ": " << answers.letters;
          if (!answers.thrown.empty()) found << " (" << answers.thrown << ")";
          found << "\n";
        }
      }
      if (!found.str().empty() && ++failures <= 20) {
        ADD_FAILURE() << draft << " " << json::to_compact(schema) << "\non "
                      << json::to_compact(instance) << ", jsonschema: "
                      << json::to_compact(verdict) << "; letters per entry point ("
                      << "is_valid validate iter_errors trace trace_answer evaluate):\n"
                      << found.str();
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  // The fixture is there and holds what it should: most pairs with a verdict.
  EXPECT_GT(pairs, 1000u);
  EXPECT_LT(without_verdict * 5, pairs);
  RecordProperty("pairs", static_cast<int>(pairs));
  RecordProperty("known_faults_skipped", static_cast<int>(known));
}

}  // namespace
}  // namespace kestrova::validator::testing
